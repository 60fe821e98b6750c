// Inline text reading shared by the parser and the plain-text writer.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quorvane_lib::vault {

struct InlineLink {
  std::u32string text;  // backslash escapes still in place
  std::u32string destination;
  std::size_t end = 0;  // just after the closing parenthesis
};

// One inline link "[text](destination)" at `start`.
std::optional<InlineLink> parse_inline_link(std::u32string_view chars, std::size_t start);

// Inline Markdown reduced to plain text.
std::string rich_text_to_plain(std::string_view text);

// Nesting of emphasis and links followed before the rest goes out as written.
inline constexpr int max_inline_depth = 32;

}  // namespace quorvane_lib::vault
