// The pieces of the paged PDF export that draw one page: text runs with
// their decorations and links, and filled rectangles.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "export/fonts/shape.h"
#include "export/pdf/plan.h"
#include "export/scene/geometry.h"
#include "export/scene/scene.h"
#include "platform/pdf_writer/pdf_writer.h"

namespace quorvane_lib::export_::pdf {

namespace writer = platform::pdf_writer;

// Paths of the scene's shapes, built straight into the writer's page.
class WriterPath final : public scene::PathBuilder {
 public:
  explicit WriterPath(writer::PdfWriter& pdf) : pdf_(pdf) {}
  void move_to(float x, float y) override { pdf_.move_to(x, y); }
  void line_to(float x, float y) override { pdf_.line_to(x, y); }
  void quad_to(float x1, float y1, float x, float y) override { pdf_.quad_to(x1, y1, x, y); }
  void cubic_to(float x1, float y1, float x2, float y2, float x, float y) override {
    pdf_.cubic_to(x1, y1, x2, y2, x, y);
  }
  void close() override { pdf_.close_path(); }

 private:
  writer::PdfWriter& pdf_;
};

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
  // By face index, built-in and system faces alike.
  std::map<std::size_t, std::optional<writer::FontHandle>> fonts;
  // Characters of the document's texts that no face could show.
  std::uint64_t missing = 0;
  // The glyphs drawn with each system face, which is embedded reduced to
  // them, and their indices in the reduced face (by the face's own).
  std::map<std::size_t, std::vector<std::uint16_t>> system_glyphs;
  std::map<std::size_t, std::vector<std::pair<std::uint16_t, std::uint16_t>>> renumbered;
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
