/*
 * Checks the instance protocol from both ends: the line a running instance answers with, the
 * folder its socket may live in, the conversation itself and the check of the process behind it.
 * The conversation runs over a connected socket pair, so no socket path is bound. Input is written
 * in full and the client's sending side shut before the server is called, which lets one thread
 * play both parts. Error texts are compared whole, so rewording a message breaks these tests.
 */
#include "instance/instance.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "platform/process/process.h"
#include "test_support/temp_dir.h"

namespace instance = quorvane_lib::instance;
namespace fs = std::filesystem;

// The accepted form is a fixed word, a version, a pid and one line feed, parted by single spaces.
// A plus sign before the pid passes, while a carriage return, a doubled space or a missing line
// feed does not. 4294967296 is 2^32, one more than a 32-bit pid field holds. The pid of 0 in the
// invalid rows is only a filler and is not compared.
TEST(InstanceAnswer, AcceptsOnlyTheExactLine) {
  struct Case {
    std::string line;
    bool valid;
    std::uint32_t pid;
  };
  const Case cases[] = {
      {"quorvane-instance 0.2.0-preview.29 42\n", true, 42},
      {"quorvane-instance 0.2.0 +7\n", true, 7},
      {"quorvane-instance 0.2.0 42\r\n", false, 0},
      {"quorvane-instance 0.2.0  42\n", false, 0},
      {"quorvane-instance 0.2.0 42", false, 0},
      {"quorvane-instance 0.2.0 42 x\n", false, 0},
      {"quorvane-instance v0.2.0 42\n", false, 0},
      {"quorvane-instance 0.2.0 -1\n", false, 0},
      {"quorvane-instance 0.2.0 4294967296\n", false, 0},
      {"quorvane 0.2.0 42\n", false, 0},
      {"\n", false, 0},
  };
  for (const auto& c : cases) {
    auto answer = instance::parse_instance_answer(c.line);
    EXPECT_EQ(answer.has_value(), c.valid) << c.line;
    if (answer) EXPECT_EQ(answer->pid, c.pid);
  }
}

// The steps share one folder tree, and each starts from the modes and entries the one before left
// behind, so their order matters.
TEST(InstanceSocketPath, RefusesEveryFolderOtherUsersCouldReach) {
  qvtest::TempDir tmp;
  uid_t uid = ::getuid();
  fs::path run = tmp.path() / "run";
  // create_directory is subject to the umask, so the mode is set explicitly afterwards.
  fs::create_directory(run);
  ::chmod(run.c_str(), 0700);
  std::string r = run.string();

  EXPECT_EQ(instance::instance_socket_path(nullptr, uid, false).error, "XDG_RUNTIME_DIR is not set");
  EXPECT_EQ(instance::instance_socket_path("", uid, false).error, "XDG_RUNTIME_DIR is not set");
  EXPECT_EQ(instance::instance_socket_path("run", uid, false).error, "XDG_RUNTIME_DIR run is not absolute");
  EXPECT_EQ(instance::instance_socket_path("/nonexistent-qv", uid, false).error,
            "XDG_RUNTIME_DIR /nonexistent-qv: No such file or directory");
  // The folder really belongs to uid; asking for uid + 1 gives an owner mismatch without a second
  // account.
  EXPECT_EQ(instance::instance_socket_path(r.c_str(), uid + 1, false).error,
            "XDG_RUNTIME_DIR " + r + " is not a private folder of uid " + std::to_string(uid + 1) + " (owner " +
                std::to_string(uid) + ", mode 700)");
  ::chmod(run.c_str(), 0755);
  EXPECT_EQ(instance::instance_socket_path(r.c_str(), uid, false).error,
            "XDG_RUNTIME_DIR " + r + " is not a private folder of uid " + std::to_string(uid) + " (owner " +
                std::to_string(uid) + ", mode 755)");
  ::chmod(run.c_str(), 0700);

  std::string folder = r + "/app.quorvane.desktop";
  // The last argument decides whether a missing folder is an error or gets created.
  EXPECT_EQ(instance::instance_socket_path(r.c_str(), uid, false).error, folder + ": No such file or directory");
  auto made = instance::instance_socket_path(r.c_str(), uid, true);
  EXPECT_EQ(made.error, "");
  EXPECT_EQ(made.path, fs::path(folder) / "instance");
  struct stat st{};
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  // The mask drops the file type bits and leaves the permissions.
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  ::chmod(folder.c_str(), 0750);
  // Even when creation is allowed, an existing folder with a wider mode is refused, not tightened.
  EXPECT_EQ(instance::instance_socket_path(r.c_str(), uid, true).error,
            folder + " is open to other users (mode 750)");
  // remove deletes a directory only when it is empty, so this also relies on the earlier calls
  // having put nothing inside.
  fs::remove(folder);
  fs::create_directory(tmp.path() / "elsewhere");
  ::chmod((tmp.path() / "elsewhere").c_str(), 0700);
  // The link's target is a directory of the right owner with mode 700, so the link itself is the
  // only ground left for refusal.
  fs::create_directory_symlink(tmp.path() / "elsewhere", folder);
  EXPECT_EQ(instance::instance_socket_path(r.c_str(), uid, true).error, folder + " is not a directory");
}

