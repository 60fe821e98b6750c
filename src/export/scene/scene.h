// The export scene: the page as the interface laid it out (text runs,
// rectangles, lines, filled outlines and pictures in CSS pixels, y down),
// and the smaller records that travel beside it. The native side only reads
// them; every exporter draws from these records.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "json/json.h"

namespace quorvane_lib::export_::scene {

// r, g, b on 0..255 and alpha on 0..1; neither range nor finiteness is
// checked on reading.
using SceneColor = std::array<float, 4>;

// The json_mapping overloads below spell out the enumerators of these four types as text, so
// renaming one here leaves the JSON unchanged, while a new one needs a pair of its own there.
enum class FontFamily : std::uint8_t { Sans, Mono };
enum class Blend : std::uint8_t { Normal, Multiply, Screen };
enum class PaperSize : std::uint8_t { A3, A4, A5, Letter, Legal };
enum class Orientation : std::uint8_t { Portrait, Landscape };

// One run of text on one line; `y` is the baseline.
struct SceneText {
  float x = 0;
  float y = 0;
  std::string text;
  FontFamily font = FontFamily::Sans;
  std::uint16_t weight = 400;
  bool italic = false;
  float size = 0;
  // An alpha of 0, which the default colour has, drops the whole run from the SVG, its link and
  // decorations included. A size of 0 drops only the glyph outlines.
  SceneColor color{};
  bool underline = false;
  bool strike = false;
  // The address as it was read. The SVG writer passes it through allowed_link_url first and draws
  // the text without an anchor when that gives none.
  std::optional<std::string> link;
};

// Fill and stroke are independent: either, both or neither may be set. The SVG writer paints the
// fill first, so the stroke lies on top, and a stroke also needs a stroke_width above 0.
struct SceneRect {
  float x = 0;
  float y = 0;
  float w = 0;
  float h = 0;
  float radius = 0;
  std::optional<SceneColor> fill;
  std::optional<SceneColor> stroke;
  float stroke_width = 0;
};

// A straight segment between two points. The SVG writer skips it unless both the width and the
// alpha are above 0, so one left at its defaults does not show.
struct SceneLine {
  float x1 = 0;
  float y1 = 0;
  float x2 = 0;
  float y2 = 0;
  SceneColor color{};
  float width = 0;
};

// A filled closed outline: `points` is x0, y0, x1, y1, ...
struct ScenePath {
  // Two floats a point, so point i sits at 2 * i and 2 * i + 1: the triangle 0, 0, 10, 0, 5, 8 is
  // six numbers.
  std::vector<float> points;
  SceneColor fill{};
  // Multiplied with the alpha of `fill` in the SVG: 0.5 and 0.5 give 0.25. The default 0 hides the
  // path, so code that builds one must set it.
  float opacity = 0;
  Blend blend = Blend::Normal;
  bool smooth = false;
  bool ink = false;
};

// A picture: `png` is a PNG file in standard Base64, decoded only when drawn.
struct SceneImage {
  float x = 0;
  float y = 0;
  float w = 0;
  float h = 0;
  std::string png;
};

using SceneItem = std::variant<SceneText, SceneRect, SceneLine, ScenePath, SceneImage>;

// An id with two vertical positions; the SVG writer does not read the blocks.
struct SceneBlock {
  std::string id;
  float top = 0;
  float bottom = 0;
};

// The whole page. The SVG writer takes the title, size, background and items from it and leaves
// breaks, page_breaks and blocks unread. Width and height start at 0, a size that the SVG export
// refuses.
struct ExportScene {
  std::string title;
  float width = 0;
  float height = 0;
  std::optional<SceneColor> background;
  // In paint order: the SVG writer visits them from first to last, so a later item covers an
  // earlier one.
  std::vector<SceneItem> items;
  std::vector<float> breaks;
  std::vector<float> page_breaks;
  std::vector<SceneBlock> blocks;
};

struct FontRequest {
  FontFamily family = FontFamily::Sans;
  std::uint16_t weight = 400;
  bool italic = false;
};

struct PaperOptions {
  PaperSize size = PaperSize::A4;
  Orientation orientation = Orientation::Portrait;
  float margin_mm = 0;
  // Absent and 0 are different states here, unlike margin_mm, which starts as a plain 0.
  std::optional<float> sheet_gap;
};

// The ink and text annotations of one page of a stored PDF.
struct AnnotatedPage {
  std::uint32_t page_index = 0;
  float width = 0;
  float height = 0;
  std::vector<SceneItem> items;
  // Held as plain ScenePath, so these go through the ScenePath record and not through the variant
  // tagged by `kind` that `items` uses.
  std::vector<ScenePath> paths;
};

// --- JSON forms ------------------------------------------------------------
// Command arguments are read with json::export_argument_options(): keys in
// ascending byte order (`kind` of an item first), null named "unit value".

inline auto json_mapping(json::tag<FontFamily>) {
  // json::tag carries the scene type as its template argument, so argument-dependent lookup can
  // find these overloads from another namespace. For that they have to stay in the namespace of
  // their types.
  return json::enumeration<FontFamily>({{"sans", FontFamily::Sans}, {"mono", FontFamily::Mono}});
}
inline auto json_mapping(json::tag<Blend>) {
  return json::enumeration<Blend>(
      {{"normal", Blend::Normal}, {"multiply", Blend::Multiply}, {"screen", Blend::Screen}});
}
inline auto json_mapping(json::tag<PaperSize>) {
  return json::enumeration<PaperSize>({{"a3", PaperSize::A3},
                                       {"a4", PaperSize::A4},
                                       {"a5", PaperSize::A5},
                                       {"letter", PaperSize::Letter},
                                       {"legal", PaperSize::Legal}});
}
inline auto json_mapping(json::tag<Orientation>) {
  return json::enumeration<Orientation>({{"portrait", Orientation::Portrait}, {"landscape", Orientation::Landscape}});
}

inline auto json_mapping(json::tag<SceneText>) {
  // The list is kept apart from the struct, so a new member gets a JSON key only when it is added
  // here as well.
  return json::record<SceneText>(
      "SceneText", json::field("x", &SceneText::x), json::field("y", &SceneText::y),
      json::field("text", &SceneText::text), json::field("font", &SceneText::font),
      json::field("weight", &SceneText::weight), json::field("italic", &SceneText::italic),
      json::field("size", &SceneText::size), json::field("color", &SceneText::color),
      json::field("underline", &SceneText::underline), json::field("strike", &SceneText::strike),
      json::field("link", &SceneText::link));
}
inline auto json_mapping(json::tag<SceneRect>) {
  // Keys are in camel case where the members have underscores: strokeWidth here, pageBreaks,
  // marginMm, sheetGap and pageIndex further down.
  return json::record<SceneRect>("SceneRect", json::field("x", &SceneRect::x), json::field("y", &SceneRect::y),
                                 json::field("w", &SceneRect::w), json::field("h", &SceneRect::h),
                                 json::field("radius", &SceneRect::radius), json::field("fill", &SceneRect::fill),
                                 json::field("stroke", &SceneRect::stroke),
                                 json::field("strokeWidth", &SceneRect::stroke_width));
}
inline auto json_mapping(json::tag<SceneLine>) {
  return json::record<SceneLine>("SceneLine", json::field("x1", &SceneLine::x1), json::field("y1", &SceneLine::y1),
                                 json::field("x2", &SceneLine::x2), json::field("y2", &SceneLine::y2),
                                 json::field("color", &SceneLine::color), json::field("width", &SceneLine::width));
}
inline auto json_mapping(json::tag<ScenePath>) {
  return json::record<ScenePath>("ScenePath", json::field("points", &ScenePath::points),
                                 json::field("fill", &ScenePath::fill), json::field("opacity", &ScenePath::opacity),
                                 json::field("blend", &ScenePath::blend), json::field("smooth", &ScenePath::smooth),
                                 json::field("ink", &ScenePath::ink));
}
inline auto json_mapping(json::tag<SceneImage>) {
  return json::record<SceneImage>("SceneImage", json::field("x", &SceneImage::x), json::field("y", &SceneImage::y),
                                  json::field("w", &SceneImage::w), json::field("h", &SceneImage::h),
                                  json::field("png", &SceneImage::png));
}
inline auto json_mapping(json::tag<SceneItem>) {
  // SceneItem is only an alias of std::variant, yet lookup can reach this overload through the
  // variant's alternatives, which live in this namespace. A new kind needs an alternative in the
  // alias, a case here and a call operator in the SVG Writer, without which its std::visit does
  // not compile.
  return json::tagged<SceneItem>("SceneItem", "kind", json::tagged_case<SceneText>("text"),
                                 json::tagged_case<SceneRect>("rect"), json::tagged_case<SceneLine>("line"),
                                 json::tagged_case<ScenePath>("path"), json::tagged_case<SceneImage>("image"));
}
inline auto json_mapping(json::tag<SceneBlock>) {
  return json::record<SceneBlock>("SceneBlock", json::field("id", &SceneBlock::id),
                                  json::field("top", &SceneBlock::top), json::field("bottom", &SceneBlock::bottom));
}
inline auto json_mapping(json::tag<ExportScene>) {
  return json::record<ExportScene>(
      "ExportScene", json::field("title", &ExportScene::title), json::field("width", &ExportScene::width),
      json::field("height", &ExportScene::height), json::field("background", &ExportScene::background),
      json::field("items", &ExportScene::items), json::field("breaks", &ExportScene::breaks),
      json::field("pageBreaks", &ExportScene::page_breaks, json::defaulted),
      json::field("blocks", &ExportScene::blocks));
}
inline auto json_mapping(json::tag<FontRequest>) {
  return json::record<FontRequest>("FontRequest", json::field("family", &FontRequest::family),
                                   json::field("weight", &FontRequest::weight),
                                   json::field("italic", &FontRequest::italic));
}
inline auto json_mapping(json::tag<PaperOptions>) {
  return json::record<PaperOptions>("PaperOptions", json::field("size", &PaperOptions::size),
                                    json::field("orientation", &PaperOptions::orientation),
                                    json::field("marginMm", &PaperOptions::margin_mm),
                                    json::field("sheetGap", &PaperOptions::sheet_gap));
}
inline auto json_mapping(json::tag<AnnotatedPage>) {
  return json::record<AnnotatedPage>(
      "AnnotatedPage", json::field("pageIndex", &AnnotatedPage::page_index),
      json::field("width", &AnnotatedPage::width), json::field("height", &AnnotatedPage::height),
      json::field("items", &AnnotatedPage::items, json::defaulted), json::field("paths", &AnnotatedPage::paths));
}

}  // namespace quorvane_lib::export_::scene
