// The ten built-in export faces (Inter and JetBrains Mono, static TrueType,
// from the interface's own font files), parsed once per process and then
// shared read-only by every export without locks.
#pragma once

#include <hb.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "export/scene/scene.h"

namespace quorvane_lib::export_::fonts {

using scene::FontFamily;

struct BuiltinFace {
  std::string_view file;  // under /fonts/ in the asset table
  std::uint16_t weight;   // CSS scale
  FontFamily family;
  bool italic;
};

inline constexpr std::size_t kBuiltinFaceCount = 10;

// The face table; an entry's index is its face index everywhere.
inline constexpr std::array<BuiltinFace, kBuiltinFaceCount> kBuiltinFaces = {{
    {"Inter-Regular.ttf", 400, FontFamily::Sans, false},
    {"Inter-Italic.ttf", 400, FontFamily::Sans, true},
    {"Inter-Medium.ttf", 500, FontFamily::Sans, false},
    {"Inter-SemiBold.ttf", 600, FontFamily::Sans, false},
    {"Inter-Bold.ttf", 700, FontFamily::Sans, false},
    {"Inter-BoldItalic.ttf", 700, FontFamily::Sans, true},
    {"Inter-ExtraBold.ttf", 800, FontFamily::Sans, false},
    {"JetBrainsMono-Regular.ttf", 400, FontFamily::Mono, false},
    {"JetBrainsMono-Italic.ttf", 400, FontFamily::Mono, true},
    {"JetBrainsMono-Bold.ttf", 700, FontFamily::Mono, false},
}};

// One parsed face: its file, the shaper's face and font (at the scale of
// its units per em, so positions and outlines are in font units), and the
// metrics the measurements use, in font units, y upward.
struct LoadedFace {
  std::string bytes;
  hb_face_t* face = nullptr;
  hb_font_t* font = nullptr;
  unsigned units_per_em = 0;
  float ascender = 0;
  float descender = 0;
  // Middle of the bar above the baseline and its thickness; none when the
  // face has no post (underline) or OS/2 (strike-through) table.
  bool has_underline = false;
  float underline_position = 0;
  float underline_thickness = 0;
  bool has_strikeout = false;
  float strikeout_position = 0;
  float strikeout_size = 0;
};

// Parsed on first use (concurrent first users wait for it); a face that
// does not parse throws "bundled fonts are valid TrueType".
const std::array<LoadedFace, kBuiltinFaceCount>& loaded_faces();
const LoadedFace& loaded_face(std::size_t index);

// The nearest upright weight of the family (ties to the lighter face); with
// `italic`, the nearest italic face when its boldness (600 and more) agrees
// with the request's, else that upright face.
std::size_t match_font_face(FontFamily family, std::uint16_t weight, bool italic);

}  // namespace quorvane_lib::export_::fonts
