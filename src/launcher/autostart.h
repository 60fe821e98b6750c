// Launch at login: the autostart entry that starts the program hidden.
#pragma once

#include <sqlite3.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "core/result.h"
#include "platform/shell/shell.h"

namespace quorvane_lib {

inline constexpr std::string_view kLaunchAtLoginKey = "session.launchAtLogin";

// Writes (on) or removes (off) the entry.
Result<void> apply_launch_at_login(const platform::shell::AppHandle& app, bool enabled);

// The start-up step: drops an entry whose executable is gone and rewrites the
// entry while the setting is on. Never fails; problems are logged.
void refresh_launch_at_login(const platform::shell::AppHandle& app, sqlite3* connection);

// On only for exactly "true"; no row means off.
Result<bool> read_launch_at_login_setting(sqlite3* connection);

// Invalid with the translated error.autostart.
CommandError autostart_error(std::string_view text);

// The Exec value of `path`: quoted when it holds white space or a character
// the desktop-entry Exec syntax reserves; a control character is refused.
Result<std::string> autostart_exec_value(std::string_view path);
// The TryExec value: unquoted, backslashes doubled.
std::string autostart_try_exec_value(std::string_view path);
// The executable an existing entry names (TryExec first, else Exec).
std::string entry_executable(std::string_view entry_text);

// The entry text with one TryExec line right after Exec.
std::string with_try_exec_line(std::string_view text, std::string_view try_exec);

}  // namespace quorvane_lib
