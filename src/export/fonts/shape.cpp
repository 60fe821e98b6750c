#include "export/fonts/shape.h"

#include <unicode/ubidi.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <atomic>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>

#include "core/i18n.h"
#include "export/fonts/fallback.h"
#include "export/scene/direction.h"

namespace quorvane_lib::export_::fonts {

ShapePlanCache::~ShapePlanCache() {
  for (auto& [key, plan] : plans_) hb_shape_plan_destroy(plan);
}

hb_shape_plan_t* ShapePlanCache::plan(std::size_t face, const hb_segment_properties_t& props) {
  auto key = std::make_tuple(face, props.direction, props.script);
  auto found = plans_.find(key);
  if (found != plans_.end()) return found->second;
  // The shaper keeps compiled plans with the face, which lives as long as
  // the process: an export of many small overlays compiled the same plan
  // once for each of them.
  hb_shape_plan_t* made = hb_shape_plan_create_cached(loaded_face(face).face, &props, nullptr, 0, nullptr);
  plans_.emplace(key, made);
  return made;
}

namespace {

// One character of a run's text and its bytes.
struct Character {
  char32_t c = 0;
  std::uint32_t start = 0;
  std::uint32_t end = 0;
};

std::vector<Character> decode(std::string_view text) {
  std::vector<Character> out;
  out.reserve(text.size());
  const auto* b = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    unsigned char lead = b[i];
    std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    if (i + length > n) length = 1;
    char32_t c = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) c = (c << 6) | (b[i + k] & 0x3F);
    if (length == 1 && lead >= 0x80) c = 0xFFFD;  // not UTF-8: one byte, shown as missing
    out.push_back({c, static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(i + length)});
    i += length;
  }
  return out;
}

bool right_to_left(char32_t c) {
  if (c < 0x0590) return false;
  switch (u_charDirection(static_cast<UChar32>(c))) {
    case U_RIGHT_TO_LEFT:
    case U_RIGHT_TO_LEFT_ARABIC:
    case U_RIGHT_TO_LEFT_EMBEDDING:
    case U_RIGHT_TO_LEFT_OVERRIDE:
    case U_RIGHT_TO_LEFT_ISOLATE:
      return true;
    default:
      return false;
  }
}

// White space, controls and invisible format characters: no face is looked
// up for them and none counts as missing.
bool invisible(char32_t c) {
  if (c == ' ') return true;
  if (c < 0x20 || (c >= 0x7F && c < 0xA0)) return true;
  auto ch = static_cast<UChar32>(c);
  return u_isUWhiteSpace(ch) || u_charType(ch) == U_FORMAT_CHAR ||
         u_hasBinaryProperty(ch, UCHAR_DEFAULT_IGNORABLE_CODE_POINT);
}

// Marks and joiners stay with the face of the character before them, so
// that a cluster is never split between two faces.
bool attached(char32_t c) {
  if (c == 0x200C || c == 0x200D || (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xE0100 && c <= 0xE01EF)) return true;
  int type = u_charType(static_cast<UChar32>(c));
  return type == U_NON_SPACING_MARK || type == U_COMBINING_SPACING_MARK || type == U_ENCLOSING_MARK;
}

void append_glyphs(ShapedRun& run, hb_buffer_t* buffer, std::size_t face) {
  unsigned count = 0;
  const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer, &count);
  const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer, nullptr);
  run.glyphs.reserve(run.glyphs.size() + count);
  for (unsigned i = 0; i < count; ++i) {
    ShapedGlyph g;
    g.cluster_start = infos[i].cluster;
    g.x_advance = static_cast<float>(positions[i].x_advance);
    g.x_offset = static_cast<float>(positions[i].x_offset);
    g.y_offset = static_cast<float>(positions[i].y_offset);
    g.glyph_id = static_cast<std::uint16_t>(infos[i].codepoint);
    g.face = static_cast<std::uint16_t>(face);
    run.glyphs.push_back(g);
  }
}

