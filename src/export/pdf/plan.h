// Paper, page geometry and the page plan of a PDF export: which band of the
// scene becomes which page. Pure functions in 32-bit floats.
#pragma once

#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "core/result.h"
#include "export/scene/scene.h"

namespace quorvane_lib::export_::pdf {

inline constexpr float kPointsPerMm = 2.8346457f;

// No export goes beyond this many pages: a scene height that is not finite,
// or a tiny slice height, is refused before any slice is made.
inline constexpr std::size_t kMaxPdfPages = 10000;

struct PdfPageGeometry {
  float page_width = 0;   // points
  float page_height = 0;  // points
  float margin = 0;       // points
  float scale = 0;        // points per scene unit
  float slice_height = 0; // scene units
};

// One band of the scene, one page; bottom >= top.
struct PageSlice {
  float top = 0;
  float bottom = 0;
  bool operator==(const PageSlice&) const = default;
};

// Portrait width and height of the paper in points, swapped in landscape.
std::pair<float, float> paper_size_points(const scene::PaperOptions& paper);

// "invalid sheet gap: <gap>" when the gap is given and negative or not finite.
std::optional<CommandError> check_sheet_gap(const scene::PaperOptions& paper);

// Flowing mode: equal margins, the scene width fills the printable width.
Result<PdfPageGeometry> paged_pdf_layout(const scene::PaperOptions& paper, float scene_width);
// Sheet mode: no margins, one sheet per page.
Result<PdfPageGeometry> sheet_pdf_layout(const scene::PaperOptions& paper, float scene_width);

// Flowing-mode bands: forced breaks end a page, soft breaks in the lower half
// of a page are preferred to a hard cut. Refused past kMaxPdfPages.
Result<std::vector<PageSlice>> plan_pdf_pages(const std::vector<float>& breaks, const std::vector<float>& page_breaks,
                                              float scene_height, float slice_height);

// Sheet-mode bands: sheets of `slice_height` with `gap` between them.
Result<std::vector<PageSlice>> plan_pdf_sheets(float scene_height, float slice_height, float gap);

// Whether an item is drawn on the page of a slice (touching counts).
bool item_meets_slice(const scene::SceneItem& item, const PageSlice& slice);

CommandError too_many_pages_error();

}  // namespace quorvane_lib::export_::pdf
