// Replacing a file so that no reader ever sees it half written.
#pragma once

#include <filesystem>
#include <functional>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace quorvane_lib {

// Writes `bytes` to `.<name>.<id>.tmp` beside `path`, syncs it, renames it
// over `path` and syncs the folder (or leaves that to the DeferredFolderSyncs
// of the thread). On failure the old file is untouched and
// the temporary file is gone. The folder must exist.
Result<void> write_file_atomically(const std::filesystem::path& path, std::string_view bytes);
// The same through a temporary path the caller chose beforehand, from
// atomic_temporary_path, so that it can note the name before the file exists.
Result<void> write_file_atomically(const std::filesystem::path& path, std::string_view bytes,
                                   const std::filesystem::path& temporary);

// A fresh `.<name>.<id>.tmp` beside `path`.
std::filesystem::path atomic_temporary_path(const std::filesystem::path& path);

// True for a file name of that form: ".", a non-empty name, ".", a new_id,
// ".tmp". When `inner` is given it must also accept the name.
bool is_atomic_temporary_name(std::string_view file_name,
                              const std::function<bool(std::string_view)>& inner = nullptr);

// While one lives on this thread, write_file_atomically leaves the folder
// sync to it: each folder is synced once when it ends. A pass that rewrites
// many files of one folder then waits for one folder sync, not one a file.
// Folder sync failures are not reported either way.
class DeferredFolderSyncs {
 public:
  DeferredFolderSyncs();
  ~DeferredFolderSyncs();
  DeferredFolderSyncs(const DeferredFolderSyncs&) = delete;
  DeferredFolderSyncs& operator=(const DeferredFolderSyncs&) = delete;
  void add(const std::filesystem::path& folder);
  static DeferredFolderSyncs* current();

 private:
  std::vector<std::filesystem::path> folders_;
  DeferredFolderSyncs* outer_;
};

// Writes all of `bytes` to an open descriptor, again after EINTR and short
// writes; the io error of the failing write.
Result<void> write_to_descriptor(int fd, std::string_view bytes);

// Called by every writer of temporary files once one is whole and synced,
// before it takes its final name; a seam for the crash tests only.
void temporary_file_written(const std::filesystem::path& temporary);

#ifdef QUORVANE_TEST_HOOKS
// Test seam: fail the write step with this errno (0 turns it off).
void inject_atomic_write_failure(int err);
// Test seam: run `hook` in temporary_file_written (null turns it off).
void set_temporary_written_hook(std::function<void(const std::filesystem::path&)> hook);
#endif

}  // namespace quorvane_lib
