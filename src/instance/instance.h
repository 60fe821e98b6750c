// The single-instance guard.
#pragma once

#include "platform/shell/shell.h"

namespace quorvane_lib::instance {

// Returns when this process is to run; otherwise hands the launch to the
// running instance and ends the process.
void resolve_instance_launch();

// Accepts later launches for the life of the process; never fails.
void start_instance_listener(const platform::shell::AppHandle& app);

}  // namespace quorvane_lib::instance
