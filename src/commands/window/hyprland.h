// Hyprland detection: the compositor's command socket.
#pragma once

#include <filesystem>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "lib/i18n.h"

namespace quorvane_lib::commands::window {

// $XDG_RUNTIME_DIR/hypr/$HYPRLAND_INSTANCE_SIGNATURE/.socket.sock when both
// variables are set and that file exists; none otherwise.
std::optional<std::filesystem::path> detect_hyprland(const EnvLookup& env = process_environment());

// The session runs under Hyprland.
bool is_tiling_compositor(const EnvLookup& env = process_environment());

// Floats, sizes and centres the next new window of this process that is not
// among `known`; returns at once, and does nothing off Hyprland.
void watch_for_new_window(const std::vector<std::string>& known,
                          std::optional<std::pair<std::uint32_t, std::uint32_t>> size);

}  // namespace quorvane_lib::commands::window
