// Lenient reading of a block's attributes text: the page writers never fail,
// so invalid JSON, a missing key and a key of the wrong type all fall back.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.h"

namespace quorvane_lib::vault {

struct BlockAttributes {
  // None when the text is not JSON; any JSON value otherwise.
  std::optional<json::Value> value;

  // The member's value (the last one when a key repeats), when the
  // attributes are an object holding it.
  const json::Value* get(std::string_view key) const;
  std::optional<bool> boolean(std::string_view key) const;
  std::optional<std::string> string(std::string_view key) const;
  std::optional<double> number(std::string_view key) const;
};

BlockAttributes parse_block_attributes(std::string_view text);

// Heading level: 0 or absent is 1, above 6 is 6, any other type is 1.
int heading_level(const BlockAttributes& attrs);

// The wanted list depth of `indent`: a number, or a string holding one;
// the integer part when finite and positive, capped so that no writer
// allocates for an absurd depth.
inline constexpr std::uint64_t max_list_depth = 100;
std::uint64_t list_indent(const BlockAttributes& attrs);

}  // namespace quorvane_lib::vault
