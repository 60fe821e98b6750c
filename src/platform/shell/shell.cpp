#include "platform/shell/shell.h"

#include <cstdlib>

namespace quorvane_lib::platform::shell {

std::filesystem::path resolve_app_folder() {
  const char* data_home = std::getenv("XDG_DATA_HOME");
  std::filesystem::path base;
  // Only an absolute XDG_DATA_HOME counts; a relative one is ignored.
  if (data_home && data_home[0] == '/') {
    base = data_home;
  } else {
    const char* home = std::getenv("HOME");
    base = std::filesystem::path(home && *home ? home : "/") / ".local" / "share";
  }
  return base / "app.quorvane.desktop";
}

}  // namespace quorvane_lib::platform::shell
