// The close of the native core that the program and the command harness
// share.
#pragma once

#include "platform/shell/shell.h"

namespace quorvane_lib {

// Closes in order (as an exit request with `code` does) and then exits.
void close_native_core(const platform::shell::AppHandle& app, int code);

// Stops the runtime once the event loop has ended.
void stop_native_core(const platform::shell::AppHandle& app);

}  // namespace quorvane_lib
