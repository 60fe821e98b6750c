// Faces of the system for the characters the built-in faces lack (Han,
// Kana, Hangul, Arabic, Hebrew, Devanagari, Thai, rare symbols): the
// closest face that has them by fontconfig's sort for the item's family,
// weight and slant. A face found once is loaded once per process and then
// shared read-only like the built-in ones, under a face index of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "export/scene/scene.h"

namespace quorvane_lib::export_::fonts {

// What a text item asks for.
struct FallbackStyle {
  scene::FontFamily family = scene::FontFamily::Sans;
  std::uint16_t weight = 400;
  bool italic = false;
};

// Whether the face has a glyph of its own for `c`.
bool face_has_character(std::size_t face, char32_t c);

// A system face that has `c`, chosen with the other characters of its run
// (`run`, those the built-in faces lack) so that one face serves the whole
// run where one can; none when no usable face on the machine has `c`.
// Thread-safe; a face found for a style is tried first for that style's
// next characters.
std::optional<std::size_t> fallback_face(const FallbackStyle& style, char32_t c, std::u32string_view run);

// For the export benchmark only: with false every text is shaped with its
// built-in face alone, as one segment, and what that face lacks is left
// undrawn.
void set_fallback_lookup(bool enabled);
bool fallback_lookup_enabled();

}  // namespace quorvane_lib::export_::fonts
