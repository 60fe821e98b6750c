/*
 * Decides which copy of the program runs and carries a restart from one process to the next. At
 * start-up the hand-over waits for a process that is restarting, answers the version probe, and
 * otherwise replaces itself through execv with the newest staged version. Staging writes a package
 * beside its final name, runs it as a probe and renames it only when it reports the expected
 * version. An .attempts file in each version folder ties these paths together: it is raised before
 * a start and removed after success, and at two the hand-over drops the folder. A relaunch starts
 * the new process first and then asks this one to exit, with a watchdog in case the exit hangs.
 */
#include "launcher/launcher.h"

#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "diagnostics/log.h"
#include "platform/process/process.h"
#include "shutdown/state/shutdown.h"

// relaunch_application copies this environment, with some entries left out or replaced, for the
// new process.
extern char** environ;

namespace quorvane_lib::launcher {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Filled by remember_command_line at the start of the hand-over and read again when a relaunch
// passes the arguments on.
std::vector<std::string> g_args;

// Writes straight to standard error in a single call, so nothing is left in a buffer that a
// following execv would discard.
void say(const std::string& line) {
  std::string text = line + "\n";
  (void)!::write(2, text.data(), text.size());
}

// QUORVANE_VERSION has to parse as a version, because the result is dereferenced without a check.
semver::Version running_version() { return *semver::parse_version(QUORVANE_VERSION); }

// The variable counts even when it is empty. relaunch_application relies on this test before it
// reads the value.
bool is_appimage() {
  const char* v = std::getenv("APPIMAGE");
  return v != nullptr;
}

// Every version folder with its parsed version; other names are ignored.
struct Staged {
  fs::path folder;
  semver::Version version;
};

// A root that does not exist sets ec and gives an empty list. The list is complete before it is
// returned, so callers can delete folders without disturbing the iteration.
std::vector<Staged> list_staged(const fs::path& root, std::error_code& ec) {
  std::vector<Staged> out;
  fs::directory_iterator it(root, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    auto v = semver::parse_version(it->path().filename().string());
    if (v) out.push_back({it->path(), std::move(*v)});
  }
  return out;
}

// remove_all removes a symlink itself and never what it points at.
bool remove_tree(const fs::path& p) {
  // A path that does not exist is no error for remove_all, so it counts as removed.
  std::error_code ec;
  fs::remove_all(p, ec);
  return !ec;
}

// stat follows symlinks, so a link to an executable regular file passes. A folder that holds just
// quorvane.tmp from an interrupted staging does not.
bool is_executable_file(const fs::path& p) {
  struct stat st{};
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
}

// An empty file gives an empty string; nullopt means that it could not be opened.
std::optional<std::string> read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string trim(std::string s) {
  auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
  while (!s.empty() && ws(s.back())) s.pop_back();
  std::size_t i = 0;
  while (i < s.size() && ws(s[i])) ++i;
  return s.substr(i);
}

// The whole text must be one number that fits T, with at most one leading plus. "+5" gives 5,
// while "", "++5", "-5", "5x" and a number too large for T give nullopt.
template <class T>
std::optional<T> parse_decimal(std::string_view s) {
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  if (s.empty() || s[0] == '+' || s[0] == '-') return std::nullopt;
  T v{};
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // from_chars stops quietly at the first character that is not a digit, so the end is compared as
  // well as the error code.
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

// ec is set on failure and left untouched on success, so callers pass a fresh one.
void write_attempts(const fs::path& folder, std::uint64_t count, std::error_code& ec) {
  std::ofstream out(folder / ".attempts", std::ios::binary | std::ios::trunc);
  out << count;
  // Closing flushes the buffer. A full disk may show up only here, so the stream is tested
  // afterwards.
  out.close();
  if (!out) ec = std::make_error_code(std::errc::io_error);
}

fs::path current_executable() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  // A failed read of the link leaves the path empty. The callers handle that: it is not inside the
  // staged root, and it does not exist.
  std::string text = exe.string();
  constexpr std::string_view deleted = " (deleted)";
  if (text.size() >= deleted.size() && text.compare(text.size() - deleted.size(), deleted.size(), deleted) == 0)
    text.resize(text.size() - deleted.size());
  return text;
}

// Compares whole path elements, so /d/app contains /d/app/1.5.0/quorvane but not /d/application. A
// folder counts as inside itself.
bool inside(const fs::path& p, const fs::path& folder) {
  auto a = p.lexically_normal(), b = folder.lexically_normal();
  auto mis = std::mismatch(b.begin(), b.end(), a.begin(), a.end());
  // A folder written with a trailing slash ends in an empty element after normalising. The second
  // test accepts a mismatch there, so /d/app/ behaves like /d/app.
  return mis.first == b.end() || (std::next(mis.first) == b.end() && mis.first->empty());
}

CommandError io_error(std::string text) { return CommandError::io(std::move(text)); }

}  // namespace

