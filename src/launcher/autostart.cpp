/*
 * Builds the desktop entry that starts the program with --hidden at login, and keeps it in line
 * with the stored setting. Switching it on first picks the path to start, escapes it for Exec,
 * lets the platform layer write the entry, then reads that file back and rewrites it with a
 * TryExec line. The start-up refresh goes the other way: it takes the executable out of an
 * existing entry, deletes the entry if that file is missing, and applies the setting again if it
 * is on. Exec and TryExec have different escape rules, so the raw path is carried next to the
 * escaped one until both lines are written.
 */
#include "launcher/autostart.h"

#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "core/atomic_file.h"
#include "core/i18n.h"
#include "core/read_file.h"
#include "db/open.h"
#include "db/statement.h"
#include "diagnostics/log.h"
#include "launcher/launcher.h"
#include "platform/autostart/autostart.h"

namespace quorvane_lib {

namespace fs = std::filesystem;
namespace autostart = platform::autostart;

namespace {

// Goes into the Launcher and into entry_path alike, so that the entry written by enable is the one
// read back and refreshed later.
constexpr const char* kAppName = "Quorvane";

// Valid UTF-8 is tested by code point, so a space outside ASCII such as U+3000 counts too.
// g_utf8_next_char may only walk valid text, hence the plain byte test for the rest.
bool has_white_space(std::string_view text) {
  if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
    for (char c : text)
      if (g_ascii_isspace(c)) return true;
    return false;
  }
  for (const char* p = text.data(); p < text.data() + text.size(); p = g_utf8_next_char(p))
    if (g_unichar_isspace(g_utf8_get_char(p))) return true;
  return false;
}

// The bytes are read as unsigned char on purpose: with a signed char, 0xC3 would be negative, fall
// below 0x20 and make a path with an accented letter look like one with a control character.
bool has_control(std::string_view text) {
  for (unsigned char c : text)
    if (c < 0x20 || c == 0x7f) return true;
  return false;
}

// Accepts LF and CRLF. "a\r\nb\n" gives "a" and "b": the final line break adds no empty line,
// blank lines in between are kept, and empty text gives no lines.
std::vector<std::string> split_lines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t at = text.find('\n', start);
    std::string line(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    if (at == std::string_view::npos) break;
    start = at + 1;
  }
  return lines;
}

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

Result<fs::path> current_executable() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return CommandError::io("cannot find the current executable: " + ec.message());
  std::string text = exe.string();
  // Linux appends this to the link target once the running file has been unlinked or replaced.
  // Without the cut the entry would name a path that does not exist.
  constexpr std::string_view deleted = " (deleted)";
  if (text.size() >= deleted.size() && text.compare(text.size() - deleted.size(), deleted.size(), deleted) == 0)
    text.resize(text.size() - deleted.size());
  return fs::path(text);
}

// Chooses a path that still works at the next login. Inside an AppImage, /proc/self/exe points
// into a mount that ends with the process, so the image file itself is used. A staged version's
// folder is deleted once a newer one takes over, so the installed program is named instead and its
// hand-over finds the newest staged version.
Result<std::string> entry_executable_path() {
  if (const char* appimage = std::getenv("APPIMAGE")) return std::string(appimage);
  auto exe = current_executable();
  if (!exe) return std::move(exe).error();
  if (auto staged = launcher::staged_versions_folder()) {
    std::string root = staged->lexically_normal().string();
    // The closing slash keeps a sibling folder whose name merely begins like the staged folder
    // from matching the prefix.
    if (!root.empty() && root.back() != '/') root += '/';
    if (starts_with(exe->lexically_normal().string(), root)) return std::string("/usr/bin/quorvane");
  }
  return exe->string();
}

// The launcher holds the path already escaped for Exec, while executable keeps it raw, because the
// TryExec line needs its own escaping.
struct Built {
  autostart::Launcher launcher;
  std::string executable;
};

Result<Built> build_launch_at_login() {
  auto exe = entry_executable_path();
  if (!exe) return std::move(exe).error();
  auto exec = autostart_exec_value(*exe);
  if (!exec) return std::move(exec).error();
  // --hidden is the argument that launcher::is_hidden_launch looks for.
  return Built{{kAppName, std::move(*exec), {"--hidden"}}, std::move(*exe)};
}

}  // namespace

CommandError autostart_error(std::string_view text) {
  return CommandError::invalid(translate("error.autostart", {{"error", text}}));
}

// The refused control characters include line breaks, which would end the Exec line early. A path
// of /opt/a b/$x is quoted because of the space and the dollar sign: the first pass makes it
// /opt/a b/\$x, the second doubles the backslash, and the result is "/opt/a b/\\$x".
Result<std::string> autostart_exec_value(std::string_view path) {
  if (has_control(path)) return autostart_error("the executable path holds a control character");
  constexpr std::string_view reserved = "\"'\\><~|&;$*?#()`";
  bool quote = has_white_space(path) || path.find_first_of(reserved) != std::string_view::npos;
  std::string out;
  if (!quote) {
    // Only the percent sign needs care here, as it starts a field code in Exec. A backslash is in
    // the reserved set and so never reaches this branch.
    for (char c : path) out += c == '%' ? std::string("%%") : std::string(1, c);
    return out;
  }
  // Escapes of the Exec quoting first, then the string escape of every backslash.
  std::string inner;
  for (char c : path) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') inner += '\\';
    inner += c;
  }
  out = "\"";
  // The order matters: this pass also doubles the backslashes added by the loop above. One
  // backslash in the path therefore ends up as four.
  for (char c : inner) {
    if (c == '\\') out += "\\\\";
    else if (c == '%') out += "%%";
    else out += c;
  }
  out += "\"";
  return out;
}

