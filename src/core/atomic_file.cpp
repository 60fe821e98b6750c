#include "core/atomic_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "core/ids.h"
#include "json/utf8.h"

namespace quorvane_lib {

namespace {

#ifdef QUORVANE_TEST_HOOKS
std::atomic<int> g_injected_write_failure{0};
#endif

int write_all(int fd, std::string_view bytes) {
#ifdef QUORVANE_TEST_HOOKS
  if (int err = g_injected_write_failure.load()) return err;
#endif
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

}  // namespace

Result<void> write_to_descriptor(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return CommandError::io_errno(errno);
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return ok();
}

#ifdef QUORVANE_TEST_HOOKS
void inject_atomic_write_failure(int err) { g_injected_write_failure.store(err); }
#endif

Result<void> write_file_atomically(const std::filesystem::path& path, std::string_view bytes) {
  namespace fs = std::filesystem;
  std::string name = path.filename().string();
  if (name.empty() || name == "." || name == "..") return CommandError::invalid("the path has no file name");
  fs::path folder = path.parent_path();
  if (folder.empty()) folder = ".";
  fs::path temp = folder / ("." + json::to_valid_utf8(name) + "." + new_id() + ".tmp");

  int err = 0;
  int fd = ::open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    err = errno;
  } else {
    err = write_all(fd, bytes);
    if (!err && ::fsync(fd) != 0) err = errno;
    if (::close(fd) != 0 && !err) err = errno;
    if (!err && ::rename(temp.c_str(), path.c_str()) != 0) err = errno;
  }
  if (err) {
    ::unlink(temp.c_str());
    return CommandError::io_errno(err);
  }
  // Make the rename itself durable; the new content is already in place, so
  // a failure here is not reported as a failed write.
  int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return ok();
}

}  // namespace quorvane_lib
