// Shapes every exporter shares, in their SVG and PDF forms, and the number
// forms of both.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>
#include <limits>

#include <zlib.h>

#include "export/scene/geometry.h"
#include "export/scene/pdf_path.h"
#include "json/base64.h"
#include "test_support/png.h"

namespace {

namespace scene = quorvane_lib::export_::scene;
// The NaN and infinity inputs stand for scene values that are not finite. The number writers turn
// NaN into "0", while the path writers refuse the whole shape.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

std::string svg(float v) {
  std::string out;
  scene::svg_number(v, out);
  return out;
}

TEST(SceneGeometry, SvgNumbers) {
  // Two decimals, halves away from zero: 100.125f is exact in binary and gives 100.13. 2.675f is
  // really 2.67499995, so it gives 2.67, and 0.005f lies just under the half and gives 0.
  // Multiplying by 100 in single precision would round both up to an exact half and print 2.68 and
  // 0.01, so these two cases fail if the scaling loses its wider precision.
  struct Case {
    float value;
    const char* text;
  } cases[] = {{12.5f, "12.5"},   {3, "3"},          {0.05f, "0.05"},  {100.125f, "100.13"}, {-7.25f, "-7.25"},
               {-0.004f, "0"},    {kNaN, "0"},       {kInf, "0"},      {-kInf, "0"},         {0.005f, "0"},
               {-0.005f, "0"},    {0.006f, "0.01"},  {2.675f, "2.67"}, {-0.006f, "-0.01"},   {800.5f, "800.5"},
               {1000.004f, "1000"}, {3.0e38f, "92233720368547758.07"}};
  for (const Case& c : cases) EXPECT_EQ(svg(c.value), c.text) << c.value;
  // Saturated at the 64-bit limit rather than wrapped.
  EXPECT_EQ(svg(-3.0e38f), "-92233720368547758.08");
}

TEST(SceneGeometry, PdfNumbers) {
  // Here the scaling is in single precision, unlike the SVG form. 595.28f is stored as 595.28003;
  // times 10,000 the nearest float is 5952800.5, which rounds away from zero to 5952801 and prints
  // 595.2801. For 123456.789f the product lands on 1234567936, and dividing back gives the float
  // 123456.796875, hence 123456.7969. These digits are the expected result, so a more exact
  // calculation would break the cases.
  struct Case {
    float value;
    const char* text;
  } cases[] = {{0.00004f, "0"},      {-0.00004f, "0"},     {0.00005f, "0.0001"},       {12.5f, "12.5"},
               {100, "100"},         {-2.5f, "-2.5"},      {1.0f / 3.0f, "0.3333"},    {1234.56789f, "1234.5679"},
               {595.28f, "595.2801"}, {-0.0f, "0"},        {kNaN, "0"},
               // Beyond 1024 a float no longer holds every fourth decimal.
               {1023.99994f, "1023.9999"}, {1024.0001f, "1024.0001"}, {-4096.123f, "-4096.123"},
               {123456.789f, "123456.7969"}, {214748.375f, "214748.3594"}, {1.0e6f, "1000000"},
               // Saturated steps rather than wrapped ones.
               {3.0e38f, "922337180385280"}, {-3.0e38f, "-922337180385280"},
               {0.99995f, "1"},       {9.99995f, "10"}};
  for (const Case& c : cases) EXPECT_EQ(scene::write_pdf_number(c.value), c.text) << c.value;
}

// The number form from its definition: the float times 10,000 rounded half
// away from zero, divided back in single precision, printed with four
// decimals and trimmed.
std::string printed_pdf_number(float value) {
  // The product stays a float on purpose, since its rounding decides the last digit: 0.00005f
  // times 10,000 becomes exactly 0.5 and so rounds to one step. Widening this line to double would
  // change the reference.
  float steps = std::round(value * 10000.0f);
  float rounded = steps / 10000.0f;
  // Negative zero also compares equal to 0, so a small negative value such as -0.00004f gives "0"
  // and not "-0".
  if (rounded == 0.0f) return "0";
  char text[64];
  int n = std::snprintf(text, sizeof text, "%.4f", static_cast<double>(rounded));
  while (n > 0 && text[n - 1] == '0') --n;
  // The four decimals guarantee a point in the text, so trimming zeros stops there at the latest:
  // "100.0000" becomes "100." and then "100", with the zeros of the whole part kept.
  if (n > 0 && text[n - 1] == '.') --n;
  return std::string(text, static_cast<std::size_t>(n));
}

// Every step around the ends of each digit count and of the table of small
// wholes, and a spread of floats of every size a page holds, written into a
// buffer of exactly the promised room.
TEST(SceneGeometry, PdfNumbersAsPrinted) {
  std::vector<float> values;
  // The centres sit where the text grows by a digit, such as 9 to 10, and at 1024, where float
  // spacing becomes coarser than a ten-thousandth.
  for (float centre : {0.0f, 1.0f, 9.0f, 10.0f, 99.0f, 100.0f, 999.0f, 1000.0f, 1023.0f, 1024.0f, 9999.0f, 10000.0f,
                       99999.0f, 100000.0f, 214748.0f})
    for (int k = -30; k <= 30; ++k) {
      values.push_back(centre + static_cast<float>(k) / 10000.0f);
      values.push_back(-(centre + static_cast<float>(k) / 10000.0f));
      // Half steps aim at the ties, where a different rounding direction would show first.
      values.push_back(centre + (static_cast<float>(k) + 0.5f) / 10000.0f);
    }
  // A xorshift generator with a fixed start gives the same floats on each run, so a failure can be
  // repeated. The start must not be zero, because shifts and xors of zero stay zero.
  std::uint32_t x = 2463534242u;
  for (int i = 0; i < 200000; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    // Magnitudes from 2^-16 to 2^18, both signs.
    float magnitude = std::ldexp(1.0f + static_cast<float>(x & 0xffff) / 65536.0f, static_cast<int>((x >> 16) % 34) - 16);
    // The top bit gives the sign. It is also part of the 16 bits that choose the exponent, while
    // the low 16 bits fill the fraction.
    values.push_back((x >> 31) ? -magnitude : magnitude);
  }
  for (float v : values) {
    // The formatter writes no terminator; the text is the range from room to the returned end. The
    // length is asserted before that range is read, so a wrong end stops the test first.
    char room[scene::kMaxPdfNumberLength];
    char* end = scene::format_pdf_number(room, v);
    ASSERT_LE(end - room, static_cast<std::ptrdiff_t>(sizeof room));
    ASSERT_EQ(std::string(room, end), printed_pdf_number(v)) << v;
  }
}

scene::ScenePath path(std::vector<float> points, bool smooth) {
  scene::ScenePath p;
  p.points = std::move(points);
  p.smooth = smooth;
  return p;
}

struct Forms {
  bool written = false;
  std::string svg;
  std::string pdf;
};

// Writes one path in both forms and checks that the two writers agree on whether there is anything
// to write, so each caller tests that agreement too. The check is an EXPECT because the fatal
// ASSERT macros cannot be used in a function that returns a value.
Forms point_path(const scene::ScenePath& p) {
  Forms f;
  f.written = scene::write_point_path(p, f.svg);
  scene::PdfPathWriter writer(f.pdf);
  EXPECT_EQ(scene::scene_path_pdf_ops(p, writer), f.written);
  return f;
}

TEST(SceneGeometry, PointPaths) {
  EXPECT_EQ(point_path(path({0, 0, 10, 0, 10, 10}, false)).svg, "M0 0L10 0L10 10Z");
  Forms smooth = point_path(path({0, 0, 10, 0, 10, 10}, true));
  // In a smooth path each point but the last is a control point, and the curve ends halfway to the
  // next one: control (0, 0) ends at (5, 0), control (10, 0) ends at (10, 5). The last point
  // counts just through that final midpoint, and the close draws the rest.
  EXPECT_EQ(smooth.svg, "M0 0Q0 0 5 0Q10 0 10 5Z");
  // Quadratics become cubics with controls two thirds of the way to the
  // quadratic's control point: (0, 0), (5/3, 0) for the first.
  EXPECT_EQ(smooth.pdf, "0 0 m\n0 0 1.6667 0 5 0 c\n8.3333 0 10 1.6667 10 5 c\nh\n");
  // Five values make two points. The unpaired fifth is dropped from the output, and two points are
  // enough for a path.
  EXPECT_EQ(point_path(path({1, 2, 3, 4, 5}, false)).svg, "M1 2L3 4Z");

  // Too few values, or a value that is not finite (the odd last one too):
  // nothing in any form.
  for (const auto& bad : {std::vector<float>{1, 2, 3}, std::vector<float>{1, 2}, std::vector<float>{},
                          std::vector<float>{0, 0, 1, 1, kNaN}, std::vector<float>{0, kInf, 1, 1},
                          std::vector<float>{0, 0, kNaN, 1, 2, 2}}) {
    // The refusal must come before any output in the straight and the smooth form alike, or a
    // half-written path would be left in the string.
    for (bool s : {false, true}) {
      Forms f = point_path(path(bad, s));
      EXPECT_FALSE(f.written);
      EXPECT_EQ(f.svg, "");
      EXPECT_EQ(f.pdf, "");
    }
  }
}

scene::SceneRect rect(float x, float y, float w, float h, float radius) {
  scene::SceneRect r;
  r.x = x;
  r.y = y;
  r.w = w;
  r.h = h;
  r.radius = radius;
  return r;
}

// Returns the SVG form, and on the way checks that the PDF writer accepts and refuses the same
// rectangles. A refusal must leave both strings empty.
std::string rounded(const scene::SceneRect& r, float inset) {
  std::string out;
  bool written = scene::write_rounded_rect(r, out, inset);
  std::string pdf;
  scene::PdfPathWriter writer(pdf);
  EXPECT_EQ(scene::rounded_rect_pdf_ops(r, writer, inset), written);
  EXPECT_EQ(written, !out.empty());
  EXPECT_EQ(written, !pdf.empty());
  return out;
}

TEST(SceneGeometry, RoundedRectangles) {
  EXPECT_EQ(rounded(rect(0, 0, 10, 10, 0), 0), "M0 0L10 0L10 10L0 10Z");
  // Each corner is one cubic whose control points lie about 0.55 of the radius along the sides.
  // With radius 2 that is 1.1, so the corner starting at x = 8 has its control at 9.1.
  EXPECT_EQ(rounded(rect(0, 0, 10, 10, 2), 0),
            "M2 0L8 0C9.1 0 10 0.9 10 2L10 8C10 9.1 9.1 10 8 10L2 10C0.9 10 0 9.1 0 8L0 2C0 0.9 0.9 0 2 0Z");
  // The radius is held to half the shorter side.
  EXPECT_EQ(rounded(rect(0, 0, 10, 4, 100), 0),
            "M2 0L8 0C9.1 0 10 0.9 10 2L10 2C10 3.1 9.1 4 8 4L2 4C0.9 4 0 3.1 0 2L0 2C0 0.9 0.9 0 2 0Z");
  // A stroke of 4 insets by 2 and leaves a radius of 1.
  EXPECT_EQ(rounded(rect(0, 0, 10, 10, 3), 2),
            "M3 2L7 2C7.55 2 8 2.45 8 3L8 7C8 7.55 7.55 8 7 8L3 8C2.45 8 2 7.55 2 7L2 3C2 2.45 2.45 2 3 2Z");
  // An inset of 2 on both sides takes 4 from a width of 3, so nothing is left to draw and the
  // result is empty.
  EXPECT_EQ(rounded(rect(0, 0, 3, 10, 0), 2), "");
  EXPECT_EQ(rounded(rect(5, 5, 10, 10, -4), 0), "M5 5L15 5L15 15L5 15Z");
  EXPECT_EQ(rounded(rect(kNaN, 0, 10, 10, 0), 0), "");
  EXPECT_EQ(rounded(rect(0, 0, kNaN, 10, 0), 0), "");
  // A NaN radius counts as 0 and gives square corners, as the negative one does, whereas a NaN
  // position or size refuses the rectangle.
  EXPECT_EQ(rounded(rect(0, 0, 10, 10, kNaN), 0), "M0 0L10 0L10 10L0 10Z");

  std::string pdf;
  scene::PdfPathWriter writer(pdf);
  ASSERT_TRUE(scene::rounded_rect_pdf_ops(rect(0, 0, 10, 10, 0), writer, 0));
  EXPECT_EQ(pdf, "0 0 m\n10 0 l\n10 10 l\n0 10 l\nh\n");
  // The close operator does not change the writer's recorded position: it stays at the end of the
  // last line, (0, 10), not at the start of the outline.
  EXPECT_EQ(writer.x, 0);
  EXPECT_EQ(writer.y, 10);
}

TEST(SceneGeometry, PdfQuadraticsRaiseToCubicsFromTheCurrentPoint) {
  std::string pdf;
  scene::PdfPathWriter writer(pdf);
  scene::pdf_path_move_to(writer, 0, 0);
  // The curve starts at the position left by the move, so the move has to come first. The controls
  // are (0, 0) plus two thirds of (3, 3), which is (2, 2), and (6, 0) plus two thirds of (-3, 3),
  // which is (4, 2).
  scene::pdf_path_quad_to(writer, 3, 3, 6, 0);
  EXPECT_EQ(pdf, "0 0 m\n2 2 4 2 6 0 c\n");
  EXPECT_EQ(writer.x, 6);
  EXPECT_EQ(writer.y, 0);
}

TEST(SceneGeometry, VerticalExtents) {
  using Band = std::optional<std::pair<float, float>>;
  scene::SceneText text;
  text.y = 100;
  text.size = 12;
  // The band reaches one size above the baseline and a third of the size below it: 100 - 12 = 88
  // and 100 + 4 = 104.
  EXPECT_EQ(scene::scene_item_vertical_extent(text), Band(std::pair(88.0f, 104.0f)));
  EXPECT_EQ(scene::scene_item_vertical_extent(rect(0, 5, 1, 7, 0)), Band(std::pair(5.0f, 12.0f)));
  scene::SceneLine line;
  line.y1 = kNaN;
  line.y2 = 10;
  line.width = 2;
  // The NaN end is passed over, and half the stroke width is added on both sides of the remaining
  // end at 10.
  EXPECT_EQ(scene::scene_item_vertical_extent(line), Band(std::pair(9.0f, 11.0f)));
  // The heights are 5, -3 and 9. The trailing 7 has no partner and does not widen the band.
  EXPECT_EQ(scene::scene_item_vertical_extent(path({0, 5, 1, -3, 2, 9, 7}, false)), Band(std::pair(-3.0f, 9.0f)));
  EXPECT_EQ(scene::scene_item_vertical_extent(path({0, 5, 1}, false)), Band());
  EXPECT_EQ(scene::scene_item_vertical_extent(path({0, 5, kInf, 1}, false)), Band());
  // A rectangle with a NaN position still yields a band, unlike a path with a bad value. NaN never
  // equals itself, so the check needs isnan instead of a comparison with a Band.
  auto nan_band = scene::scene_item_vertical_extent(rect(0, kNaN, 1, 1, 0));
  ASSERT_TRUE(nan_band);
  EXPECT_TRUE(std::isnan(nan_band->first));
}

TEST(SceneGeometry, LinksKeepOnlyWebAndMailAddresses) {
  using Url = std::optional<std::string>;
  // Spaces around the address are trimmed, Unicode ones included, and the scheme is matched
  // without regard to case. The address keeps its own spelling, so HTTPS is not lowered.
  EXPECT_EQ(scene::allowed_link_url("  HTTPS://a/b "), Url("HTTPS://a/b"));
  EXPECT_EQ(scene::allowed_link_url("mailto:x"), Url("mailto:x"));
  EXPECT_EQ(scene::allowed_link_url("\u00a0http://e.org\u3000"), Url("http://e.org"));
  // The scheme must match exactly once trimmed: " http ://x" is dropped because a space remains
  // before the colon.
  for (const char* dropped : {"tel:+1", "ftp:x", "javascript:alert(1)", "no colon", "", " http ://x"}) {
    EXPECT_EQ(scene::allowed_link_url(dropped), Url()) << dropped;
  }
}

TEST(SceneGeometry, PicturesDecodeOnlyFromStrictBase64Png) {
  // Three different alpha values, two of them partial, show that colours come back as stored and
  // not multiplied by alpha.
  std::vector<std::uint8_t> rgba = {255, 0, 0, 128, 0, 255, 0, 255, 0, 0, 255, 0, 10, 20, 30, 40};
  std::string png = qvtest::encode_png(2, 2, rgba);
  std::string text = quorvane_lib::json::base64_encode(png);
  auto decoded = scene::decode_scene_png(" \n" + text + "\t\u2003");
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->width, 2u);
  EXPECT_EQ(decoded->height, 2u);
  EXPECT_EQ(decoded->rgba, rgba);

