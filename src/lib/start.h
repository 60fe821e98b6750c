// The start and close of the native core that the program and the command
// harness share, until the full setup sequence and orderly close own them.
#pragma once

#include <optional>

#include "platform/shell/shell.h"

namespace quorvane_lib {

// Registers the core's managed state and runs the start steps that exist.
// Answers an exit status when the start must end the process.
std::optional<int> start_native_core(const platform::shell::AppHandle& app);

// Waits for the admitted work, stops the runtime and exits with `code`.
void close_native_core(const platform::shell::AppHandle& app, int code);

}  // namespace quorvane_lib
