/*
 * Answers the commands that read all settings, write one, and describe the installation. Each
 * takes the shared database from the call and holds its lock while it runs SQL. A write is more
 * than a row: three keys also drive error reporting, autostart or the interface language, and the
 * order of those effects around the write decides what a failure leaves behind. The small wrappers
 * around the other services exist so that test builds can hook into them.
 */
#include "commands/settings/settings.h"

#include "background/tray.h"
#include "commands/window/hyprland.h"
#include "data_location/location.h"
#include "db/statement.h"
#include "json/json.h"
#include "launcher/autostart.h"
#include "reports/reporter/error_reporting.h"
#include "router/args.h"

namespace quorvane_lib::commands::settings {

UiLanguage resolve_language_body(std::string_view value, const EnvLookup& env) { return system_ui_language(value, env); }

#ifdef QUORVANE_TEST_HOOKS
namespace {
SettingsHooks g_hooks;
}
void set_settings_hooks_for_test(SettingsHooks hooks) { g_hooks = std::move(hooks); }
#endif

void set_error_report_consent(bool enabled) {
#ifdef QUORVANE_TEST_HOOKS
  // This hook only watches: the real service still runs after it, as in retranslate_tray_menu. The
  // autostart hook below differs, since its result replaces the real call.
  if (g_hooks.consent) g_hooks.consent(enabled);
#endif
  reports::apply_report_consent(enabled);
}
Result<void> apply_launch_at_login(const platform::shell::AppHandle& app, bool enabled) {
#ifdef QUORVANE_TEST_HOOKS
  if (g_hooks.launch_at_login) return g_hooks.launch_at_login(enabled);
#endif
  return quorvane_lib::apply_launch_at_login(app, enabled);
}
void retranslate_tray_menu(const platform::shell::AppHandle& app) {
#ifdef QUORVANE_TEST_HOOKS
  if (g_hooks.retranslate) g_hooks.retranslate();
#endif
  background::retranslate_tray_menu(app);
}
bool tray_icon_shown(const platform::shell::AppHandle& app) { return background::system_tray_available(app); }

Result<AppInfo> read_app_info(const platform::shell::AppHandle& app, db::Database& database) {
  // Runs before the lock is taken below, as it is handed the database itself and not a locked
  // handle.
  auto facts = data_location::describe_data_folder(app, database);
  if (!facts) return std::move(facts).error();
  AppInfo info;
  info.data_folder = facts.value().display;
  info.default_data_folder = facts.value().is_default;
  info.data_folder_cloud = facts.value().cloud;

  // Held to the end of the function, so both counts come from one locked stretch: no other holder
  // of this lock can trash a page between them and have it counted twice.
  auto guard = db::lock_database(database);
  if (!guard) return std::move(guard).error();
  sqlite3* handle = guard.value()->get();
  // The two conditions are opposites, so page_count and trashed_count together cover every row of
  // pages.
  auto live = db::query_one_sql<db::IntColumn>(handle, "SELECT COUNT(*) FROM pages WHERE deleted_at IS NULL", db::NoParams{});
  if (!live) return db::to_command_error(live.error());
  auto trashed =
      db::query_one_sql<db::IntColumn>(handle, "SELECT COUNT(*) FROM pages WHERE deleted_at IS NOT NULL", db::NoParams{});
  if (!trashed) return db::to_command_error(trashed.error());
  info.page_count = live.value();
  info.trashed_count = trashed.value();
  info.tiling_compositor = window::is_tiling_compositor();
  info.system_tray = tray_icon_shown(app);
  return info;
}

// The quoted keys are what app_info's answer carries: renaming one changes the answer, renaming a
// member does not.
inline auto json_mapping(json::tag<AppInfo>) {
  return json::record<AppInfo>("AppInfo", json::field("dataFolder", &AppInfo::data_folder),
                               json::field("defaultDataFolder", &AppInfo::default_data_folder),
                               json::field("dataFolderCloud", &AppInfo::data_folder_cloud),
                               json::field("schemaVersion", &AppInfo::schema_version),
                               json::field("pageCount", &AppInfo::page_count),
                               json::field("trashedCount", &AppInfo::trashed_count),
                               json::field("tilingCompositor", &AppInfo::tiling_compositor),
                               json::field("systemTray", &AppInfo::system_tray));
}

router::Answer get_settings(router::Call& call) {
  auto database = call.state<db::Database>("database");
  if (!database) return std::move(database).error();
  auto guard = db::lock_database(*database.value());
  if (!guard) return std::move(guard).error();
  auto map = read_global_settings(guard.value()->get());
  if (!map) return std::move(map).error();
  return router::Answer::json(json::to_compact_string(map.value()));
}

router::Answer set_setting(router::Call& call) {
  auto key = router::read_arg<std::string>(call, "key");
  if (!key) return std::move(key).error();
  auto value = router::read_arg<std::string>(call, "value");
  if (!value) return std::move(value).error();
  auto database = call.state<db::Database>("database");
  if (!database) return std::move(database).error();

  // Stays empty for every other key, which skips the language step at the end.
  std::optional<UiLanguage> language;
  if (key.value() == "language") language = resolve_language_body(value.value());
  // Consent changes at once, whatever the write below does.
  if (key.value() == "errorReports.enabled") set_error_report_consent(value.value() != "false");
  // Autostart goes before the write, so its refusal ends the command with the stored value
  // unchanged. The two switches read their text differently: this one is on only for "true", while
  // consent is off only for "false".
  if (key.value() == "session.launchAtLogin") {
    auto applied = apply_launch_at_login(call.app(), value.value() == "true");
    if (!applied) return std::move(applied).error();
  }
  {
    // The block releases the lock before the tray menu is translated again.
    auto guard = db::lock_database(*database.value());
    if (!guard) return std::move(guard).error();
    auto written = write_global_setting(guard.value()->get(), key.value(), value.value());
    if (!written) return std::move(written).error();
  }
  // Waits for the row: when the write fails, the running language stays as it was.
  if (language) {
    set_ui_language(*language);
    retranslate_tray_menu(call.app());
  }
  return router::Answer::null();
}

router::Answer app_info(router::Call& call) {
  auto database = call.state<db::Database>("database");
  if (!database) return std::move(database).error();
  auto info = read_app_info(call.app(), *database.value());
  if (!info) return std::move(info).error();
  return router::Answer::json(json::to_compact_string(info.value()));
}

}  // namespace quorvane_lib::commands::settings
