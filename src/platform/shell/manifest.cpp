/*
 * Builds the program's fixed description of itself once and derives two texts from such data: the
 * updater's settings as JSON and the content security policy of one page. `app_manifest` hands out
 * the shared object; the other functions work only on what they are passed. `page_security_policy`
 * runs the base policy through `add_sources`, once for script hashes and once for a style nonce.
 */
#include "platform/shell/manifest.h"

#include "json/write.h"

#ifndef QUORVANE_UPDATE_PUBKEY
#define QUORVANE_UPDATE_PUBKEY ""
#endif

namespace quorvane_lib::manifest {

namespace {

AppManifest build_manifest() {
  AppManifest m;
  // Filled by position, so the order must follow the fields of `PackageInfo`: product name,
  // version, identifier, authors, description, package name.
  m.package = {"Quorvane", "0.2.0-preview.29", "app.quorvane.desktop", "Quorvane", "Quorvane desktop application core",
               "quorvane"};
  m.frontend_dist = "../out";
  m.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns", "icons/icon.ico"};

  WindowConfig main;
  main.label = "main";
  main.url = "index.html";
  main.title = "Quorvane";
  main.width = 1280;
  main.height = 820;
  main.min_width = 360;
  main.min_height = 280;
  main.center = true;
  main.create = false;
  main.visible = false;
  main.decorations = false;
  main.drag_drop_enabled = false;
  m.windows.push_back(main);

  // The directives are joined by a semicolon and one blank, the exact separator that `add_sources`
  // splits on. script-src and style-src must stay present, because that function extends a
  // directive but does not create one.
  m.security_policy =
      "default-src 'self'; "
      "img-src 'self' asset: http://asset.localhost data: blob:; "
      "media-src 'self' blob:; "
      "font-src 'self' data:; "
      "style-src 'self' 'unsafe-inline'; "
      "script-src 'self'; "
      "connect-src 'self' ipc: http://ipc.localhost";

  m.updater.endpoints = {"https://downloads.quorvane.app/preview/update.json"};
  // A build option, so that a test build can carry its own key; never read
  // from the database or any file the user can write.
  m.updater.pubkey = QUORVANE_UPDATE_PUBKEY;
  m.updater.windows_install_mode = "quiet";
  return m;
}

// Adds `extra` (blank-separated sources) to the directive `name` of `policy`.
std::string add_sources(std::string_view policy, std::string_view name, std::string_view extra) {
  std::string out;
  std::size_t pos = 0;
  bool first = true;
  while (pos <= policy.size()) {
    std::size_t end = policy.find("; ", pos);
    // The last directive has no separator after it; taking the end of the text here puts `pos`
    // past the size below, which ends the loop.
    if (end == std::string_view::npos) end = policy.size();
    std::string directive(policy.substr(pos, end - pos));
    // The blank after the name keeps "script-src" from matching "script-src-elem". Adding
    // 'sha256-x' turns "script-src 'self'" into "script-src 'self' 'sha256-x'" and copies the
    // other directives as they are.
    if (directive.compare(0, name.size() + 1, std::string(name) + " ") == 0 && !extra.empty()) {
      directive += " ";
      directive += extra;
    }
    if (!first) out += "; ";
    out += directive;
    first = false;
    pos = end + 2;
  }
  return out;
}

}  // namespace

const AppManifest& app_manifest() {
  // Initialised on the first call, which C++ makes safe across threads.
  static const AppManifest manifest = build_manifest();
  return manifest;
}

// The pointer refers into the manifest's own vector, so it lasts only as long as that vector is
// unchanged.
const WindowConfig* find_window_config(const AppManifest& manifest, std::string_view label) {
  for (const auto& w : manifest.windows)
    if (w.label == label) return &w;
  return nullptr;
}

std::string updater_settings_json(const UpdaterSettings& settings) {
  std::string out = "{\"endpoints\":[";
  for (std::size_t i = 0; i < settings.endpoints.size(); ++i) {
    if (i) out += ',';
    json::append_string(out, settings.endpoints[i]);
  }
  out += "],\"pubkey\":";
  json::append_string(out, settings.pubkey);
  out += ",\"windows\":{\"installMode\":";
  json::append_string(out, settings.windows_install_mode);
  out += "}}";
  return out;
}

std::string page_security_policy(std::string_view policy, const std::vector<std::string_view>& script_hashes,
                                 std::string_view style_nonce) {
  std::string hashes;
  for (auto h : script_hashes) {
    if (!hashes.empty()) hashes += ' ';
    hashes += h;
  }
  std::string out = add_sources(policy, "script-src", hashes);
  // Browsers that know nonces ignore 'unsafe-inline' in a directive that carries one, so a page
  // without a nonce must keep its style-src untouched.
  if (!style_nonce.empty()) out = add_sources(out, "style-src", "'nonce-" + std::string(style_nonce) + "'");
  return out;
}

}  // namespace quorvane_lib::manifest
