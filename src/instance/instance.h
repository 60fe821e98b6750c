// One running process per user session: the version handshake on a private
// Unix socket, the decision a later launch takes before the application is
// built, and the listener the running process serves.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/semver.h"
#include "platform/shell/shell.h"

namespace quorvane_lib::instance {

inline constexpr const char* kBusName = "app.quorvane.desktop.SingleInstance";
inline constexpr const char* kSocketFolder = "app.quorvane.desktop";

struct Credentials {
  std::uint32_t uid = 0;
  std::int32_t pid = 0;
};

// SO_PEERCRED of a connected socket; none when the call fails, gives another
// size or a negative pid.
std::optional<Credentials> peer_credentials(int fd);
// "uid 1000 pid 42", or "no credentials".
std::string describe_peer(const std::optional<Credentials>& peer);

// The socket path, or the text of the first failing check. The checks keep
// other users out, so they run before every bind and connect.
struct SocketPath {
  std::filesystem::path path;
  std::string error;  // empty on success
};
SocketPath instance_socket_path(const char* runtime_dir, uid_t uid, bool create);

struct InstanceAnswer {
  semver::Version version;
  std::uint32_t pid = 0;
};
// "quorvane-instance <version> <pid>\n", nothing else.
std::optional<InstanceAnswer> parse_instance_answer(std::string_view line);

struct ProcessIdentity {
  std::uint64_t start_time = 0;
  std::int32_t pid = 0;
  bool replaced = false;
};
// A live process of `uid` whose executable is named "quorvane".
std::optional<ProcessIdentity> verify_instance_process(std::int32_t pid, uid_t uid);

// What one connection to the listener asked for.
enum class Served { Closed, Quit, Refused };
struct ServeResult {
  Served outcome = Served::Closed;
  std::string error;  // for Refused
};
// Runs the listener's side of one connection on `fd` (left open).
ServeResult serve_instance_connection(int fd, const std::optional<Credentials>& peer, uid_t uid,
                                      std::string_view own_version, std::int32_t own_pid);

// The first setup step: never fails; problems become warnings.
void start_instance_listener(const platform::shell::AppHandle& app);
// Run on a connection thread after "ok" was sent.
void quit_for_newer_version(const platform::shell::AppHandle& app);

// The decision of a later launch, on the main thread before the application
// is built. Returns when the launch goes on; otherwise ends the process with
// code 0.
void resolve_instance_launch(int argc, char** argv);

// GTK response ids.
struct DialogButton {
  std::string label;
  int response = 0;
};
int show_instance_dialog(const std::string& title, const std::string& message,
                         const std::vector<DialogButton>& buttons);

}  // namespace quorvane_lib::instance
