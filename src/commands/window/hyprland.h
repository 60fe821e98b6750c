// Hyprland detection: the compositor's command socket.
#pragma once

#include <filesystem>
#include <optional>

#include "lib/i18n.h"

namespace quorvane_lib::commands::window {

// $XDG_RUNTIME_DIR/hypr/$HYPRLAND_INSTANCE_SIGNATURE/.socket.sock when both
// variables are set and that file exists; none otherwise.
std::optional<std::filesystem::path> detect_hyprland(const EnvLookup& env = process_environment());

// The session runs under Hyprland.
bool is_tiling_compositor(const EnvLookup& env = process_environment());

}  // namespace quorvane_lib::commands::window
