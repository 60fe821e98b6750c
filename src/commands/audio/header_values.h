// The header values of a saved recording, read by our own rules.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace quorvane_lib::commands::audio {

// A UUID in one of its usual text forms: 32 hexadecimal digits, the
// hyphenated 8-4-4-4-12 form, that form in braces, or "urn:uuid:" and that
// form; digits and the URN prefix in any letter case.
bool is_uuid_text(std::string_view text);

// A decimal 64-bit signed integer with an optional "+" or "-"; none for
// anything else, overflow included.
std::optional<std::int64_t> parse_decimal_i64(std::string_view text);

}  // namespace quorvane_lib::commands::audio
