#include "platform/shell/shell.h"

namespace quorvane_lib::platform::shell {

Result<std::filesystem::path> resolve_app_folder(const EnvLookup& env) {
  namespace fs = std::filesystem;
  constexpr const char* kApplicationId = "app.quorvane.desktop";
  const char* data_home = env("XDG_DATA_HOME");
  if (data_home && *data_home && fs::path(data_home).is_absolute()) return fs::path(data_home) / kApplicationId;
  const char* home = env("HOME");
  if (home && *home && fs::path(home).is_absolute()) return fs::path(home) / ".local" / "share" / kApplicationId;
  return CommandError::io("cannot find the application data folder: neither XDG_DATA_HOME nor HOME is set");
}

}  // namespace quorvane_lib::platform::shell
