#include "export/fonts/fallback.h"

#include <fontconfig/fontconfig.h>
#include <hb.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "export/fonts/faces.h"

namespace quorvane_lib::export_::fonts {

namespace {

std::atomic<bool> lookup_enabled{true};

// The characters no face had, kept per style so that a page full of them
// asks fontconfig once each; bounded, since it only saves time.
constexpr std::size_t kAbsentLimit = 4096;

struct StyleFaces {
  std::vector<std::size_t> faces;  // in the order they were found
  std::set<char32_t> absent;
};

struct FallbackState {
  std::mutex mutex;  // everything below and every fontconfig call
  std::map<std::tuple<scene::FontFamily, std::uint16_t, bool>, StyleFaces> styles;
  // Faces already loaded, by file and index in it (none: not usable).
  std::map<std::pair<std::string, int>, std::optional<std::size_t>> files;
};

FallbackState& state() {
  // Never destroyed: an export may still be drawing while the process ends.
  static auto* s = new FallbackState();
  return *s;
}

int fc_weight(std::uint16_t weight) { return FcWeightFromOpenType(static_cast<int>(weight)); }

// Outline faces only: the writers draw and embed outlines, never bitmaps or
// colour layers.
bool usable_format(FcPattern* font) {
  FcBool outline = FcFalse;
  if (FcPatternGetBool(font, FC_OUTLINE, 0, &outline) != FcResultMatch || !outline) return false;
  FcBool colour = FcFalse;
  if (FcPatternGetBool(font, FC_COLOR, 0, &colour) == FcResultMatch && colour) return false;
  FcChar8* format = nullptr;
  if (FcPatternGetString(font, FC_FONTFORMAT, 0, &format) != FcResultMatch) return false;
  std::string_view f(reinterpret_cast<const char*>(format));
  return f == "TrueType" || f == "CFF";
}

// The face of this file, loaded on its first use; none when it cannot be.
std::optional<std::size_t> face_of_file(FallbackState& s, const std::string& path, int index) {
  auto key = std::make_pair(path, index);
  auto known = s.files.find(key);
  if (known != s.files.end()) return known->second;
  std::optional<std::size_t> made;
  // Mapped, not read: a collection of CJK faces is tens of megabytes, of
  // which a page touches little. The mapping is never undone.
  if (hb_blob_t* blob = hb_blob_create_from_file_or_fail(path.c_str())) {
    unsigned length = 0;
    const char* data = hb_blob_get_data(blob, &length);
    auto face = std::make_unique<LoadedFace>();
    if (data != nullptr && length > 0 && load_face(*face, std::string_view(data, length), static_cast<unsigned>(index)))
      made = add_loaded_face(std::move(face));
    if (!made) hb_blob_destroy(blob);
  }
  s.files.emplace(std::move(key), made);
  return made;
}

std::optional<std::size_t> sorted_lookup(FallbackState& s, const FallbackStyle& style, char32_t c,
                                         std::u32string_view run) {
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FAMILY,
                     reinterpret_cast<const FcChar8*>(style.family == scene::FontFamily::Mono ? "monospace" : "sans-serif"));
  FcPatternAddInteger(pattern, FC_WEIGHT, fc_weight(style.weight));
  FcPatternAddInteger(pattern, FC_SLANT, style.italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  FcCharSet* wanted = FcCharSetCreate();
  FcCharSetAddChar(wanted, c);
  for (char32_t r : run) FcCharSetAddChar(wanted, r);
  FcPatternAddCharSet(pattern, FC_CHARSET, wanted);
  FcCharSetDestroy(wanted);
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcFontSet* sorted = FcFontSort(nullptr, pattern, FcFalse, nullptr, &result);
  FcPatternDestroy(pattern);
  std::optional<std::size_t> found;
  for (int i = 0; sorted != nullptr && i < sorted->nfont && !found; ++i) {
    FcPattern* font = sorted->fonts[i];
    FcCharSet* has = nullptr;
    if (FcPatternGetCharSet(font, FC_CHARSET, 0, &has) != FcResultMatch || !FcCharSetHasChar(has, c)) continue;
    if (!usable_format(font)) continue;
    FcChar8* file = nullptr;
    int index = 0;
    if (FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch) continue;
    if (FcPatternGetInteger(font, FC_INDEX, 0, &index) != FcResultMatch) index = 0;
    // A variable face's named instance shares the file's outlines.
    auto face = face_of_file(s, reinterpret_cast<const char*>(file), index & 0xFFFF);
    if (face && face_has_character(*face, c)) found = face;
  }
  if (sorted != nullptr) FcFontSetDestroy(sorted);
  return found;
}

}  // namespace

bool face_has_character(std::size_t face, char32_t c) {
  hb_codepoint_t glyph = 0;
  return hb_font_get_nominal_glyph(loaded_face(face).font, c, &glyph) && glyph != 0;
}

std::optional<std::size_t> fallback_face(const FallbackStyle& style, char32_t c, std::u32string_view run) {
  if (!lookup_enabled.load(std::memory_order_relaxed)) return std::nullopt;
  FallbackState& s = state();
  std::lock_guard lock(s.mutex);
  StyleFaces& faces = s.styles[{style.family, style.weight, style.italic}];
  for (std::size_t face : faces.faces)
    if (face_has_character(face, c)) return face;
  if (faces.absent.count(c)) return std::nullopt;
  auto found = sorted_lookup(s, style, c, run);
  if (found) {
    faces.faces.push_back(*found);
  } else {
    if (faces.absent.size() >= kAbsentLimit) faces.absent.clear();
    faces.absent.insert(c);
  }
  return found;
}

void set_fallback_lookup(bool enabled) { lookup_enabled.store(enabled, std::memory_order_relaxed); }
bool fallback_lookup_enabled() { return lookup_enabled.load(std::memory_order_relaxed); }

}  // namespace quorvane_lib::export_::fonts
