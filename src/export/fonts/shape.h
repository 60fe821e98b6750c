// Shaping a scene text item with a built-in face, the measurements taken
// from the shaped run, and the walk that hands each glyph's outline to a
// sink. Every exporter draws text through these, so a text item has the
// same glyphs and the same width in every format.
#pragma once

#include <hb.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "export/fonts/faces.h"
#include "export/scene/geometry.h"
#include "export/scene/pdf_path.h"
#include "export/scene/scene.h"

namespace quorvane_lib::export_::fonts {

struct ShapedGlyph {
  // Byte range of the glyph's cluster in the run's text.
  std::uint64_t cluster_start = 0;
  std::uint64_t cluster_end = 0;
  // Font units; y_offset positive upward.
  float x_advance = 0;
  float x_offset = 0;
  float y_offset = 0;
  std::uint16_t glyph_id = 0;  // 0: the face's missing glyph, never drawn
  // The face the glyph belongs to: the run's own, or the face that drew
  // what that one lacks.
  std::uint16_t face = 0;
};

struct ShapedRun {
  std::vector<ShapedGlyph> glyphs;  // in the shaper's output order
  std::size_t face = 0;  // the built-in face the item asked for
  // Characters that no face could show (white space, controls and
  // invisible format characters aside); they are shaped to glyph 0.
  std::uint32_t missing = 0;
  // Where the text the glyphs show begins: after the direction marks that
  // lead it (shape_text), which are not drawn.
  std::uint64_t shown_from = 0;
  // The item that was shaped; the caller sets it. The measurements read its
  // position, size and decoration flags through it.
  const scene::SceneText* item = nullptr;
};

// Shaping plans by (face, direction, script), for one export.
class ShapePlanCache {
 public:
  ShapePlanCache() = default;
  ShapePlanCache(const ShapePlanCache&) = delete;
  ShapePlanCache& operator=(const ShapePlanCache&) = delete;
  ShapePlanCache(ShapePlanCache&& other) noexcept : plans_(std::exchange(other.plans_, {})) {}
  ~ShapePlanCache();

  hb_shape_plan_t* plan(std::size_t face, const hb_segment_properties_t& props);
  std::size_t size() const { return plans_.size(); }

 private:
  std::map<std::tuple<std::size_t, hb_direction_t, hb_script_t>, hb_shape_plan_t*> plans_;
};

// The whole text as one segment when the face has all of its characters
// and none is written right to left; direction and script are guessed from
// its characters (Zzzz when none has a script of its own), no language, the
// shaper's default features. Characters the face lacks are drawn with the
// other built-in family's face when it has them, else with a system face
// that has them (fonts/fallback.h), each stretch shaped with its own face.
// The stretches are ordered as in a line of the direction of the text's
// first strong character (scene/direction.h), its trailing blanks last on
// the right; left-to-right and right-to-left marks that lead the text only
// give that direction. An empty text gives a run without glyphs.
ShapedRun shape_text(ShapePlanCache& cache, std::size_t face, std::string_view text);

// The warning of an export whose texts held `missing` characters that no
// face could show, in the interface's language; none for 0.
std::optional<std::string> missing_characters_warning(std::uint64_t missing);

// The sum of the advances at the item's size.
float shaped_run_width(const ShapedRun& run);

struct TextBox {
  float x = 0;
  float y = 0;
  float width = 0;
  float height = 0;
};
using DecorationRect = TextBox;

// Ascender and descender of the face at `size` (the descent positive).
std::pair<float, float> face_ascent_descent(std::size_t face, float size);
// Distance from the baseline down to the bar's top edge, and its thickness.
std::pair<float, float> underline_geometry(std::size_t face, float size);
std::pair<float, float> strikethrough_geometry(std::size_t face, float size);

// The run's box from its baseline: the clickable area of a link.
TextBox shaped_run_metrics(const ShapedRun& run);
// The underline bar, then the strike-through bar, as the item asks, across
// the run's width; none when that width is not above 0.
std::vector<DecorationRect> shaped_run_decorations(const ShapedRun& run);

// Receives glyph outlines in font units (y upward) and hands them on to a
// path builder in page units: X = origin_x + x * font_scale,
// Y = origin_y - y * font_scale.
class GlyphOutlineSink {
 public:
  explicit GlyphOutlineSink(scene::PathBuilder& target) : target_(target) {}
  GlyphOutlineSink(const GlyphOutlineSink&) = delete;
  GlyphOutlineSink& operator=(const GlyphOutlineSink&) = delete;

  float origin_x = 0;
  float origin_y = 0;
  float font_scale = 1;
  // Set by the first segment delivered.
  bool received = false;

  void move_to(float x, float y);
  void line_to(float x, float y);
  void quad_to(float x1, float y1, float x, float y);
  void curve_to(float x1, float y1, float x2, float y2, float x, float y);
  void close();

 private:
  float page_x(float x) const { return origin_x + x * font_scale; }
  float page_y(float y) const { return origin_y - y * font_scale; }
  scene::PathBuilder& target_;
};

namespace detail {
// The sinks' own builders, constructed before the sink that refers to them.
struct SvgTarget {
  scene::SvgPathBuilder builder;
};
struct PdfTarget {
  scene::PdfPathBuilder builder;
};
}  // namespace detail

// Appends to the text of an SVG path's `d` attribute.
class SvgPathSink : private detail::SvgTarget, public GlyphOutlineSink {
 public:
  explicit SvgPathSink(std::string& d) : detail::SvgTarget{scene::SvgPathBuilder(d)}, GlyphOutlineSink(builder) {}
};

// Writes path operators into a PDF content stream.
class PdfContentSink : private detail::PdfTarget, public GlyphOutlineSink {
 public:
  explicit PdfContentSink(scene::PdfPathWriter& writer)
      : detail::PdfTarget{scene::PdfPathBuilder(writer)}, GlyphOutlineSink(builder) {}
};

// Adds to a path of a 2-D path builder (the raster and PDF writers').
class RasterPathSink : public GlyphOutlineSink {
 public:
  explicit RasterPathSink(scene::PathBuilder& path) : GlyphOutlineSink(path) {}
};

// The box of the run's glyph outlines with the pen at (x, y) and em size
// `size`, from the faces' glyph extents; none when no glyph has an outline.
std::optional<TextBox> shaped_run_outline_box(const ShapedRun& run, float x, float y, float size);

struct OutlineResult {
  bool drawn = false;  // some glyph had an outline
  float pen_x = 0;
  float pen_y = 0;
};

// Every glyph of the run from the pen at (x, y) with em size `size`; glyph
// 0 only advances the pen.
OutlineResult outline_shaped_run(const ShapedRun& run, GlyphOutlineSink& sink, float x, float y, float size);

}  // namespace quorvane_lib::export_::fonts
