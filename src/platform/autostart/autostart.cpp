/*
 * Registers a program to start with the desktop session by writing a desktop entry under the
 * user's home folder, and unregisters it by deleting that file. Both directions build the path
 * from the app name, so disable finds the entry only under the name given to enable. A missing
 * home folder or a failed file operation comes back as an error value.
 */
#include "platform/autostart/autostart.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "core/atomic_file.h"

namespace quorvane_lib::platform::autostart {

namespace fs = std::filesystem;

std::optional<fs::path> entry_path(const std::string& app_name) {
  const char* home = std::getenv("HOME");
  if (!home || !*home) return std::nullopt;
  return fs::path(home) / ".config" / "autostart" / (app_name + ".desktop");
}

std::string entry_text(const Launcher& launcher) {
  std::string exec = launcher.exec;
  // Arguments are joined unchanged, each after one space: exec app with --hidden and --tray gives
  // "app --hidden --tray".
  for (auto& a : launcher.args) exec += " " + a;
  return "[Desktop Entry]\nType=Application\nVersion=1.0\nName=" + launcher.app_name + "\nComment=" +
         launcher.app_name + " startup script\nExec=" + exec + "\nStartupNotify=false\nTerminal=false";
}

Result<void, AutostartError> enable(const Launcher& launcher) {
  auto path = entry_path(launcher.app_name);
  if (!path) return AutostartError{"no home folder", std::make_error_code(std::errc::no_such_file_or_directory)};
  std::error_code ec;
  fs::create_directories(path->parent_path(), ec);
  if (ec) return AutostartError{path->parent_path().string() + ": " + ec.message(), ec};
  auto written = write_file_atomically(*path, entry_text(launcher));
  if (!written) {
    return AutostartError{fmt_command_error(written.error()), std::make_error_code(std::errc::io_error)};
  }
  return {};
}

Result<void, AutostartError> disable(const Launcher& launcher) {
  auto path = entry_path(launcher.app_name);
  if (!path) return AutostartError{"no home folder", std::make_error_code(std::errc::no_such_file_or_directory)};
  if (::unlink(path->c_str()) != 0) {
    // errno is copied first because building the message may call functions that overwrite it.
    int err = errno;
    return AutostartError{path->string() + ": " + std::strerror(err), std::error_code(err, std::generic_category())};
  }
  return {};
}

}  // namespace quorvane_lib::platform::autostart
