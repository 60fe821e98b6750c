#include "export/fonts/shape.h"

#include <algorithm>
#include <atomic>
#include <initializer_list>
#include <memory>
#include <mutex>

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

ShapedRun shape_text(ShapePlanCache& cache, std::size_t face, std::string_view text) {
  ShapedRun run;
  run.face = face;
  if (text.empty()) return run;
  const LoadedFace& loaded = loaded_face(face);
  hb_buffer_t* buffer = hb_buffer_create();
  hb_buffer_add_utf8(buffer, text.data(), static_cast<int>(text.size()), 0, static_cast<int>(text.size()));
  hb_buffer_guess_segment_properties(buffer);
  // The guess fills in the locale's language; the text has none of its own.
  hb_buffer_set_language(buffer, HB_LANGUAGE_INVALID);
  if (hb_buffer_get_script(buffer) == HB_SCRIPT_INVALID) hb_buffer_set_script(buffer, HB_SCRIPT_UNKNOWN);
  hb_segment_properties_t props;
  hb_buffer_get_segment_properties(buffer, &props);
  hb_shape_plan_execute(cache.plan(face, props), loaded.font, buffer, nullptr, 0);

  unsigned count = 0;
  const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer, &count);
  const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer, nullptr);
  std::vector<std::uint32_t> starts;
  starts.reserve(count);
  for (unsigned i = 0; i < count; ++i) starts.push_back(infos[i].cluster);
  std::sort(starts.begin(), starts.end());
  starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
  run.glyphs.reserve(count);
  for (unsigned i = 0; i < count; ++i) {
    ShapedGlyph g;
    g.cluster_start = infos[i].cluster;
    auto next = std::upper_bound(starts.begin(), starts.end(), infos[i].cluster);
    g.cluster_end = next == starts.end() ? text.size() : *next;
    g.x_advance = static_cast<float>(positions[i].x_advance);
    g.x_offset = static_cast<float>(positions[i].x_offset);
    g.y_offset = static_cast<float>(positions[i].y_offset);
    g.glyph_id = static_cast<std::uint16_t>(infos[i].codepoint);
    run.glyphs.push_back(g);
  }
  hb_buffer_destroy(buffer);
  return run;
}

namespace {

float item_size(const ShapedRun& run) { return run.item != nullptr ? run.item->size : 0.0f; }

float units_per_em(std::size_t face) { return static_cast<float>(loaded_face(face).units_per_em); }

}  // namespace

float shaped_run_width(const ShapedRun& run) {
  float advance = 0;
  for (const ShapedGlyph& g : run.glyphs) advance += g.x_advance;
  return advance * (item_size(run) / units_per_em(run.face));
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

// The outlines of the built-in faces by glyph, each drawn once a process:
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
  static auto* store = new std::array<FaceOutlines, kBuiltinFaceCount>();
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
  const LoadedFace& face = loaded_face(run.face);
  float scale = size / static_cast<float>(face.units_per_em);
  float pen = x;
  std::optional<TextBox> box;
  float right = 0, bottom = 0;
  for (const ShapedGlyph& g : run.glyphs) {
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
  const LoadedFace& face = loaded_face(run.face);
  float scale = size / static_cast<float>(face.units_per_em);
  float pen = x;
  for (const ShapedGlyph& g : run.glyphs) {
    if (g.glyph_id != 0) {
      sink.origin_x = pen + g.x_offset * scale;
      sink.origin_y = y - g.y_offset * scale;
      sink.font_scale = scale;
      sink.received = false;
      // A glyph the face does not have draws nothing.
      if (const RecordedOutline* outline = glyph_outline(run.face, g.glyph_id)) replay(*outline, sink);
      if (sink.received) result.drawn = true;
    }
    pen += g.x_advance * scale;
  }
  result.pen_x = pen;
  return result;
}

}  // namespace quorvane_lib::export_::fonts
