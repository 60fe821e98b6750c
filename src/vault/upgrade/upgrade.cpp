#include "vault/upgrade/upgrade.h"

#include "diagnostics/log.h"

namespace quorvane_lib::vault::upgrade {

Result<void> upgrade_vault_format(db::Database&, const std::filesystem::path&) {
  diagnostics::log_backend_info("upgrade_vault_format: not built yet");
  return ok();
}

}  // namespace quorvane_lib::vault::upgrade
