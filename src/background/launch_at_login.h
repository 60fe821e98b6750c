// Launch at login, kept in line with its setting.
#pragma once

#include <sqlite3.h>

#include "platform/shell/shell.h"

namespace quorvane_lib::background {

// Writes or removes the autostart entry as the stored setting says; never
// fails the caller. The caller holds the database lock.
void refresh_launch_at_login(const platform::shell::AppHandle& app, sqlite3* handle);

}  // namespace quorvane_lib::background
