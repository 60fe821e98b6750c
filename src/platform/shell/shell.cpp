/*
 * Queues work onto GLib's default main context and derives the per-user data and cache folders.
 * Both folder lookups take the environment as a parameter, try the XDG variable first and then
 * build the path under HOME.
 */
#include "platform/shell/shell.h"

#include <glib.h>

namespace quorvane_lib::platform::shell {

void invoke_on_main_loop(std::function<void()> fn) {
  // The closure moves to the heap because a queued call outlives this one. The destroy notify
  // deletes it after the run, or when the context drops the source unrun.
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(fn)), [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

namespace {
constexpr const char* kApplicationId = "app.quorvane.desktop";
}  // namespace

Result<std::filesystem::path> resolve_app_folder(const EnvLookup& env) {
  namespace fs = std::filesystem;
  const char* data_home = env("XDG_DATA_HOME");
  // A relative XDG_DATA_HOME such as "data" is passed over like an unset or empty one, so HOME
  // decides.
  if (data_home && *data_home && fs::path(data_home).is_absolute()) return fs::path(data_home) / kApplicationId;
  const char* home = env("HOME");
  if (home && *home && fs::path(home).is_absolute()) return fs::path(home) / ".local" / "share" / kApplicationId;
  return CommandError::io("cannot find the application data folder: neither XDG_DATA_HOME nor HOME is set");
}

Result<std::filesystem::path> resolve_app_cache_folder(const EnvLookup& env) {
  namespace fs = std::filesystem;
  const char* cache_home = env("XDG_CACHE_HOME");
  if (cache_home && *cache_home && fs::path(cache_home).is_absolute()) return fs::path(cache_home) / kApplicationId;
  const char* home = env("HOME");
  if (home && *home && fs::path(home).is_absolute()) return fs::path(home) / ".cache" / kApplicationId;
  return CommandError::shell("cannot find the application cache folder: neither XDG_CACHE_HOME nor HOME is set");
}

}  // namespace quorvane_lib::platform::shell
