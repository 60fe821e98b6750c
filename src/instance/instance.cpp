/*
 * Lets a newly launched version replace an older one that is still running. The running process
 * listens on a Unix socket in a private folder; a later launch finds the owner of the bus name
 * over D-Bus, verifies that process and talks to it on the socket. The exchange is "hello", an
 * answer with version and pid, then "quit" and "ok" if the running one is to go. The launch then
 * waits for the bus name to become free, with dialogs unless it is hidden. Returning from
 * resolve_instance_launch lets the launch go on; quit_this_launch ends it.
 */
#include "instance/instance.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <gtk/gtk.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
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

#include "background/tray.h"
#include "core/i18n.h"
#include "db/open.h"
#include "diagnostics/log.h"
#include "launcher/launcher.h"
#include "platform/process/process.h"
#include "shutdown/state/shutdown.h"

#ifdef QUORVANE_TEST_HOOKS
#include <nlohmann/json.hpp>
#endif

namespace quorvane_lib::instance {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

// No program log exists while a launch decides: whole lines to stderr.
void say(const std::string& line) {
  // Text and line feed go out in one write, so that lines of two processes on the same stderr are
  // less likely to mix.
  std::string text = line + "\n";
  (void)!::write(2, text.data(), text.size());
}

// Octal without a leading zero, as used in the error texts: 0750 gives "750".
std::string octal_mode(mode_t mode) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%o", static_cast<unsigned>(mode & 07777));
  return buf;
}

// Owns one descriptor and closes it at the end of its scope. -1 means empty, which is also what a
// move leaves behind, so a descriptor is closed once.
struct Fd {
  int fd = -1;
  Fd() = default;
  explicit Fd(int f) : fd(f) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  Fd(Fd&& o) noexcept : fd(o.fd) { o.fd = -1; }
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

bool fill_address(const fs::path& path, sockaddr_un& addr) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  const std::string& text = path.native();
  // The path must leave room for the zero byte that the memset put at the end. With the 108 bytes
  // of Linux, 107 characters fit and 108 are refused.
  if (text.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, text.data(), text.size());
  return true;
}

// Connects a fresh stream socket; -1 with errno on failure.
int connect_socket(const fs::path& path) {
  sockaddr_un addr;
  if (!fill_address(path, addr)) {
    // No system call has failed at this point, so errno is set by hand to keep the promise of -1
    // with errno.
    errno = ENAMETOOLONG;
    return -1;
  }
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    // close may overwrite errno, so the reason of the failed connect is kept across it.
    int err = errno;
    ::close(fd);
    errno = err;
    return -1;
  }
  return fd;
}

// The limit holds for each single recv or send, not for a whole line. 1500 ms become 1 s and
// 500000 microseconds. A zero timeval would mean no limit at all, so callers pass at least 1 ms.
void set_timeouts(int fd, std::chrono::milliseconds ms) {
  timeval tv{};
  tv.tv_sec = ms.count() / 1000;
  tv.tv_usec = (ms.count() % 1000) * 1000;
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

bool send_line(int fd, const std::string& line) {
  std::string text = line + "\n";
  std::size_t done = 0;
  while (done < text.size()) {
    // A send may take only part of the text, hence the loop. MSG_NOSIGNAL turns a closed peer into
    // an error return; without it SIGPIPE would end the process.
    ssize_t n = ::send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// One line with its line feed, at most 8192 bytes; none on an error or a
// time-out. An end of input gives what was read (maybe empty).
std::optional<std::string> read_line(int fd) {
  std::string line;
  while (line.size() < 8192) {
    char c;
    // One byte at a time, so nothing after the line feed is taken from the socket. The next call
    // has no buffer to look into and would miss such bytes.
    ssize_t n = ::recv(fd, &c, 1, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) return line;
    line.push_back(c);
    if (c == '\n') return line;
  }
  return line;
}

// Removes the line feed that read_line keeps, and a carriage return before it, so "quit\r\n"
// compares equal to "quit". Blanks at the front stay.
std::string trim_right(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r' ||
                        s.back() == '\v' || s.back() == '\f'))
    s.pop_back();
  return s;
}

std::string own_version() { return QUORVANE_VERSION; }

// --- session bus -------------------------------------------------------------

std::optional<std::uint32_t> bus_uint_query(GDBusConnection* bus, const char* method, const char* name) {
  // Asks the bus daemon itself, for at most 2 seconds. A reply of a type other than "(u)" counts
  // as an error too, so g_variant_get below can rely on the type. Errors are freed here and reach
  // the caller as no value.
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", method, g_variant_new("(s)", name),
                                                G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &error);
  if (!reply) {
    g_clear_error(&error);
    return std::nullopt;
  }
  guint32 value = 0;
  g_variant_get(reply, "(u)", &value);
  g_variant_unref(reply);
  return value;
}

