/*
 * Makes picture paragraphs from the scene in two ways. block_picture looks up a block's band and
 * embeds the PNG whose centre lies in it, while group_drawings assigns each ink path to the
 * nearest band and rasterises each group as one PNG. Both size the result through picture_extent
 * and wrap it with picture_paragraph. Position alone ties images and ink to blocks, so bands and
 * items must share one coordinate space.
 */
#include "export/docx/pictures.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/saturate.h"
#include "export/docx/tables.h"
#include "export/raster/raster.h"
#include "json/base64.h"
#include "vault/unicode.h"

namespace quorvane_lib::export_::docx {

namespace {

// A scene unit is 1/96 inch here: 914400 / 96 EMU and 1440 / 96 twips.
constexpr float emu_per_unit = 9525.0f;
constexpr int twips_per_unit = 15;
constexpr int emu_per_twip = 635;
// Group bounds come from path points alone, so the margin leaves room for what is painted around
// them.
constexpr float drawing_margin = 4.0f;
constexpr float drawing_scale = 2.0f;

Paragraph picture_paragraph(Picture picture) {
  Paragraph p;
  Run run;
  run.picture = std::move(picture);
  p.children.emplace_back(std::move(run));
  return p;
}

// Big-endian, as PNG stores its integers; the caller must ensure that at + 3 is within the bytes.
std::uint32_t be32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) | (std::uint32_t{b[at + 2]} << 8) | b[at + 3];
}

// A path with the bounds of its points; item points into the scene, which must outlive it.
struct InkPath {
  const scene::SceneItem* item;
  float left, top, right, bottom;
};

}  // namespace

std::pair<std::uint64_t, std::uint64_t> picture_extent(float w, float h) {
  const float cx = w * emu_per_unit, cy = h * emu_per_unit;
  // One factor for both sides keeps the proportions, and the 1.0 cap prevents enlarging. 800 x 400
  // units is 7620000 x 3810000 EMU, scaled by about 0.752 to the full text width and half that in
  // height.
  const float s = std::min({static_cast<float>(max_extent_cx) / cx, static_cast<float>(max_extent_cy) / cy, 1.0f});
  auto fit = [&](float v) { return saturating_round<std::uint32_t>(static_cast<double>(v * s)); };
  return {fit(cx), fit(cy)};
}

std::optional<Paragraph> block_picture(const scene::ExportScene& scene, std::string_view block_id) {
  auto band = std::find_if(scene.blocks.begin(), scene.blocks.end(), [&](const auto& b) { return b.id == block_id; });
  if (band == scene.blocks.end()) return std::nullopt;
  const scene::SceneImage* image = nullptr;
  for (const auto& item : scene.items) {
    const auto* img = std::get_if<scene::SceneImage>(&item);
    if (!img || img->png.empty()) continue;
    // The centre decides, so an image slightly overlapping a neighbouring band still goes to its
    // own. The first match in scene order is final: if its data fails below, no other image is
    // tried.
    const float centre = img->y + img->h / 2;
    if (centre >= band->top && centre <= band->bottom) {
      image = img;
      break;
    }
  }
  if (!image) return std::nullopt;
  auto bytes = json::base64_decode(vault::trim(image->png));
  if (!bytes) return std::nullopt;
  static const std::uint8_t signature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
  const auto& b = bytes.value();
  // 24 bytes cover the signature, the chunk length, the IHDR tag at 12 and the width and height at
  // 16 and 20, which are read below.
  if (b.size() < 24 || !std::equal(signature, signature + 8, b.begin()) || b[12] != 'I' || b[13] != 'H' ||
      b[14] != 'D' || b[15] != 'R')
    return std::nullopt;
  // A size that is not finite would make the extent meaningless.
  if (!(image->w > 0) || !(image->h > 0) || !std::isfinite(image->w) || !std::isfinite(image->h)) return std::nullopt;
  auto [cx, cy] = picture_extent(image->w, image->h);
  return picture_paragraph({std::string(b.begin(), b.end()), be32(b, 16), be32(b, 20), cx, cy});
}