#ifdef QUORVANE_TEST_HOOKS
VerifiedPackage make_verified_package_for_tests(std::string bytes) { return VerifiedPackage(std::move(bytes)); }
#endif

std::optional<fs::path> staged_versions_folder() {
  const char* data = std::getenv("XDG_DATA_HOME");
  fs::path base;
  // An empty variable is treated like an unset one; otherwise the result would be a path relative
  // to the working directory.
  if (data && *data) base = data;
  else if (const char* home = std::getenv("HOME"); home && *home) base = fs::path(home) / ".local/share";
  else return std::nullopt;
  return base / "app.quorvane.desktop" / "app";
}

// "4321:98765" gives pid 4321 and start time 98765. Without a colon, or with a second one, a part
// fails to parse and the result is nullopt.
std::optional<RelaunchWait> parse_relaunch_wait(std::string_view value) {
  std::size_t colon = value.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  auto pid = parse_decimal<std::uint32_t>(value.substr(0, colon));
  auto start = parse_decimal<std::uint64_t>(value.substr(colon + 1));
  // The pid is parsed unsigned, so this bound keeps the cast below from turning it negative.
  if (!pid || !start || *pid > static_cast<std::uint32_t>(INT32_MAX)) return std::nullopt;
  return RelaunchWait{static_cast<std::int32_t>(*pid), *start};
}

std::uint64_t read_start_attempts(const fs::path& folder) {
  auto text = read_text(folder / ".attempts");
  if (!text) return 0;
  // A damaged or overflowing count reads as 0, which gives the version its full number of tries
  // again.
  return parse_decimal<std::uint64_t>(trim(*text)).value_or(0);
}

// Looking also cleans up. With 1.4.0 running and folders 1.3.0, 1.4.0, 1.5.0 and 1.6.0, where
// 1.6.0 has no executable yet, 1.3.0 is deleted, 1.4.0 and 1.6.0 are passed over, and 1.5.0 is
// returned.
std::optional<fs::path> find_newest_staged_version() {
  auto root = staged_versions_folder();
  if (!root) return std::nullopt;
  auto own = running_version();
  std::error_code ec;
  std::optional<Staged> best;
  for (auto& s : list_staged(*root, ec)) {
    int order = semver::compare_versions(s.version, own);
    if (order < 0) {
      // The result is ignored: a folder that cannot be deleted is met again at the next call.
      remove_tree(s.folder);
      continue;
    }
    if (order == 0 || !is_executable_file(s.folder / "quorvane")) continue;
    if (!best || semver::compare_versions(s.version, best->version) > 0) best = s;
  }
  if (!best) return std::nullopt;
  return best->folder;
}

void wait_for_relaunching_process() {
  if (const char* wait = std::getenv("QUORVANE_RELAUNCH_WAIT")) {
    // Copied first, because the pointer from getenv belongs to the environment entry that the next
    // line removes.
    std::string value = wait;
    ::unsetenv("QUORVANE_RELAUNCH_WAIT");
    // The restarting process closes our stdin once we have started.
    char sink[4096];
    while (true) {
      ssize_t n = ::read(0, sink, sizeof sink);
      // Data on stdin is thrown away and an interrupted read is repeated. End of file or another
      // error ends the wait.
      if (n > 0 || (n < 0 && errno == EINTR)) continue;
      break;
    }
    // A value that does not parse skips the wait for the process; the wait on stdin above has
    // already happened.
    if (auto target = parse_relaunch_wait(value)) {
      bool told = false;
      while (true) {
        char state = 0;
        auto start = platform::process::process_start_time(target->pid, &state);
        // A pid alone is not enough, since the system may give it to a new process; a different
        // start time means that the old one is gone. A zombie has already exited and just waits to
        // be reaped, so it counts as ended too.
        if (!start || state == 'Z' || *start != target->start_time) break;
        if (!told) {
          diagnostics::log_debug_line("launcher", "waiting for pid " + std::to_string(target->pid) + " to end");
          told = true;
        }
        std::this_thread::sleep_for(10ms);
      }
    }
  }
}

