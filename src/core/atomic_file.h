// Replacing a file so that no reader ever sees it half written.
#pragma once

#include <filesystem>
#include <string_view>

#include "core/result.h"

namespace quorvane_lib {

// Writes `bytes` to `.<name>.<id>.tmp` beside `path`, syncs it, renames it
// over `path` and syncs the folder. On failure the old file is untouched and
// the temporary file is gone. The folder must exist.
Result<void> write_file_atomically(const std::filesystem::path& path, std::string_view bytes);

// Writes all of `bytes` to an open descriptor, again after EINTR and short
// writes; the io error of the failing write.
Result<void> write_to_descriptor(int fd, std::string_view bytes);

#ifdef QUORVANE_TEST_HOOKS
// Test seam: fail the write step with this errno (0 turns it off).
void inject_atomic_write_failure(int err);
#endif

}  // namespace quorvane_lib
