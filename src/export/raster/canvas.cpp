/*
 * Paints scene items into one premultiplied 32-bit pixel buffer. cairo renders each shape into a
 * small scratch surface, and pixman then composites that surface onto the tiles, which are views
 * of the buffer. A canvas is made by check_export_image_size, told of its pictures by
 * expect_pictures and fed items in paint order through draw_scene_raster; each picture item uses
 * up one announced use, and the last one frees the decoded surface. Drawing must come before
 * finish, which drops the tile views but leaves the pixels.
 */
#include "export/raster/canvas.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "core/i18n.h"
#include "export/fonts/faces.h"
#include "export/scene/geometry.h"

namespace quorvane_lib::export_::raster {

namespace {

// A picture that decoded and was let go after its last item.
constexpr std::size_t kGone = static_cast<std::size_t>(-1);

// The largest scratch surface: 4 Mpx (16 MiB of colour), at most cairo's
// side limit across. Larger boxes are drawn in pieces.
constexpr std::int64_t kScratchPixels = std::int64_t{1} << 22;

std::optional<Paint> paint_of(float r, float g, float b, float opacity) { return scene_color_paint(r, g, b, opacity); }

// cairo's path with quadratics raised to cubics from the builder's own
// current point (cairo's is rounded to its fixed-point grid).
class CairoPath final : public scene::PathBuilder {
 public:
  explicit CairoPath(cairo_t* cr) : cr_(cr) {}
  void move_to(float x, float y) override {
    cairo_move_to(cr_, x, y);
    set(x, y);
  }
  void line_to(float x, float y) override {
    cairo_line_to(cr_, x, y);
    set(x, y);
  }
  void quad_to(float x1, float y1, float x, float y) override {
    // A quadratic equals the cubic whose control points lie two thirds of the way from each end to
    // its own control point: from 0 over 3 to 6 gives 2 and 4.
    constexpr double k = 2.0 / 3.0;
    cairo_curve_to(cr_, cx_ + (x1 - cx_) * k, cy_ + (y1 - cy_) * k, x + (x1 - x) * k, y + (y1 - y) * k, x, y);
    set(x, y);
  }
  void cubic_to(float x1, float y1, float x2, float y2, float x, float y) override {
    cairo_curve_to(cr_, x1, y1, x2, y2, x, y);
    set(x, y);
  }
  void close() override { cairo_close_path(cr_); }