// The pid of the process that holds the name, or none when nobody holds it or the call fails.
std::optional<std::int32_t> query_bus_name_owner(GDBusConnection* bus) {
  auto pid = bus_uint_query(bus, "GetConnectionUnixProcessID", kBusName);
  if (!pid) return std::nullopt;
  return static_cast<std::int32_t>(*pid);
}

// No answer from the bus counts as not owned, so the waiting loops below end in that case as they
// do when the name is released.
bool owned_by(GDBusConnection* bus, std::int32_t pid) {
  auto owner = query_bus_name_owner(bus);
  return owner && *owner == pid;
}

// Asks every 100 ms for up to 30 seconds. Ownership is checked before the deadline, so a name
// released during the last sleep still gives true.
bool wait_for_bus_name_release(GDBusConnection* bus, std::int32_t pid) {
  auto deadline = Clock::now() + 30s;
  while (true) {
    if (!owned_by(bus, pid)) return true;
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(100ms);
  }
}

// --- dialogs -----------------------------------------------------------------

void use_system_language() { set_ui_language(system_ui_language("system")); }

// Quit: the name is free. Force: the user chose to end the older process. GaveUp: the user neither
// waited nor forced, and this launch is to quit.
enum class OlderExit { Quit, Force, GaveUp };

// Polls quietly for 30 seconds, then asks the user; each choice to wait grants another 30 seconds.
// The first dialog offers quit and wait, and forcing is added from the second one on, so it is
// first offered after about a minute of waiting.
OlderExit wait_for_older_instance_exit(GDBusConnection* bus, std::int32_t pid) {
  auto deadline = Clock::now() + 30s;
  int shown = 0;
  while (true) {
    if (!owned_by(bus, pid)) return OlderExit::Quit;
    if (Clock::now() < deadline) {
      std::this_thread::sleep_for(100ms);
      continue;
    }
    say("instance: the older instance (pid " + std::to_string(pid) + ") accepted to quit and is still saving");
    use_system_language();
    std::vector<DialogButton> buttons{{translate("dialog.quit"), GTK_RESPONSE_CANCEL}};
    std::string message;
    if (shown == 0) {
      message = translate("dialog.stale_instance.saving_message");
    } else {
      message = translate("dialog.stale_instance.saving_message_force");
      buttons.push_back({translate("dialog.stale_instance.force"), GTK_RESPONSE_ACCEPT});
    }
    buttons.push_back({translate("dialog.stale_instance.wait"), GTK_RESPONSE_OK});
    // Counted before the answer is examined, so `shown > 1` below means that the dialog just
    // answered had the force button.
    ++shown;
    int response = show_instance_dialog(translate("dialog.stale_instance.saving_title"), message, buttons);
    if (response == GTK_RESPONSE_OK) {
      deadline = Clock::now() + 30s;
      continue;
    }
    if (response == GTK_RESPONSE_ACCEPT && shown > 1) return OlderExit::Force;
    // Cancel, a closed dialog and the case without a display all end here.
    return OlderExit::GaveUp;
  }
}

