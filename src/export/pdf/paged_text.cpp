/*
 * Draws the text of a paged PDF. All items are shaped first, which also gathers the glyphs needed
 * from each system face; then each run is split into stretches of one face and written as glyphs
 * with their text, or as filled outlines when the writer refuses the face. Font handles, glyph
 * numberings and pending links are shared through PdfTextState. Drawing a run may queue a link,
 * and the queued links are turned into annotations and cleared once the page's items are done.
 */
#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "export/pdf/paged.h"
#include "export/fonts/subset.h"
#include "export/scene/geometry.h"

namespace quorvane_lib::export_::pdf {

// Has to cover every text of the document before the first one is drawn: font_handle reduces a
// system face once, on first use, to the glyphs gathered by then, and a glyph added later would
// not be in it.
std::vector<std::optional<fonts::ShapedRun>> shape_scene_texts(const std::vector<scene::SceneItem>& items,
                                                               PdfTextState& state) {
  std::vector<std::optional<fonts::ShapedRun>> shaped(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    const auto* text = std::get_if<scene::SceneText>(&items[i]);
    if (!text) continue;
    std::size_t face = fonts::match_font_face(text->font, text->weight, text->italic);
    shaped[i] = fonts::shape_text(state.plans, face, text->text);
    // Points into the caller's vector, so the items must stay in place for as long as the runs are
    // used.
    shaped[i]->item = text;
    // Text without size or opacity shows nothing, so its missing characters are not counted.
    if (text->size > 0 && text->color[3] > 0) state.missing += shaped[i]->missing;
    for (const fonts::ShapedGlyph& g : shaped[i]->glyphs)
      if (g.face >= fonts::kBuiltinFaceCount && g.glyph_id != 0) state.system_glyphs[g.face].push_back(g.glyph_id);
  }
  // Texts repeat glyphs, and each should reach the subsetter once; otherwise the numbering would
  // hold equal pairs.
  for (auto& [face, glyphs] : state.system_glyphs) {
    std::sort(glyphs.begin(), glyphs.end());
    glyphs.erase(std::unique(glyphs.begin(), glyphs.end()), glyphs.end());
  }
  return shaped;
}

void fill_scene_rect(writer::PdfWriter& pdf, float x, float y, float width, float height,
                     const scene::SceneColor& colour) {
  float alpha = colour[3];
  // The comparison is false for NaN as well. An alpha above 1 passes and is cut to 1 below.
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

namespace {

// Glyphs of one face drawn in one go, from `origin` (ems of the size from
// the item's x) with the text they render.
struct FaceChunk {
  std::size_t face = 0;
  float origin = 0;
  // Advances and offsets are in ems. The ids are those of the original face until renumber has
  // run, and those of the embedded face afterwards.
  std::vector<writer::PdfGlyph> glyphs;
};

// None for a system face the writer refuses: its glyphs are filled as
// outlines instead, without text.
std::optional<writer::FontHandle> font_handle(writer::PdfWriter& pdf, PdfTextState& state, std::size_t face) {
  // A refusal is remembered too, as an empty handle, so a face the writer cannot take is not
  // loaded again for each text.
  auto known = state.fonts.find(face);
  if (known != state.fonts.end()) return known->second;
  const fonts::LoadedFace& loaded = fonts::loaded_face(face);
  std::optional<writer::FontHandle> handle;
  if (face >= fonts::kBuiltinFaceCount) {
    auto glyphs = state.system_glyphs.find(face);
    if (glyphs != state.system_glyphs.end()) {
      if (auto reduced = fonts::subset_face_glyphs(face, glyphs->second)) {
        handle = pdf.load_font(std::make_shared<const std::string>(std::move(reduced->bytes)));
        // The numbering is stored only when the reduced face was accepted. If reduction or loading
        // fails, the whole face is tried below, and its glyphs must keep their original ids.
        if (handle) state.renumbered.emplace(face, std::move(reduced->glyphs));
      }
    }
  }
  if (!handle) handle = pdf.load_font(loaded.bytes, loaded.index_in_file);
  if (!handle && face < fonts::kBuiltinFaceCount) throw std::logic_error("bundled fonts are valid");
  state.fonts.emplace(face, handle);
  return handle;
}

// A chunk's glyphs numbered as in the reduced face embedded for it.
void renumber(FaceChunk& chunk, const PdfTextState& state) {
  // Needs font_handle to have run for this face, since that call stores the numbering. Built-in
  // faces and system faces embedded whole have no entry and stay as they are.
  auto numbering = state.renumbered.find(chunk.face);
  if (numbering == state.renumbered.end()) return;
  const auto& pairs = numbering->second;
  for (writer::PdfGlyph& g : chunk.glyphs) {
    // Pairs compare by both numbers, and 0 is the lowest second one, so the search lands on the
    // pair of this id: with (5, 1) and (900, 2), id 900 looks for (900, 0), finds (900, 2) and
    // becomes 2.
    const std::pair<std::uint16_t, std::uint16_t> key{g.id, 0};
    auto at = std::lower_bound(pairs.begin(), pairs.end(), key);
    if (at != pairs.end() && at->first == g.id) g.id = at->second;
  }
}

// Turns the chunk back into a shaped run so that the shared outline walk can draw it. The outlines
// come from the original face, so this must get a chunk that has not been renumbered; it paints
// with the fill the caller has set.
void fill_outlines(writer::PdfWriter& pdf, const FaceChunk& chunk, const scene::SceneText& item) {
  fonts::ShapedRun run;
  run.face = chunk.face;
  run.item = &item;
  // The text ranges stay 0 because outlines carry no text.
  for (const writer::PdfGlyph& g : chunk.glyphs)
    run.glyphs.push_back({0, 0, g.x_advance, g.x_offset, g.y_offset, g.id, static_cast<std::uint16_t>(chunk.face)});
  WriterPath path(pdf);
  fonts::RasterPathSink sink(path);
  // In ems: the face's units per em become the item's size.
  const float upem = static_cast<float>(fonts::loaded_face(chunk.face).units_per_em);
  // The outline walk expects font units: an advance of 0.5 em in a face of 2,048 units becomes
  // 1,024.
  for (fonts::ShapedGlyph& g : run.glyphs) g.x_advance *= upem, g.x_offset *= upem, g.y_offset *= upem;
  if (fonts::outline_shaped_run(run, sink, item.x + chunk.origin * item.size, item.y, item.size).drawn) pdf.draw_path();
}

}  // namespace

void draw_scene_text(writer::PdfWriter& pdf, const fonts::ShapedRun& run, const PageSlice& slice,
                     PdfTextState& state) {
  const scene::SceneText& item = *run.item;
  // A glyph the face lacks is not drawn: its advance goes to the glyph
  // before it (or moves the chunk's start) so that the others stay where the
  // interface placed them, and its characters join a drawn glyph's text.
  // Glyphs of another face start a chunk of their own where the pen is.
  std::vector<FaceChunk> chunks;
  float pen = 0;  // ems
  for (const fonts::ShapedGlyph& g : run.glyphs) {
    const float upem = static_cast<float>(fonts::loaded_face(g.face).units_per_em);
    const float advance = g.x_advance / upem;
    // The chunk starts at the pen before this glyph's own advance is added. A chunk is opened only
    // for a glyph that is about to be stored, so none stays empty.
    if (g.glyph_id != 0 && (chunks.empty() || chunks.back().face != g.face)) chunks.push_back({g.face, pen, {}});
    pen += advance;
    if (g.glyph_id == 0) {
      // With advances of 0.5, 0.25 and 0.5 and the middle glyph missing, the first advance becomes
      // 0.75 and the third glyph still stands at 0.75. If the missing glyph leads, no chunk exists
      // yet and the first one starts at its advance instead.
      if (!chunks.empty() && !chunks.back().glyphs.empty()) chunks.back().glyphs.back().x_advance += advance;
      continue;
    }
    chunks.back().glyphs.push_back({g.glyph_id, static_cast<std::uint32_t>(g.cluster_start),
                                    static_cast<std::uint32_t>(g.cluster_end), advance, g.x_offset / upem,
                                    g.y_offset / upem});
  }
  // Without glyphs or size only this part is skipped; decorations and the link are still dealt
  // with below.
  if (!chunks.empty() && item.size > 0) {
    pdf.set_fill(writer::FillSetting{{scene::scene_channel_byte(item.color[0]),
                                      scene::scene_channel_byte(item.color[1]),
                                      scene::scene_channel_byte(item.color[2])},
                                     scene::clamp_unit(item.color[3])});
    pdf.set_stroke(std::nullopt);
    for (FaceChunk& chunk : chunks) {
      std::optional<writer::FontHandle> handle = font_handle(pdf, state, chunk.face);
      if (!handle) {
        // Comes before renumber, because the outlines are looked up by the original ids.
        fill_outlines(pdf, chunk, item);
        continue;
      }
      renumber(chunk, state);
      if (chunks.size() == 1) {
        // The text from where the glyphs' text begins (after marks not drawn).
        const auto from = static_cast<std::uint32_t>(std::min<std::uint64_t>(run.shown_from, item.text.size()));
        // The ranges have to count from the start of the text that is passed along. After one
        // leading direction mark of 3 bytes, a glyph of bytes 3 to 4 becomes 0 to 1; the inner min
        // keeps a smaller value at 0 instead of wrapping.
        for (writer::PdfGlyph& g : chunk.glyphs) {
          g.text_start -= std::min(g.text_start, from);
          g.text_end -= std::min(g.text_end, from);
        }
        pdf.draw_glyphs(item.x + chunk.origin * item.size, item.y, chunk.glyphs, *handle,
                        std::string_view(item.text).substr(from), item.size);
        continue;
      }
      // Each chunk maps back to its own stretch of the text.
      std::uint32_t from = chunk.glyphs.front().text_start, to = chunk.glyphs.front().text_end;
      // Looks at every glyph because right-to-left glyphs come with falling positions: ranges 8 to
      // 10 and 6 to 8 give the stretch 6 to 10, and then become 2 to 4 and 0 to 2 within it.
      for (const writer::PdfGlyph& g : chunk.glyphs) {
        from = std::min(from, g.text_start);
        to = std::max(to, g.text_end);
      }
      for (writer::PdfGlyph& g : chunk.glyphs) {
        g.text_start -= from;
        g.text_end -= from;
      }
      pdf.draw_glyphs(item.x + chunk.origin * item.size, item.y, chunk.glyphs, *handle,
                      std::string_view(item.text).substr(from, to - from), item.size);
    }
  }
  for (const fonts::DecorationRect& bar : fonts::shaped_run_decorations(run))
    fill_scene_rect(pdf, bar.x, bar.y, bar.width, bar.height, item.color);
  if (!item.link) return;
  auto url = scene::allowed_link_url(*item.link);
  if (!url) return;
  fonts::TextBox box = fonts::shaped_run_metrics(run);
  // The link's box is cut to the slice in height only. A box from 90 to 110 on a slice that ends
  // at 100 keeps a height of 10, and one that lies wholly outside gets 0 rather than a negative
  // height.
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
    // Must be given the slice the links were cut to. With a margin of 40, a scale of 0.75 and a
    // slice from 1,000, a link at 1,100 lands at 40 + 0.75 * 100 = 115.
    float y = m + s * (link.top - slice.top);
    float w = s * link.width;
    float h = s * link.height;
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(w) || !std::isfinite(h)) continue;
    pdf.add_link(x, y, w, h, link.url);
  }
  // Emptied so that the next page does not repeat these links.
  links.clear();
}

}  // namespace quorvane_lib::export_::pdf