// entry_executable undoes this doubling. Percent signs stay single, since field codes belong to
// Exec.
std::string autostart_try_exec_value(std::string_view path) {
  std::string out;
  for (char c : path) out += c == '\\' ? std::string("\\\\") : std::string(1, c);
  return out;
}

// Old TryExec lines are dropped first, so applying this twice gives the same text as once. The
// value must already be escaped, text without an Exec line gains nothing, and CRLF line ends
// become LF.
std::string with_try_exec_line(std::string_view text, std::string_view try_exec) {
  std::string out;
  for (auto& line : split_lines(text)) {
    if (starts_with(line, "TryExec=")) continue;
    out += line + "\n";
    if (starts_with(line, "Exec=")) out += "TryExec=" + std::string(try_exec) + "\n";
  }
  return out;
}

std::string entry_executable(std::string_view entry_text) {
  auto lines = split_lines(entry_text);
  // The whole text is searched for TryExec before Exec is looked at, whatever their order in the
  // entry. The first TryExec line decides, even with an empty value.
  for (auto& line : lines) {
    if (!starts_with(line, "TryExec=")) continue;
    std::string value = line.substr(8), out;
    for (std::size_t i = 0; i < value.size(); ++i) {
      // Only \s and a doubled backslash are decoded. Another escape, or a lone backslash at the
      // end, is copied as it stands.
      if (value[i] == '\\' && i + 1 < value.size() && (value[i + 1] == 's' || value[i + 1] == '\\')) {
        out += value[i + 1] == 's' ? ' ' : '\\';
        // Steps over the second character of the pair, so that the second half of a doubled
        // backslash cannot start a new escape.
        ++i;
      } else {
        out += value[i];
      }
    }
    return out;
  }
  for (auto& line : lines) {
    if (!starts_with(line, "Exec=")) continue;
    std::string value = line.substr(5);
    if (!value.empty() && value[0] == '"') {
      std::size_t end = value.find('"', 1);
      return value.substr(1, end == std::string::npos ? std::string::npos : end - 1);
    }
    // Takes the first word: "/usr/bin/quorvane --hidden" gives "/usr/bin/quorvane". A blank value
    // gives an empty string, which the refresh treats as nothing to check.
    std::size_t start = value.find_first_not_of(" \t");
    if (start == std::string::npos) return {};
    std::size_t end = value.find_first_of(" \t", start);
    return value.substr(start, end == std::string::npos ? std::string::npos : end - start);
  }
  return {};
}

Result<void> apply_launch_at_login(const platform::shell::AppHandle& app, bool enabled) {
  auto built = build_launch_at_login();
  if (!built) return std::move(built).error();
  if (!enabled) {
    auto removed = autostart::disable(built->launcher);
    // An entry that is already absent is the wanted state, so switching off twice succeeds.
    if (!removed && removed.error().code != std::errc::no_such_file_or_directory)
      return autostart_error(removed.error().text);
    return ok();
  }
  auto written = autostart::enable(built->launcher);
  if (!written) return autostart_error(written.error().text);
  // The Launcher passed to enable carries no TryExec, so the line is added to the finished file.
  // The atomic write means that a reader sees either the old entry or the complete new one.
  auto path = autostart::entry_path(kAppName);
  if (!path) return ok();
  auto text = read_whole_file(*path);
  if (!text) return CommandError::io(path->string() + ": cannot read the entry back");
  return write_file_atomically(*path, with_try_exec_line(*text, autostart_try_exec_value(built->executable)));
}

Result<bool> read_launch_at_login_setting(sqlite3* connection) {
  auto value = db::read_global_setting_value(connection, kLaunchAtLoginKey);
  if (!value) {
    // A missing row is the one failure read as off. Other database errors go up, so that a failed
    // read is not mistaken for the user's choice.
    if (db::is_no_row(value.error())) return false;
    return db::to_command_error(value.error());
  }
  return *value == "true";
}

// The removal comes first and does not depend on the setting. If the setting is on, the entry is
// then written afresh with the current path, so an entry left behind by a moved program is
// replaced in one run.
void refresh_launch_at_login(const platform::shell::AppHandle& app, sqlite3* connection) {
  if (auto path = autostart::entry_path(kAppName)) {
    if (auto text = read_whole_file(*path)) {
      std::string exe = entry_executable(*text);
      struct stat st{};
      // Only an absolute path can be checked with stat. A bare name would be looked up through
      // PATH at login, so such an entry is left alone.
      if (!exe.empty() && exe[0] == '/' && ::stat(exe.c_str(), &st) != 0) {
        if (::unlink(path->c_str()) == 0)
          diagnostics::log_backend_info("removed the launch at login entry of a missing executable: " +
                                        path->string());
        else
          diagnostics::log_backend_warning("cannot remove the stale launch at login entry " + path->string() + ": " +
                                           std::strerror(errno));
      }
    }
  }
  auto on = read_launch_at_login_setting(connection);
  if (!on) {
    diagnostics::log_backend_warning("cannot refresh the launch at login entry: " + fmt_command_error(on.error()));
    return;
  }
  if (!*on) return;
  if (auto applied = apply_launch_at_login(app, true); !applied)
    diagnostics::log_backend_warning("cannot refresh the launch at login entry: " +
                                     fmt_command_error(applied.error()));
}

}  // namespace quorvane_lib
