// The pieces of the paged PDF export that draw one page: text runs with
// their decorations and links, and filled rectangles.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "export/fonts/shape.h"
#include "export/pdf/plan.h"
#include "export/scene/scene.h"
#include "platform/pdf_writer/pdf_writer.h"

namespace quorvane_lib::export_::pdf {

namespace writer = platform::pdf_writer;

// A link of the page in scene units, cut to its slice.
struct PendingLink {
  std::string url;
  float x = 0;
  float top = 0;
  float width = 0;
  float height = 0;
};

// What one document keeps while it is written.
struct PdfTextState {
  fonts::ShapePlanCache plans;
  std::vector<std::optional<writer::FontHandle>> fonts = std::vector<std::optional<writer::FontHandle>>(
      fonts::kBuiltinFaceCount);
  std::vector<PendingLink> links;
};

// One entry per item in scene order; none for items that are not text.
std::vector<std::optional<fonts::ShapedRun>> shape_scene_texts(const std::vector<scene::SceneItem>& items,
                                                               PdfTextState& state);

// One text item on the current page; may add one link to the page's list.
void draw_scene_text(writer::PdfWriter& pdf, const fonts::ShapedRun& run, const PageSlice& slice,
                     PdfTextState& state);

// Nothing unless the alpha is above 0 and the rectangle finite and not
// negative.
void fill_scene_rect(writer::PdfWriter& pdf, float x, float y, float width, float height,
                     const scene::SceneColor& colour);

// The page's links as annotations in page points; the list is emptied.
void add_page_links(writer::PdfWriter& pdf, const PdfPageGeometry& geometry, const PageSlice& slice,
                    std::vector<PendingLink>& links);

}  // namespace quorvane_lib::export_::pdf
