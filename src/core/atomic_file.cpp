/*
 * Puts new content in place of a file by way of a temporary file in the same folder. The bytes are
 * written and synced under the temporary name, then a rename swaps them in, and last the folder is
 * synced. That last sync runs at once or is collected by the innermost DeferredFolderSyncs of the
 * thread, found through a thread-local pointer. The temporary names have a fixed form that
 * is_atomic_temporary_name can recognise later.
 */
#include "core/atomic_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <memory>
#include <mutex>

#include "core/ids.h"
#include "json/utf8.h"

namespace quorvane_lib {

namespace {

#ifdef QUORVANE_TEST_HOOKS
// An errno value that write_all returns before writing anything; 0 lets it write.
std::atomic<int> g_injected_write_failure{0};
std::mutex g_hook_mutex;
// Shared, so that a hook being run stays alive when another thread replaces it.
std::shared_ptr<const std::function<void(const std::filesystem::path&)>> g_written_hook;
#endif

// Returns 0 or an errno value rather than a Result, because write_file_atomically must still close
// and remove the file before it reports.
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

// The innermost live object on this thread, or null; each object remembers the one it covered in
// outer_.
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

// Puts the outer object back, so nested ones must end in reverse order of their creation, on the
// thread that made them. The folders are synced here and not handed to the outer object.
DeferredFolderSyncs::~DeferredFolderSyncs() {
  deferred_syncs = outer_;
  for (const auto& folder : folders_) sync_folder(folder);
}

// Paths are compared as written: "a" and "./a" count as two folders and are both synced.
void DeferredFolderSyncs::add(const std::filesystem::path& folder) {
  if (std::find(folders_.begin(), folders_.end(), folder) == folders_.end()) folders_.push_back(folder);
}

DeferredFolderSyncs* DeferredFolderSyncs::current() { return deferred_syncs; }

// The descriptor stays open on success and on failure; closing it is the caller's task.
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

void temporary_file_written([[maybe_unused]] const std::filesystem::path& temporary) {
#ifdef QUORVANE_TEST_HOOKS
  std::shared_ptr<const std::function<void(const std::filesystem::path&)>> hook;
  {
    // Held just for the copy: the hook runs unlocked and may itself set another hook without a
    // deadlock.
    std::lock_guard lock(g_hook_mutex);
    hook = g_written_hook;
  }
  if (hook) (*hook)(temporary);
#endif
}

#ifdef QUORVANE_TEST_HOOKS
void set_temporary_written_hook(std::function<void(const std::filesystem::path&)> hook) {
  std::lock_guard lock(g_hook_mutex);
  g_written_hook = hook ? std::make_shared<const std::function<void(const std::filesystem::path&)>>(std::move(hook))
                        : nullptr;
}
#endif

std::filesystem::path atomic_temporary_path(const std::filesystem::path& path) {
  std::filesystem::path folder = path.parent_path();
  if (folder.empty()) folder = ".";
  return folder / ("." + json::to_valid_utf8(path.filename().string()) + "." + new_id() + ".tmp");
}

bool is_atomic_temporary_name(std::string_view file_name, const std::function<bool(std::string_view)>& inner) {
  constexpr std::string_view kSuffix = ".tmp";
  constexpr std::size_t kId = 36;
  // The shortest match has 43 characters: two dots, a one-character name, the 36 of the id and the
  // 4 of the suffix. This check also keeps the substr arithmetic below from wrapping.
  if (file_name.size() < 1 + 1 + 1 + kId + kSuffix.size() || file_name.front() != '.' || !file_name.ends_with(kSuffix))
    return false;
  std::string_view rest = file_name.substr(1, file_name.size() - 1 - kSuffix.size());  // name.id
  std::string_view id = rest.substr(rest.size() - kId);
  std::string_view name = rest.substr(0, rest.size() - kId);
  // `name` still ends in the dot before the id. For ".a.txt.<id>.tmp" it is "a.txt." here, and
  // `inner` gets "a.txt".
  if (name.size() < 2 || name.back() != '.' || !is_new_id(id)) return false;
  name.remove_suffix(1);
  return !inner || inner(name);
}

Result<void> write_file_atomically(const std::filesystem::path& path, std::string_view bytes) {
  return write_file_atomically(path, bytes, atomic_temporary_path(path));
}

// `temporary` must lie in the folder of `path`: rename cannot cross file systems, and that folder
// is the one synced.
Result<void> write_file_atomically(const std::filesystem::path& path, std::string_view bytes,
                                   const std::filesystem::path& temporary) {
  namespace fs = std::filesystem;
  std::string name = path.filename().string();
  if (name.empty() || name == "." || name == "..") return CommandError::invalid("the path has no file name");
  fs::path folder = path.parent_path();
  if (folder.empty()) folder = ".";
  const fs::path& temp = temporary;

  int err = 0;
  // O_EXCL refuses a name that already exists instead of writing into that file. The umask narrows
  // 0666.
  int fd = ::open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    err = errno;
  } else {
    err = write_all(fd, bytes);
    // Must come before the rename; otherwise a crash could leave the final name on content that
    // never reached the disk.
    if (!err && ::fsync(fd) != 0) err = errno;
    // Closes after a failed write too, but keeps the earlier error.
    if (::close(fd) != 0 && !err) err = errno;
    if (!err) temporary_file_written(temp);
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
