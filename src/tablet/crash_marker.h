// Whether the previous run ended while the native pen stream was on.
#pragma once

#include <filesystem>

namespace quorvane_lib::tablet {

// Reads the crash marker in the application folder into a process flag.
void check_tablet_crash_marker(const std::filesystem::path& app_folder);

// The process flag that check_tablet_crash_marker set.
bool previous_run_ended_with_native_pen();

}  // namespace quorvane_lib::tablet
