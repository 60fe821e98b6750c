/*
 * Talks to Hyprland in plain text over two Unix sockets, one for commands and their replies, one
 * for events. The parsers cut a "clients" reply into blocks and keep those with the wanted pid. To
 * treat a new window, a caller that already has some takes a snapshot first, builds the window,
 * then starts the watcher. Its detached thread looks for an address outside the snapshot, first in
 * a listing and then in the events, and sends the float, resize and centre requests for it.
 */
#include "commands/window/hyprland.h"

#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>

#include "diagnostics/log.h"
#include "json/utf8.h"

namespace quorvane_lib::commands::window {

namespace fs = std::filesystem;

namespace {

std::string_view trim(std::string_view s) {
  auto b = s.find_first_not_of(" \t\r\n");
  if (b == std::string_view::npos) return {};
  auto e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

// The blocks are views into the reply, which must outlive them. A reply ending in a blank line
// yields a last empty block, which the callers drop because it has no pid line.
std::vector<std::string_view> blocks_of(std::string_view reply) {
  std::vector<std::string_view> out;
  std::size_t at = 0;
  while (at <= reply.size()) {
    auto end = reply.find("\n\n", at);
    if (end == std::string_view::npos) end = reply.size();
    out.push_back(reply.substr(at, end - at));
    at = end + 2;
  }
  return out;
}

// The block's lines after its first, trimmed.
bool block_has_line(std::string_view block, std::string_view wanted) {
  // Whole lines are compared, so "pid: 12" does not match "pid: 123".
  std::size_t at = 0;
  while (at < block.size()) {
    auto end = block.find('\n', at);
    if (end == std::string_view::npos) end = block.size();
    if (trim(block.substr(at, end - at)) == wanted) return true;
    at = end + 1;
  }
  return false;
}

std::optional<std::string_view> block_value(std::string_view block, std::string_view prefix) {
  std::size_t at = 0;
  while (at < block.size()) {
    auto end = block.find('\n', at);
    if (end == std::string_view::npos) end = block.size();
    auto line = trim(block.substr(at, end - at));
    if (line.substr(0, prefix.size()) == prefix) return line.substr(prefix.size());
    at = end + 1;
  }
  return std::nullopt;
}

// At most ten digits cannot overflow 64 bits, so the range is checked once after the loop:
// 4294967295 passes, 4294967296 gives none. Empty text, signs and blanks give none too.
std::optional<std::uint32_t> parse_u32(std::string_view s) {
  if (s.empty() || s.size() > 10) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + std::uint64_t(c - '0');
  }
  if (v > UINT32_MAX) return std::nullopt;
  return std::uint32_t(v);
}

// 250 ms becomes 0 s and 250000 µs. The limit holds for each single socket call, not for a whole
// exchange; zero would mean no limit.
void set_timeouts(int fd, std::chrono::milliseconds timeout) {
  timeval tv{};
  tv.tv_sec = timeout.count() / 1000;
  tv.tv_usec = (timeout.count() % 1000) * 1000;
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

// A connected socket, or -1.
int connect_to(const fs::path& socket, std::chrono::milliseconds timeout) {
  sockaddr_un addr{};
  std::string path = socket.string();
  // One byte stays free for the ending zero, which the copy below includes.
  if (path.size() >= sizeof addr.sun_path) return -1;
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  set_timeouts(fd, timeout);
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Reads errno, so it has to run before a close or another call that may change it.
CommandError errno_error(const char* what) {
  return CommandError::io(std::string(what) + ": " + std::strerror(errno));
}

void float_new_window(fs::path command_socket, fs::path event_socket, std::vector<std::string> known,
                      std::optional<PixelSize> size, pid_t pid) {
  // Connected before the first listing, so that a window opening between the listing and the first
  // read still arrives as an event. If this fails, the listing alone may still find the window.
  int events = connect_to(event_socket, kEventSilence);
  auto first_new = [&]() -> std::optional<std::string> {
    auto reply = hyprland_request(command_socket, "clients");
    if (!reply) return std::nullopt;
    for (auto& address : own_window_addresses(reply.value(), pid))
      if (std::find(known.begin(), known.end(), address) == known.end()) return address;
    return std::nullopt;
  };
  if (auto address = first_new()) {
    apply_window_rules(command_socket, *address, size);
    if (events >= 0) ::close(events);
    return;
  }
  if (events < 0) return;
  std::string buffer;
  char chunk[4096];
  for (;;) {
    auto nl = buffer.find('\n');
    if (nl == std::string::npos) {
      // The time-out starts anew with each read, so unrelated events prolong the wait.
      ssize_t n = ::read(events, chunk, sizeof chunk);
      if (n <= 0) break;  // end of stream, error or 10 s of silence
      buffer.append(chunk, std::size_t(n));
      continue;
    }
    // One read may bring several lines or part of one; the rest stays buffered for the next round.
    std::string line = buffer.substr(0, nl);
    buffer.erase(0, nl + 1);
    constexpr std::string_view kOpen = "openwindow>>";
    if (line.rfind(kOpen, 0) != 0) continue;
    // In "openwindow>>55d1a0,2" the comma is at 18, and 18 - 12 leaves the six characters
    // "55d1a0". The prefix holds no comma, so the difference cannot be negative.
    std::string address = line.substr(kOpen.size(), line.find(',') == std::string::npos
                                                         ? std::string::npos
                                                         : line.find(',') - kOpen.size());
    if (address.empty() || std::find(known.begin(), known.end(), address) != known.end()) continue;
    // The address alone does not tell whose window it is, so a fresh listing is checked for our
    // pid. If that request fails, the loop goes on to the next event.
    auto reply = hyprland_request(command_socket, "clients");
    if (!reply) continue;
    auto ours = own_window_addresses(reply.value(), pid);
    if (std::find(ours.begin(), ours.end(), address) == ours.end()) continue;
    apply_window_rules(command_socket, address, size);
    break;
  }
  ::close(events);
}

}  // namespace

std::optional<fs::path> detect_hyprland(const EnvLookup& env) {
  const char* runtime = env("XDG_RUNTIME_DIR");
  const char* signature = env("HYPRLAND_INSTANCE_SIGNATURE");
  if (!runtime || !signature) return std::nullopt;
  if (!json::is_valid_utf8(runtime) || !json::is_valid_utf8(signature)) return std::nullopt;
  fs::path socket = fs::path(runtime) / "hypr" / signature / ".socket.sock";
  std::error_code ec;
  // With an error code, a failed check counts as no socket instead of throwing.
  if (!fs::exists(socket, ec)) return std::nullopt;
  return socket;
}

bool is_tiling_compositor(const EnvLookup& env) { return detect_hyprland(env).has_value(); }

Result<std::string> hyprland_request(const fs::path& socket, std::string_view command,
                                     std::chrono::milliseconds timeout) {
  int fd = connect_to(socket, timeout);
  if (fd < 0) return errno_error("cannot reach the compositor");
  std::size_t sent = 0;
  while (sent < command.size()) {
    // MSG_NOSIGNAL turns a peer that has closed into an error return; a SIGPIPE would by default
    // end the process.
    ssize_t n = ::send(fd, command.data() + sent, command.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) {
      auto error = errno_error("cannot write to the compositor");
      ::close(fd);
      return error;
    }
    sent += std::size_t(n);
  }
  std::string reply;
  char chunk[8192];
  for (;;) {
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    // The peer's close marks the end of the reply. A time-out comes back as a negative count and
    // discards what was read so far.
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      auto error = errno_error("cannot read from the compositor");
      ::close(fd);
      return error;
    }
    reply.append(chunk, std::size_t(n));
  }
  ::close(fd);
  return reply;
}

// "Window 55d1a0 -> Notes:" gives "55d1a0", the same bare form as in the events, so the two can be
// compared directly.
std::vector<std::string> own_window_addresses(std::string_view reply, pid_t pid) {
  std::vector<std::string> out;
  const std::string pid_line = "pid: " + std::to_string(pid);
  for (std::string_view block : blocks_of(reply)) {
    if (!block_has_line(block, pid_line)) continue;
    std::string_view first = block.substr(0, block.find('\n'));
    constexpr std::string_view kWindow = "Window ";
    if (first.substr(0, kWindow.size()) != kWindow) continue;
    std::string_view rest = first.substr(kWindow.size());
    auto end = rest.find_first_of(" \t\r");
    std::string_view address = rest.substr(0, end);
    if (!address.empty()) out.emplace_back(address);
  }
  return out;
}

// The first block with the pid decides: if its size is missing or malformed, later windows are not
// tried. "size: 1280,720" gives 1280 and 720.
std::optional<PixelSize> own_window_size(std::string_view reply, pid_t pid) {
  const std::string pid_line = "pid: " + std::to_string(pid);
  for (std::string_view block : blocks_of(reply)) {
    if (!block_has_line(block, pid_line)) continue;
    auto value = block_value(block, "size: ");
    if (!value) return std::nullopt;
    auto comma = value->find(',');
    if (comma == std::string_view::npos) return std::nullopt;
    auto w = parse_u32(trim(value->substr(0, comma)));
    auto h = parse_u32(trim(value->substr(comma + 1)));
    if (!w || !h) return std::nullopt;
    return PixelSize{*w, *h};
  }
  return std::nullopt;
}

// The address comes without its 0x, which is added here and in the two requests below.
std::string float_request(std::string_view address, bool newer) {
  std::string a(address);
  if (newer) return "dispatch hl.dsp.window.float({ window = \"address:0x" + a + "\", action = \"set\" })";
  return "dispatch setfloating address:0x" + a;
}

std::string resize_request(std::string_view address, PixelSize size, bool newer) {
  std::string a(address), w = std::to_string(size.first), h = std::to_string(size.second);
  if (newer)
    return "dispatch hl.dsp.window.resize({ window = \"address:0x" + a + "\", x = " + w + ", y = " + h +
           ", relative = false })";
  return "dispatch resizewindowpixel exact " + w + " " + h + ",address:0x" + a;
}

std::string center_request(std::string_view address, bool newer) {
  std::string a(address);
  if (newer) return "dispatch hl.dsp.window.center({ window = \"address:0x" + a + "\" })";
  return "dispatch centerwindow address:0x" + a;
}

// The first request doubles as a probe: the reply "ok" selects the newer syntax, anything else, a
// failed request included, the older one for the rest. Centring comes last because a resize would
// move the window's middle. Failures are ignored.
void apply_window_rules(const fs::path& socket, const std::string& address, std::optional<PixelSize> size) {
  auto reply = hyprland_request(socket, float_request(address, true));
  bool newer = reply && trim(reply.value()) == "ok";
  if (!newer) (void)hyprland_request(socket, float_request(address, false));
  if (size) (void)hyprland_request(socket, resize_request(address, *size, newer));
  (void)hyprland_request(socket, center_request(address, newer));
}

std::optional<PixelSize> query_own_window_size() {
  auto socket = detect_hyprland();
  if (!socket) return std::nullopt;
  auto reply = hyprland_request(*socket, "clients", kSizeQueryTimeout);
  if (!reply) return std::nullopt;
  return own_window_size(reply.value(), ::getpid());
}

std::vector<std::string> snapshot_own_windows() {
  auto socket = detect_hyprland();
  if (!socket) return {};
  auto reply = hyprland_request(*socket, "clients");
  if (!reply) return {};
  return own_window_addresses(reply.value(), ::getpid());
}

void watch_for_new_window(std::vector<std::string> known, std::optional<PixelSize> size) {
  auto socket = detect_hyprland();
  if (!socket) return;
  fs::path events = socket->parent_path() / ".socket2.sock";
  // The thread outlives this call, so it gets its own copies and borrows nothing from the caller.
  std::thread(float_new_window, *socket, events, std::move(known), size, ::getpid()).detach();
}

}  // namespace quorvane_lib::commands::window
