// UTF-8 checks shared by the JSON reader and writer.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quorvane_lib::json {

// Length (1-4) of the valid UTF-8 sequence starting at `pos`, or 0 when the
// bytes there are not valid UTF-8 (overlong forms and surrogates included).
std::size_t utf8_sequence_length(std::string_view s, std::size_t pos);
bool is_valid_utf8(std::string_view s);
// Invalid sequences replaced by U+FFFD, one per offending byte.
std::string to_valid_utf8(std::string_view s);

}  // namespace quorvane_lib::json
