/*
 * Gathers what an update check needs from the settings database, the shipped manifest and the
 * build. Nothing is cached here, so a changed setting takes effect at the next call. The database
 * lock is held only inside read_setting.
 */
#include "update/update_settings.h"

#include <cstdlib>

#include "db/open.h"
#include "db/settings.h"
#include "platform/shell/manifest.h"
#include "shutdown/restart.h"

#ifndef QUORVANE_UPDATE_ENDPOINT
#define QUORVANE_UPDATE_ENDPOINT ""
#endif

namespace quorvane_lib::update {

namespace {

// A missing database, a failed lock, a failed read and an absent key all give none, so callers
// fall back to their default instead of failing.
std::optional<std::string> read_setting(const platform::shell::AppHandle& app, std::string_view key) {
  auto database = app->states.get<db::Database>();
  if (!database) return std::nullopt;
  auto guard = db::lock_database(*database);
  if (!guard) return std::nullopt;
  auto value = db::read_global_setting(guard.value()->get(), key);
  if (!value || !value.value()) return std::nullopt;
  return *value.value();
}

#ifdef QUORVANE_TEST_HOOKS
std::optional<long> test_number(const char* name) {
  const char* text = std::getenv(name);
  if (!text || !*text) return std::nullopt;
  char* end = nullptr;
  long n = std::strtol(text, &end, 10);
  // Accepts \"12\" but not \"12s\", \"0\" or \"-3\"; a rejected text leaves the normal value in
  // force.
  if (*end || n <= 0) return std::nullopt;
  return n;
}
#endif

}  // namespace

UpdaterConfig updater_config(const platform::shell::AppHandle& app, std::optional<std::string> target) {
  const auto& shipped = manifest::app_manifest().updater;
  UpdaterConfig config;
  std::string fallback = QUORVANE_UPDATE_ENDPOINT;
  // The order is the stored setting, then the address defined at build time, then the first
  // endpoint of the shipped manifest.
  if (fallback.empty() && !shipped.endpoints.empty()) fallback = shipped.endpoints.front();
  config.endpoint = read_setting(app, "updates.endpoint").value_or(fallback);
  config.pubkey = shipped.pubkey;
  config.current_version = QUORVANE_VERSION;
  config.target = std::move(target);
#ifdef QUORVANE_TEST_HOOKS
  if (auto seconds = test_number("QUORVANE_TEST_UPDATE_LOW_SPEED_SECONDS")) config.low_speed_window = std::chrono::seconds(*seconds);
#endif
  return config;
}

std::string download_page(const platform::shell::AppHandle& app) {
  return read_setting(app, "updates.downloadPage").value_or(shutdown::kDefaultDownloadPage);
}

std::string install_kind_root() {
#ifdef QUORVANE_TEST_HOOKS
  if (const char* root = std::getenv("QUORVANE_TEST_INSTALL_ROOT"); root && *root) return root;
#endif
  return "/";
}

}  // namespace quorvane_lib::update