// Shapes bytes [start, end) of the text with one face, the rest of the text
// as context; with an invalid direction it is guessed from the characters.
void shape_segment(ShapePlanCache& cache, ShapedRun& run, std::size_t face, std::string_view text,
                   std::uint32_t start, std::uint32_t end, hb_direction_t direction) {
  hb_buffer_t* buffer = hb_buffer_create();
  hb_buffer_add_utf8(buffer, text.data(), static_cast<int>(text.size()), start, static_cast<int>(end - start));
  if (direction != HB_DIRECTION_INVALID) hb_buffer_set_direction(buffer, direction);
  hb_buffer_guess_segment_properties(buffer);
  // The guess fills in the locale's language; the text has none of its own.
  hb_buffer_set_language(buffer, HB_LANGUAGE_INVALID);
  if (hb_buffer_get_script(buffer) == HB_SCRIPT_INVALID) hb_buffer_set_script(buffer, HB_SCRIPT_UNKNOWN);
  hb_segment_properties_t props;
  hb_buffer_get_segment_properties(buffer, &props);
  hb_shape_plan_execute(cache.plan(face, props), loaded_face(face).font, buffer, nullptr, 0);
  append_glyphs(run, buffer, face);
  hb_buffer_destroy(buffer);
}

// The visual runs of a line: (first character, end, right to left), in
// display order.
struct BidiRun {
  std::size_t first = 0;
  std::size_t end = 0;
  bool rtl = false;
};

// A line of right-to-left direction keeps its trailing blanks after its
// text, on the right: the item's x is where its text starts on the left,
// and the blanks only fill the gap to the next item.
std::vector<BidiRun> visual_runs(const std::vector<Character>& chars, bool rtl_line) {
  std::size_t body = chars.size();
  if (rtl_line) {
    while (body > 0 && u_isUWhiteSpace(static_cast<UChar32>(chars[body - 1].c))) --body;
  }
  std::u16string units;
  std::vector<std::size_t> char_of_unit;
  units.reserve(body);
  for (std::size_t i = 0; i < body; ++i) {
    char32_t c = chars[i].c;
    if (c >= 0x10000) {
      units.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      units.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
      char_of_unit.push_back(i);
      char_of_unit.push_back(i);
    } else {
      units.push_back(static_cast<char16_t>(c));
      char_of_unit.push_back(i);
    }
  }
  std::vector<BidiRun> runs;
  UErrorCode status = U_ZERO_ERROR;
  UBiDi* bidi = ubidi_openSized(static_cast<int32_t>(units.size()), 0, &status);
  if (U_SUCCESS(status))
    ubidi_setPara(bidi, reinterpret_cast<const UChar*>(units.data()), static_cast<int32_t>(units.size()),
                  rtl_line ? 1 : 0, nullptr, &status);
  int32_t count = U_SUCCESS(status) ? ubidi_countRuns(bidi, &status) : 0;
  for (int32_t r = 0; U_SUCCESS(status) && r < count; ++r) {
    int32_t start = 0, length = 0;
    UBiDiDirection dir = ubidi_getVisualRun(bidi, r, &start, &length);
    if (length <= 0) continue;
    runs.push_back({char_of_unit[static_cast<std::size_t>(start)],
                    char_of_unit[static_cast<std::size_t>(start + length - 1)] + 1, dir == UBIDI_RTL});
  }
  if (bidi != nullptr) ubidi_close(bidi);
  if (!U_SUCCESS(status) || (runs.empty() && body > 0)) runs = {{0, body, rtl_line}};
  if (body < chars.size()) runs.push_back({body, chars.size(), false});
  return runs;
}

