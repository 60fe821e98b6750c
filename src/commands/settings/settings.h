// Global settings: the settings commands, the window-size setting and the
// native readers of single keys.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <sqlite3.h>

#include "core/i18n.h"
#include "core/result.h"
#include "db/open.h"
#include "router/call.h"

namespace quorvane_lib::commands::settings {

// Every global row, key -> value.
Result<std::map<std::string, std::string>> read_global_settings(sqlite3* handle);
// The value of one global key; none when absent.
Result<std::optional<std::string>> read_global_setting(sqlite3* handle, std::string_view key);
// UPDATE the global row, then INSERT with a new id when none changed, so a
// row keeps its id across rewrites.
Result<void> write_global_setting(sqlite3* handle, std::string_view key, std::string_view value);

// Both sides from 200 to 32768, else nothing is stored.
Result<void> save_window_size(db::Database& database, std::uint32_t width, std::uint32_t height);
Result<std::optional<std::pair<std::uint32_t, std::uint32_t>>> read_window_size(db::Database& database);
// "1280x800" -> 1280 by 800: split at the first "x", blanks trimmed, an
// optional "+", digits only, each side from 200 to 32768.
std::optional<std::pair<std::uint32_t, std::uint32_t>> parse_window_size(std::string_view text);
Result<bool> read_float_on_tiling_compositor(db::Database& database);

// The interface language the setting value gives under the locale environment.
UiLanguage resolve_language_body(std::string_view value, const EnvLookup& env = process_environment());

struct AppInfo {
  std::string data_folder;
  bool default_data_folder = false;
  std::optional<std::string> data_folder_cloud;
  std::int64_t schema_version = 32;
  std::int64_t page_count = 0;
  std::int64_t trashed_count = 0;
  bool tiling_compositor = false;
  bool system_tray = false;
};
Result<AppInfo> read_app_info(const platform::shell::AppHandle& app, db::Database& database);

// What a setting change sets off in other services. Error reporting is not
// built yet: its consent does nothing for now.
void set_error_report_consent(bool enabled);
Result<void> apply_launch_at_login(const platform::shell::AppHandle& app, bool enabled);
void retranslate_tray_menu(const platform::shell::AppHandle& app);
bool tray_icon_shown(const platform::shell::AppHandle& app);

#ifdef QUORVANE_TEST_HOOKS
// Test seam: stands in for the services behind the hooks above.
struct SettingsHooks {
  std::function<void(bool)> consent;
  std::function<Result<void>(bool)> launch_at_login;
  std::function<void()> retranslate;
};
void set_settings_hooks_for_test(SettingsHooks hooks);
#endif

router::Answer get_settings(router::Call& call);
router::Answer set_setting(router::Call& call);
router::Answer app_info(router::Call& call);

}  // namespace quorvane_lib::commands::settings