Result<DrawingParagraphs> group_drawings(const scene::ExportScene& scene,
                                         const std::vector<vault::ContentBlock>& blocks) {
  // The largest key, so it can't collide with a block index.
  constexpr std::size_t at_end = std::numeric_limits<std::size_t>::max();
  // Anchor (block index or at_end) → the group's paths in scene order.
  std::map<std::size_t, std::vector<InkPath>> groups;
  for (const auto& item : scene.items) {
    const auto* path = std::get_if<scene::ScenePath>(&item);
    // Points are flat x, y pairs; four values make the shortest line.
    if (!path || !path->ink || path->points.size() < 4) continue;
    InkPath ink{&item, INFINITY, INFINITY, -INFINITY, -INFINITY};
    bool finite = true;
    for (std::size_t k = 0; k + 1 < path->points.size(); k += 2) {
      const float x = path->points[k], y = path->points[k + 1];
      if (!std::isfinite(x) || !std::isfinite(y)) {
        finite = false;
        break;
      }
      ink.left = std::min(ink.left, x);
      ink.right = std::max(ink.right, x);
      ink.top = std::min(ink.top, y);
      ink.bottom = std::max(ink.bottom, y);
    }
    // One non-finite coordinate drops the whole path, since it would spoil the bounds of its
    // group.
    if (!finite) continue;
    const float centre = (ink.top + ink.bottom) / 2;
    std::size_t anchor = at_end;
    if (!scene.blocks.empty()) {
      const scene::SceneBlock* nearest = nullptr;
      float best = INFINITY;
      for (const auto& band : scene.blocks) {
        // Distance is 0 inside a band. With bands 0 to 100 and 120 to 200, a centre at 105 is 5
        // from the first and 15 from the second, so the first wins; ties keep the earlier band.
        float d = centre < band.top ? band.top - centre : centre > band.bottom ? centre - band.bottom : 0.0f;
        if (std::isnan(d)) d = INFINITY;
        // Taking the first band unconditionally keeps nearest non-null even when every distance is
        // infinite.
        if (!nearest || d < best) {
          nearest = &band;
          best = d;
        }
      }
      // Anchors are indices into blocks, not bands; a band whose block isn't in the list leaves
      // the path at the end.
      for (std::size_t b = 0; b < blocks.size(); ++b)
        if (blocks[b].id == nearest->id) {
          anchor = b;
          break;
        }
    }
    groups[anchor].push_back(ink);
  }
  DrawingParagraphs out;
  for (const auto& [anchor, paths] : groups) {
    float left = INFINITY, top = INFINITY, right = -INFINITY, bottom = -INFINITY;
    std::vector<const scene::SceneItem*> items;
    for (const auto& p : paths) {
      left = std::min(left, p.left);
      top = std::min(top, p.top);
      right = std::max(right, p.right);
      bottom = std::max(bottom, p.bottom);
      items.push_back(p.item);
    }
    const float x = left - drawing_margin, y = top - drawing_margin;
    const float w = right - left + 2 * drawing_margin, h = bottom - top + 2 * drawing_margin;
    auto png = raster::rasterize_scene_region(items, x, y, w, h, drawing_scale);
    // One group that fails to rasterise fails the whole call.
    if (!png) return std::move(png).error();
    auto [cx, cy] = picture_extent(w, h);
    // Pixel size at the raster scale, rounded up: a width of 50.25 units gives 101 pixels. The
    // extent is computed separately from the unscaled size.
    Picture picture{std::move(png).value(), saturating_cast<std::uint32_t>(std::ceil(double(w) * drawing_scale)),
                    saturating_cast<std::uint32_t>(std::ceil(double(h) * drawing_scale)), cx, cy};
    // The largest indent that keeps the right edge inside the text. A drawing 200 units wide takes
    // 3000 twips, so its indent stops 3000 short of the text width.
    const double fits = text_width_twips - static_cast<double>(cx) / emu_per_twip;
    double indent = std::min(std::max(double(x) * twips_per_unit, 0.0), fits);
    Paragraph p = picture_paragraph(std::move(picture));
    p.indent_left = std::max(0, saturating_round<int>(indent));
    if (anchor == at_end) out.at_end = std::move(p);
    else out.after_block.emplace(anchor, std::move(p));
  }
  return out;
}

}  // namespace quorvane_lib::export_::docx