 private:
  void set(double x, double y) {
    cx_ = x;
    cy_ = y;
  }
  cairo_t* cr_;
  double cx_ = 0;
  double cy_ = 0;
};

// Needed on every new context, as each scratch piece has its own. A miter limit of 4 keeps right
// angles sharp, whose ratio is 1.41, and bevels very acute corners.
void stroke_settings(cairo_t* cr, double width) {
  cairo_set_line_width(cr, width);
  cairo_set_miter_limit(cr, 4);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
}

pixman_op_t blend_operator(scene::Blend blend) {
  switch (blend) {
    case scene::Blend::Multiply: return PIXMAN_OP_MULTIPLY;
    case scene::Blend::Screen: return PIXMAN_OP_SCREEN;
    case scene::Blend::Normal: break;
  }
  return PIXMAN_OP_OVER;
}

// A premultiplied 16-bit colour, as cairo makes of the same paint.
pixman_image_t* solid_image(const Paint& p) {
  auto channel = [](double v) { return static_cast<std::uint16_t>(std::clamp(v, 0.0, 1.0) * 65535.0 + 0.5); };
  pixman_color_t colour{channel(p.r * p.a), channel(p.g * p.a), channel(p.b * p.a), channel(p.a)};
  return pixman_image_create_solid_fill(&colour);
}

}  // namespace

// A zero, negative or NaN opacity gives no paint, which callers take as nothing to draw. Colours
// pass through whole bytes, while the opacity keeps its precision.
std::optional<Paint> scene_color_paint(float r, float g, float b, float opacity) {
  if (!(opacity > 0)) return std::nullopt;
  return Paint{scene::scene_channel_byte(r) / 255.0, scene::scene_channel_byte(g) / 255.0,
               scene::scene_channel_byte(b) / 255.0, static_cast<double>(opacity)};
}

void RasterCanvas::Free::operator()(std::uint8_t* p) const { std::free(p); }

// Tiles and pictures are swapped for empty ones, so the source's destructor releases nothing
// twice. The tile views stay valid because the pixel buffer changes owner, not address.
RasterCanvas::RasterCanvas(RasterCanvas&& other) noexcept
    : pixels_(std::move(other.pixels_)),
      width_(other.width_),
      height_(other.height_),
      tiles_(std::exchange(other.tiles_, {})),
      transform_(other.transform_),
      band_top_(other.band_top_),
      band_bottom_(other.band_bottom_),
      shape_plans_(std::move(other.shape_plans_)),
      images_(std::exchange(other.images_, {})),
      scratch_(std::move(other.scratch_)) {}

RasterCanvas::~RasterCanvas() {
  finish();
  for (auto& [text, picture] : images_) {
    if (picture.surface != nullptr) cairo_surface_destroy(picture.surface);
  }
}

void RasterCanvas::finish() {
  for (Tile& tile : tiles_) pixman_image_unref(tile.image);
  tiles_.clear();
}

// Clips the box against each tile. For a box from 90 to 210 and a tile from 100 to 200, the
// overlap is 100 wide, read from offset 10 of the source and written at offset 0 of the tile.
void RasterCanvas::composite(pixman_op_t op, pixman_image_t* source, pixman_image_t* mask, const PixelBox& at) {
  for (const Tile& tile : tiles_) {
    std::int64_t x0 = std::max<std::int64_t>(at.x0, tile.x), y0 = std::max<std::int64_t>(at.y0, tile.y);
    std::int64_t x1 = std::min<std::int64_t>(at.x1, tile.x + tile.width);
    std::int64_t y1 = std::min<std::int64_t>(at.y1, tile.y + tile.height);
    if (x0 >= x1 || y0 >= y1) continue;
    // Source and mask are placed at the box's corner, the tile at its own.
    pixman_image_composite32(op, source, mask, tile.image, static_cast<int>(x0 - at.x0), static_cast<int>(y0 - at.y0),
                             static_cast<int>(x0 - at.x0), static_cast<int>(y0 - at.y0),
                             static_cast<int>(x0 - tile.x), static_cast<int>(y0 - tile.y),
                             static_cast<int>(x1 - x0), static_cast<int>(y1 - y0));
  }
}

void RasterCanvas::fill_all(const Paint& paint) {
  pixman_image_t* solid = solid_image(paint);
  composite(PIXMAN_OP_OVER, solid, nullptr, {0, 0, width_, height_});
  pixman_image_unref(solid);
}

// Turns a scene box into pixels, kept within the canvas, with the offset applied before the scale.
// At scale 2 and dx -10, x from 15 to 20.2 maps to 10 to 20.4 and gives pixels 9 to 22. The right
// and bottom ends are exclusive.
RasterCanvas::PixelBox RasterCanvas::pixel_box(float x0, float y0, float x1, float y1, float margin) const {
  double s = transform_.scale;
  double left = s * (static_cast<double>(x0) - margin + transform_.dx);
  double right = s * (static_cast<double>(x1) + margin + transform_.dx);
  double top = s * (static_cast<double>(y0) - margin + transform_.dy);
  double bottom = s * (static_cast<double>(y1) + margin + transform_.dy);
  // std::clamp would let a NaN through to the integer cast, which is undefined for it; infinities
  // are simply cut to the canvas.
  if (std::isnan(left) || std::isnan(right) || std::isnan(top) || std::isnan(bottom)) return {};
  // One pixel more on every side for the anti-aliased edge.
  auto clamp = [](double v, double high) { return static_cast<std::int64_t>(std::clamp(v, 0.0, high)); };
  return {clamp(std::floor(std::min(left, right)) - 1, width_), clamp(std::floor(std::min(top, bottom)) - 1, height_),
          clamp(std::ceil(std::max(left, right)) + 1, width_), clamp(std::ceil(std::max(top, bottom)) + 1, height_)};
}

// Renders the box piece by piece through draw. With a source, the scratch is the mask that the
// source is painted through; without one, the scratch is painted itself. The callback runs once
// for each piece, so it must not use up its data.
void RasterCanvas::draw_scratch(const PixelBox& box, cairo_format_t format, pixman_image_t* source, pixman_op_t op,
                                DrawFn draw, void* data) {
  if (box.empty()) return;
  std::int64_t width = box.x1 - box.x0;
  std::int64_t piece_width = std::min<std::int64_t>(width, kMaxTileSide);
  // Rows that fit the pixel budget: a box 8,000 wide takes pieces of 4194304 / 8000 = 524 rows.
  // Narrow boxes are held back by the side limit.
  std::int64_t piece_height = std::clamp<std::int64_t>(kScratchPixels / piece_width, 1, kMaxTileSide);
  pixman_format_code_t pixman_format = format == CAIRO_FORMAT_A8 ? PIXMAN_a8 : PIXMAN_a8r8g8b8;
  for (std::int64_t y = box.y0; y < box.y1; y += piece_height) {
    for (std::int64_t x = box.x0; x < box.x1; x += piece_width) {
      PixelBox piece{x, y, std::min(box.x1, x + piece_width), std::min(box.y1, y + piece_height)};
      int w = static_cast<int>(piece.x1 - piece.x0), h = static_cast<int>(piece.y1 - piece.y0);
      int stride = cairo_format_stride_for_width(format, w);
      std::size_t words = (static_cast<std::size_t>(stride) * h + 3) / 4;
      if (scratch_.size() < words) scratch_.resize(words);
      // Only the part in use is cleared. What an earlier shape left there would otherwise show in
      // this one.
      std::memset(scratch_.data(), 0, static_cast<std::size_t>(stride) * h);
      auto* bytes = reinterpret_cast<unsigned char*>(scratch_.data());
      cairo_surface_t* surface = cairo_image_surface_create_for_data(bytes, format, w, h, stride);
      cairo_t* cr = cairo_create(surface);
      // cairo applies the last call first: scene offset, then scale, then the piece's corner. This
      // must match pixel_box. With the numbers there, x 15 becomes 5, then 10, then 1 in a piece
      // that starts at 9.
      cairo_translate(cr, -static_cast<double>(piece.x0), -static_cast<double>(piece.y0));
      cairo_scale(cr, transform_.scale, transform_.scale);
      cairo_translate(cr, transform_.dx, transform_.dy);
      bool drawn = draw(data, cr) && cairo_status(cr) == CAIRO_STATUS_SUCCESS;
      cairo_destroy(cr);
      // cairo has to be done with the memory before pixman reads it. The bytes belong to scratch_,
      // so they outlast the surface.
      cairo_surface_flush(surface);
      cairo_surface_destroy(surface);
      if (!drawn) continue;
      pixman_image_t* scratch =
          pixman_image_create_bits(pixman_format, w, h, reinterpret_cast<std::uint32_t*>(bytes), stride);
      if (source != nullptr) composite(op, source, scratch, piece);
      else composite(op, scratch, nullptr, piece);
      pixman_image_unref(scratch);
    }
  }
}

// For shapes of a single colour: one byte of coverage a pixel is enough, and the blend operator
// works on the plain colour.
void RasterCanvas::paint_coverage(const PixelBox& box, const Paint& paint, pixman_op_t op, DrawFn draw, void* data) {
  if (box.empty()) return;
  pixman_image_t* solid = solid_image(paint);
  draw_scratch(box, CAIRO_FORMAT_A8, solid, op, draw, data);
  pixman_image_unref(solid);
}

void RasterCanvas::paint_colour(const PixelBox& box, DrawFn draw, void* data) {
  draw_scratch(box, CAIRO_FORMAT_ARGB32, nullptr, PIXMAN_OP_OVER, draw, data);
}

// A released picture has no surface either; kGone tells it from one that failed. Each picture
// counts once, however many items use it.
std::size_t RasterCanvas::undecoded_pictures() const {
  return static_cast<std::size_t>(std::count_if(images_.begin(), images_.end(), [](const auto& entry) {
    return entry.second.decoded && entry.second.surface == nullptr && entry.second.uses_left != kGone;
  }));
}

// Counts the uses of each picture and decodes nothing yet. Call it before drawing, with every item
// to be drawn; an item left out could find its picture already released.
void RasterCanvas::expect_pictures(std::span<const scene::SceneItem* const> items) {
  for (const scene::SceneItem* item : items) {
    if (const auto* image = std::get_if<scene::SceneImage>(item)) ++images_[image->png].uses_left;
  }
}

// A picture used by three items goes 3, 2, 1, 0 and is freed at 0. One that was not announced has
// no count and stays until the canvas goes. One that failed keeps its count at 0 and so remains
// undecoded.
void RasterCanvas::release_picture(std::string_view png) {
  auto found = images_.find(png);
  if (found == images_.end() || found->second.uses_left == 0 || found->second.uses_left == kGone) return;
  Picture& p = found->second;
  if (--p.uses_left > 0) return;
  if (p.surface != nullptr) {
    // Decoded, drawn, and wanted no more: only the fact that it decoded stays.
    cairo_surface_destroy(p.surface);
    p.surface = nullptr;
    p.uses_left = kGone;
  }
}

// The canvas owns the surface that is returned; callers must not destroy it. After the last
// release this gives null, as decoded stays set. A failure is remembered in the same way and not
// tried again.
cairo_surface_t* RasterCanvas::picture(std::string_view png) {
  Picture& entry = images_[png];
  if (entry.decoded) return entry.surface;
  entry.decoded = true;
  cairo_surface_t* surface = nullptr;
  auto decoded = scene::decode_scene_png(png);
  // cairo holds at most 32,767 pixels a side; a larger picture cannot be
  // drawn and counts as one that did not decode.
  if (decoded && decoded->width <= kMaxTileSide && decoded->height <= kMaxTileSide) {
    int w = static_cast<int>(decoded->width);
    int h = static_cast<int>(decoded->height);
    surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
      cairo_surface_destroy(surface);
      surface = nullptr;
    } else {
      // Writing to the pixels directly needs a flush before and a dirty mark after. Rows go one at
      // a time because the stride may be wider than the picture, while the source is packed.
      cairo_surface_flush(surface);
      unsigned char* data = cairo_image_surface_get_data(surface);
      int stride = cairo_image_surface_get_stride(surface);
      const std::uint8_t* src = decoded->rgba.data();
      for (int row = 0; row < h; ++row) {
        auto* out = reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(row) * stride);
        scene::premultiply_rgba(src, out, static_cast<std::size_t>(w));
        src += static_cast<std::size_t>(w) * 4;
      }
      cairo_surface_mark_dirty(surface);
    }
  }
  entry.surface = surface;
  return surface;
}

