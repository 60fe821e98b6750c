// Hyprland: detection, and the window rules that float, size and centre our
// new windows through the compositor's command and event sockets. Every
// request is bounded: a compositor that stops answering costs at most its
// time-out, never a hung command or close.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/i18n.h"
#include "core/result.h"

namespace quorvane_lib::commands::window {

// $XDG_RUNTIME_DIR/hypr/$HYPRLAND_INSTANCE_SIGNATURE/.socket.sock when both
// variables are set and that file exists; none otherwise.
std::optional<std::filesystem::path> detect_hyprland(const EnvLookup& env = process_environment());

// The session runs under Hyprland.
bool is_tiling_compositor(const EnvLookup& env = process_environment());

using PixelSize = std::pair<std::uint32_t, std::uint32_t>;

inline constexpr std::chrono::milliseconds kRequestTimeout{1000};
inline constexpr std::chrono::milliseconds kSizeQueryTimeout{250};
inline constexpr std::chrono::milliseconds kEventSilence{10000};

// One request on its own connection: writes `command` (no line end) and
// reads until the peer closes, with read and write time-outs.
Result<std::string> hyprland_request(const std::filesystem::path& socket, std::string_view command,
                                     std::chrono::milliseconds timeout = kRequestTimeout);

// The addresses of `pid`'s windows in a "clients" reply, in listing order.
std::vector<std::string> own_window_addresses(std::string_view reply, pid_t pid);
// The "size: W,H" of `pid`'s first window in a "clients" reply.
std::optional<PixelSize> own_window_size(std::string_view reply, pid_t pid);

// The requests that float, optionally size, and centre `address`.
std::string float_request(std::string_view address, bool newer);
std::string resize_request(std::string_view address, PixelSize size, bool newer);
std::string center_request(std::string_view address, bool newer);

// The size of this process's first window as Hyprland reports it.
std::optional<PixelSize> query_own_window_size();
// This process's windows now; empty without Hyprland or on any failure.
std::vector<std::string> snapshot_own_windows();
// Floats (sizes) and centres the first of our windows that is not in `known`,
// waiting for it on the event socket. Returns at once.
void watch_for_new_window(std::vector<std::string> known, std::optional<PixelSize> size);
// The rules for one window, each request on a new connection.
void apply_window_rules(const std::filesystem::path& socket, const std::string& address, std::optional<PixelSize> size);

}  // namespace quorvane_lib::commands::window
