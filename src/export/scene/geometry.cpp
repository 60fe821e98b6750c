/*
 * Builds shapes once and lets the output vary: the outline functions make the checks and walk the
 * geometry through a PathBuilder, and thin wrappers plug in the SVG or PDF builder. The outlines
 * check their input before the first builder call, so a false result leaves the output as it was.
 * Beside them stand independent helpers without shared state for item bands, PNG decoding, colour
 * conversion and link filtering.
 */
#include "export/scene/geometry.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <variant>

#include "core/saturate.h"
#include "json/base64.h"
#include "vault/unicode.h"

namespace quorvane_lib::export_::scene {

// --- SVG path text ----------------------------------------------------------

void svg_number(float value, std::string& out) {
  // Works in whole hundredths, so the digits come from integer arithmetic: 1.05 becomes 105 and
  // prints as 1.05, -1.5 becomes -150 and prints as -1.5. A value such as -0.004 rounds to 0
  // before the sign is looked at, so no "-0" appears.
  std::int64_t n = std::isfinite(value) ? saturating_round<std::int64_t>(static_cast<double>(value) * 100.0) : 0;
  std::uint64_t magnitude = static_cast<std::uint64_t>(n);
  if (n < 0) {
    out.push_back('-');
    // Negating the unsigned value is defined for the smallest 64-bit integer too, where negating n
    // itself would overflow.
    magnitude = 0 - magnitude;
  }
  out.append(std::to_string(magnitude / 100));
  unsigned f = static_cast<unsigned>(magnitude % 100);
  if (f == 0) return;
  out.push_back('.');
  out.push_back(static_cast<char>('0' + f / 10));
  // A zero in the second place is dropped, while one in the first place stays: 50 hundredths give
  // ".5", 5 give ".05".
  if (f % 10 != 0) out.push_back(static_cast<char>('0' + f % 10));
}

namespace {

void svg_points(std::string& out, char command, std::initializer_list<float> values) {
  out.push_back(command);
  bool first = true;
  for (float v : values) {
    if (!first) out.push_back(' ');
    first = false;
    svg_number(v, out);
  }
}

}  // namespace

void SvgPathBuilder::move_to(float x, float y) { svg_points(out_, 'M', {x, y}); }
void SvgPathBuilder::line_to(float x, float y) { svg_points(out_, 'L', {x, y}); }
void SvgPathBuilder::quad_to(float x1, float y1, float x, float y) { svg_points(out_, 'Q', {x1, y1, x, y}); }
void SvgPathBuilder::cubic_to(float x1, float y1, float x2, float y2, float x, float y) {
  svg_points(out_, 'C', {x1, y1, x2, y2, x, y});
}
void SvgPathBuilder::close() { out_.push_back('Z'); }

// --- point paths -------------------------------------------------------------

bool scene_path_outline(const ScenePath& path, PathBuilder& builder) {
  const std::vector<float>& p = path.points;
  if (p.size() < 4) return false;
  for (float v : p) {
    if (!std::isfinite(v)) return false;
  }
  // An odd last number is left out of the point count, though the check above still requires it to
  // be finite.
  std::size_t m = p.size() / 2;
  builder.move_to(p[0], p[1]);
  for (std::size_t i = 1; i < m; ++i) {
    float px = p[2 * i - 2], py = p[2 * i - 1], x = p[2 * i], y = p[2 * i + 1];
    if (path.smooth) {
      // The previous point is the control and the midpoint is the end, so neighbouring curves meet
      // with a shared tangent. For (0,0), (10,0), (10,10) the curves end at (5,0) and (10,5), and
      // the close then runs back to (0,0).
      builder.quad_to(px, py, (px + x) * 0.5f, (py + y) * 0.5f);
    } else {
      builder.line_to(x, y);
    }
  }
  builder.close();
  return true;
}

bool write_point_path(const ScenePath& path, std::string& out) {
  SvgPathBuilder builder(out);
  return scene_path_outline(path, builder);
}

bool scene_path_pdf_ops(const ScenePath& path, PdfPathWriter& writer) {
  PdfPathBuilder builder(writer);
  return scene_path_outline(path, builder);
}

// --- rounded rectangles --------------------------------------------------------

bool rounded_rect_path(const SceneRect& rect, PathBuilder& builder, float inset) {
  float l = rect.x + inset;
  float t = rect.y + inset;
  float w = rect.w - 2.0f * inset;
  float h = rect.h - 2.0f * inset;
  // Written as !(w > 0) so that a NaN size is refused along with zero and negative ones.
  if (!std::isfinite(l) || !std::isfinite(t) || !(w > 0) || !(h > 0)) return false;
  float r = rect.radius - inset;
  if (!(r > 0)) r = 0;
  // Two corners must fit on each side: a radius of 20 in a 10 by 40 rectangle becomes 5.
  r = std::min(r, w * 0.5f);
  r = std::min(r, h * 0.5f);
  float right = l + w;
  float bottom = t + h;
  if (r > 0) {
    // The usual circle-arc constant 4 (sqrt 2 - 1) / 3 as a 32-bit float.
    float k = 0.5522848f * r;
    // Runs clockwise as seen with y down, from the end of the top-left corner round to the same
    // point. Each corner's control points lie k along the tangents from the arc's ends.
    builder.move_to(l + r, t);
    builder.line_to(right - r, t);
    builder.cubic_to(right - r + k, t, right, t + r - k, right, t + r);
    builder.line_to(right, bottom - r);
    builder.cubic_to(right, bottom - r + k, right - r + k, bottom, right - r, bottom);
    builder.line_to(l + r, bottom);
    builder.cubic_to(l + r - k, bottom, l, bottom - r + k, l, bottom - r);
    builder.line_to(l, t + r);
    builder.cubic_to(l, t + r - k, l + r - k, t, l + r, t);
  } else {
    builder.move_to(l, t);
    builder.line_to(right, t);
    builder.line_to(right, bottom);
    // The close below draws the left side.
    builder.line_to(l, bottom);
  }
  builder.close();
  return true;
}

bool write_rounded_rect(const SceneRect& rect, std::string& out, float inset) {
  SvgPathBuilder builder(out);
  return rounded_rect_path(rect, builder, inset);
}

bool rounded_rect_pdf_ops(const SceneRect& rect, PdfPathWriter& writer, float inset) {
  PdfPathBuilder builder(writer);
  return rounded_rect_path(rect, builder, inset);
}

// --- bands ---------------------------------------------------------------------

std::optional<std::pair<float, float>> scene_item_vertical_extent(const SceneItem& item) {
  using Band = std::optional<std::pair<float, float>>;
  struct Extent {
    // A size of 12 at y = 100 gives the band 88 to 104.
    Band operator()(const SceneText& t) const { return std::pair(t.y - t.size, t.y + t.size / 3.0f); }
    Band operator()(const SceneRect& r) const { return std::pair(r.y, r.y + r.h); }
    Band operator()(const SceneImage& i) const { return std::pair(i.y, i.y + i.h); }
    Band operator()(const SceneLine& l) const {
      // fmin and fmax pass over a NaN end in favour of the other.
      return std::pair(std::fmin(l.y1, l.y2) - l.width / 2.0f, std::fmax(l.y1, l.y2) + l.width / 2.0f);
    }
    Band operator()(const ScenePath& p) const {
      if (p.points.size() < 4) return std::nullopt;
      float top = std::numeric_limits<float>::max();
      // The lowest float is -max(); min() would be the smallest positive one, and paths at
      // negative y would get a wrong bottom.
      float bottom = -std::numeric_limits<float>::max();
      for (std::size_t i = 0; i + 1 < p.points.size(); i += 2) {
        float x = p.points[i], y = p.points[i + 1];
        if (!std::isfinite(x) || !std::isfinite(y)) return std::nullopt;
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
      return std::pair(top, bottom);
    }
  };
  return std::visit(Extent{}, item);
}

// --- pictures ------------------------------------------------------------------

std::optional<DecodedImage> decode_scene_png(std::string_view text) {
  auto bytes = json::base64_decode(vault::trim(text));
  if (!bytes) return std::nullopt;
  // libpng's simplified reader keeps its own error jumps inside the library.
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes->data(), bytes->size())) {
    png_image_free(&image);
    return std::nullopt;
  }
  // The size comes from the header: refuse before allocating anything.
  std::uint64_t size = std::uint64_t{image.width} * image.height * 4;
  if (image.width == 0 || image.height == 0 || size > kMaxDecodedImageBytes) {
    png_image_free(&image);
    return std::nullopt;
  }
  // Has to be set between the two libpng calls: the finishing read converts the picture to this
  // format, whose four bytes a pixel match the buffer size computed above. The row stride of 0
  // below means tightly packed rows.
  image.format = PNG_FORMAT_RGBA;
  DecodedImage out;
  out.width = image.width;
  out.height = image.height;
  out.rgba.resize(static_cast<std::size_t>(size));
  if (!png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr)) {
    png_image_free(&image);
    return std::nullopt;
  }
  return out;
}

