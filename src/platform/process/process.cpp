/*
 * Parses a process's stat line in /proc for its start time and state, giving none when it is
 * missing or malformed.
 */
#include "platform/process/process.h"

#include <charconv>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace quorvane_lib::platform::process {

std::optional<std::uint64_t> process_start_time(std::int32_t pid, char* state) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  if (!in) return std::nullopt;
  std::stringstream buffer;
  buffer << in.rdbuf();
  std::string text = buffer.str();
  // The command name may itself hold spaces and parentheses, so fields are counted after the last
  // one.
  std::size_t paren = text.rfind(')');
  if (paren == std::string::npos) return std::nullopt;
  std::istringstream rest(text.substr(paren + 1));
  std::string field;
  std::vector<std::string> fields;
  while (rest >> field && fields.size() < 20) fields.push_back(field);
  if (fields.size() < 20 || fields[0].size() != 1) return std::nullopt;
  std::uint64_t start = 0;
  // fields[0] is field 3, the state, so field 22 sits at 22 - 3 = 19.
  const std::string& s = fields[19];
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), start);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  if (state) *state = fields[0][0];
  return start;
}

}  // namespace quorvane_lib::platform::process