void set_cluster_ends(ShapedRun& run, std::size_t text_size) {
  std::vector<std::uint64_t> starts;
  starts.reserve(run.glyphs.size());
  for (const ShapedGlyph& g : run.glyphs) starts.push_back(g.cluster_start);
  std::sort(starts.begin(), starts.end());
  starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
  for (ShapedGlyph& g : run.glyphs) {
    auto next = std::upper_bound(starts.begin(), starts.end(), g.cluster_start);
    g.cluster_end = next == starts.end() ? text_size : *next;
  }
}

}  // namespace

ShapedRun shape_text(ShapePlanCache& cache, std::size_t face, std::string_view text) {
  ShapedRun run;
  run.face = face;
  if (text.empty()) return run;
  if (!fallback_lookup_enabled()) {
    shape_segment(cache, run, face, text, 0, static_cast<std::uint32_t>(text.size()), HB_DIRECTION_INVALID);
    set_cluster_ends(run, text.size());
    return run;
  }
  std::vector<Character> chars = decode(text);
  bool plain = true;
  bool rtl = false;
  for (const Character& ch : chars) {
    if (right_to_left(ch.c)) rtl = true;
    if (plain && !invisible(ch.c) && !face_has_character(face, ch.c)) plain = false;
  }
  if (plain && !rtl) {
    shape_segment(cache, run, face, text, 0, static_cast<std::uint32_t>(text.size()), HB_DIRECTION_INVALID);
    set_cluster_ends(run, text.size());
    return run;
  }
  // The direction marks that lead a word only say its line's direction:
  // they are not drawn and are no part of the text that the glyphs show.
  const bool rtl_line = scene::right_to_left_text(text);
  std::size_t marks = 0;
  while (marks < chars.size() && (chars[marks].c == 0x200E || chars[marks].c == 0x200F)) ++marks;
  if (marks > 0) {
    run.shown_from = chars[marks - 1].end;
    chars.erase(chars.begin(), chars.begin() + static_cast<std::ptrdiff_t>(marks));
    if (chars.empty()) return run;
  }

  // The face of every character: the item's own, the other family's
  // built-in face, then a system face.
  const BuiltinFace& entry = kBuiltinFaces[face < kBuiltinFaceCount ? face : 0];
  const FallbackStyle style{entry.family, entry.weight, entry.italic};
  const std::size_t other = match_font_face(
      entry.family == FontFamily::Sans ? FontFamily::Mono : FontFamily::Sans, entry.weight, entry.italic);
  std::vector<std::size_t> faces(chars.size(), face);
  std::optional<std::size_t> last_found;
  for (std::size_t i = 0; i < chars.size(); ++i) {
    char32_t c = chars[i].c;
    if (i > 0 && attached(c)) {
      faces[i] = faces[i - 1];
      if (!face_has_character(faces[i], c)) ++run.missing;
      continue;
    }
    if (invisible(c) || face_has_character(face, c)) continue;
    if (face_has_character(other, c)) {
      faces[i] = other;
      continue;
    }
    if (last_found && face_has_character(*last_found, c)) {
      faces[i] = *last_found;
      continue;
    }
    // The stretch of characters the built-in faces lack, for a face that has
    // all of them where one does.
    std::u32string stretch;
    for (std::size_t k = i; k < chars.size() && stretch.size() < 64; ++k) {
      if (invisible(chars[k].c) || attached(chars[k].c)) continue;
      if (face_has_character(face, chars[k].c) || face_has_character(other, chars[k].c)) break;
      stretch.push_back(chars[k].c);
    }
    if (auto found = fallback_face(style, c, stretch)) {
      faces[i] = *found;
      last_found = found;
    } else {
      ++run.missing;
    }
  }

  // The item is a piece of a line laid out in the direction its own first
  // strong character gives, as the line's paragraph was.
  const std::vector<BidiRun> runs =
      rtl ? visual_runs(chars, rtl_line) : std::vector<BidiRun>{{0, chars.size(), false}};
  for (const BidiRun& r : runs) {
    // The stretches of one face within the run, in display order.
    std::vector<std::pair<std::size_t, std::size_t>> pieces;
    for (std::size_t i = r.first; i < r.end;) {
      std::size_t j = i + 1;
      while (j < r.end && faces[j] == faces[i]) ++j;
      pieces.emplace_back(i, j);
      i = j;
    }
    if (r.rtl) std::reverse(pieces.begin(), pieces.end());
    for (auto [first, end] : pieces) {
      shape_segment(cache, run, faces[first], text, chars[first].start, chars[end - 1].end,
                    r.rtl ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
    }
  }
  set_cluster_ends(run, text.size());
  return run;
}

std::optional<std::string> missing_characters_warning(std::uint64_t missing) {
  if (missing == 0) return std::nullopt;
  if (missing == 1) return translate("export.missing_glyphs_one");
  return translate("export.missing_glyphs", {{"count", std::to_string(missing)}});
}

namespace {

float item_size(const ShapedRun& run) { return run.item != nullptr ? run.item->size : 0.0f; }

float units_per_em(std::size_t face) { return static_cast<float>(loaded_face(face).units_per_em); }

}  // namespace

float shaped_run_width(const ShapedRun& run) {
  // Glyphs of other faces are summed at their own scale: runs of one face,
  // the usual case, come out as before.
  float width = 0;
  float advance = 0;
  std::size_t face = run.face;
  for (const ShapedGlyph& g : run.glyphs) {
    if (g.face != face) {
      width += advance * (item_size(run) / units_per_em(face));
      advance = 0;
      face = g.face;
    }
    advance += g.x_advance;
  }
  return width + advance * (item_size(run) / units_per_em(face));
}

std::pair<float, float> face_ascent_descent(std::size_t face, float size) {
  const LoadedFace& f = loaded_face(face);
  float scale = size / units_per_em(face);
  return {f.ascender * scale, -f.descender * scale};
}

namespace {

// p (middle of the bar, upward) and t in font units to (offset, thickness).
std::pair<float, float> bar(float p, float t, float u, float size) {
  if (t <= 0) t = u / 14.0f;
  float scale = size / u;
  return {(-t / 2.0f - p) * scale, t * scale};
}

}  // namespace

std::pair<float, float> underline_geometry(std::size_t face, float size) {
  const LoadedFace& f = loaded_face(face);
  float u = units_per_em(face);
  if (!f.has_underline) return bar(-u / 10.0f, u / 14.0f, u, size);
  return bar(f.underline_position, f.underline_thickness, u, size);
}

std::pair<float, float> strikethrough_geometry(std::size_t face, float size) {
  const LoadedFace& f = loaded_face(face);
  float u = units_per_em(face);
  if (!f.has_strikeout) return bar(u * 0.3f, u / 14.0f, u, size);
  return bar(f.strikeout_position, f.strikeout_size, u, size);
}

TextBox shaped_run_metrics(const ShapedRun& run) {
  const scene::SceneText& item = *run.item;
  auto [ascent, descent] = face_ascent_descent(run.face, item.size);
  return {item.x, item.y - ascent, shaped_run_width(run), ascent + descent};
}

std::vector<DecorationRect> shaped_run_decorations(const ShapedRun& run) {
  std::vector<DecorationRect> bars;
  float width = shaped_run_width(run);
  if (!(width > 0)) return bars;
  const scene::SceneText& item = *run.item;
  if (item.underline) {
    auto [offset, thickness] = underline_geometry(run.face, item.size);
    bars.push_back({item.x, item.y + offset, width, thickness});
  }
  if (item.strike) {
    auto [offset, thickness] = strikethrough_geometry(run.face, item.size);
    bars.push_back({item.x, item.y + offset, width, thickness});
  }
  return bars;
}

// --- outlines ------------------------------------------------------------------

void GlyphOutlineSink::move_to(float x, float y) {
  received = true;
  target_.move_to(page_x(x), page_y(y));
}
void GlyphOutlineSink::line_to(float x, float y) {
  received = true;
  target_.line_to(page_x(x), page_y(y));
}
void GlyphOutlineSink::quad_to(float x1, float y1, float x, float y) {
  received = true;
  target_.quad_to(page_x(x1), page_y(y1), page_x(x), page_y(y));
}
void GlyphOutlineSink::curve_to(float x1, float y1, float x2, float y2, float x, float y) {
  received = true;
  target_.cubic_to(page_x(x1), page_y(y1), page_x(x2), page_y(y2), page_x(x), page_y(y));
}
void GlyphOutlineSink::close() { target_.close(); }

namespace {

// A glyph's outline as the shaper draws it, in font units: each segment's
// kind and its coordinates, handed to a sink again in the same order.
struct RecordedOutline {
  enum Op : std::uint8_t { kMove, kLine, kQuad, kCubic, kClose };
  std::vector<Op> ops;
  std::vector<float> coords;

  void add(Op op, std::initializer_list<float> values) {
    ops.push_back(op);
    coords.insert(coords.end(), values);
  }
};

RecordedOutline& record_of(void* data) { return *static_cast<RecordedOutline*>(data); }

void record_move(hb_draw_funcs_t*, void* data, hb_draw_state_t*, float x, float y, void*) {
  record_of(data).add(RecordedOutline::kMove, {x, y});
}
void record_line(hb_draw_funcs_t*, void* data, hb_draw_state_t*, float x, float y, void*) {
  record_of(data).add(RecordedOutline::kLine, {x, y});
}
void record_quad(hb_draw_funcs_t*, void* data, hb_draw_state_t*, float cx, float cy, float x, float y, void*) {
  record_of(data).add(RecordedOutline::kQuad, {cx, cy, x, y});
}
void record_cubic(hb_draw_funcs_t*, void* data, hb_draw_state_t*, float c1x, float c1y, float c2x, float c2y, float x,
                  float y, void*) {
  record_of(data).add(RecordedOutline::kCubic, {c1x, c1y, c2x, c2y, x, y});
}
void record_close(hb_draw_funcs_t*, void* data, hb_draw_state_t*, void*) {
  record_of(data).add(RecordedOutline::kClose, {});
}

// Made once and never freed: several exports may draw at once.
hb_draw_funcs_t* record_funcs() {
  static hb_draw_funcs_t* funcs = [] {
    hb_draw_funcs_t* f = hb_draw_funcs_create();
    hb_draw_funcs_set_move_to_func(f, record_move, nullptr, nullptr);
    hb_draw_funcs_set_line_to_func(f, record_line, nullptr, nullptr);
    hb_draw_funcs_set_quadratic_to_func(f, record_quad, nullptr, nullptr);
    hb_draw_funcs_set_cubic_to_func(f, record_cubic, nullptr, nullptr);
    hb_draw_funcs_set_close_path_func(f, record_close, nullptr, nullptr);
    hb_draw_funcs_make_immutable(f);
    return f;
  }();
  return funcs;
}

// The outlines of the export faces by glyph, each drawn once a process:
// the faces never change, and an export draws the same letters on page
// after page. Exports run in parallel; a glyph two of them draw at once is
// kept once.
struct FaceOutlines {
  std::once_flag sized;
  unsigned count = 0;
  std::unique_ptr<std::atomic<const RecordedOutline*>[]> glyphs;
};

// Null for a glyph the face does not have.
const RecordedOutline* glyph_outline(std::size_t face_index, std::uint32_t glyph) {
  // Never destroyed: an export may still be drawing while the process ends.
  static auto* store = new std::array<FaceOutlines, kFaceIndexLimit>();
  if (face_index >= store->size()) return nullptr;
  FaceOutlines& outlines = (*store)[face_index];
  const LoadedFace& face = loaded_face(face_index);
  std::call_once(outlines.sized, [&] {
    outlines.count = hb_face_get_glyph_count(face.face);
    outlines.glyphs = std::make_unique<std::atomic<const RecordedOutline*>[]>(outlines.count);
  });
  if (glyph >= outlines.count) return nullptr;
  std::atomic<const RecordedOutline*>& slot = outlines.glyphs[glyph];
  if (const RecordedOutline* known = slot.load(std::memory_order_acquire)) return known;
  auto made = std::make_unique<RecordedOutline>();
  hb_font_get_glyph_shape(face.font, glyph, record_funcs(), made.get());
  const RecordedOutline* expected = nullptr;
  if (slot.compare_exchange_strong(expected, made.get(), std::memory_order_acq_rel, std::memory_order_acquire))
    return made.release();
  return expected;
}

void replay(const RecordedOutline& outline, GlyphOutlineSink& sink) {
  const float* c = outline.coords.data();
  for (RecordedOutline::Op op : outline.ops) {
    switch (op) {
      case RecordedOutline::kMove: sink.move_to(c[0], c[1]); c += 2; break;
      case RecordedOutline::kLine: sink.line_to(c[0], c[1]); c += 2; break;
      case RecordedOutline::kQuad: sink.quad_to(c[0], c[1], c[2], c[3]); c += 4; break;
      case RecordedOutline::kCubic: sink.curve_to(c[0], c[1], c[2], c[3], c[4], c[5]); c += 6; break;
      case RecordedOutline::kClose: sink.close(); break;
    }
  }
}

}  // namespace

std::optional<TextBox> shaped_run_outline_box(const ShapedRun& run, float x, float y, float size) {
  float pen = x;
  std::optional<TextBox> box;
  float right = 0, bottom = 0;
  for (const ShapedGlyph& g : run.glyphs) {
    const LoadedFace& face = loaded_face(g.face);
    float scale = size / static_cast<float>(face.units_per_em);
    hb_glyph_extents_t e{};
    if (g.glyph_id != 0 && hb_font_get_glyph_extents(face.font, g.glyph_id, &e) && e.width != 0 && e.height != 0) {
      // Font units, y upward: the top is y_bearing, the height negative.
      float ox = pen + g.x_offset * scale;
      float oy = y - g.y_offset * scale;
      float x0 = ox + static_cast<float>(e.x_bearing) * scale;
      float x1 = ox + static_cast<float>(e.x_bearing + e.width) * scale;
      float y0 = oy - static_cast<float>(e.y_bearing) * scale;
      float y1 = oy - static_cast<float>(e.y_bearing + e.height) * scale;
      float left = std::min(x0, x1), top = std::min(y0, y1);
      float r = std::max(x0, x1), b = std::max(y0, y1);
      if (!box) {
        box = TextBox{left, top, 0, 0};
        right = r;
        bottom = b;
      } else {
        box->x = std::min(box->x, left);
        box->y = std::min(box->y, top);
        right = std::max(right, r);
        bottom = std::max(bottom, b);
      }
    }
    pen += g.x_advance * scale;
  }
  if (box) {
    box->width = right - box->x;
    box->height = bottom - box->y;
  }
  return box;
}

OutlineResult outline_shaped_run(const ShapedRun& run, GlyphOutlineSink& sink, float x, float y, float size) {
  OutlineResult result{false, x, y};
  if (run.glyphs.empty()) return result;
  float pen = x;
  for (const ShapedGlyph& g : run.glyphs) {
    float scale = size / static_cast<float>(loaded_face(g.face).units_per_em);
    if (g.glyph_id != 0) {
      sink.origin_x = pen + g.x_offset * scale;
      sink.origin_y = y - g.y_offset * scale;
      sink.font_scale = scale;
      sink.received = false;
      // A glyph the face does not have draws nothing.
      if (const RecordedOutline* outline = glyph_outline(g.face, g.glyph_id)) replay(*outline, sink);
      if (sink.received) result.drawn = true;
    }
    pen += g.x_advance * scale;
  }
  result.pen_x = pen;
  return result;
}

}  // namespace quorvane_lib::export_::fonts
