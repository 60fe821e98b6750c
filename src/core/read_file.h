// Reading a whole small file.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace quorvane_lib {

// The bytes of a regular file; none when it cannot be opened or read, or is
// not a regular file (a FIFO planted under the name never blocks). With
// `LinkPolicy::Refuse` a symbolic link under the name is not followed.
enum class LinkPolicy { Follow, Refuse };
std::optional<std::string> read_whole_file(const std::filesystem::path& path, LinkPolicy links = LinkPolicy::Follow);

}  // namespace quorvane_lib