// Checks the size and then builds the canvas as well. A failed allocation is reported with the
// same message as a size out of range.
Result<RasterCanvas> check_export_image_size(const RasterSize& size, const RasterTransform& transform, float band_top,
                                             float band_bottom, std::uint32_t tile_side) {
  auto refuse = [&] {
    return CommandError::invalid(translate("error.export_image_size", {{"width", std::to_string(size.width)},
                                                                         {"height", std::to_string(size.height)}}));
  };
  // Widened before multiplying: 65536 by 65536 would wrap to 0 in 32 bits.
  std::uint64_t pixels = std::uint64_t{size.width} * size.height;
  if (size.width == 0 || size.height == 0 || size.width > kMaxImageSide || size.height > kMaxImageSide ||
      pixels > kMaxPixels) {
    return refuse();
  }
  // A side of 0 would keep the loops below from moving on.
  tile_side = std::clamp<std::uint32_t>(tile_side, 1, kMaxTileSide);
  RasterCanvas canvas;
  // Zeroed pages come from the system untouched until drawn on.
  canvas.pixels_.reset(static_cast<std::uint8_t*>(std::calloc(pixels, 4)));
  if (!canvas.pixels_) return refuse();
  canvas.width_ = size.width;
  canvas.height_ = size.height;
  canvas.transform_ = transform;
  canvas.band_top_ = band_top;
  canvas.band_bottom_ = band_bottom;
  // Edge tiles are cut short: a width of 2500 with tiles of 1024 gives 1024, 1024 and 452. Every
  // tile uses the stride of the whole image, so together they form one picture without copying.
  for (std::uint32_t y = 0; y < size.height; y += tile_side) {
    for (std::uint32_t x = 0; x < size.width; x += tile_side) {
      RasterCanvas::Tile tile{x, y, std::min(tile_side, size.width - x), std::min(tile_side, size.height - y)};
      auto* origin =
          reinterpret_cast<std::uint32_t*>(canvas.pixels_.get() + std::size_t{y} * canvas.stride() + std::size_t{x} * 4);
      tile.image = pixman_image_create_bits(PIXMAN_a8r8g8b8, static_cast<int>(tile.width),
                                            static_cast<int>(tile.height), origin, static_cast<int>(canvas.stride()));
      if (tile.image == nullptr) return refuse();
      canvas.tiles_.push_back(tile);
    }
  }
  return canvas;
}

