// Where the shell hands every command of the program (not "plugin:").
#pragma once

#include "platform/shell/shell.h"

namespace quorvane_lib {

// Answers false for a name nobody handles.
bool dispatch_incoming_command(const platform::shell::AppHandle& app, platform::shell::IncomingCommand command);

}  // namespace quorvane_lib