std::uint8_t scene_channel_byte(float channel) {
  if (std::isnan(channel)) return 0;
  // Clamped while still a float, because converting an out-of-range float to a byte is undefined.
  return static_cast<std::uint8_t>(std::clamp(std::round(channel), 0.0f, 255.0f));
}

float clamp_unit(float value) { return std::isnan(value) ? 0.0f : std::clamp(value, 0.0f, 1.0f); }

std::optional<std::string> undecoded_images_warning(std::size_t count) {
  if (count == 0) return std::nullopt;
  if (count == 1) return std::string("One image could not be decoded and was left out.");
  return std::to_string(count) + " images could not be decoded and were left out.";
}

void premultiply_rgba(const std::uint8_t* rgba, std::uint32_t* argb, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i, rgba += 4) {
    std::uint32_t a = rgba[3];
    // Adding 127 makes the division round to nearest. An alpha of 255 leaves c unchanged, and
    // since c is at most 255 the result never exceeds a, so the shifted channels cannot overlap.
    auto pre = [a](std::uint32_t c) { return (c * a + 127) / 255; };
    argb[i] = a << 24 | pre(rgba[0]) << 16 | pre(rgba[1]) << 8 | pre(rgba[2]);
  }
}

// --- links ---------------------------------------------------------------------

std::optional<std::string> allowed_link_url(std::string_view text) {
  std::string_view trimmed = vault::trim(text);
  std::size_t colon = trimmed.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  // Lower case serves the comparison only; the returned address keeps its own case. Text without a
  // colon, such as a relative address, has already been refused.
  std::string scheme = vault::ascii_lower(trimmed.substr(0, colon));
  if (scheme != "http" && scheme != "https" && scheme != "mailto") return std::nullopt;
  return std::string(trimmed);
}

}  // namespace quorvane_lib::export_::scene
