// The reminder scheduler.
#pragma once

#include "platform/shell/shell.h"

namespace quorvane_lib::reminder_scheduler {

// Starts the scheduler loop, or wakes it to plan again.
void restart_reminder_scheduler(const platform::shell::AppHandle& app);

}  // namespace quorvane_lib::reminder_scheduler
