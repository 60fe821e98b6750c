#include "reports/reporter/error_reporting.h"

#include "diagnostics/log.h"

namespace quorvane_lib::reports {

void init_error_reporting(const platform::shell::AppHandle&, const std::filesystem::path&, db::Database&) {
  diagnostics::log_backend_info("init_error_reporting: not built yet");
}

}  // namespace quorvane_lib::reports
