// Replacing a file so that no reader ever sees it half written.
#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace quorvane_lib {

// Writes `bytes` to `.<name>.<id>.tmp` beside `path`, syncs it, renames it
// over `path` and syncs the folder (or leaves that to the DeferredFolderSyncs
// of the thread). On failure the old file is untouched and
// the temporary file is gone. The folder must exist.
Result<void> write_file_atomically(const std::filesystem::path& path, std::string_view bytes);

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

#ifdef QUORVANE_TEST_HOOKS
// Test seam: fail the write step with this errno (0 turns it off).
void inject_atomic_write_failure(int err);
#endif

}  // namespace quorvane_lib
