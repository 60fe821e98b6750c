/*
 * Turns a laid-out scene into a paged PDF, and writes a page's stored PDF anew with its
 * annotations. The scene export settles geometry and bands first, so bad paper or too many pages
 * fail before a writer exists. Texts are shaped once for the whole scene; then each band becomes a
 * page, on which a visitor draws the items that meet it. The pages share one text state and one
 * picture cache, from which the links and the closing warnings are taken.
 */
#include "export/pdf/pdf_export.h"

#include <cerrno>
#include <cmath>
#include <filesystem>
#include <string_view>
#include <unordered_map>

#include "core/i18n.h"
#include "export/pdf/font_widths.h"
#include "export/pdf/paged.h"
#include "export/pdf/plan.h"
#include "export/raster/canvas.h"
#include "export/scene/annotated/annotated_pdf.h"
#include "export/scene/geometry.h"
#include "platform/pdf_writer/pdf_writer.h"
#include "vault/package.h"
#include "vault/paths.h"

namespace quorvane_lib::export_::pdf {

namespace {

writer::Rgb rgb_of(const scene::SceneColor& colour) {
  return {scene::scene_channel_byte(colour[0]), scene::scene_channel_byte(colour[1]),
          scene::scene_channel_byte(colour[2])};
}

bool visible(float alpha) { return !std::isnan(alpha) && alpha > 0; }

// Pictures by their exact text: each is decoded once and shared by all its
// items; none marks one that did not decode.
using ImageCache = std::unordered_map<std::string_view, std::optional<writer::ImageHandle>>;

// Gives the writer premultiplied 32-bit pixels. A picture that fails to decode or is too large
// gives none, which the cache keeps so that it is not tried again.
std::optional<writer::ImageHandle> load_image(writer::PdfWriter& pdf, std::string_view png) {
  auto decoded = scene::decode_scene_png(png);
  // cairo holds at most 32,767 pixels a side.
  if (!decoded || decoded->width > raster::kMaxTileSide || decoded->height > raster::kMaxTileSide) return std::nullopt;
  std::size_t count = std::size_t{decoded->width} * decoded->height;
  std::vector<std::uint32_t> argb(count);
  scene::premultiply_rgba(decoded->rgba.data(), argb.data(), count);
  return pdf.new_image(argb.data(), static_cast<int>(decoded->width), static_cast<int>(decoded->height));
}

// One overload for each kind of item, chosen by std::visit. The index matters only to text, whose
// shaped run sits at the same position as its item in the scene.
struct PageDrawer {
  writer::PdfWriter& pdf;
  PdfTextState& text;
  ImageCache& images;
  const std::vector<std::optional<fonts::ShapedRun>>& shaped;
  const PageSlice& slice;

  void operator()(std::size_t index, const scene::SceneText&) {
    if (shaped[index]) draw_scene_text(pdf, *shaped[index], slice, text);
  }

  void operator()(std::size_t, const scene::SceneRect& rect) {
    if (rect.fill && visible((*rect.fill)[3])) {
      WriterPath path(pdf);
      if (scene::rounded_rect_path(rect, path, 0)) {
        pdf.set_stroke(std::nullopt);
        pdf.set_fill(writer::FillSetting{rgb_of(*rect.fill), scene::clamp_unit((*rect.fill)[3])});
        pdf.draw_path();
      }
    }
    if (rect.stroke && visible((*rect.stroke)[3]) && rect.stroke_width > 0) {
      WriterPath path(pdf);
      // The stroke is centred on its path, so the path is moved in by half the width: a stroke of
      // 4 on a left edge at 10 runs along 12 and covers 10 to 14.
      if (scene::rounded_rect_path(rect, path, rect.stroke_width / 2)) {
        pdf.set_fill(std::nullopt);
        pdf.set_stroke(
            writer::StrokeSetting{rgb_of(*rect.stroke), rect.stroke_width, scene::clamp_unit((*rect.stroke)[3])});
        pdf.draw_path();
        pdf.set_stroke(std::nullopt);
      }
    }
  }

  void operator()(std::size_t, const scene::SceneLine& line) {
    if (!(line.width > 0) || !visible(line.color[3])) return;
    pdf.move_to(line.x1, line.y1);
    pdf.line_to(line.x2, line.y2);
    pdf.set_fill(std::nullopt);
    pdf.set_stroke(writer::StrokeSetting{rgb_of(line.color), line.width, scene::clamp_unit(line.color[3])});
    pdf.draw_path();
    pdf.set_stroke(std::nullopt);
  }

  void operator()(std::size_t, const scene::ScenePath& path) {
    float opacity = scene::clamp_unit(path.opacity) * scene::clamp_unit(path.fill[3]);
    if (!(opacity > 0)) return;
    WriterPath outline(pdf);
    // An outline that fails returns before the blend is pushed, so push and pop stay paired.
    if (!scene::scene_path_outline(path, outline)) return;
    bool blended = path.blend != scene::Blend::Normal;
    if (blended)
      pdf.push_blend(path.blend == scene::Blend::Multiply ? writer::BlendMode::Multiply : writer::BlendMode::Screen);
    pdf.set_stroke(std::nullopt);
    pdf.set_fill(writer::FillSetting{rgb_of(path.fill), std::min(1.0f, opacity)});
    pdf.draw_path();
    if (blended) pdf.pop();
  }

