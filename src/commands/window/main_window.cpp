#include "commands/window/main_window.h"

#include "platform/shell/web_shell.h"

namespace quorvane_lib::commands::window {

Result<manifest::WindowConfig> main_window_config(const manifest::AppManifest& manifest) {
  const manifest::WindowConfig* entry = manifest::find_window_config(manifest, "main");
  if (!entry) return CommandError::invalid("no main window in the configuration");
  manifest::WindowConfig copy = *entry;
  copy.visible = true;
  return copy;
}

Result<void> create_main_window(const platform::shell::AppHandle& app) {
  auto config = main_window_config(manifest::app_manifest());
  if (!config) return config.error();
  if (!app->ops.build_window) return CommandError::shell("the window shell builds no windows");
  return app->ops.build_window(*config);
}

}  // namespace quorvane_lib::commands::window
