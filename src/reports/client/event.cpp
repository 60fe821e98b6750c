/*
 * Converts event ids between their two spellings and describes the running system for reports. The
 * system description is read from the os-release file and uname at the first call of os_context,
 * and later calls get the same object.
 */
#include "reports/client/event.h"

#include <sys/utsname.h>

#include <fstream>

#include "json/utf8.h"

namespace quorvane_lib::reports::client {

namespace {

// KEY=value or KEY="value" with the shell escapes of os-release.
std::optional<std::string> os_release_value(const std::string& line, std::string_view key) {
  // The '=' must follow the key directly, so a longer key that merely begins with the same letters
  // does not match.
  if (line.size() <= key.size() || line.compare(0, key.size(), key) != 0 || line[key.size()] != '=') return std::nullopt;
  std::string_view value = std::string_view(line).substr(key.size() + 1);
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
    std::string out;
    for (std::size_t i = 1; i + 1 < value.size(); ++i) {
      // A backslash is dropped and the character after it kept, so "a\$b" gives a$b. The bound
      // stops it from taking the closing quote as the escaped character.
      if (value[i] == '\\' && i + 2 < value.size()) ++i;
      out.push_back(value[i]);
    }
    return out;
  }
  return std::string(value);
}

OsContext read_os_context() {
  OsContext os;
  std::ifstream in("/etc/os-release");
  if (!in) in.open("/usr/lib/os-release");
  std::string line;
  while (std::getline(in, line)) {
    // A missing or invalid value leaves the default in place, so text that is not UTF-8 stays out
    // of the JSON.
    if (auto name = os_release_value(line, "NAME"); name && json::is_valid_utf8(*name)) os.name = *name;
    if (auto version = os_release_value(line, "VERSION_ID"); version && json::is_valid_utf8(*version))
      os.version = *version;
  }
  utsname un{};
  if (::uname(&un) == 0 && json::is_valid_utf8(un.release)) os.kernel_version = un.release;
  return os;
}

}  // namespace

std::string hyphenated_id(const std::string& hex32) {
  // Splits 32 digits into groups of 8, 4, 4, 4 and 12.
  if (hex32.size() != 32) return hex32;
  return hex32.substr(0, 8) + "-" + hex32.substr(8, 4) + "-" + hex32.substr(12, 4) + "-" + hex32.substr(16, 4) + "-" +
         hex32.substr(20);
}

std::string compact_id(const std::string& uuid) {
  std::string out;
  out.reserve(32);
  for (char c : uuid)
    if (c != '-') out.push_back(c);
  return out;
}

const OsContext& os_context() {
  // A function-local static is initialised once, even when several threads make the first call
  // together.
  static const OsContext os = read_os_context();
  return os;
}

}  // namespace quorvane_lib::reports::client