  void operator()(std::size_t, const scene::SceneImage& image) {
    // An item without a finite, positive size is left before the cache is touched, so it neither
    // decodes its picture nor adds it to the warning.
    if (!(std::isfinite(image.w) && image.w > 0 && std::isfinite(image.h) && image.h > 0)) return;
    auto found = images.find(image.png);
    // The key is a view into the item's text, not a copy, so the scene must outlive the cache.
    if (found == images.end()) found = images.emplace(image.png, load_image(pdf, image.png)).first;
    if (!found->second) return;
    pdf.push_transform(1, 0, 0, 1, image.x, image.y);
    pdf.draw_image(*found->second, image.w, image.h);
    pdf.pop();
  }
};

}  // namespace

Result<PdfDocument> export_page_pdf(const scene::ExportScene& scene, const scene::PaperOptions& paper) {
  if (auto refused = check_sheet_gap(paper)) return std::move(*refused);
  Result<PdfPageGeometry> geometry = paper.sheet_gap ? sheet_pdf_layout(paper, scene.width)
                                                     : paged_pdf_layout(paper, scene.width);
  if (!geometry) return std::move(geometry).error();
  auto slices = paper.sheet_gap
                    ? plan_pdf_sheets(scene.height, geometry->slice_height, *paper.sheet_gap)
                    : plan_pdf_pages(scene.breaks, scene.page_breaks, scene.height, geometry->slice_height);
  if (!slices) return std::move(slices).error();
  const PdfPageGeometry& g = *geometry;

  writer::PdfWriter pdf;
  pdf.set_metadata(scene.title, "Quorvane");
  PdfTextState text;
  auto shaped = shape_scene_texts(scene.items, text);
  ImageCache images;

  for (const PageSlice& slice : *slices) {
    if (!pdf.start_page(g.page_width, g.page_height)) return CommandError::invalid("invalid paper size");
    // Painted before the transform, in page points, so the colour reaches under the margins.
    if (scene.background) fill_scene_rect(pdf, 0, 0, g.page_width, g.page_height, *scene.background);
    // Maps the top of the band to the top margin. With scale 0.5, margin 36 and a band from 1000,
    // scene y 1000 becomes 500 + 36 - 500 = 36.
    pdf.push_transform(g.scale, 0, 0, g.scale, g.margin, g.margin - g.scale * slice.top);
    float clip_height = slice.bottom - slice.top;
    bool clipped = std::isfinite(scene.width) && std::isfinite(slice.top) && std::isfinite(clip_height);
    if (clipped) {
      pdf.rectangle(0, slice.top, scene.width, clip_height);
      pdf.push_clip();
      PageDrawer draw{pdf, text, images, shaped, slice};
      // Items keep scene order, later ones over earlier ones. One that crosses a band's edge is
      // visited on both pages, and the clip cuts it.
      for (std::size_t i = 0; i < scene.items.size(); ++i) {
        if (!item_meets_slice(scene.items[i], slice)) continue;
        std::visit([&](const auto& item) { draw(i, item); }, scene.items[i]);
      }
      pdf.pop();
    }
    pdf.pop();
    add_page_links(pdf, g, slice, text.links);
    pdf.finish_page();
  }

  auto finished = pdf.finish();
  if (finished.error)
    return CommandError::invalid(translate("error.export_pdf_generation", {{"error", *finished.error}}));
  std::size_t undecoded = 0;
  // Counts pictures, not items: one broken picture used by three items adds one.
  for (const auto& [png, image] : images)
    if (!image) ++undecoded;
  PdfDocument out;
  out.bytes = std::move(finished.bytes);
  if (auto exact = with_exact_font_widths(out.bytes)) out.bytes = std::move(*exact);
  if (auto warning = scene::undecoded_images_warning(undecoded)) out.warnings.push_back(std::move(*warning));
  if (auto warning = fonts::missing_characters_warning(text.missing)) out.warnings.push_back(std::move(*warning));
  out.page_count = static_cast<std::uint32_t>(slices->size());
  return out;
}

Result<PdfDocument> render_page_annotated_pdf(db::Database& database, std::string_view page_id,
                                              const std::vector<scene::AnnotatedPage>& pages) {
  // The lambda ends the guard's life as soon as the path is known, so the file work below does not
  // hold the database.
  Result<std::filesystem::path> path = [&]() -> Result<std::filesystem::path> {
    auto guard = db::lock_database(database);
    if (!guard) return std::move(guard).error();
    return vault::resolve_page_file_path((*guard)->get(), page_id);
  }();
  if (!path) return std::move(path).error();
  // Read outside the lock; the stored file is never written here.
  auto bytes = vault::read_file_if_exists(*path);
  if (!bytes) return std::move(bytes).error();
  // The outer result carries a read error, the inner option a file that is not there; the latter
  // is reported as ENOENT.
  if (!*bytes) return CommandError::io_errno(ENOENT);
  auto written = scene::annotated::export_annotated_pdf(std::move(**bytes), pages);
  if (!written) return std::move(written).error();
  return PdfDocument{std::move(written->bytes), std::move(written->warnings), written->page_count};
}

}  // namespace quorvane_lib::export_::pdf
