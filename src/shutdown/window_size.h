// The main window's size memory: every resize is remembered in the close
// state and written by one saver on the blocking pool 400 ms after the
// resizing stops; the final close step writes it once more.
#pragma once

#include <cstdint>
#include <optional>

#include "core/result.h"
#include "platform/shell/shell.h"
#include "shutdown/state/shutdown.h"

namespace quorvane_lib::shutdown {

// Main thread, for every resize of "main" (physical pixels).
void note_main_window_size(const platform::shell::AppHandle& app, std::uint32_t width, std::uint32_t height);

// Writes one size (under a tiling compositor, the compositor's answer instead).
Result<void> store_window_size(const platform::shell::AppHandle& app, std::optional<WindowSize> size);

}  // namespace quorvane_lib::shutdown