  // Whitespace is accepted around the text but not within it.
  std::string broken = text.substr(0, 8) + "\n" + text.substr(8);
  EXPECT_FALSE(scene::decode_scene_png(broken));
  // Cutting at a multiple of four characters keeps whole base64 groups, so the refusal has to come
  // from the truncated PNG and not from the base64 step.
  EXPECT_FALSE(scene::decode_scene_png(text.substr(0, text.size() / 8 * 4)));
  const char* jpeg =
      "/9j/4AAQSkZJRgABAQAAAQABAAD/2wBDAAMCAgICAgMCAgIDAwMDBAYEBAQEBAgGBgUGCQgKCgkICQkKDA8MCgsOCwkJDRENDg8QEBEQ"
      "CgwSExIQEw8QEBD/2wBDAQMDAwQDBAgEBAgQCwkLEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQ"
      "EBD/wAARCAACAAIDAREAAhEBAxEB/8QAFAABAAAAAAAAAAAAAAAAAAAACP/EABQQAQAAAAAAAAAAAAAAAAAAAAD/xAAVAQEBAAAAAAAA"
      "AAAAAAAAAAAHCf/EABQRAQAAAAAAAAAAAAAAAAAAAAD/2gAMAwEAAhEDEQA/ADoDFU3/2Q==";
  EXPECT_FALSE(scene::decode_scene_png(jpeg));
  EXPECT_FALSE(scene::decode_scene_png("\"><x"));
}