void launcher_handover(int argc, char** argv) {
  // Comes before the exits below, so that a later relaunch knows the arguments whichever way the
  // hand-over returns.
  remember_command_line(argc, argv);
  wait_for_relaunching_process();
  // The probe is answered before any staged version is looked up. stage_downloaded_version must
  // hear from the very file it started, not from another version that the file handed over to.
  if (argc > 1 && std::strcmp(argv[1], "--quorvane-probe") == 0) {
    std::printf("%s\n", QUORVANE_VERSION);
    std::fflush(stdout);
    std::exit(0);
  }
  // Set just before execv by the version that handed over. It limits a start to one hand-over, and
  // it is removed so that child processes do not inherit it.
  if (std::getenv("QUORVANE_LAUNCHED")) {
    ::unsetenv("QUORVANE_LAUNCHED");
    return;
  }
  if (is_appimage()) return;
  if (!staged_versions_folder()) return;
  // Goes round again only after a folder was dropped, so the next newest version gets its turn.
  while (true) {
    auto candidate = find_newest_staged_version();
    if (!candidate) return;
    std::uint64_t attempts = read_start_attempts(*candidate);
    // Counts 0 and 1 still allow a start. A count of 2 means two starts that nobody confirmed by
    // removing .attempts, so the third is refused and the folder goes.
    if (attempts >= 2) {
      say("launcher: " + candidate->string() + " never started, dropping it");
      // Giving up matters here: with the folder still in place, the next round would find the same
      // candidate and never end.
      if (!remove_tree(*candidate)) return;
      continue;
    }
    std::error_code ec;
    // Written before execv, because a successful execv never comes back to this code. A version
    // that crashes at once has thus been counted.
    write_attempts(*candidate, attempts + 1, ec);
    std::string exe = (*candidate / "quorvane").string();
    std::vector<char*> args;
    // The array holds pointers into exe and argv, both of which outlive the call, and execv needs
    // the closing null pointer.
    args.push_back(exe.data());
    for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
    args.push_back(nullptr);
    ::setenv("QUORVANE_LAUNCHED", "1", 1);
    ::execv(exe.c_str(), args.data());
    // Saved at once, since unsetenv and the output below may change errno.
    int err = errno;
    ::unsetenv("QUORVANE_LAUNCHED");
    say("launcher: cannot start " + exe + ": " + std::strerror(err));
    // With no staged version started, the process goes on as the version it is.
    return;
  }
}

// The steps are ordered so that the name quorvane appears only after the file has proved that it
// runs. Until then the lookup of staged versions cannot pick the new file, and older versions stay
// until the new one is in place.
Result<void> stage_downloaded_version(std::string_view version_text, const VerifiedPackage& package) {
  // The text becomes a folder name: only a version, in its canonical form.
  auto version = semver::parse_version(version_text);
  if (!version) return io_error("not a version: " + std::string(version_text));
  auto root = staged_versions_folder();
  if (!root) return io_error("no data directory");
  std::string name = semver::version_text(*version);
  fs::path folder = *root / name;
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return io_error(folder.string() + ": " + ec.message());
  // Lies in the same folder as the final name, so the rename stays within one file system and
  // replaces the target in one step.
  fs::path tmp = folder / "quorvane.tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out.write(package.bytes().data(), static_cast<std::streamsize>(package.bytes().size()));
    out.close();
    // Checked after close, so that a write error which shows only on flushing is caught before the
    // file is run.
    if (!out) return io_error(tmp.string() + ": cannot write");
  }
  // The stream creates the file without execute permission, which the probe and is_executable_file
  // both need.
  if (::chmod(tmp.c_str(), 0755) != 0) return io_error(tmp.string() + ": " + std::strerror(errno));
  std::string tmp_text = tmp.string();
  char* probe_argv[] = {tmp_text.data(), const_cast<char*>("--quorvane-probe"), nullptr};
  gchar* out = nullptr;
  gchar* err = nullptr;
  gint status = 0;
  GError* error = nullptr;
  // Fails when the file cannot be started at all, for example because it was built for another
  // processor. A program that starts and then fails is caught by the exit status below.
  if (!g_spawn_sync(nullptr, probe_argv, nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, &out, &err, &status, &error)) {
    std::string text = error->message;
    g_error_free(error);
    remove_tree(folder);
    return io_error(text);
  }
  // Takes over the buffer and frees it, so each one may be passed once. Output that is not valid
  // UTF-8 is repaired before it can reach an error message.
  auto as_text = [](gchar* bytes) {
    gchar* valid = g_utf8_make_valid(bytes ? bytes : "", -1);
    std::string s = valid;
    g_free(valid);
    g_free(bytes);
    return trim(s);
  };
  std::string probe_out = as_text(out), probe_err = as_text(err);
  bool exited_ok = g_spawn_check_wait_status(status, nullptr);
  // A clean exit is not enough: the printed version must equal the folder name, so a package that
  // holds another version is refused. The line break after the printed version was trimmed above.
  if (!exited_ok || probe_out != name) {
    remove_tree(folder);
    return io_error("the downloaded version does not run on this system: " + probe_err);
  }
  fs::rename(tmp, folder / "quorvane", ec);
  if (ec) return io_error(folder.string() + ": " + ec.message());
  // A count left from an earlier staging of the same version would use up the tries of the new
  // file.
  fs::remove(folder / ".attempts", ec);
  std::error_code list_ec;
  fs::directory_iterator it(*root, list_ec), end;
  if (list_ec) return io_error(root->string() + ": " + list_ec.message());
  // Collected first and removed afterwards, so that the directory does not change under the
  // iterator. Names that are no version go too, and so does the folder of the running program if
  // it was staged under another version.
  std::vector<fs::path> others;
  for (; !list_ec && it != end; it.increment(list_ec))
    if (it->path().filename() != name) others.push_back(it->path());
  for (auto& p : others) remove_tree(p);
  return ok();
}

