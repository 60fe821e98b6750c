// A built-in face reduced to the characters of a text, for the pages that
// the interface exports as HTML.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>
#include <string>
#include <string_view>

#include "core/result.h"

namespace quorvane_lib::export_::fonts {

// The TrueType file of the subset, or an invalid error whose text begins
// "unreadable bundled font: " or "font subsetting failed: " (English only).
Result<std::string> subset_builtin_font(std::size_t face, std::string_view text);

// A face (a system one, often a collection of tens of megabytes) reduced to
// some of its glyphs, for a PDF writer to embed: it then reads a small file
// rather than the whole face. The glyphs are numbered anew; `glyphs` pairs
// each kept index of the face with its index in `bytes`, by the first.
struct ReducedFace {
  std::string bytes;
  std::vector<std::pair<std::uint16_t, std::uint16_t>> glyphs;
};

// None when the subsetter fails.
std::optional<ReducedFace> subset_face_glyphs(std::size_t face, const std::vector<std::uint16_t>& glyphs);

}  // namespace quorvane_lib::export_::fonts
