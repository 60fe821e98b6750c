// Global settings: the settings commands and what a setting change sets off
// in other services (the rows themselves are read and written in src/db).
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
#include "db/settings.h"
#include "router/call.h"

namespace quorvane_lib::commands::settings {

// The rows of the settings table, kept by src/db.
using db::parse_window_size;
using db::read_float_on_tiling_compositor;
using db::read_global_setting;
using db::read_global_settings;
using db::read_window_size;
using db::save_window_size;
using db::write_global_setting;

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

// What a setting change sets off in other services.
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
