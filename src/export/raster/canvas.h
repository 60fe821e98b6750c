// The drawing state of one raster render: one premultiplied pixel buffer of
// the final size, seen as tiles over sub-rectangles of it, with the render's
// shaping plans and decoded pictures.
//
// cairo takes at most 32,767 pixels a side, and what it draws near the edge
// of a surface depends on where that edge is. So cairo draws each item's
// coverage (or a picture's pixels) into a scratch surface placed over the
// item's own box on the page, and pixman composites that into every tile the
// box meets: the pixels come out the same whatever the tiles.
#pragma once

#include <cairo.h>
#include <pixman.h>

#include <cstddef>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/result.h"
#include "export/fonts/shape.h"
#include "export/scene/scene.h"

namespace quorvane_lib::export_::raster {

// The largest side of the pixel buffer, and of a cairo surface.
inline constexpr std::uint32_t kMaxImageSide = 65535;
inline constexpr std::uint32_t kMaxTileSide = 32767;
// The pixel budget: 40,000,000 pixels, 160,000,000 bytes.
inline constexpr std::uint64_t kMaxPixels = 40'000'000;

struct RasterSize {
  float scale = 1;  // pixels per scene unit
  std::uint32_t width = 1;
  std::uint32_t height = 1;
};

// Scene units to pixels: x' = scale * (x + dx), y' = scale * (y + dy).
struct RasterTransform {
  float scale = 1;
  float dx = 0;
  float dy = 0;
};

// A colour with its opacity, channels on 0..1.
struct Paint {
  double r = 0;
  double g = 0;
  double b = 0;
  double a = 1;
};

// r, g, b rounded and clamped to bytes, over 255; the opacity (clamped by
// the caller) as alpha. None for an opacity of 0: nothing is drawn then.
std::optional<Paint> scene_color_paint(float r, float g, float b, float opacity);

class RasterCanvas {
 public:
  RasterCanvas(RasterCanvas&&) noexcept;
  RasterCanvas& operator=(RasterCanvas&&) = delete;
  ~RasterCanvas();

  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }
  // Premultiplied pixels, cairo's ARGB32 (native-endian 32-bit words).
  std::uint8_t* pixels() { return pixels_.get(); }
  std::size_t stride() const { return std::size_t{width_} * 4; }

  // Fills the whole buffer in pixel coordinates, source over.
  void fill_all(const Paint& paint);
  // Ends drawing; the pixels are final afterwards.
  void finish();
  // Distinct picture texts that gave no picture.
  std::size_t undecoded_pictures() const;
  // Characters of the drawn texts that no face could show.
  std::uint64_t missing_characters() const { return missing_characters_; }
  // Counts the picture items among those to be drawn, so that each decoded
  // picture is let go after its last item (its text stays known).
  void expect_pictures(std::span<const scene::SceneItem* const> items);

 private:
  friend Result<RasterCanvas> check_export_image_size(const RasterSize&, const RasterTransform&, float, float,
                                                      std::uint32_t);
  friend void draw_scene_raster(RasterCanvas&, const scene::SceneItem&);
  struct Free {
    void operator()(std::uint8_t* p) const;
  };
  struct Tile {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    pixman_image_t* image = nullptr;
  };
  // Pixels [x0, x1) x [y0, y1) of the canvas.
  struct PixelBox {
    std::int64_t x0 = 0;
    std::int64_t y0 = 0;
    std::int64_t x1 = 0;
    std::int64_t y1 = 0;
    bool empty() const { return x0 >= x1 || y0 >= y1; }
  };
  // What one scratch surface is drawn with: the context has the canvas's
  // transform from scene units; answers whether anything was drawn.
  using DrawFn = bool (*)(void* data, cairo_t* cr);

  RasterCanvas() = default;
  // The pixels that a scene box, widened by `margin` scene units, can touch.
  PixelBox pixel_box(float x0, float y0, float x1, float y1, float margin) const;
  // Coverage drawn by `draw` in opaque black, composited with `paint`.
  void paint_coverage(const PixelBox& box, const Paint& paint, pixman_op_t op, DrawFn draw, void* data);
  // Colour drawn by `draw`, composited over.
  void paint_colour(const PixelBox& box, DrawFn draw, void* data);
  void draw_scratch(const PixelBox& box, cairo_format_t format, pixman_image_t* source, pixman_op_t op, DrawFn draw,
                    void* data);
  void composite(pixman_op_t op, pixman_image_t* source, pixman_image_t* mask, const PixelBox& at);
  // The decoded picture of a text, decoded on its first use; null when it
  // gave none. `release_picture` ends one item's use of it.
  cairo_surface_t* picture(std::string_view png);
  void release_picture(std::string_view png);

  std::unique_ptr<std::uint8_t, Free> pixels_;
  std::uint32_t width_ = 0;
  std::uint32_t height_ = 0;
  std::vector<Tile> tiles_;
  RasterTransform transform_;
  float band_top_ = 0;
  float band_bottom_ = 0;
  fonts::ShapePlanCache shape_plans_;
  std::uint64_t missing_characters_ = 0;
  struct Picture {
    bool decoded = false;  // looked at, whether or not it gave a picture
    cairo_surface_t* surface = nullptr;  // null: none, or let go
    std::size_t uses_left = 0;  // items still to come; 0: not counted
  };
  // Keyed by the exact Base64 text.
  std::unordered_map<std::string_view, Picture> images_;
  std::vector<std::uint32_t> scratch_;
};

// Allocates the buffer (transparent) and its tiles of at most `tile_side`
// pixels a side; error.export_image_size when it cannot be made.
Result<RasterCanvas> check_export_image_size(const RasterSize& size, const RasterTransform& transform, float band_top,
                                             float band_bottom, std::uint32_t tile_side = kMaxTileSide);

// Draws one item unless its band lies wholly outside the canvas's band.
// Picture texts are keyed by view: the scene must outlive the canvas.
void draw_scene_raster(RasterCanvas& canvas, const scene::SceneItem& item);

}  // namespace quorvane_lib::export_::raster
