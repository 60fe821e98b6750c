/*
 * Sizes a canvas, draws scene items into it and returns the encoded image. Both entry points take
 * the same path: raster_size_rule picks a scale within the limits, check_export_image_size
 * allocates the canvas, expect_pictures counts the picture uses, the items are drawn in order, and
 * encode_raster_image consumes the pixels. The page export adds a background and collects
 * warnings; the region export shifts the scene so that its corner falls on pixel (0, 0) and keeps
 * transparency.
 */
#include "export/raster/raster.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "core/i18n.h"
#include "core/saturate.h"
#include "export/scene/geometry.h"

namespace quorvane_lib::export_::raster {

namespace {

CommandError no_area() { return CommandError::invalid(translate("error.export_no_area")); }

bool positive_finite(float v) { return std::isfinite(v) && v > 0; }

// Rounds up so that a partly covered last pixel is kept: 100.2 units at scale 2 give 201 pixels. A
// tiny page still gets one.
std::uint32_t side(float units, float scale) {
  return std::max<std::uint32_t>(1, saturating_cast<std::uint32_t>(std::ceil(units * scale)));
}

}  // namespace

Result<RasterSize> raster_size_rule(float width, float height, float requested_scale, std::uint32_t side_limit) {
  if (!positive_finite(width) || !positive_finite(height)) return no_area();
  float r0 = std::isfinite(requested_scale) ? std::clamp(requested_scale, 1.0f, 4.0f) : 1.0f;
  double w = width, h = height, limit = side_limit;
  // The largest scale that meets the pixel budget and both side limits before rounding; it may be
  // below 1. Doubles keep w * h from overflowing for large floats.
  double t = std::min({std::sqrt(static_cast<double>(kMaxPixels) / (w * h)), limit / w, limit / h});
  RasterSize size;
  size.scale = std::min(r0, static_cast<float>(t));
  for (;;) {
    size.width = side(width, size.scale);
    size.height = side(height, size.scale);
    if (std::max(size.width, size.height) <= side_limit && std::uint64_t{size.width} * size.height <= kMaxPixels) {
      return size;
    }
    // Rounding up can break a limit that the exact scale met. A 5000 x 5000 page asked at 2 gets
    // 1.2649, so 6325 x 6325 = 40,005,625 pixels, over budget; one step down gives 6319 x 6319 =
    // 39,929,761.
    size.scale = size.scale * 0.999f;
  }
}

std::optional<std::string> raster_size_warning(float requested_scale, const RasterSize& size) {
  float r0 = std::isfinite(requested_scale) ? std::clamp(requested_scale, 1.0f, 4.0f) : 1.0f;
  // Allows for one step of the size rule's loop: at a requested 4, only a scale below 3.996 is
  // reported.
  if (!(r0 * 0.999f > size.scale)) return std::nullopt;
  char shortest[32];
  // Gives the shortest digits, "2" or "1.5", and writes no terminator, hence the string built from
  // both ends.
  auto end = std::to_chars(shortest, shortest + sizeof shortest, r0, std::chars_format::fixed).ptr;
  char used[32];
  std::snprintf(used, sizeof used, "%.2f", static_cast<double>(size.scale));
  return "The page is too large to export at " + std::string(shortest, end) + "x; it was rendered at " + used +
         "x (" + std::to_string(size.width) + " x " + std::to_string(size.height) + " pixels) instead.";
}

std::uint8_t raster_quality_byte(float quality) {
  if (!std::isfinite(quality)) return 90;
  return static_cast<std::uint8_t>(std::clamp(std::round(quality), 1.0f, 100.0f));
}

Result<RasterImage> render_region_raster(const scene::ExportScene& scene, ImageFormat format, float scale,
                                         float quality, std::uint32_t tile_side) {
  auto size = raster_size_rule(scene.width, scene.height, scale, image_side_limit(format));
  if (!size) return std::move(size).error();
  auto canvas = check_export_image_size(*size, {size->scale, 0, 0}, 0, scene.height, tile_side);
  if (!canvas) return std::move(canvas).error();
  // JPEG keeps no alpha, and straighten turns empty pixels black, so a white sheet goes under the
  // background and items.
  if (format == ImageFormat::Jpeg) canvas->fill_all(Paint{1, 1, 1, 1});
  if (scene.background) {
    const scene::SceneColor& bg = *scene.background;
    if (auto paint = scene_color_paint(bg[0], bg[1], bg[2], scene::clamp_unit(bg[3]))) canvas->fill_all(*paint);
  }
  std::vector<const scene::SceneItem*> items;
  items.reserve(scene.items.size());
  for (const scene::SceneItem& item : scene.items) items.push_back(&item);
  canvas->expect_pictures(items);
  for (const scene::SceneItem* item : items) draw_scene_raster(*canvas, *item);

  RasterImage image;
  // Asked for after drawing, since pictures are decoded and missing characters counted as the
  // items are drawn.
  if (auto warning = raster_size_warning(scale, *size)) image.warnings.push_back(std::move(*warning));
  if (auto warning = scene::undecoded_images_warning(canvas->undecoded_pictures())) {
    image.warnings.push_back(std::move(*warning));
  }
  if (auto warning = fonts::missing_characters_warning(canvas->missing_characters())) {
    image.warnings.push_back(std::move(*warning));
  }
  // An opaque background covers the whole buffer, so the alpha channel carries nothing and three
  // bytes a pixel suffice.
  bool opaque_background = scene.background && scene::clamp_unit((*scene.background)[3]) >= 1;
  bool drop_alpha = format == ImageFormat::Jpeg || opaque_background;
  auto bytes = encode_raster_image(*canvas, format, drop_alpha, raster_quality_byte(quality));
  if (!bytes) return std::move(bytes).error();
  image.bytes = std::move(bytes).value();
  return image;
}

Result<std::string> rasterize_scene_region(std::span<const scene::SceneItem* const> items, float x, float y,
                                           float width, float height, float scale, std::uint32_t tile_side) {
  if (!positive_finite(width) || !positive_finite(height)) return no_area();
  if (!std::isfinite(x) || !std::isfinite(y)) {
    return CommandError::invalid("the drawing region has no valid position");
  }
  auto size = raster_size_rule(width, height, scale, kMaxImageSide);
  if (!size) return std::move(size).error();
  // With x = 100 and scale 2, a point at 150 lands on pixel 2 * (150 - 100) = 100. The band y to y
  // + height lets draw_scene_raster skip items wholly above or below the region.
  auto canvas = check_export_image_size(*size, {size->scale, -x, -y}, y, y + height, tile_side);
  if (!canvas) return std::move(canvas).error();
  canvas->expect_pictures(items);
  for (const scene::SceneItem* item : items) draw_scene_raster(*canvas, *item);
  // The quality argument is read only for JPEG, so 90 has no effect here.
  return encode_raster_image(*canvas, ImageFormat::Png, false, 90);
}

}  // namespace quorvane_lib::export_::raster
