/*
 * Reads regular files through descriptors. Files are opened without blocking and their type is
 * checked with fstat on the open descriptor, not on the path, so the file checked is the file read
 * even if the name is replaced meanwhile. read_whole_file answers a failure with none, while
 * read_regular_file opens through open_regular_file and hands the reason back as an error.
 */
#include "core/read_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "core/buffer.h"

namespace quorvane_lib {

namespace {

// Owns one descriptor and closes it on each return path; -1 means nothing to close. Copying is
// deleted because two owners would close the same number twice.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

}  // namespace

std::optional<std::string> read_whole_file(const std::filesystem::path& path, LinkPolicy links) {
  int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK;
  // O_NOFOLLOW concerns the last path component alone; links in parent folders are still followed.
  if (links == LinkPolicy::Refuse) flags |= O_NOFOLLOW;
  int fd = ::open(path.c_str(), flags);
  if (fd < 0) return std::nullopt;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  std::string data;
  data.reserve(static_cast<std::size_t>(st.st_size));
  char buffer[65536];
  while (true) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return std::nullopt;
    }
    // An empty file ends here at once and gives an empty string, not none.
    if (n == 0) break;
    data.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return data;
}

Result<int> open_regular_file(const std::string& path, const CommandError& not_regular) {
  // Non-blocking until it is known to be a regular file: a FIFO in its
  // place must not hang the open.
  Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) return CommandError::io_errno(errno);
  struct stat opened {};
  if (::fstat(fd.get(), &opened) != 0) return CommandError::io_errno(errno);
  if (!S_ISREG(opened.st_mode)) return not_regular;
  int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return CommandError::io_errno(errno);
  // Gives up ownership, so the destructor leaves the descriptor open for the caller.
  return fd.release();
}

Result<std::string> read_regular_file(const std::string& path, std::uint64_t most, const CommandError& not_regular) {
  auto opened_fd = open_regular_file(path, not_regular);
  if (!opened_fd) return std::move(opened_fd).error();
  Fd fd(*opened_fd);
  struct stat opened {};
  if (::fstat(fd.get(), &opened) != 0) return CommandError::io_errno(errno);

  auto read_some = [&](char* into, std::size_t want) -> Result<std::size_t> {
    for (;;) {
      ssize_t n = ::read(fd.get(), into, want);
      if (n >= 0) return static_cast<std::size_t>(n);
      if (errno != EINTR) return CommandError::io_errno(errno);
    }
  };
  // The size read before is only a first guess: the file may shrink or grow.
  std::string bytes =
      large_buffer(static_cast<std::size_t>(std::min<std::uint64_t>(most, static_cast<std::uint64_t>(opened.st_size))));
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    auto n = read_some(bytes.data() + filled, bytes.size() - filled);
    if (!n) return std::move(n).error();
    if (*n == 0) break;
    filled += *n;
  }
  bytes.resize(filled);
  char chunk[1 << 16];
  // Catches bytes added since fstat, without passing `most`: with size 100, most 150 and a file
  // grown to 200, the first loop reads 100 and this one 50 more. A result of exactly `most` bytes
  // does not tell whether more followed.
  while (filled == bytes.size() && bytes.size() < most) {
    auto n = read_some(chunk, static_cast<std::size_t>(std::min<std::uint64_t>(sizeof chunk, most - bytes.size())));
    if (!n) return std::move(n).error();
    if (*n == 0) break;
    bytes.append(chunk, *n);
    filled = bytes.size();
  }
  return bytes;
}

}  // namespace quorvane_lib
