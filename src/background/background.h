// The tray icon and background mode.
#pragma once

#include "lib/result.h"
#include "platform/shell/shell.h"

namespace quorvane_lib::background {

// Whether a tray icon exists.
bool setup_tray(const platform::shell::AppHandle& app);

// Answers true when the launch stays hidden, false once the main window
// exists; an error is fatal to the start.
Result<bool> setup_background_mode(const platform::shell::AppHandle& app, bool hidden, bool tray_available);

}  // namespace quorvane_lib::background
