// Our desktop-entry writer for the session's autostart folder.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"

namespace quorvane_lib::platform::autostart {

struct Launcher {
  std::string app_name;
  std::string exec;  // the Exec value, already quoted when needed
  std::vector<std::string> args;
};

// A failure of the facility, with its text and the system error when the
// file system failed.
struct AutostartError {
  std::string text;
  std::error_code code;
};

// "$HOME/.config/autostart/<name>.desktop"; none without HOME.
std::optional<std::filesystem::path> entry_path(const std::string& app_name);

// The entry text, without the final line feed.
std::string entry_text(const Launcher& launcher);

// Writes the entry (creating the folder), atomically.
Result<void, AutostartError> enable(const Launcher& launcher);
// Removes it; a missing file carries std::errc::no_such_file_or_directory.
Result<void, AutostartError> disable(const Launcher& launcher);

}  // namespace quorvane_lib::platform::autostart