namespace {

// The draw steps, as plain functions over their data for draw_scratch.
struct FillText {
  const fonts::ShapedRun* run;
  const scene::SceneText* item;
};
bool fill_text(void* data, cairo_t* cr) {
  auto* d = static_cast<FillText*>(data);
  CairoPath path(cr);
  fonts::RasterPathSink sink(path);
  if (!fonts::outline_shaped_run(*d->run, sink, d->item->x, d->item->y, d->item->size).drawn) return false;
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
  cairo_fill(cr);
  return true;
}

bool fill_box(void* data, cairo_t* cr) {
  auto* bar = static_cast<fonts::DecorationRect*>(data);
  cairo_rectangle(cr, bar->x, bar->y, bar->width, bar->height);
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
  cairo_fill(cr);
  return true;
}

struct RectStep {
  const scene::SceneRect* rect;
  float inset;
};
bool fill_rect(void* data, cairo_t* cr) {
  auto* d = static_cast<RectStep*>(data);
  CairoPath path(cr);
  if (!scene::rounded_rect_path(*d->rect, path, 0)) return false;
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
  cairo_fill(cr);
  return true;
}
bool stroke_rect(void* data, cairo_t* cr) {
  auto* d = static_cast<RectStep*>(data);
  CairoPath path(cr);
  if (!scene::rounded_rect_path(*d->rect, path, d->inset)) return false;
  stroke_settings(cr, d->rect->stroke_width);
  cairo_stroke(cr);
  return true;
}

bool stroke_line(void* data, cairo_t* cr) {
  auto* l = static_cast<const scene::SceneLine*>(data);
  cairo_move_to(cr, l->x1, l->y1);
  cairo_line_to(cr, l->x2, l->y2);
  stroke_settings(cr, l->width);
  cairo_stroke(cr);
  return true;
}

bool fill_path(void* data, cairo_t* cr) {
  auto* p = static_cast<const scene::ScenePath*>(data);
  CairoPath path(cr);
  if (!scene::scene_path_outline(*p, path)) return false;
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
  cairo_fill(cr);
  return true;
}

struct PictureStep {
  const scene::SceneImage* image;
  cairo_surface_t* picture;
};
bool fill_picture(void* data, cairo_t* cr) {
  auto* d = static_cast<PictureStep*>(data);
  const scene::SceneImage& i = *d->image;
  cairo_pattern_t* pattern = cairo_pattern_create_for_surface(d->picture);
  cairo_matrix_t m;
  // A pattern matrix goes from scene to picture, not the other way. A picture 200 pixels wide
  // shown at x 50 with w 100 gets scale 2 and offset -50: 50 becomes 0 and 150 becomes 200. The
  // size must not be 0, which the caller checks.
  cairo_matrix_init_scale(&m, cairo_image_surface_get_width(d->picture) / static_cast<double>(i.w),
                          cairo_image_surface_get_height(d->picture) / static_cast<double>(i.h));
  cairo_matrix_translate(&m, -static_cast<double>(i.x), -static_cast<double>(i.y));
  cairo_pattern_set_matrix(pattern, &m);
  // Catmull-Rom, with the edge pixels carried on beyond the picture.
  cairo_pattern_set_filter(pattern, CAIRO_FILTER_BEST);
  cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
  cairo_set_source(cr, pattern);
  cairo_rectangle(cr, i.x, i.y, i.w, i.h);
  cairo_fill(cr);
  cairo_pattern_destroy(pattern);
  return true;
}

// A point list's box, control points included (curves stay inside it).
std::optional<std::array<float, 4>> points_box(const std::vector<float>& p) {
  // Takes the list as x, y pairs and needs at least two of them; an odd number left at the end is
  // ignored.
  if (p.size() < 4) return std::nullopt;
  std::array<float, 4> box{p[0], p[1], p[0], p[1]};
  for (std::size_t i = 0; i + 1 < p.size(); i += 2) {
    box[0] = std::min(box[0], p[i]);
    box[1] = std::min(box[1], p[i + 1]);
    box[2] = std::max(box[2], p[i]);
    box[3] = std::max(box[3], p[i + 1]);
  }
  return box;
}

}  // namespace

