// The pure path operations of the shell's `path` commands (POSIX paths, by
// their text only: nothing is read from the disk).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quorvane_lib::platform::shell {

std::string path_normalize(std::string_view path);
std::string path_join(const std::vector<std::string>& parts);
std::string path_dirname(std::string_view path);
// The last name; `ext` is cut off its end when it ends with it.
std::string path_basename(std::string_view path, std::string_view ext = {});
// The extension without its dot; empty when there is none.
std::string path_extname(std::string_view path);
bool path_is_absolute(std::string_view path);

}  // namespace quorvane_lib::platform::shell
