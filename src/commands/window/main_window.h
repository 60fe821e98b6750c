// The main window: built only here, from the manifest's entry "main".
#pragma once

#include "lib/manifest.h"
#include "lib/result.h"
#include "platform/shell/shell.h"

namespace quorvane_lib::commands::window {

// The window entry that the main window is built from: the first entry
// labelled "main", made visible (the manifest keeps it hidden).
Result<manifest::WindowConfig> main_window_config(const manifest::AppManifest& manifest);

// Builds "main". Invalid "no main window in the configuration" when the
// manifest has none; Shell when the shell cannot build it.
Result<void> create_main_window(const platform::shell::AppHandle& app);

}  // namespace quorvane_lib::commands::window