void draw_scene_raster(RasterCanvas& canvas, const scene::SceneItem& item) {
  // A picture item ends its use of its picture however it is drawn, or not.
  struct Release {
    RasterCanvas& canvas;
    const scene::SceneImage* image;
    // Runs on every return below, so that the counts from expect_pictures stay right for items
    // outside the band as well.
    ~Release() {
      if (image != nullptr) canvas.release_picture(image->png);
    }
  } release{canvas, std::get_if<scene::SceneImage>(&item)};
  auto band = scene::scene_item_vertical_extent(item);
  if (!band) return;
  // Items outside the band are dropped before any shaping or decoding; one that only touches its
  // edge is drawn.
  if (canvas.band_top_ > band->second || band->first > canvas.band_bottom_) return;

  struct Draw {
    RasterCanvas& canvas;

    void operator()(const scene::SceneText& t) const {
      auto paint = paint_of(t.color[0], t.color[1], t.color[2], scene::clamp_unit(t.color[3]));
      if (!paint) return;
      fonts::ShapedRun run =
          fonts::shape_text(canvas.shape_plans_, fonts::match_font_face(t.font, t.weight, t.italic), t.text);
      run.item = &t;
      // Missing characters are counted even if no outline follows. The decorations below do not
      // depend on this test.
      if (t.size > 0) {
        canvas.missing_characters_ += run.missing;
        if (auto box = fonts::shaped_run_outline_box(run, t.x, t.y, t.size)) {
          FillText step{&run, &t};
          canvas.paint_coverage(canvas.pixel_box(box->x, box->y, box->x + box->width, box->y + box->height, 0),
                                *paint, PIXMAN_OP_OVER, fill_text, &step);
        }
      }
      for (fonts::DecorationRect bar : fonts::shaped_run_decorations(run)) {
        canvas.paint_coverage(canvas.pixel_box(bar.x, bar.y, bar.x + bar.width, bar.y + bar.height, 0), *paint,
                              PIXMAN_OP_OVER, fill_box, &bar);
      }
    }

    void operator()(const scene::SceneRect& r) const {
      if (r.fill) {
        if (auto paint = paint_of((*r.fill)[0], (*r.fill)[1], (*r.fill)[2], scene::clamp_unit((*r.fill)[3]))) {
          RectStep step{&r, 0};
          canvas.paint_coverage(canvas.pixel_box(r.x, r.y, r.x + r.w, r.y + r.h, 0), *paint, PIXMAN_OP_OVER,
                                fill_rect, &step);
        }
      }
      if (r.stroke && r.stroke_width > 0) {
        auto paint = paint_of((*r.stroke)[0], (*r.stroke)[1], (*r.stroke)[2], scene::clamp_unit((*r.stroke)[3]));
        if (paint) {
          // Half the width keeps the stroke inside the rectangle: a width of 6 on a left edge at
          // 20 runs along 23 and covers 20 to 26.
          RectStep step{&r, r.stroke_width * 0.5f};
          canvas.paint_coverage(canvas.pixel_box(r.x, r.y, r.x + r.w, r.y + r.h, r.stroke_width), *paint,
                                PIXMAN_OP_OVER, stroke_rect, &step);
        }
      }
    }

    void operator()(const scene::SceneLine& l) const {
      auto paint = paint_of(l.color[0], l.color[1], l.color[2], scene::clamp_unit(l.color[3]));
      if (!paint || !(l.width > 0)) return;
      // The ends may come in either order. A margin of the full width is more than the half that
      // the stroke reaches out. The cast only drops const for the callback, which reads the line
      // and nothing else.
      canvas.paint_coverage(canvas.pixel_box(std::min(l.x1, l.x2), std::min(l.y1, l.y2), std::max(l.x1, l.x2),
                                             std::max(l.y1, l.y2), l.width),
                            *paint, PIXMAN_OP_OVER, stroke_line, const_cast<scene::SceneLine*>(&l));
    }

    void operator()(const scene::ScenePath& p) const {
      // Both factors are clamped before the product, so an opacity above 1 cannot make up for a
      // faint fill: 2 and 0.5 give 0.5, not 1.
      auto paint = paint_of(p.fill[0], p.fill[1], p.fill[2], scene::clamp_unit(p.opacity) * scene::clamp_unit(p.fill[3]));
      if (!paint) return;
      auto box = points_box(p.points);
      if (!box) return;
      canvas.paint_coverage(canvas.pixel_box((*box)[0], (*box)[1], (*box)[2], (*box)[3], 0), *paint,
                            blend_operator(p.blend), fill_path, const_cast<scene::ScenePath*>(&p));
    }

    void operator()(const scene::SceneImage& i) const {
      if (!std::isfinite(i.x) || !std::isfinite(i.y) || !std::isfinite(i.x + i.w) || !std::isfinite(i.y + i.h) ||
          !(i.w >= 0) || !(i.h >= 0)) {
        return;
      }
      // Looked up before the size test, so a picture of size zero is still decoded, and counted if
      // it fails.
      cairo_surface_t* picture = canvas.picture(i.png);
      if (picture == nullptr || i.w == 0 || i.h == 0) return;
      PictureStep step{&i, picture};
      canvas.paint_colour(canvas.pixel_box(i.x, i.y, i.x + i.w, i.y + i.h, 0), fill_picture, &step);
    }
  };
  std::visit(Draw{canvas}, item);
}

}  // namespace quorvane_lib::export_::raster
