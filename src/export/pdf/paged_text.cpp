#include <cmath>
#include <stdexcept>

#include "export/pdf/paged.h"
#include "export/scene/geometry.h"

namespace quorvane_lib::export_::pdf {

std::vector<std::optional<fonts::ShapedRun>> shape_scene_texts(const std::vector<scene::SceneItem>& items,
                                                               PdfTextState& state) {
  std::vector<std::optional<fonts::ShapedRun>> shaped(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    const auto* text = std::get_if<scene::SceneText>(&items[i]);
    if (!text) continue;
    std::size_t face = fonts::match_font_face(text->font, text->weight, text->italic);
    shaped[i] = fonts::shape_text(state.plans, face, text->text);
    shaped[i]->item = text;
  }
  return shaped;
}

void fill_scene_rect(writer::PdfWriter& pdf, float x, float y, float width, float height,
                     const scene::SceneColor& colour) {
  float alpha = colour[3];
  if (std::isnan(alpha) || !(alpha > 0)) return;
  if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(width) || !std::isfinite(height)) return;
  if (width < 0 || height < 0) return;
  pdf.rectangle(x, y, width, height);
  pdf.set_stroke(std::nullopt);
  pdf.set_fill(writer::FillSetting{{scene::scene_channel_byte(colour[0]), scene::scene_channel_byte(colour[1]),
                                    scene::scene_channel_byte(colour[2])},
                                   std::min(1.0f, alpha)});
  pdf.draw_path();
}

void draw_scene_text(writer::PdfWriter& pdf, const fonts::ShapedRun& run, const PageSlice& slice,
                     PdfTextState& state) {
  const scene::SceneText& item = *run.item;
  const float upem = static_cast<float>(fonts::loaded_face(run.face).units_per_em);
  // A glyph the face lacks is not drawn: its advance goes to the glyph
  // before it (or moves the run's start) so that the others stay where the
  // interface placed them, and its characters join a drawn glyph's text.
  std::vector<writer::PdfGlyph> glyphs;
  glyphs.reserve(run.glyphs.size());
  float lead = 0;
  for (const fonts::ShapedGlyph& g : run.glyphs) {
    if (g.glyph_id == 0) {
      if (glyphs.empty()) lead += g.x_advance / upem;
      else glyphs.back().x_advance += g.x_advance / upem;
      continue;
    }
    glyphs.push_back({g.glyph_id, static_cast<std::uint32_t>(g.cluster_start),
                      static_cast<std::uint32_t>(g.cluster_end), g.x_advance / upem, g.x_offset / upem,
                      g.y_offset / upem});
  }
  if (!glyphs.empty() && item.size > 0) {
    pdf.set_fill(writer::FillSetting{{scene::scene_channel_byte(item.color[0]),
                                      scene::scene_channel_byte(item.color[1]),
                                      scene::scene_channel_byte(item.color[2])},
                                     scene::clamp_unit(item.color[3])});
    pdf.set_stroke(std::nullopt);
    auto& handle = state.fonts[run.face];
    if (!handle) {
      handle = pdf.load_font(fonts::loaded_face(run.face).bytes);
      if (!handle) throw std::logic_error("bundled fonts are valid");
    }
    pdf.draw_glyphs(item.x + lead * item.size, item.y, glyphs, *handle, item.text, item.size);
  }
  for (const fonts::DecorationRect& bar : fonts::shaped_run_decorations(run))
    fill_scene_rect(pdf, bar.x, bar.y, bar.width, bar.height, item.color);
  if (!item.link) return;
  auto url = scene::allowed_link_url(*item.link);
  if (!url) return;
  fonts::TextBox box = fonts::shaped_run_metrics(run);
  float top = std::max(box.y, slice.top);
  float bottom = std::min(box.y + box.height, slice.bottom);
  state.links.push_back({std::move(*url), item.x, top, box.width, std::max(0.0f, bottom - top)});
}

void add_page_links(writer::PdfWriter& pdf, const PdfPageGeometry& geometry, const PageSlice& slice,
                    std::vector<PendingLink>& links) {
  const float m = geometry.margin;
  const float s = geometry.scale;
  for (const PendingLink& link : links) {
    float x = m + s * link.x;
    float y = m + s * (link.top - slice.top);
    float w = s * link.width;
    float h = s * link.height;
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(w) || !std::isfinite(h)) continue;
    pdf.add_link(x, y, w, h, link.url);
  }
  links.clear();
}

}  // namespace quorvane_lib::export_::pdf