void force_older_instance_to_close(GDBusConnection* bus, const ProcessIdentity& identity, std::int32_t pid) {
  // The pid may have passed to another process while a dialog was open. Only the same pid with the
  // same start time as in the first check gets the signal.
  auto again = verify_instance_process(pid, ::getuid());
  bool sent = again && again->start_time == identity.start_time && ::kill(pid, SIGTERM) == 0;
  if (sent) {
    // SIGTERM is a request, so the name is watched for another 5 seconds. Running out of time is
    // no error for the caller: the function logs it and returns in both cases.
    auto deadline = Clock::now() + 5s;
    while (true) {
      if (!owned_by(bus, pid)) {
        say("instance: forced pid " + std::to_string(pid) + " to close; starting " + own_version());
        return;
      }
      if (Clock::now() >= deadline) break;
      std::this_thread::sleep_for(100ms);
    }
  }
  say("instance: pid " + std::to_string(pid) + " is still running: handing over to it");
}

[[noreturn]] void quit_this_launch() {
  say("instance: left the running instance alone; this launch quits");
  launcher::clear_start_attempts();
  std::fflush(nullptr);
  // _Exit runs no destructors or atexit handlers and flushes no streams, which is why the start
  // attempts are cleared and stdio is flushed before it.
  std::_Exit(0);
}

}  // namespace

// --- peers and paths ---------------------------------------------------------

std::optional<Credentials> peer_credentials(int fd) {
  // The kernel supplies these values; the peer does not send them and cannot choose them in its
  // messages.
  ucred cred{};
  socklen_t len = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return std::nullopt;
  // ucred is three fields of four bytes, so any other length means that the structure was not
  // filled as expected.
  if (len != 12 || cred.pid < 0) return std::nullopt;
  return Credentials{static_cast<std::uint32_t>(cred.uid), static_cast<std::int32_t>(cred.pid)};
}

std::string describe_peer(const std::optional<Credentials>& peer) {
  if (!peer) return "no credentials";
  return "uid " + std::to_string(peer->uid) + " pid " + std::to_string(peer->pid);
}

