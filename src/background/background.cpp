#include "background/background.h"

#include "commands/settings/settings.h"
#include "commands/window/main_window.h"
#include "db/open.h"
#include "diagnostics/log.h"

namespace quorvane_lib::background {

namespace {

// On unless the stored value is exactly "false"; a failed read counts as off.
bool keep_running_in_background(db::Database& database) {
  auto guard = db::lock_database(database);
  if (!guard) {
    diagnostics::log_backend_warning("cannot read the background setting: " + fmt_command_error(guard.error()));
    return false;
  }
  auto value = commands::settings::read_global_setting(guard.value()->get(), "window.keepRunningInBackground");
  if (!value) {
    diagnostics::log_backend_warning("cannot read the background setting: " + fmt_command_error(value.error()));
    return false;
  }
  return !value.value() || *value.value() != "false";
}

}  // namespace

bool setup_tray(const platform::shell::AppHandle&) {
  diagnostics::log_backend_info("setup_tray: not built yet");
  return false;
}

Result<bool> setup_background_mode(const platform::shell::AppHandle& app, bool hidden, bool tray_available) {
  auto database = app->states.get<db::Database>();
  if (!database) return CommandError::invalid("the database is not open");
  if (hidden) {
    const bool keep = keep_running_in_background(*database);
    // Staying in the tray comes with the tray itself; without one the window opens.
    if (!(keep && tray_available))
      diagnostics::log_backend_info("hidden launch opens the window: background mode is off or there is no tray");
  }
  if (!app->ops.has_window || !app->ops.has_window("main")) {
    QV_TRY(commands::window::create_main_window(app));
  }
  QV_TRY(commands::window::apply_saved_window_setting(app, "main", *database));
  return false;
}

}  // namespace quorvane_lib::background
