/*
 * Splits one JSON object into its top-level keys and the raw text of their values, moving a single
 * index forward that the helpers share by reference. scan_object_members walks the braces, keys,
 * colons and commas itself and leaves each value to skip_value, which passes strings to
 * skip_string so that brackets and commas inside quotes are not counted. The resulting views point
 * into the caller's text, which has to outlive them.
 */
#include "line_scan.h"

namespace qvharness {

namespace {

void skip_ws(std::string_view s, std::size_t& i) {
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r')) ++i;
}

// Moves past one string starting at s[i] == '"'.
bool skip_string(std::string_view s, std::size_t& i) {
  ++i;
  while (i < s.size()) {
    // A backslash takes the next character with it, so \" does not end the string. After a
    // trailing backslash i lies past the end, and the loop stops with false.
    if (s[i] == '\\') i += 2;
    else if (s[i] == '"') { ++i; return true; }
    else ++i;
  }
  return false;
}

// Moves past one value without recursion: nesting is only counted.
bool skip_value(std::string_view s, std::size_t& i) {
  // For [1,{"a":2}] the depth runs 1, 2, 1, 0 and the loop ends there; a plain scalar leaves it at
  // 0 and ends after one pass.
  std::size_t depth = 0;
  do {
    skip_ws(s, i);
    if (i >= s.size()) return false;
    char c = s[i];
    if (c == '"') {
      if (!skip_string(s, i)) return false;
    } else if (c == '{' || c == '[') {
      ++depth;
      ++i;
    } else if (c == '}' || c == ']') {
      if (depth == 0) return false;
      --depth;
      ++i;
    } else if (c == ',' || c == ':') {
      if (depth == 0) return false;
      ++i;
    } else {
      while (i < s.size() && s[i] != ',' && s[i] != '}' && s[i] != ']' && s[i] != ':' && s[i] != ' ' &&
             s[i] != '\t' && s[i] != '\r' && s[i] != '\n')
        ++i;
    }
  } while (depth > 0);
  return true;
}

}  // namespace

std::optional<std::vector<RawMember>> scan_object_members(std::string_view s) {
  std::vector<RawMember> out;
  std::size_t i = 0;
  skip_ws(s, i);
  if (i >= s.size() || s[i] != '{') return std::nullopt;
  ++i;
  skip_ws(s, i);
  if (i < s.size() && s[i] == '}') return out;
  while (true) {
    skip_ws(s, i);
    if (i >= s.size() || s[i] != '"') return std::nullopt;
    std::size_t key_start = i + 1;
    if (!skip_string(s, i)) return std::nullopt;
    // With the opening quote at 5 in "id", key_start is 6 and i ends at 9, so the length is 9 - 6
    // - 1 = 2.
    std::string key(s.substr(key_start, i - key_start - 1));
    skip_ws(s, i);
    if (i >= s.size() || s[i] != ':') return std::nullopt;
    ++i;
    skip_ws(s, i);
    std::size_t value_start = i;
    if (!skip_value(s, i)) return std::nullopt;
    out.push_back({std::move(key), s.substr(value_start, i - value_start)});
    skip_ws(s, i);
    if (i < s.size() && s[i] == ',') { ++i; continue; }
    if (i < s.size() && s[i] == '}') break;
    return std::nullopt;
  }
  return out;
}

}  // namespace qvharness
