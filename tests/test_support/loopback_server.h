// tests/fakes/http_server.py on a free loopback port, for GoogleTest.
#pragma once

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace qvtest {

// Forks a Python child with its stdout on a pipe and takes the first line it prints as the port,
// so the constructor returns only once the script has reported a port or closed its output. The
// URL helpers build on that text, and the destructor kills and reaps the child. Failure is quiet:
// without a pipe or a child the port stays empty.
class LoopbackServer {
 public:
  explicit LoopbackServer(std::vector<std::string> extra = {}) {
    ::setenv("no_proxy", "127.0.0.1,localhost", 1);  // a proxy of the machine must not see loopback
    int out[2];
    if (::pipe(out) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(out[1], STDOUT_FILENO);
      ::close(out[0]);
      ::close(out[1]);
      std::string script = std::string(QV_SOURCE_DIR) + "/tests/fakes/http_server.py";
      // The pointers refer into `script` and `extra`, which stay alive until exec replaces the
      // process image.
      std::vector<char*> argv = {const_cast<char*>("/usr/bin/python3"), script.data()};
      for (std::string& a : extra) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    ::close(out[1]);
    // With the write end closed above, a child that dies early gives end of file here instead of a
    // read that blocks forever.
    std::string line;
    char c;
    while (::read(out[0], &c, 1) == 1 && c != '\n') line.push_back(c);
    ::close(out[0]);
    port_ = line;
  }
  ~LoopbackServer() {
    // After a failed pipe or fork this is -1, and kill(-1) would signal every process the user may
    // signal.
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  // A copy would kill and wait for the same pid a second time.
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;
  const std::string& port() const { return port_; }
  std::string url(const std::string& scheme, const std::string& path) const {
    return scheme + "://127.0.0.1:" + port_ + path;
  }
  std::string url(const std::string& path) const { return url("http", path); }

 private:
  pid_t pid_ = -1;
  std::string port_;
};

// A loopback port nothing listens on: bound, then closed.
inline int closed_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose a free one, which getsockname then reads back.
  socklen_t size = sizeof address;
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), size);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  ::close(fd);
  return ntohs(address.sin_port);
}

}  // namespace qvtest
