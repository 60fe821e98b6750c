// Reading whole files, and bounded reads of files a user named.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "core/result.h"

namespace quorvane_lib {

// The bytes of a regular file; none when it cannot be opened or read, or is
// not a regular file (a FIFO planted under the name never blocks). With
// `LinkPolicy::Refuse` a symbolic link under the name is not followed.
enum class LinkPolicy { Follow, Refuse };
std::optional<std::string> read_whole_file(const std::filesystem::path& path, LinkPolicy links = LinkPolicy::Follow);

// The regular file at `path`, open for reading (the caller closes it). It
// is opened without blocking and anything else (a folder, a device, a FIFO)
// gives `not_regular`; an open failure is the input/output error.
Result<int> open_regular_file(const std::string& path, const CommandError& not_regular);

// At most `most` bytes of the regular file at `path`, read in place with
// the file's size as the first reservation. The file is opened without
// blocking and anything else (a folder, a device, a FIFO) gives
// `not_regular`; open and read failures are the input/output error.
Result<std::string> read_regular_file(const std::string& path, std::uint64_t most, const CommandError& not_regular);

}  // namespace quorvane_lib
