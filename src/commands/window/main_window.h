// The main window: built only here, from the manifest's entry "main".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "core/result.h"
#include "db/open.h"
#include "platform/shell/manifest.h"
#include "platform/shell/shell.h"

namespace quorvane_lib::commands::window {

// The window entry that the main window is built from: the first entry
// labelled "main", made visible (the manifest keeps it hidden).
Result<manifest::WindowConfig> main_window_config(const manifest::AppManifest& manifest);

// Builds "main". Invalid "no main window in the configuration" when the
// manifest has none; Shell when the shell cannot build it.
Result<void> create_main_window(const platform::shell::AppHandle& app);

using SavedSize = std::pair<std::uint32_t, std::uint32_t>;

struct SavedSizePlan {
  // The compositor's window rules float, size and centre the window.
  bool start_window_rules = false;
  std::optional<SavedSize> rules_size;
  // The size to set on the window directly.
  std::optional<SavedSize> direct_size;
};

// What to do with the saved size. Off a tiling compositor the size is set
// directly whatever the float setting says, else the window would never
// reopen at its size there.
SavedSizePlan plan_saved_window_size(std::optional<SavedSize> saved, bool float_on_tiling, bool tiling_compositor,
                                     bool have_window);

// Prepares a freshly built main window (`window` its label, or none) with
// the saved size, the pinch handler and the microphone. Its resizes reach
// the size memory through the shell's run events (shutdown/close.cpp).
Result<void> apply_saved_window_setting(const platform::shell::AppHandle& app, const std::optional<std::string>& window,
                                        db::Database& database);

}  // namespace quorvane_lib::commands::window
