// The direction of a text: its first strong character decides, as the
// Unicode bidirectional algorithm decides a paragraph's. Letters of the
// right-to-left scripts (Hebrew, Arabic and its presentation forms, Syriac,
// Thaana, N'Ko…) make it right to left, other letters left to right;
// digits, marks, spaces and punctuation do not count.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace quorvane_lib::export_::scene {

enum class TextDirection : std::uint8_t { LeftToRight, RightToLeft };

// Of UTF-8 `text` (a byte that is not UTF-8 counts as neutral); none when
// no character is strong.
std::optional<TextDirection> first_strong_direction(std::string_view text);

// Whether the first strong character of `text` is written right to left.
inline bool right_to_left_text(std::string_view text) {
  return first_strong_direction(text) == TextDirection::RightToLeft;
}

}  // namespace quorvane_lib::export_::scene