// Gives either a path or an error text. The listener passes `create` to make the folder; a later
// launch passes false and leaves the file system as it is.
SocketPath instance_socket_path(const char* runtime_dir, uid_t uid, bool create) {
  auto fail = [](std::string text) { return SocketPath{{}, std::move(text)}; };
  if (!runtime_dir || !*runtime_dir) return fail("XDG_RUNTIME_DIR is not set");
  std::string value = runtime_dir;
  if (value[0] != '/') return fail("XDG_RUNTIME_DIR " + value + " is not absolute");
  struct stat st{};
  if (::stat(value.c_str(), &st) != 0) return fail("XDG_RUNTIME_DIR " + value + ": " + std::strerror(errno));
  // The mask 077 covers group and others: 0700 passes, 0750 leaves 050 and is refused.
  if (!S_ISDIR(st.st_mode) || st.st_uid != uid || (st.st_mode & 077) != 0)
    return fail("XDG_RUNTIME_DIR " + value + " is not a private folder of uid " + std::to_string(uid) + " (owner " +
                std::to_string(st.st_uid) + ", mode " + octal_mode(st.st_mode & 0777) + ")");
  fs::path folder = fs::path(value) / kSocketFolder;
  // An existing folder is accepted at this step, since the checks below apply to old and new
  // folders alike.
  if (create && ::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
    return fail(folder.string() + ": " + std::strerror(errno));
  // lstat and not stat, so that a symbolic link in place of the folder is seen as a link and
  // refused as not a directory.
  if (::lstat(folder.c_str(), &st) != 0) return fail(folder.string() + ": " + std::strerror(errno));
  if (!S_ISDIR(st.st_mode)) return fail(folder.string() + " is not a directory");
  if (st.st_uid != uid)
    return fail(folder.string() + " belongs to uid " + std::to_string(st.st_uid) + ", not " + std::to_string(uid));
  if ((st.st_mode & 077) != 0)
    return fail(folder.string() + " is open to other users (mode " + octal_mode(st.st_mode & 0777) + ")");
  return SocketPath{folder / "instance", {}};
}

// Accepts one form, such as "quorvane-instance 1.4.0 4321" with its line feed. A line cut short by
// the end of input has no line feed and gives none.
std::optional<InstanceAnswer> parse_instance_answer(std::string_view line) {
  if (line.empty() || line.back() != '\n') return std::nullopt;
  line.remove_suffix(1);
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  while (true) {
    std::size_t at = line.find(' ', start);
    // Each blank separates, so two in a row make an empty field; the count is then no longer 3 and
    // the line is refused.
    fields.push_back(line.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) break;
    start = at + 1;
  }
  if (fields.size() != 3 || fields[0] != "quorvane-instance") return std::nullopt;
  auto version = semver::parse_version(fields[1]);
  if (!version) return std::nullopt;
  std::string_view digits = fields[2];
  // One plus sign is allowed: "+4321" gives 4321, while "++4321", "-1" and a lone "+" are refused.
  // from_chars also reports numbers beyond 32 bits, and the end check refuses trailing characters.
  if (!digits.empty() && digits[0] == '+') digits.remove_prefix(1);
  if (digits.empty() || digits[0] == '+' || digits[0] == '-') return std::nullopt;
  std::uint32_t pid = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return InstanceAnswer{std::move(*version), pid};
}

// Confirms that a pid is a live process of this user running a file named quorvane. The start time
// in the result lets force_older_instance_to_close notice later that the pid was reused.
std::optional<ProcessIdentity> verify_instance_process(std::int32_t pid, uid_t uid) {
  if (pid <= 0) return std::nullopt;
  std::string proc = "/proc/" + std::to_string(pid);
  struct stat st{};
  if (::stat(proc.c_str(), &st) != 0 || st.st_uid != uid) return std::nullopt;
  char target[4096];
  ssize_t n = ::readlink((proc + "/exe").c_str(), target, sizeof target - 1);
  if (n <= 0) return std::nullopt;
  // readlink adds no zero byte, so the length it returned bounds the text.
  std::string exe(target, static_cast<std::size_t>(n));
  constexpr std::string_view deleted = " (deleted)";
  // Linux appends this suffix when the running file was removed or replaced. "/usr/bin/quorvane
  // (deleted)" sets `replaced`, and the name is compared without the suffix.
  bool replaced = exe.size() >= deleted.size() && exe.compare(exe.size() - deleted.size(), deleted.size(), deleted) == 0;
  if (replaced) exe.resize(exe.size() - deleted.size());
  std::size_t slash = exe.rfind('/');
  if (exe.substr(slash == std::string::npos ? 0 : slash + 1) != "quorvane") return std::nullopt;
  char state = 0;
  auto start = platform::process::process_start_time(pid, &state);
  // A zombie still has its /proc entry but has already ended, so it does not count as running.
  if (!start || state == 'Z') return std::nullopt;
  return ProcessIdentity{*start, pid, replaced};
}

// --- the listener ------------------------------------------------------------

ServeResult serve_instance_connection(int fd, const std::optional<Credentials>& peer, uid_t uid,
                                      std::string_view version, std::int32_t own_pid) {
  // The peer is checked before a byte is read, so a connection of another user gets no answer.
  if (!peer || peer->uid != uid)
    return {Served::Refused, "refused a connection from " + describe_peer(peer) + ", not uid " + std::to_string(uid)};
  set_timeouts(fd, 5000ms);
  auto hello = read_line(fd);
  // The prefix has to match, but the version after it is not read: the comparison is left to the
  // later launch.
  if (!hello || hello->size() < 6 || hello->compare(0, 6, "hello ") != 0) return {};
  if (!send_line(fd, "quorvane-instance " + std::string(version) + " " + std::to_string(own_pid))) return {};
  auto second = read_line(fd);
  // A peer that was content with the version closes here; read_line then gives an empty text and
  // the connection ends without a quit.
  if (!second || trim_right(*second) != "quit") return {};
  // The "ok" goes out before the caller starts to quit, so the other side has its answer while
  // this process is still able to send.
  if (!send_line(fd, "ok")) return {};
  return {Served::Quit, {}};
}

void quit_for_newer_version(const platform::shell::AppHandle& app) {
  diagnostics::log_backend_info("a newer version of Quorvane was launched: quitting so it can start");
  // Called on a connection thread, so the work is handed to the main one. The closure holds its
  // own copy of the handle because this function may return first.
  app->ops.run_on_main([app] {
    auto state = app->states.get<shutdown::Shutdown>();
    // With the database there is something to save: the orderly close.
    if (app->states.get<db::Database>() || !state) {
      background::quit_application(app);
      return;
    }
    shutdown::exit_application(*state, 0, app->ops.exit);
  });
}

void start_instance_listener(const platform::shell::AppHandle& app) {
  uid_t uid = ::getuid();
  auto warn = [](const std::string& text) { diagnostics::log_backend_warning(text); };
  SocketPath where = instance_socket_path(std::getenv("XDG_RUNTIME_DIR"), uid, true);
  std::string error = where.error;
  if (error.empty()) {
    struct stat st{};
    // bind fails when the path exists, so whatever lies there is examined first. A missing entry
    // is the normal case.
    if (::lstat(where.path.c_str(), &st) != 0) {
      if (errno != ENOENT) error = where.path.string() + ": " + std::strerror(errno);
    } else if (S_ISSOCK(st.st_mode) && st.st_uid == uid) {
      // A socket file outlives its process. If something accepts the connection, the path is in
      // use and left alone; if not, the file is a leftover and is removed.
      int probe = connect_socket(where.path);
      if (probe >= 0) {
        ::close(probe);
        error = "another process listens on " + where.path.string();
      } else if (::unlink(where.path.c_str()) != 0 && errno != ENOENT) {
        error = where.path.string() + ": " + std::strerror(errno);
      }
    } else {
      // Something else has the name; it is reported and not deleted.
      error = where.path.string() + " is not a socket of uid " + std::to_string(uid);
    }
  }
  if (!error.empty()) {
    warn("no instance socket (" + error + "); later launches cannot replace this version");
    return;
  }
  sockaddr_un addr;
  int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The steps below are one chain, so `err` holds the reason of the first that failed, and the
  // descriptor is closed in one place.
  int err = 0;
  if (listener < 0) err = errno;
  else if (!fill_address(where.path, addr)) err = ENAMETOOLONG;
  else if (::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listener, 16) != 0)
    err = errno;
  if (err != 0) {
    if (listener >= 0) ::close(listener);
    warn("cannot listen on " + where.path.string() + ": " + std::strerror(err) +
         "; later launches cannot replace this version");
    return;
  }
  ::chmod(where.path.c_str(), 0600);
  std::string version = own_version();
  std::int32_t pid = ::getpid();
  std::thread([app, listener, uid, version, pid] {
    while (true) {
      int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) {
        // Errors such as too many open descriptors return at once and may last, so the pause keeps
        // the loop from spinning. An interrupted call is simply repeated.
        if (errno != EINTR) std::this_thread::sleep_for(10ms);
        continue;
      }
      // Each connection has its own thread, since a silent peer can hold a read for 5 seconds and
      // would otherwise keep later ones waiting.
      std::thread([app, fd, uid, version, pid] {
        Fd conn(fd);
        auto result = serve_instance_connection(fd, peer_credentials(fd), uid, version, pid);
        if (result.outcome == Served::Refused) diagnostics::log_backend_warning("instance socket: " + result.error);
        if (result.outcome == Served::Quit) quit_for_newer_version(app);
      }).detach();
    }
  }).detach();
}

