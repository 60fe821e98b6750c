#include "commands/settings/settings.h"

#include <charconv>

#include "background/tray.h"
#include "commands/window/hyprland.h"
#include "core/ids.h"
#include "data_location/location.h"
#include "db/statement.h"
#include "json/json.h"
#include "launcher/autostart.h"
#include "router/args.h"

namespace quorvane_lib::commands::settings {

namespace {

constexpr std::string_view kReadOne = "SELECT value FROM settings WHERE workspace_id IS NULL AND key = ?1";
constexpr std::uint32_t kMinSide = 200;
constexpr std::uint32_t kMaxSide = 32768;

bool side_in_range(std::uint32_t n) { return n >= kMinSide && n <= kMaxSide; }

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  return s;
}

std::optional<std::uint32_t> parse_u32(std::string_view s) {
  s = trim(s);
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  for (char c : s)
    if (c < '0' || c > '9') return std::nullopt;
  std::uint32_t n = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return n;
}

}  // namespace

Result<std::map<std::string, std::string>> read_global_settings(sqlite3* handle) {
  auto stmt = db::prepare(handle, "SELECT key, value FROM settings WHERE workspace_id IS NULL");
  if (!stmt) return db::to_command_error(stmt.error());
  auto rows = db::db_query_rows(stmt.value(), db::NoParams{});
  if (!rows) return db::to_command_error(rows.error());
  std::map<std::string, std::string> out;
  for (;;) {
    auto row = rows.value().next();
    if (!row) return db::to_command_error(row.error());
    if (!row.value()) break;
    auto key = db::row_text(*row.value(), 0);
    if (!key) return db::to_command_error(key.error());
    auto value = db::row_text(*row.value(), 1);
    if (!value) return db::to_command_error(value.error());
    out[std::move(key).value()] = std::move(value).value();
  }
  return out;
}

Result<std::optional<std::string>> read_global_setting(sqlite3* handle, std::string_view key) {
  auto value = db::query_one_sql<db::TextColumn>(handle, kReadOne, db::OneText{key});
  if (!value) {
    if (db::is_no_row(value.error())) return std::optional<std::string>();
    return db::to_command_error(value.error());
  }
  return std::optional<std::string>(std::move(value).value());
}

Result<void> write_global_setting(sqlite3* handle, std::string_view key, std::string_view value) {
  auto changed = db::execute_sql(handle,
                                 "UPDATE settings SET value = ?2, updated_at = ?3 WHERE workspace_id IS NULL AND key = ?1",
                                 db::ParamList{db::SqlParams{key, value, now_millis()}});
  if (!changed) return db::to_command_error(changed.error());
  if (changed.value() > 0) return ok();
  auto inserted =
      db::execute_sql(handle, "INSERT INTO settings (id, workspace_id, key, value, updated_at) VALUES (?1, NULL, ?2, ?3, ?4)",
                      db::ParamList{db::SqlParams{new_id(), key, value, now_millis()}});
  if (!inserted) return db::to_command_error(inserted.error());
  return ok();
}

Result<void> save_window_size(db::Database& database, std::uint32_t width, std::uint32_t height) {
  if (!side_in_range(width) || !side_in_range(height)) return ok();
  auto guard = db::lock_database(database);
  if (!guard) return std::move(guard).error();
  std::string value = std::to_string(width) + "x" + std::to_string(height);
  auto done = db::execute_sql(guard.value()->get(),
                              "INSERT INTO settings (id, workspace_id, key, value, updated_at) VALUES (?1, NULL, ?2, ?3, ?4) "
                              "ON CONFLICT (IFNULL(workspace_id, ''), key) DO UPDATE SET value = ?3, updated_at = ?4",
                              db::ParamList{db::SqlParams{new_id(), "window.size", value, now_millis()}});
  if (!done) return db::to_command_error(done.error());
  return ok();
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> parse_window_size(std::string_view text) {
  auto x = text.find('x');
  if (x == std::string_view::npos) return std::nullopt;
  auto width = parse_u32(text.substr(0, x));
  auto height = parse_u32(text.substr(x + 1));
  if (!width || !height || !side_in_range(*width) || !side_in_range(*height)) return std::nullopt;
  return std::pair(*width, *height);
}

Result<std::optional<std::pair<std::uint32_t, std::uint32_t>>> read_window_size(db::Database& database) {
  auto guard = db::lock_database(database);
  if (!guard) return std::move(guard).error();
  auto value = read_global_setting(guard.value()->get(), "window.size");
  if (!value) return std::move(value).error();
  if (!value.value()) return std::optional<std::pair<std::uint32_t, std::uint32_t>>();
  return parse_window_size(*value.value());
}

Result<bool> read_float_on_tiling_compositor(db::Database& database) {
  auto guard = db::lock_database(database);
  if (!guard) return std::move(guard).error();
  auto value = read_global_setting(guard.value()->get(), "window.floatOnTilingCompositor");
  if (!value) return std::move(value).error();
  return !value.value() || *value.value() != "false";
}

UiLanguage resolve_language_body(std::string_view value, const EnvLookup& env) { return system_ui_language(value, env); }

#ifdef QUORVANE_TEST_HOOKS
namespace {
SettingsHooks g_hooks;
}
void set_settings_hooks_for_test(SettingsHooks hooks) { g_hooks = std::move(hooks); }
#endif

void set_error_report_consent(bool enabled) {
#ifdef QUORVANE_TEST_HOOKS
  if (g_hooks.consent) g_hooks.consent(enabled);
#endif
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
  auto facts = data_location::describe_data_folder(app, database);
  if (!facts) return std::move(facts).error();
  AppInfo info;
  info.data_folder = facts.value().display;
  info.default_data_folder = facts.value().is_default;
  info.data_folder_cloud = facts.value().cloud;

  auto guard = db::lock_database(database);
  if (!guard) return std::move(guard).error();
  sqlite3* handle = guard.value()->get();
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

  std::optional<UiLanguage> language;
  if (key.value() == "language") language = resolve_language_body(value.value());
  // Consent changes at once, whatever the write below does.
  if (key.value() == "errorReports.enabled") set_error_report_consent(value.value() != "false");
  if (key.value() == "session.launchAtLogin") {
    auto applied = apply_launch_at_login(call.app(), value.value() == "true");
    if (!applied) return std::move(applied).error();
  }
  {
    auto guard = db::lock_database(*database.value());
    if (!guard) return std::move(guard).error();
    auto written = write_global_setting(guard.value()->get(), key.value(), value.value());
    if (!written) return std::move(written).error();
  }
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
