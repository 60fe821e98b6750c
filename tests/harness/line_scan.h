// Finds the top-level members of one JSON object line and the exact text of
// each value, so the harness can hand `args` to the router as written.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qvharness {

struct RawMember {
  std::string key;         // unescaped only for plain keys (the harness's own)
  std::string_view value;  // the value's text as it stands in the line
};

// None when the line is not one JSON object with string keys.
std::optional<std::vector<RawMember>> scan_object_members(std::string_view line);

}  // namespace qvharness