namespace {

// Owns both ends of one connection and closes them on destruction, so it must not be copied.
struct Pair {
  int listener_side = -1, client_side = -1;
  Pair() {
    int fds[2];
    ::socketpair(AF_UNIX, SOCK_STREAM, 0, fds);
    listener_side = fds[0];
    client_side = fds[1];
  }
  ~Pair() {
    ::close(listener_side);
    ::close(client_side);
  }
  // The negation counts as a use of the result, which a bare void cast does not for GCC. The
  // inputs are short enough for the socket buffer to take them with nobody reading yet.
  void send(const std::string& s) { (void)!::write(client_side, s.data(), s.size()); }
  // Call it after serving. Without the shutdown, read would never return 0 while the listener's
  // end stays open, and the loop would hang.
  std::string receive_all() {
    ::shutdown(listener_side, SHUT_WR);
    std::string out;
    char buf[256];
    ssize_t n;
    while ((n = ::read(client_side, buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
    return out;
  }
};

}  // namespace

TEST(ServeInstanceConnection, AnswersHelloAndQuit) {
  uid_t uid = ::getuid();
  struct Case {
    std::string input;
    instance::Served outcome;
    std::string output;
  };
  // The version in hello is not compared, as both 9.9.9 and x get an answer. Blanks after quit are
  // tolerated, but quitter is not quit. Without a proper hello nothing is written, and a quit that
  // follows it has no effect.
  const Case cases[] = {
      {"hello 9.9.9\nquit\n", instance::Served::Quit, "quorvane-instance 0.2.0-preview.29 77\nok\n"},
      {"hello x\nquit \t\r\n", instance::Served::Quit, "quorvane-instance 0.2.0-preview.29 77\nok\n"},
      {"hello 9.9.9\n", instance::Served::Closed, "quorvane-instance 0.2.0-preview.29 77\n"},
      {"hello 9.9.9\nquitter\n", instance::Served::Closed, "quorvane-instance 0.2.0-preview.29 77\n"},
      {"hello\n", instance::Served::Closed, ""},
      {"HELLO 1\nquit\n", instance::Served::Closed, ""},
  };
  for (const auto& c : cases) {
    Pair pair;
    pair.send(c.input);
    ::shutdown(pair.client_side, SHUT_WR);
    // This process made both ends, so the peer's uid is its own and passes the check.
    auto peer = instance::peer_credentials(pair.listener_side);
    ASSERT_TRUE(peer);
    auto result = instance::serve_instance_connection(pair.listener_side, peer, uid, "0.2.0-preview.29", 77);
    EXPECT_EQ(result.outcome, c.outcome) << c.input;
    EXPECT_EQ(pair.receive_all(), c.output) << c.input;
  }
}

TEST(ServeInstanceConnection, RefusesAnotherUserWithoutAnswering) {
  Pair pair;
  pair.send("hello 9.9.9\nquit\n");
  ::shutdown(pair.client_side, SHUT_WR);
  // The input would be valid from the right user, so the refusal rests on the uid alone, and the
  // empty output shows that not even the greeting was answered.
  instance::Credentials foreign{::getuid() + 1, 1234};
  auto result = instance::serve_instance_connection(pair.listener_side, foreign, ::getuid(), "0.2.0", 77);
  EXPECT_EQ(result.outcome, instance::Served::Refused);
  EXPECT_EQ(result.error,
            "refused a connection from uid " + std::to_string(::getuid() + 1) + " pid 1234, not uid " +
                std::to_string(::getuid()));
  EXPECT_EQ(pair.receive_all(), "");
  // Missing credentials are refused like foreign ones; only the error is compared, since the pair
  // has already been used.
  auto none = instance::serve_instance_connection(pair.listener_side, std::nullopt, ::getuid(), "0.2.0", 77);
  EXPECT_EQ(none.error, "refused a connection from no credentials, not uid " + std::to_string(::getuid()));
}

TEST(VerifyInstanceProcess, NeedsAnExecutableNamedQuorvane) {
  // This test binary is not named "quorvane"; pid 1 belongs to another user or is not us.
  EXPECT_FALSE(instance::verify_instance_process(::getpid(), ::getuid()));
  EXPECT_FALSE(instance::verify_instance_process(0, ::getuid()));
  EXPECT_FALSE(instance::verify_instance_process(::getpid(), ::getuid() + 1));
  // The start time of this same pid can be read, so the first refusal above is not down to the
  // process being absent.
  EXPECT_TRUE(quorvane_lib::platform::process::process_start_time(::getpid()).has_value());
}
