// The SVG export: one self-contained SVG 1.1 document written in a single
// pass, text as glyph outlines of the built-in faces, pictures as Base64
// PNG data addresses, links kept clickable.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "export/scene/scene.h"

namespace quorvane_lib::export_::svg {

struct SvgRender {
  std::string svg;
  std::vector<std::string> warnings;
};

// Fails with the invalid error.export_no_area unless width and height are
// finite and above 0.
Result<SvgRender> write_scene_svg(const scene::ExportScene& scene);

// "#rrggbb": channels rounded (halves away from zero), clamped, NaN as 0.
void svg_color(const scene::SceneColor& color, std::string& out);
// Clamped to 0..1 in thousandths: "0", "1", "0.5", "0.05", "0.123".
void svg_opacity(float value, std::string& out);
// Quotes, "&", "'", "<" and ">" as entities; characters XML 1.0 does not
// allow are dropped.
void escape_xml_text(std::string_view text, std::string& out);
void svg_fill_attrs(const scene::SceneColor& color, float alpha, std::string& out);
void svg_stroke_attrs(const scene::SceneColor& color, float width, std::string& out);

}  // namespace quorvane_lib::export_::svg
