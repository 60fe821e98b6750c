// The application manifest: the program's built-in description of itself for
// the window shell. Fixed data, compiled in; nothing reads it from disk.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane_lib::manifest {

struct PackageInfo {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::string authors;
  std::string description;
  std::string package_name;
};

struct WindowConfig {
  std::string label;
  std::string url;
  std::string title;
  int width = 0;
  int height = 0;
  int min_width = 0;
  int min_height = 0;
  bool center = false;
  bool create = false;
  bool visible = true;
  bool decorations = true;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool focus = true;
  bool shadow = true;
  bool drag_drop_enabled = true;
  bool fullscreen = false;
  bool maximized = false;
  bool always_on_top = false;
  // A position chosen by the program (logical pixels); none lets the shell place it.
  std::optional<int> x, y;
};

struct UpdaterSettings {
  std::vector<std::string> endpoints;
  std::string pubkey;
  std::string windows_install_mode;
};

struct AppManifest {
  PackageInfo package;
  std::string frontend_dist;
  std::vector<std::string> icons;
  std::vector<WindowConfig> windows;
  std::string security_policy;
  UpdaterSettings updater;
};

// Built once; the same object for the life of the process.
const AppManifest& app_manifest();

// The first window entry with `label`, or nullptr.
const WindowConfig* find_window_config(const AppManifest& manifest, std::string_view label);

// The updater plugin's settings as their JSON object.
std::string updater_settings_json(const UpdaterSettings& settings);

// The policy served with an HTML page: the manifest's policy with every
// script hash added to script-src, and a style nonce added to style-src when
// the page carries one.
std::string page_security_policy(std::string_view policy, const std::vector<std::string_view>& script_hashes,
                                 std::string_view style_nonce);

}  // namespace quorvane_lib::manifest
