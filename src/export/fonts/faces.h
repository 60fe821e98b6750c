// The ten built-in export faces (Inter and JetBrains Mono, static TrueType,
// from the interface's own font files), parsed once per process and then
// shared read-only by every export without locks. Faces of the system that
// draw what the built-in ones lack (fonts/fallback.h) join them under face
// indices from kBuiltinFaceCount up, and are shared the same way.
#pragma once

#include <hb.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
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
// Room for the system faces one process adds (a page needs a few); face
// indices stay below kFaceIndexLimit.
inline constexpr std::size_t kAddedFaceLimit = 256;
inline constexpr std::size_t kFaceIndexLimit = kBuiltinFaceCount + kAddedFaceLimit;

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
  // The whole font file (a built-in one's embedded bytes, a system one's
  // file mapped into memory); both live as long as the process.
  std::string_view bytes;
  unsigned index_in_file = 0;  // the face within a font collection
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
// A built-in face, or a system face once it has been added.
const LoadedFace& loaded_face(std::size_t index);

// Parses face `index_in_file` of a font file held in memory for the rest of
// the process (mapped or embedded) and fills in its metrics; false when the
// reader finds no glyphs in it.
bool load_face(LoadedFace& out, std::string_view bytes, unsigned index_in_file);

// Adds a system face under the next free face index; none once the table of
// added faces is full. Thread-safe; a face is never removed.
std::optional<std::size_t> add_loaded_face(std::unique_ptr<LoadedFace> face);

// The nearest upright weight of the family (ties to the lighter face); with
// `italic`, the nearest italic face when its boldness (600 and more) agrees
// with the request's, else that upright face.
std::size_t match_font_face(FontFamily family, std::uint16_t weight, bool italic);

}  // namespace quorvane_lib::export_::fonts
