// Raster export: the whole page as PNG, JPEG or WebP within the size
// limits, and a region of a scene as PNG for the DOCX writer's drawings.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/result.h"
#include "export/raster/canvas.h"
#include "export/raster/encode.h"
#include "export/scene/scene.h"

namespace quorvane_lib::export_::raster {

// The size rule: the requested scale clamped to 1..4 (1 when not finite),
// lowered until both sides fit `side_limit` and the page the pixel budget.
// error.export_no_area unless both sides are finite and above 0.
Result<RasterSize> raster_size_rule(float width, float height, float requested_scale, std::uint32_t side_limit);
// The warning of a page drawn at a lower scale than asked, or none.
std::optional<std::string> raster_size_warning(float requested_scale, const RasterSize& size);
// 90 when not finite, else rounded and clamped to 1..100.
std::uint8_t raster_quality_byte(float quality);

struct RasterImage {
  std::string bytes;
  std::vector<std::string> warnings;
};

// `tile_side` bounds the cairo surfaces the buffer is drawn through.
Result<RasterImage> render_region_raster(const scene::ExportScene& scene, ImageFormat format, float scale,
                                         float quality, std::uint32_t tile_side = kMaxTileSide);

// The items over the region (x, y, width, height), the region's corner at
// pixel (0, 0), as a transparent PNG; pictures that do not decode are left
// out without a warning.
Result<std::string> rasterize_scene_region(std::span<const scene::SceneItem* const> items, float x, float y,
                                           float width, float height, float scale,
                                           std::uint32_t tile_side = kMaxTileSide);

}  // namespace quorvane_lib::export_::raster
