#include "core/atomic_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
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

thread_local DeferredFolderSyncs* deferred_syncs = nullptr;

void sync_folder(const std::filesystem::path& folder) {
  int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
}

}  // namespace

DeferredFolderSyncs::DeferredFolderSyncs() : outer_(deferred_syncs) { deferred_syncs = this; }

DeferredFolderSyncs::~DeferredFolderSyncs() {
  deferred_syncs = outer_;
  for (const auto& folder : folders_) sync_folder(folder);
}

void DeferredFolderSyncs::add(const std::filesystem::path& folder) {
  if (std::find(folders_.begin(), folders_.end(), folder) == folders_.end()) folders_.push_back(folder);
}

DeferredFolderSyncs* DeferredFolderSyncs::current() { return deferred_syncs; }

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
  if (DeferredFolderSyncs* deferred = DeferredFolderSyncs::current())
    deferred->add(folder);
  else
    sync_folder(folder);
  return ok();
}

}  // namespace quorvane_lib
