// Geometry every exporter shares, so that a rounded rectangle, an ink stroke
// or a picture comes out the same in every format: item bands, picture
// decoding, point paths and rounded rectangles in three output forms (SVG
// path text, PDF content stream, a 2-D path builder), the link rule and the
// SVG number form. All arithmetic is in 32-bit floats.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "export/scene/pdf_path.h"
#include "export/scene/scene.h"

namespace quorvane_lib::export_::scene {

// A 2-D path under construction; the raster writer and the PDF writer each
// bring their own.
class PathBuilder {
 public:
  virtual ~PathBuilder() = default;
  virtual void move_to(float x, float y) = 0;
  virtual void line_to(float x, float y) = 0;
  virtual void quad_to(float x1, float y1, float x, float y) = 0;
  virtual void cubic_to(float x1, float y1, float x2, float y2, float x, float y) = 0;
  virtual void close() = 0;
};

// Path builders that write the SVG and PDF forms of a path, so that every
// shape and glyph outline is built by one walk whatever its output.
// SVG: "M", "L", "Q", "C" and "Z" with numbers by svg_number, nothing
// between commands.
class SvgPathBuilder final : public PathBuilder {
 public:
  explicit SvgPathBuilder(std::string& out) : out_(out) {}
  void move_to(float x, float y) override;
  void line_to(float x, float y) override;
  void quad_to(float x1, float y1, float x, float y) override;
  void cubic_to(float x1, float y1, float x2, float y2, float x, float y) override;
  void close() override;

 private:
  std::string& out_;
};

// PDF: the path operators of the writer; a quadratic becomes a cubic from
// the writer's current point, and the close is "h".
class PdfPathBuilder final : public PathBuilder {
 public:
  explicit PdfPathBuilder(PdfPathWriter& writer) : writer_(writer) {}
  void move_to(float x, float y) override { pdf_path_move_to(writer_, x, y); }
  void line_to(float x, float y) override { pdf_path_line_to(writer_, x, y); }
  void quad_to(float x1, float y1, float x, float y) override { pdf_path_quad_to(writer_, x1, y1, x, y); }
  void cubic_to(float x1, float y1, float x2, float y2, float x, float y) override {
    pdf_path_curve_to(writer_, x1, y1, x2, y2, x, y);
  }
  void close() override { pdf_path_close(writer_); }

 private:
  PdfPathWriter& writer_;
};

// The vertical band (top, bottom) an item covers; none for a path without
// two finite points.
std::optional<std::pair<float, float>> scene_item_vertical_extent(const SceneItem& item);

// 8-bit RGBA, not premultiplied, rows from the top.
struct DecodedImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
};

// The largest picture the decoder may allocate, in bytes of RGBA.
inline constexpr std::uint64_t kMaxDecodedImageBytes = 536870912;

// Strict Base64 (after trimming white space at both ends), then a PNG file;
// none on any failure.
std::optional<DecodedImage> decode_scene_png(std::string_view text);

// `count` straight RGBA pixels as premultiplied native-endian ARGB words,
// the form cairo draws from.
void premultiply_rgba(const std::uint8_t* rgba, std::uint32_t* argb, std::size_t count);

// A colour channel rounded (halves away from zero) and clamped to 0..255;
// NaN gives 0.
std::uint8_t scene_channel_byte(float channel);
// Clamped to 0..1; NaN gives 0.
float clamp_unit(float value);

// The warning for pictures left out because they did not decode, each
// distinct text counted once; none for 0.
std::optional<std::string> undecoded_images_warning(std::size_t count);

// Point paths: false (nothing written) unless at least two points and every
// value finite; smoothed paths run quadratics through the midpoints.
bool write_point_path(const ScenePath& path, std::string& out);
bool scene_path_pdf_ops(const ScenePath& path, PdfPathWriter& writer);
bool scene_path_outline(const ScenePath& path, PathBuilder& builder);

// The rectangle inset by `inset` on every side, with the corner radius less
// the inset; false (nothing written) when nothing is left of it.
bool write_rounded_rect(const SceneRect& rect, std::string& out, float inset);
bool rounded_rect_pdf_ops(const SceneRect& rect, PdfPathWriter& writer, float inset);
bool rounded_rect_path(const SceneRect& rect, PathBuilder& builder, float inset);

// The trimmed address when its scheme is http, https or mailto (any case).
std::optional<std::string> allowed_link_url(std::string_view text);

// At most two decimals, no exponent; NaN and infinities as 0.
void svg_number(float value, std::string& out);

}  // namespace quorvane_lib::export_::scene
