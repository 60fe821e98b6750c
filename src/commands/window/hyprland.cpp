#include "commands/window/hyprland.h"

#include <system_error>

#include "json/utf8.h"

namespace quorvane_lib::commands::window {

namespace fs = std::filesystem;

std::optional<fs::path> detect_hyprland(const EnvLookup& env) {
  const char* runtime = env("XDG_RUNTIME_DIR");
  const char* signature = env("HYPRLAND_INSTANCE_SIGNATURE");
  if (!runtime || !signature) return std::nullopt;
  if (!json::is_valid_utf8(runtime) || !json::is_valid_utf8(signature)) return std::nullopt;
  fs::path socket = fs::path(runtime) / "hypr" / signature / ".socket.sock";
  std::error_code ec;
  if (!fs::exists(socket, ec)) return std::nullopt;
  return socket;
}

bool is_tiling_compositor(const EnvLookup& env) { return detect_hyprland(env).has_value(); }

}  // namespace quorvane_lib::commands::window
