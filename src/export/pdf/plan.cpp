/*
 * Computes paper size, scale and the list of scene bands that become pages. A layout function
 * comes first: it fixes the scale from the scene width and derives the slice height, with which
 * the matching planner then cuts the scene. Flowing plans bend to breaks, sheet plans step evenly.
 * Nothing is kept between calls.
 */
#include "export/pdf/plan.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include "core/i18n.h"
#include "export/scene/geometry.h"

namespace quorvane_lib::export_::pdf {

namespace {

// No exponent is used, so the buffer must have room for the 39 digits of the largest float.
std::string gap_text(float gap) {
  char text[64];
  auto end = std::to_chars(text, text + sizeof text, gap, std::chars_format::fixed).ptr;
  return std::string(text, end);
}

bool usable_width(float width) { return std::isfinite(width) && width > 0; }

}  // namespace

CommandError too_many_pages_error() {
  return CommandError::invalid(translate("error.export_too_many_pages", {{"max", std::to_string(kMaxPdfPages)}}));
}

std::pair<float, float> paper_size_points(const scene::PaperOptions& paper) {
  float width = 0;
  float height = 0;
  switch (paper.size) {
    case scene::PaperSize::A3: width = 841.89f, height = 1190.55f; break;
    case scene::PaperSize::A4: width = 595.28f, height = 841.89f; break;
    case scene::PaperSize::A5: width = 419.53f, height = 595.28f; break;
    case scene::PaperSize::Letter: width = 612, height = 792; break;
    case scene::PaperSize::Legal: width = 612, height = 1008; break;
  }
  if (paper.orientation == scene::Orientation::Landscape) std::swap(width, height);
  return {width, height};
}

std::optional<CommandError> check_sheet_gap(const scene::PaperOptions& paper) {
  if (!paper.sheet_gap) return std::nullopt;
  float gap = *paper.sheet_gap;
  if (std::isfinite(gap) && gap >= 0) return std::nullopt;
  return CommandError::invalid("invalid sheet gap: " + gap_text(gap));
}

Result<PdfPageGeometry> paged_pdf_layout(const scene::PaperOptions& paper, float scene_width) {
  auto [width, height] = paper_size_points(paper);
  // std::max would pass a NaN on, so it is turned to zero first.
  float margin_mm = std::isnan(paper.margin_mm) ? 0.0f : std::max(paper.margin_mm, 0.0f);
  float margin = margin_mm * kPointsPerMm;
  float printable_width = width - 2 * margin;
  float printable_height = height - 2 * margin;
  if (!(printable_width > 0) || !(printable_height > 0))
    return CommandError::invalid(translate("error.export_no_printable_area"));
  if (!usable_width(scene_width)) return CommandError::invalid(translate("error.export_no_width"));
  // A4 with margins of 20 mm leaves 481.9 by 728.5 points; a scene 800 wide gets scale 0.602 and
  // slices about 1209 units high.
  float scale = printable_width / scene_width;
  return PdfPageGeometry{width, height, margin, scale, printable_height / scale};
}

Result<PdfPageGeometry> sheet_pdf_layout(const scene::PaperOptions& paper, float scene_width) {
  if (!usable_width(scene_width)) return CommandError::invalid(translate("error.export_no_width"));
  auto [width, height] = paper_size_points(paper);
  float scale = width / scene_width;
  return PdfPageGeometry{width, height, 0, scale, height / scale};
}

// Walks down from 0, each band starting where the last one ended. With height 2500, slice height
// 1000, soft breaks at 400, 900 and 1800 and a forced one at 1200, the bands are 0 to 900, 900 to
// 1200, 1200 to 1800 and 1800 to 2500. The break at 400 is passed over because it lies in the
// upper half.
Result<std::vector<PageSlice>> plan_pdf_pages(const std::vector<float>& breaks, const std::vector<float>& page_breaks,
                                              float scene_height, float slice_height) {
  const float H = scene_height;
  const float h = slice_height;
  if (!std::isfinite(H)) return too_many_pages_error();
  std::vector<PageSlice> slices;
  float top = 0;
  auto append = [&](float bottom) -> bool {
    // A slice that does not move on (a slice height lost in the scene's
    // height) would repeat for ever: it counts against the cap as well.
    if (slices.size() >= kMaxPdfPages) return false;
    slices.push_back({top, bottom});
    top = bottom;
    return true;
  };
  while (true) {
    float end = top + h;
    std::optional<float> forced;
    // The earliest forced break wins. The half unit keeps the break that opened this band from
    // being taken again.
    for (float f : page_breaks)
      if (top + 0.5f < f && f <= end && f < H && (!forced || f < *forced)) forced = f;
    if (forced) {
      if (!append(*forced)) return too_many_pages_error();
      continue;
    }
    // Up to half a unit left over joins the last page instead of making a sliver.
    if (end >= H - 0.5f) break;
    std::optional<float> soft;
    for (float b : breaks)
      if (top + h / 2 < b && b <= end && (!soft || b > *soft)) soft = b;
    float next = soft ? *soft : end;
    // A page that would not advance cannot end the plan.
    if (!(next > top) || !append(next)) return too_many_pages_error();
  }
  if (slices.size() >= kMaxPdfPages) return too_many_pages_error();
  slices.push_back({top, std::max(H, top)});
  return slices;
}

Result<std::vector<PageSlice>> plan_pdf_sheets(float scene_height, float slice_height, float gap) {
  if (!std::isfinite(scene_height)) return too_many_pages_error();
  // A run of n sheets has n - 1 gaps, hence the gap added above and below the line. Height 2020,
  // slices of 1000 and gap 20 give 2040 / 1020 - 0.01 = 1.99, so 2 sheets; the 0.01 stops rounding
  // from adding a third.
  float ratio = (gap + scene_height) / (gap + slice_height) - 0.01f;
  double count = std::ceil(static_cast<double>(ratio));
  if (std::isnan(count) || count < 1) count = 1;
  // Checked before the list grows.
  if (count > static_cast<double>(kMaxPdfPages)) return too_many_pages_error();
  std::vector<PageSlice> slices;
  slices.reserve(static_cast<std::size_t>(count));
  float step = slice_height + gap;
  for (std::size_t i = 0; i < static_cast<std::size_t>(count); ++i) {
    // Multiplied rather than added up, so rounding does not build up over many sheets.
    float top = static_cast<float>(i) * step;
    slices.push_back({top, top + slice_height});
  }
  return slices;
}

bool item_meets_slice(const scene::SceneItem& item, const PageSlice& slice) {
  auto extent = scene::scene_item_vertical_extent(item);
  if (!extent) return false;
  return extent->first <= slice.bottom && extent->second >= slice.top;
}

}  // namespace quorvane_lib::export_::pdf
