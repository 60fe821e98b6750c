/*
 * Scans UTF-8 text with ICU's character data and stops at the first character that has a strong
 * direction.
 */
#include "export/scene/direction.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>

namespace quorvane_lib::export_::scene {

std::optional<TextDirection> first_strong_direction(std::string_view text) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  // The first strong character lies near the start of any real text.
  const auto length = static_cast<std::int32_t>(std::min<std::size_t>(text.size(), INT32_MAX));
  std::int32_t at = 0;
  while (at < length) {
    UChar32 c = 0;
    // U8_NEXT moves `at` forward even over malformed bytes, for which c comes out negative, so the
    // skip below cannot loop forever.
    U8_NEXT(bytes, at, length, c);
    if (c < 0) continue;
    switch (u_charDirection(c)) {
      case U_LEFT_TO_RIGHT: return TextDirection::LeftToRight;
      case U_RIGHT_TO_LEFT:
      case U_RIGHT_TO_LEFT_ARABIC: return TextDirection::RightToLeft;
      default: break;
    }
  }
  return std::nullopt;
}

}  // namespace quorvane_lib::export_::scene
