/*
 * Builds the main window from the manifest and then fits it to the stored settings. The window is
 * created first; apply_saved_window_setting then reads the size and float settings, lets
 * plan_saved_window_size choose between compositor rules and a direct resize, and carries out the
 * plan. The choice itself touches no window or database.
 */
#include "commands/window/main_window.h"

#include "commands/window/hyprland.h"
#include "commands/window/webview_ops.h"
#include "db/settings.h"
#include "shutdown/state/shutdown.h"

namespace quorvane_lib::commands::window {

Result<manifest::WindowConfig> main_window_config(const manifest::AppManifest& manifest) {
  const manifest::WindowConfig* entry = manifest::find_window_config(manifest, "main");
  if (!entry) return CommandError::invalid("no main window in the configuration");
  // A copy is changed, so the manifest keeps its own visibility.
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

// With 1200x800 saved and floating on, a tiling compositor gets the rules with that size and no
// direct size. Elsewhere the rules are still requested, but the direct size is set too. With
// floating off, only the direct size remains, provided there is a window.
SavedSizePlan plan_saved_window_size(std::optional<SavedSize> saved, bool float_on_tiling, bool tiling_compositor,
                                     bool have_window) {
  SavedSizePlan plan;
  if (float_on_tiling) {
    plan.start_window_rules = true;
    plan.rules_size = saved;
  }
  const bool rules_size_it = float_on_tiling && tiling_compositor;
  if (!rules_size_it && have_window && saved) plan.direct_size = saved;
  return plan;
}

Result<void> apply_saved_window_setting(const platform::shell::AppHandle& app, const std::optional<std::string>& window,
                                        db::Database& database) {
  // Both settings are read before anything is changed, so a read error leaves the window
  // untouched.
  auto saved = db::read_window_size(database);
  if (!saved) return saved.error();
  auto float_on = db::read_float_on_tiling_compositor(database);
  if (!float_on) return float_on.error();

  bool tiling = false;
  if (auto state = app->states.get<shutdown::Shutdown>()) {
    // The lock covers only the copy of the flag; without a shutdown state it stays false.
    std::lock_guard lock(state->mutex);
    tiling = state->fields.tiling_compositor;
  }
  SavedSizePlan plan = plan_saved_window_size(saved.value(), float_on.value(), tiling, window.has_value());
  // Only a shell with real windows has windows on the compositor.
  if (plan.start_window_rules && app->ops.with_native_view) {
    std::optional<std::pair<std::uint32_t, std::uint32_t>> size = plan.rules_size;
    // With no known windows, any window of this process counts as new, so the main window is found
    // even if it is already open.
    watch_for_new_window({}, size);
  }
  // The plan holds a direct size only when there is a window, so its label can be dereferenced
  // here.
  if (plan.direct_size && app->ops.set_window_size) {
    // A failure leaves the size of the window's entry.
    (void)app->ops.set_window_size(*window, plan.direct_size->first, plan.direct_size->second);
  }
  if (window) {
    install_pinch_zoom_handler(app, *window);
    allow_microphone_in_webview(app, *window);
  }
  return ok();
}

}  // namespace quorvane_lib::commands::window
