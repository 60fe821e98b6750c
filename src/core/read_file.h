// Reading a whole small file.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace quorvane_lib {

// The bytes of a regular file; none when it cannot be opened or read, or is
// not a regular file (a FIFO planted under the name never blocks).
std::optional<std::string> read_whole_file(const std::filesystem::path& path);

}  // namespace quorvane_lib