// True in two cases: the running file was replaced or removed on disk, as a package upgrade does,
// or a newer staged version is ready. The second check also deletes older staged folders.
bool newer_version_available() {
  if (is_appimage()) return false;
  std::error_code ec;
  std::string exe = fs::read_symlink("/proc/self/exe", ec).string();
  // The suffix is ten characters long, counting its leading blank. It is tested on the raw link
  // target because current_executable cuts it off.
  if (exe.size() >= 10 && exe.compare(exe.size() - 10, 10, " (deleted)") == 0) return true;
  return find_newest_staged_version().has_value();
}

// Gives the running version and the newer ones their two tries back. Older folders are skipped,
// since the lookup deletes them anyway.
void reset_start_attempts() {
  if (is_appimage()) return;
  auto root = staged_versions_folder();
  if (!root) return;
  auto own = running_version();
  std::error_code ec;
  for (auto& s : list_staged(*root, ec))
    if (semver::compare_versions(s.version, own) >= 0) fs::remove(s.folder / ".attempts", ec);
}

// Marks the running version as started by removing the count that a hand-over or relaunch wrote.
// It does nothing for a program that runs from outside the staged folder.
void clear_start_attempts() {
  auto root = staged_versions_folder();
  if (!root) return;
  fs::path exe = current_executable();
  if (!inside(exe, *root)) return;
  std::error_code ec;
  fs::remove(exe.parent_path() / ".attempts", ec);
}

bool is_hidden_launch(const std::vector<std::string>& args) {
  for (std::size_t i = 1; i < args.size(); ++i)
    if (args[i] == "--hidden") return true;
  return false;
}

// Also leaves out the first element, the program name, because a relaunch puts its own executable
// there. Without --hidden the restarted program does not start hidden again.
std::vector<std::string> args_without_hidden(const std::vector<std::string>& args) {
  std::vector<std::string> out;
  for (std::size_t i = 1; i < args.size(); ++i)
    if (args[i] != "--hidden") out.push_back(args[i]);
  return out;
}

// With appdir /tmp/app, the value /tmp/app/usr/lib:/opt/lib becomes /opt/lib. The order of the
// kept entries does not change.
std::string library_path_outside(std::string_view value, std::string_view appdir) {
  std::string out;
  std::size_t start = 0;
  // The bound includes the end, so a value that ends in a colon still has its last, empty entry
  // visited.
  while (start <= value.size()) {
    std::size_t at = value.find(':', start);
    std::string_view entry = value.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start);
    if (!inside(fs::path(std::string(entry)), fs::path(std::string(appdir)))) {
      if (!out.empty()) out += ":";
      out += entry;
    }
    if (at == std::string_view::npos) break;
    start = at + 1;
  }
  return out;
}

void remember_command_line(int argc, char** argv) {
  g_args.assign(argv, argv + argc);
}

const std::vector<std::string>& command_line() { return g_args; }