// --- the later launch --------------------------------------------------------

int show_instance_dialog(const std::string& title, const std::string& message,
                         const std::vector<DialogButton>& buttons) {
#ifdef QUORVANE_TEST_HOOKS
  // The scripted seam: the dialog goes to stderr, the answer comes from the file.
  if (const char* file = std::getenv("QUORVANE_TEST_DIALOGS"); file && *file) {
    using nlohmann::json;
    json labels = json::array();
    for (auto& b : buttons) labels.push_back(b.label);
    json shown = {{"dialog", {{"kind", "warning"}, {"title", title}, {"text", message}, {"buttons", labels}}}};
    say(shown.dump());
    // Counts the lines used so far: the first dialog takes the first line, the second the next.
    // The file is opened and read from its start on each call, and running out of lines acts like
    // closing the dialog.
    static std::size_t next = 0;
    std::ifstream in(file);
    std::string line;
    for (std::size_t i = 0; i <= next; ++i)
      if (!std::getline(in, line)) return GTK_RESPONSE_DELETE_EVENT;
    ++next;
    // Parsing without exceptions gives a discarded value for bad text, which then fails the object
    // test below.
    json answer = json::parse(line, nullptr, false);
    if (!answer.is_object() || !answer.contains("button")) return GTK_RESPONSE_DELETE_EVENT;
    const json& b = answer["button"];
    // The answer names a button by its label or by its index from 0: {"button": 1} picks the
    // second.
    for (std::size_t i = 0; i < buttons.size(); ++i) {
      if ((b.is_string() && b.get<std::string>() == buttons[i].label) ||
          (b.is_number_integer() && b.get<long long>() == static_cast<long long>(i)))
        return buttons[i].response;
    }
    return GTK_RESPONSE_DELETE_EVENT;
  }
#endif
  // Without a display nothing can be asked. Both callers take Cancel as the choice to quit this
  // launch.
  if (!gtk_init_check(nullptr, nullptr)) return GTK_RESPONSE_CANCEL;
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_WARNING, GTK_BUTTONS_NONE, "%s",
                                             message.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  for (auto& b : buttons) gtk_dialog_add_button(GTK_DIALOG(dialog), b.label.c_str(), b.response);
  int response = gtk_dialog_run(GTK_DIALOG(dialog));
  // Destroying the window is not enough to clear it from the screen: the pending events are run
  // too, since the caller may go on to block in a polling loop.
  gtk_widget_destroy(dialog);
  while (gtk_events_pending()) gtk_main_iteration();
  return response;
}

