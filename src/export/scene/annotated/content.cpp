/*
 * Turns scene items into PDF operators appended to one content string. A drawn item first selects
 * an opacity and blend resource, then sets its colour and, for strokes, its width, and only then
 * writes its path and paint operator, because PDF allows no state change between building a path
 * and painting it. The states dictionary and the table are shared by a page's items and must stay
 * together: the table remembers which names the overlay has already put into the dictionary.
 */
#include "export/scene/annotated/content.h"

#include <algorithm>
#include <cmath>

#include "core/saturate.h"
#include "export/scene/geometry.h"
#include "export/scene/pdf_path.h"

namespace quorvane_lib::export_::scene::annotated {

namespace {

float colour_operand(float channel) {
  if (std::isnan(channel)) return 0;
  int n = std::clamp(saturating_round<int>(channel), 0, 255);
  return static_cast<float>(n) / 255.0f;
}

void colour_line(std::string& content, const SceneColor& colour, const char* op) {
  append_pdf_operator(content, {colour_operand(colour[0]), colour_operand(colour[1]), colour_operand(colour[2])}, op);
}

const char* blend_name(Blend blend) {
  switch (blend) {
    case Blend::Multiply: return "/Multiply";
    case Blend::Screen: return "/Screen";
    case Blend::Normal: break;
  }
  return "/Normal";
}

// There is no upper limit here, so callers cap the alpha at 1 themselves.
bool visible(float alpha) { return !std::isnan(alpha) && alpha > 0; }

void width_line(std::string& content, float width) {
  append_pdf_operator(content, {width}, "w");
}

}  // namespace

std::uint32_t alpha_key(float alpha) {
  // 0.4 gives 400. Alphas that round to the same thousandth share a key, and so share one
  // resource.
  float product = alpha * 1000.0f;
  return saturating_round<std::uint32_t>(product);
}

void pdf_fill_colour(std::string& content, const SceneColor& colour) { colour_line(content, colour, "rg"); }
void pdf_stroke_colour(std::string& content, const SceneColor& colour) { colour_line(content, colour, "RG"); }

void pdf_path_graphics_state(std::string& content, QPDFObjectHandle& states, GraphicsStateTable& table, Blend blend,
                             float alpha) {
  auto key = std::make_pair(alpha_key(alpha), blend);
  auto found = table.find(key);
  if (found == table.end()) {
    // The table's size is a first guess that skips the overlay's own earlier names; the dictionary
    // has the last word. If the page already holds QuorvaneInk0, the first state becomes
    // QuorvaneInk1, and the second starts from 1, finds it taken and becomes QuorvaneInk2.
    std::size_t counter = table.size();
    std::string name;
    while (true) {
      name = "QuorvaneInk" + std::to_string(counter);
      if (!states.hasKey("/" + name)) break;
      ++counter;
    }
    QPDFObjectHandle state = QPDFObjectHandle::newDictionary();
    state.replaceKey("/Type", QPDFObjectHandle::newName("/ExtGState"));
    // Fill and stroke alpha are both set, so one resource serves either kind of painting. The
    // value is that of the key's first caller: 0.4001 followed by 0.4004 draws both at 0.4001.
    state.replaceKey("/ca", QPDFObjectHandle::newReal(static_cast<double>(alpha), 4, true));
    state.replaceKey("/CA", QPDFObjectHandle::newReal(static_cast<double>(alpha), 4, true));
    state.replaceKey("/BM", QPDFObjectHandle::newName(blend_name(blend)));
    states.replaceKey("/" + name, state);
    found = table.emplace(key, std::move(name)).first;
  }
  content.push_back('/');
  content.append(found->second);
  content.append(" gs\n");
}

void emit_annotated_path(std::string& content, QPDFObjectHandle& states, GraphicsStateTable& table,
                         const ScenePath& path) {
  // Opacity and the fill's own alpha multiply: 0.5 and 0.8 give 0.4. clamp_unit turns NaN into 0,
  // so such a path stops at the next test.
  float alpha = clamp_unit(path.opacity) * clamp_unit(path.fill[3]);
  if (!(alpha > 0)) return;
  const auto& p = path.points;
  if (p.size() < 4) return;
  // Checked before the state and colour lines are appended, so a path with a bad point leaves
  // nothing in the content.
  for (std::size_t i = 0; i + 1 < p.size(); i += 2)
    if (!std::isfinite(p[i]) || !std::isfinite(p[i + 1])) return;
  pdf_path_graphics_state(content, states, table, path.blend, alpha);
  pdf_fill_colour(content, path.fill);
  PdfPathWriter writer(content);
  // The shape also refuses an odd last number that is not finite.
  if (scene_path_pdf_ops(path, writer)) content.append("f\n");
}

namespace {

void emit_text(std::string& content, QPDFObjectHandle& states, GraphicsStateTable& table,
               fonts::ShapePlanCache& shaping, const SceneText& text, std::uint64_t* missing) {
  if (!visible(text.color[3]) || !(std::isfinite(text.size) && text.size > 0)) return;
  pdf_path_graphics_state(content, states, table, Blend::Normal, std::min(text.color[3], 1.0f));
  pdf_fill_colour(content, text.color);
  std::size_t face = fonts::match_font_face(text.font, text.weight, text.italic);
  fonts::ShapedRun run = fonts::shape_text(shaping, face, text.text);
  run.item = &text;
  if (missing != nullptr) *missing += run.missing;
  PdfPathWriter writer(content);
  fonts::PdfContentSink sink(writer);
  // Glyphs go in as filled outlines, not as PDF text operators. The decoration bars that follow
  // rely on the state and colour set above, and are painted even when no outline was drawn.
  if (fonts::outline_shaped_run(run, sink, text.x, text.y, text.size).drawn) content.append("f\n");
  for (const fonts::DecorationRect& bar : fonts::shaped_run_decorations(run)) {
    append_pdf_operator(content, {bar.x, bar.y, bar.width, bar.height}, "re f");
  }
}

void emit_rect(std::string& content, QPDFObjectHandle& states, GraphicsStateTable& table, const SceneRect& rect) {
  if (rect.fill && visible((*rect.fill)[3])) {
    pdf_path_graphics_state(content, states, table, Blend::Normal, std::min((*rect.fill)[3], 1.0f));
    pdf_fill_colour(content, *rect.fill);
    PdfPathWriter writer(content);
    if (rounded_rect_pdf_ops(rect, writer, 0)) content.append("f\n");
  }
  if (rect.stroke && visible((*rect.stroke)[3]) && std::isfinite(rect.stroke_width) && rect.stroke_width > 0) {
    pdf_path_graphics_state(content, states, table, Blend::Normal, std::min((*rect.stroke)[3], 1.0f));
    pdf_stroke_colour(content, *rect.stroke);
    width_line(content, rect.stroke_width);
    PdfPathWriter writer(content);
    // A stroke is centred on its path, so moving the path in by half the width keeps the paint
    // inside the rectangle. With a width of 4 the path is inset by 2 and the stroke covers the
    // outer 4 units, over the fill painted before it.
    if (rounded_rect_pdf_ops(rect, writer, rect.stroke_width / 2)) content.append("S\n");
  }
}

void emit_line(std::string& content, QPDFObjectHandle& states, GraphicsStateTable& table, const SceneLine& line) {
  if (!visible(line.color[3]) || !(std::isfinite(line.width) && line.width > 0)) return;
  if (!std::isfinite(line.x1) || !std::isfinite(line.y1) || !std::isfinite(line.x2) || !std::isfinite(line.y2)) return;
  pdf_path_graphics_state(content, states, table, Blend::Normal, std::min(line.color[3], 1.0f));
  pdf_stroke_colour(content, line.color);
  width_line(content, line.width);
  append_pdf_operator(content, {line.x1, line.y1}, "m");
  append_pdf_operator(content, {line.x2, line.y2}, "l S");
}

}  // namespace

void emit_annotated_item(std::string& content, QPDFObjectHandle& states, GraphicsStateTable& table,
                         fonts::ShapePlanCache& shaping, const SceneItem& item, std::uint64_t* missing) {
  if (const auto* text = std::get_if<SceneText>(&item)) emit_text(content, states, table, shaping, *text, missing);
  else if (const auto* rect = std::get_if<SceneRect>(&item)) emit_rect(content, states, table, *rect);
  else if (const auto* line = std::get_if<SceneLine>(&item)) emit_line(content, states, table, *line);
  else if (const auto* path = std::get_if<ScenePath>(&item)) emit_annotated_path(content, states, table, *path);
  // Pictures are not drawn into stored PDFs.
}

}  // namespace quorvane_lib::export_::scene::annotated
