// Running on after a second launch: the callback of the single-instance
// facility, and the claim of the bus name in the process entry.
#pragma once

#include <string>
#include <vector>

#include "platform/shell/shell.h"

namespace quorvane_lib::background {

// The application that forwarded launches reach, once it exists.
void set_second_launch_app(platform::shell::AppHandle app);

// A later launch's command line: staged versions get fresh attempts, and the
// window opens unless the launch was hidden.
void handle_second_launch(const platform::shell::AppHandle& app, const std::vector<std::string>& args);

// The headless shell has no tray: registers Background and answers false.
bool setup_headless_tray(const platform::shell::AppHandle& app);

// Owns the single-instance name, or forwards this command line to its owner
// and ends the process (0; 1 when the forward failed).
void claim_single_instance_or_exit(int argc, char** argv);

}  // namespace quorvane_lib::background
