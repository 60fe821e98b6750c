// The marker file `tablet-native-active` in the application folder: written
// by an active native tablet start, removed at an orderly exit, so that the
// next run learns that the previous one ended while a stream had been on.
#pragma once

#include <filesystem>

namespace quorvane_lib::tablet {

// Once, right after the program log opens: whether the marker is there (it
// is then removed and an INFO line says so), kept for the whole run. Later
// calls change nothing.
void check_tablet_crash_marker(const std::filesystem::path& app_folder);

// What check_tablet_crash_marker found; false when it never ran.
bool previous_run_ended_with_native_pen();

// Writes the empty marker after an active start; errors are ignored, and
// nothing happens before check_tablet_crash_marker ran.
void write_tablet_stream_marker();

// The orderly exit's removal of the marker; errors are ignored.
void remove_tablet_stream_marker();

}  // namespace quorvane_lib::tablet
