// The vault format upgrade.
#pragma once

#include <filesystem>

#include "db/open.h"
#include "lib/result.h"

namespace quorvane_lib::vault::upgrade {

Result<void> upgrade_vault_format(db::Database& database, const std::filesystem::path& backups);

}  // namespace quorvane_lib::vault::upgrade