TEST(SceneGeometry, PicturesBeyondTheAllocationLimitAreRefusedFromTheirHeader) {
  // A valid header of 16,385 x 8,192 pixels (512 MiB and 64 KiB) and no data:
  // refused before any pixel memory is asked for.
  std::string png = qvtest::encode_png(1, 1, {0, 0, 0, 0});
  auto be32 = [](std::uint32_t v) {
    return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                       static_cast<char>(v)};
  };
  // The last five bytes hold zeros, so their length is given; without it the string would end at
  // the first zero and the header would come out short.
  std::string ihdr = "IHDR" + be32(16385) + be32(8192) + std::string("\x08\x06\x00\x00\x00", 5);
  // A PNG checksum covers the chunk's type and data but not its length, so it is taken over ihdr
  // alone. It has to be right, or the picture would be refused for a damaged header instead of for
  // its size.
  std::string header = png.substr(0, 8) + be32(13) + ihdr +
                       be32(static_cast<std::uint32_t>(
                           crc32(0, reinterpret_cast<const Bytef*>(ihdr.data()), static_cast<uInt>(ihdr.size()))));
  // The first 33 bytes are the signature (8), the length (4), the type (4), the data (13) and the
  // checksum (4). They are replaced, and the chunks after them are kept.
  std::string big = header + png.substr(33);
  EXPECT_FALSE(scene::decode_scene_png(quorvane_lib::json::base64_encode(big)));
}

}  // namespace