// The new process is started before this one is asked to exit, so a failed start returns an error
// and leaves the application running. The two then overlap for a while, and the new one holds back
// in wait_for_relaunching_process.
Result<void> relaunch_application(const platform::shell::AppHandle& app) {
  std::string exe;
  bool appimage = is_appimage();
  if (appimage) {
    exe = std::getenv("APPIMAGE");
  } else if (auto staged = find_newest_staged_version()) {
    std::error_code ec;
    // The staged file is started directly, and its own hand-over does not count the version it
    // already is. The start is therefore counted here, and one that cannot be recorded is refused.
    write_attempts(*staged, read_start_attempts(*staged) + 1, ec);
    if (ec) return io_error(staged->string() + ": " + ec.message());
    exe = (*staged / "quorvane").string();
  } else {
    fs::path current = current_executable();
    std::error_code ec;
    // The old path may exist again with new content after an upgrade, and is then used. Otherwise
    // the installed program takes over.
    exe = fs::exists(current, ec) ? current.string() : "/usr/bin/quorvane";
  }
  std::vector<std::string> args{exe};
  for (auto& a : args_without_hidden(g_args)) args.push_back(a);

  std::vector<std::string> env;
  const char* appdir = std::getenv("APPDIR");
  const char* ldpath = std::getenv("LD_LIBRARY_PATH");
  for (char** e = environ; *e; ++e) {
    std::string_view item = *e;
    std::string_view key = item.substr(0, item.find('='));
    // An old value is left out, so that the new process finds exactly the one added below.
    if (key == "QUORVANE_RELAUNCH_WAIT") continue;
    // These describe the mount of the current AppImage. The started image sets up its own, and old
    // values would point into a mount that disappears.
    if (appimage && (key == "APPIMAGE" || key == "APPDIR" || key == "ARGV0")) continue;
    if (appimage && appdir && ldpath && key == "LD_LIBRARY_PATH") continue;
    env.emplace_back(item);
  }
  if (appimage && appdir && ldpath) env.push_back("LD_LIBRARY_PATH=" + library_path_outside(ldpath, appdir));
  auto start = platform::process::process_start_time(::getpid());
  if (!start) return io_error("cannot identify the running process");
  // Both parts name this process without doubt, even if its pid is reused before the new process
  // looks.
  env.push_back("QUORVANE_RELAUNCH_WAIT=" + std::to_string(::getpid()) + ":" + std::to_string(*start));

  // Both arrays point into the strings of args and env, so neither vector may change until the
  // spawn call has returned.
  std::vector<char*> argv, envp;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  GPid child = 0;
  gint stdin_fd = -1;
  GError* error = nullptr;
  // Only stdin gets a pipe. Closing our end afterwards gives the new process its end of file, the
  // first of the two things it waits for.
  if (!g_spawn_async_with_pipes(nullptr, argv.data(), envp.data(), G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr,
                                &child, &stdin_fd, nullptr, nullptr, &error)) {
    std::string text = error->message;
    g_error_free(error);
    return io_error(text);
  }
  ::close(stdin_fd);
  g_spawn_close_pid(child);

  // With a Shutdown state the exit goes through it; without one, the application's exit operation
  // is called directly.
  if (auto state = app->states.get<shutdown::Shutdown>()) {
    shutdown::exit_application(*state, 0, app->ops.exit);
  } else {
    app->ops.exit(0);
  }
  // The new process waits until this one is gone, so an exit that hangs would block both. The
  // thread is detached because nothing joins it: it ends with the process.
  std::thread(restart_watchdog).detach();
  return ok();
}

std::chrono::seconds restart_watchdog_delay() {
#ifdef QUORVANE_TEST_HOOKS
  if (const char* text = std::getenv("QUORVANE_TEST_RESTART_WATCHDOG_SECONDS"); text && *text) {
    char* end = nullptr;
    long n = std::strtol(text, &end, 10);
    // The whole text must be a positive number: "5" gives five seconds, while "5s", "0" and "-1"
    // fall back to the default.
    if (!*end && n > 0) return std::chrono::seconds(n);
  }
#endif
  return 30s;
}

void restart_watchdog() {
  // sleep_until on the steady clock resumes after an interrupted wait.
  std::this_thread::sleep_until(std::chrono::steady_clock::now() + restart_watchdog_delay());
  diagnostics::log_backend_warning("the restart did not exit in time: quitting now");
  // _Exit does not flush the C streams, so buffered output is written out first.
  std::fflush(nullptr);
  // _Exit, not exit: exit handlers run from this side thread beside a live
  // GTK loop can crash the very process that has to end.
  std::_Exit(0);
}

}  // namespace quorvane_lib::launcher
