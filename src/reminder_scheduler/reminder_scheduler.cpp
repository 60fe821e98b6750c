#include "reminder_scheduler/reminder_scheduler.h"

#include "diagnostics/log.h"

namespace quorvane_lib::reminder_scheduler {

void restart_reminder_scheduler(const platform::shell::AppHandle&) {
  diagnostics::log_backend_info("restart_reminder_scheduler: not built yet");
}

}  // namespace quorvane_lib::reminder_scheduler