void resolve_instance_launch(int argc, char** argv) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    g_clear_error(&error);
    return;
  }
  auto owner = query_bus_name_owner(bus);
  // Nobody holds the name, or this process does: there is no other instance to replace.
  if (!owner || *owner == ::getpid()) return;
  auto own = semver::parse_version(own_version());
  if (!own) return;
  std::int32_t owner_pid = *owner;
  std::string pid_text = std::to_string(owner_pid);
  auto identity = verify_instance_process(owner_pid, ::getuid());
  if (!identity) {
    say("instance: the running instance (pid " + pid_text +
        ") is not a verified Quorvane process of this user: handing over");
    return;
  }
  // A hidden launch shows no dialog and forces nothing; where a decision would be needed, it hands
  // over to the running instance.
  bool hidden = false;
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--hidden") == 0) hidden = true;

  // Done: the launch goes on; NoAnswer and Refused end in the stale-instance path.
  enum class Step { Done, NoAnswer, Refused };
  Step step = [&]() -> Step {
    SocketPath where = instance_socket_path(std::getenv("XDG_RUNTIME_DIR"), ::getuid(), false);
    if (!where.error.empty()) {
      say("instance: no version handshake (" + where.error + ")");
      return Step::NoAnswer;
    }
    auto start = Clock::now();
    auto deadline = start + 5s;
    Fd conn;
    while (true) {
      conn.fd = connect_socket(where.path);
      if (conn.fd >= 0) break;
      // Retries every 100 ms, as the socket may not be there yet. The 100 ms are added so that the
      // last sleep does not run past the deadline.
      if (Clock::now() + 100ms >= deadline) return Step::NoAnswer;
      std::this_thread::sleep_for(100ms);
    }
    auto peer = peer_credentials(conn.fd);
    // Whoever listens on the socket must be the very process that owns the bus name, since that is
    // the one to be replaced.
    if (!peer || peer->uid != ::getuid() || peer->pid != owner_pid) {
      say("instance: socket peer " + describe_peer(peer) + " is not " +
          describe_peer(Credentials{static_cast<std::uint32_t>(::getuid()), owner_pid}) + ": ignoring it");
      return Step::NoAnswer;
    }
    // Connecting may have used part of the 5 seconds; the rest becomes the limit for each read and
    // write that follows.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left <= 0ms) return Step::NoAnswer;
    set_timeouts(conn.fd, std::max(left, std::chrono::milliseconds(1)));
    if (!send_line(conn.fd, "hello " + own_version())) return Step::NoAnswer;
    auto line = read_line(conn.fd);
    if (!line) return Step::NoAnswer;
    auto answer = parse_instance_answer(*line);
    if (!answer) {
      say("instance: unexpected answer on the instance socket: ignoring it");
      return Step::NoAnswer;
    }
    // Compared in 64 bits, because one pid is unsigned and the other signed.
    if (static_cast<std::int64_t>(answer->pid) != owner_pid) {
      say("instance: the socket answered for pid " + std::to_string(answer->pid) + ", not " + pid_text +
          ": ignoring it");
      return Step::NoAnswer;
    }
    int order = semver::compare_versions(answer->version, *own);
    std::string note;
    if (order >= 0) {
      // Equal or newer: the facility forwards the command line.
      if (!(identity->replaced && semver::exactly_equal(answer->version, *own))) return Step::Done;
      // The same version, but its file was replaced: it is treated like an older one, so 1.4.0
      // replaced by another build of 1.4.0 is asked to quit. A running 1.5.0 would be kept.
      note = ", replaced on disk";
    } else if (identity->replaced) {
      note = ", replaced on disk";
    }
    say("instance: Quorvane " + semver::version_text(answer->version) + " (pid " + pid_text + note +
        ") is still running, older than " + own_version() + ": asking it to quit");
    bool accepted = false;
    if (send_line(conn.fd, "quit")) {
      auto reply = read_line(conn.fd);
      accepted = reply && trim_right(*reply) == "ok";
    }
    if (!accepted) {
      say("instance: the older instance (pid " + pid_text + ") did not accept to quit");
      return Step::Refused;
    }
    if (!hidden) {
      // Force goes on with the launch whether or not the process ended in time. GaveUp needs no
      // break, as quit_this_launch does not return.
      switch (wait_for_older_instance_exit(bus, owner_pid)) {
        case OlderExit::Quit: say("instance: the older instance quit; starting " + own_version()); break;
        case OlderExit::Force: force_older_instance_to_close(bus, *identity, owner_pid); break;
        case OlderExit::GaveUp: quit_this_launch();
      }
    } else if (wait_for_bus_name_release(bus, owner_pid)) {
      say("instance: the older instance quit; starting " + own_version());
    } else {
      say("instance: hidden launch, the older instance is still saving: handing over");
    }
    return Step::Done;
  }();
  // What follows handles a running instance that gave no valid answer or did not accept to quit.
  // The user may end it by force; any other response quits this launch.
  if (step == Step::Done) return;
  if (step == Step::NoAnswer)
    say("instance: Quorvane (pid " + pid_text +
        ") gives no valid answer to the version handshake (an older version, a hung process or no handshake)");
  if (hidden) {
    say("instance: hidden launch, handing over to the running instance");
    return;
  }
  use_system_language();
  std::vector<DialogButton> buttons{{translate("dialog.quit"), GTK_RESPONSE_CANCEL},
                                    {translate("dialog.stale_instance.force"), GTK_RESPONSE_ACCEPT}};
  int response = show_instance_dialog(
      translate("dialog.stale_instance.title"),
      translate("dialog.stale_instance.message", {{"pid", pid_text}, {"version", own_version()}}), buttons);
  if (response != GTK_RESPONSE_ACCEPT) quit_this_launch();
  force_older_instance_to_close(bus, *identity, owner_pid);
}

}  // namespace quorvane_lib::instance
