// The setup sequence that the window shell runs once on its loop, in the
// program and in the command harness alike.
#pragma once

#include <string>
#include <vector>

#include "core/result.h"
#include "platform/shell/shell.h"

namespace quorvane_lib {

// Whether any argument after the program name is exactly "--hidden".
bool is_hidden_launch(const std::vector<std::string>& arguments);

// The 32 setup steps, given the arguments after the program name. An error
// is fatal; a start-up dialog ends the sequence early with success and
// decides what follows itself.
Result<void> setup_application(const platform::shell::AppHandle& app, const std::vector<std::string>& arguments);

// Runs setup_application; a fatal error is written as an ERROR line under
// "panic" (stderr too) and ends the process with status 101.
void run_setup_application(const platform::shell::AppHandle& app, const std::vector<std::string>& arguments);

// The router's command table, then the managed states that exist before the
// setup runs, in their order: the export cache, the deleted PDF pages, the
// transcriber, the pending update, the pending data folder, the runtime and
// the close state with the steps the close takes in other subsystems.
void register_startup_states(const platform::shell::AppHandle& app, bool tiling_compositor);

}  // namespace quorvane_lib
