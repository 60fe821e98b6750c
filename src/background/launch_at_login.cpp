/*
 * Answers a refresh request with one info line in the log and touches neither argument.
 */
#include "background/launch_at_login.h"

#include "diagnostics/log.h"

namespace quorvane_lib::background {

void refresh_launch_at_login(const platform::shell::AppHandle&, sqlite3*) {
  diagnostics::log_backend_info("refresh_launch_at_login: not built yet");
}

}  // namespace quorvane_lib::background
