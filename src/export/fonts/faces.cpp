/*
 * Parses fonts with HarfBuzz, keeps the bundled faces and those added at run time, and picks a
 * bundled face for a family, weight and slant. One index covers both sorts: numbers below
 * kBuiltinFaceCount mean bundled faces, higher ones the added slots. The bundled set is loaded on
 * first use and never freed, while added faces are published through atomic slots, so readers can
 * look them up without taking the lock. An added face is stored as it is given, so it has to be
 * parsed beforehand.
 */
#include "export/fonts/faces.h"

#include <hb-ot.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

#include "platform/shell/assets.h"

namespace quorvane_lib::export_::fonts {

namespace {

// A metric of the face in font units, or none when the face lacks its table.
std::optional<float> metric(hb_font_t* font, hb_ot_metrics_tag_t tag) {
  hb_position_t value = 0;
  if (!hb_ot_metrics_get_position(font, tag, &value)) return std::nullopt;
  return static_cast<float>(value);
}

void load(LoadedFace& out, const BuiltinFace& entry) {
  auto bytes = platform::shell::load_asset("/fonts/" + std::string(entry.file));
  if (!bytes) throw std::runtime_error("bundled fonts are valid TrueType");
  // Never freed: the faces live until the process ends.
  auto* kept = new std::string(std::move(*bytes));
  if (!load_face(out, *kept, 0)) throw std::runtime_error("bundled fonts are valid TrueType");
}

struct AddedFaces {
  std::mutex mutex;  // adding only; readers go through the atomic slots
  // Guarded by the mutex; slots below it are taken and are never given back.
  std::size_t count = 0;
  std::array<std::atomic<const LoadedFace*>, kAddedFaceLimit> slots{};
};

AddedFaces& added_faces() {
  // Never destroyed: an export may still be drawing while the process ends.
  static auto* added = new AddedFaces();
  return *added;
}

}  // namespace

bool load_face(LoadedFace& out, std::string_view bytes, unsigned index_in_file) {
  out.bytes = bytes;
  out.index_in_file = index_in_file;
  // Read-only mode makes HarfBuzz use the bytes in place, without a copy, so they must outlive the
  // face.
  hb_blob_t* blob = hb_blob_create_or_fail(bytes.data(), static_cast<unsigned>(bytes.size()),
                                           HB_MEMORY_MODE_READONLY, nullptr, nullptr);
  if (blob == nullptr) return false;
  out.face = hb_face_create(blob, index_in_file);
  hb_blob_destroy(blob);
  out.units_per_em = hb_face_get_upem(out.face);
  // An empty face is what the reader makes of bytes it cannot parse.
  if (hb_face_get_glyph_count(out.face) == 0 || out.units_per_em == 0) {
    hb_face_destroy(out.face);
    out.face = nullptr;
    return false;
  }
  hb_face_make_immutable(out.face);
  // A new font's scale equals the units per em, so the metrics read below come out in font units.
  out.font = hb_font_create(out.face);
  hb_font_make_immutable(out.font);

  if (auto a = metric(out.font, HB_OT_METRICS_TAG_HORIZONTAL_ASCENDER)) {
    out.ascender = *a;
  }
  if (auto d = metric(out.font, HB_OT_METRICS_TAG_HORIZONTAL_DESCENDER)) {
    out.descender = *d;
  }
  if (out.ascender == 0 && out.descender == 0) {
    // The reader's own chain (hhea, then the OS/2 values).
    hb_font_extents_t extents{};
    hb_font_get_h_extents(out.font, &extents);
    out.ascender = static_cast<float>(extents.ascender);
    out.descender = static_cast<float>(extents.descender);
  }
  auto up = metric(out.font, HB_OT_METRICS_TAG_UNDERLINE_OFFSET);
  auto ut = metric(out.font, HB_OT_METRICS_TAG_UNDERLINE_SIZE);
  out.has_underline = up && ut;
  if (out.has_underline) {
    out.underline_position = *up;
    out.underline_thickness = *ut;
  }
  auto sp = metric(out.font, HB_OT_METRICS_TAG_STRIKEOUT_OFFSET);
  auto ss = metric(out.font, HB_OT_METRICS_TAG_STRIKEOUT_SIZE);
  out.has_strikeout = sp && ss;
  if (out.has_strikeout) {
    out.strikeout_position = *sp;
    out.strikeout_size = *ss;
  }
  return true;
}

namespace {

std::size_t nearest(FontFamily family, std::uint16_t weight, bool italic) {
  // Compares distance from the wanted weight first, then the weight itself, so a tie goes to the
  // lighter face: for 500 with 400 and 600 on offer, (100, 400) beats (100, 600). A result of
  // kBuiltinFaceCount means no match.
  std::size_t best = kBuiltinFaceCount;
  std::pair<int, int> best_key{std::numeric_limits<int>::max(), 0};
  for (std::size_t i = 0; i < kBuiltinFaceCount; ++i) {
    const BuiltinFace& f = kBuiltinFaces[i];
    if (f.family != family || f.italic != italic) continue;
    std::pair<int, int> key{std::abs(static_cast<int>(f.weight) - static_cast<int>(weight)), f.weight};
    if (best == kBuiltinFaceCount || key < best_key) {
      best = i;
      best_key = key;
    }
  }
  return best;
}

bool is_bold(std::uint16_t weight) { return weight >= 600; }

}  // namespace

const std::array<LoadedFace, kBuiltinFaceCount>& loaded_faces() {
  // Never destroyed: the faces live until the process ends.
  static const std::array<LoadedFace, kBuiltinFaceCount>& faces = *[] {
    // Held by the unique_ptr so the array is freed if a font fails to load; the static then stays
    // uninitialised and the next call tries again.
    auto all = std::make_unique<std::array<LoadedFace, kBuiltinFaceCount>>();
    for (std::size_t i = 0; i < kBuiltinFaceCount; ++i) load((*all)[i], kBuiltinFaces[i]);
    return all.release();
  }();
  return faces;
}

const LoadedFace& loaded_face(std::size_t index) {
  if (index < kBuiltinFaceCount) return loaded_faces()[index];
  std::size_t slot = index - kBuiltinFaceCount;
  // Acquire pairs with the release store in add_loaded_face, so a reader that sees the pointer
  // also sees the finished face. An empty slot reads as null and ends in the same exception as an
  // index out of range.
  const LoadedFace* face = slot < kAddedFaceLimit ? added_faces().slots[slot].load(std::memory_order_acquire) : nullptr;
  if (face == nullptr) throw std::out_of_range("no export face " + std::to_string(index));
  return *face;
}

std::optional<std::size_t> add_loaded_face(std::unique_ptr<LoadedFace> face) {
  AddedFaces& added = added_faces();
  std::lock_guard lock(added.mutex);
  if (added.count == kAddedFaceLimit) return std::nullopt;
  std::size_t slot = added.count++;
  added.slots[slot].store(face.release(), std::memory_order_release);
  return kBuiltinFaceCount + slot;
}

std::size_t match_font_face(FontFamily family, std::uint16_t weight, bool italic) {
  std::size_t upright = nearest(family, weight, false);
  if (upright == kBuiltinFaceCount) throw std::logic_error("every family has an upright face");
  if (!italic) return upright;
  std::size_t slanted = nearest(family, weight, true);
  // An italic face is taken only if it lies on the same side of 600 as the request: for 700 italic
  // with just a 400 italic in the family, the upright face wins, putting weight before slant.
  if (slanted != kBuiltinFaceCount && is_bold(kBuiltinFaces[slanted].weight) == is_bold(weight)) return slanted;
  return upright;
}

}  // namespace quorvane_lib::export_::fonts
