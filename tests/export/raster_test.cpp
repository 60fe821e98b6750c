// Raster renders drawn through tiles, blend modes, pictures, warnings and
// the region render of the DOCX drawings.
#include <gtest/gtest.h>

#include <cmath>
#include <future>
#include <limits>
#include <vector>

#include "export/raster/raster.h"
#include "json/base64.h"
#include "test_support/png.h"

namespace {

namespace raster = quorvane_lib::export_::raster;
namespace scene = quorvane_lib::export_::scene;
constexpr float kInf = std::numeric_limits<float>::infinity();

scene::SceneText text(float x, float y, std::string s, float size, scene::SceneColor color) {
  scene::SceneText t;
  t.x = x;
  t.y = y;
  t.text = std::move(s);
  t.size = size;
  t.color = color;
  return t;
}

scene::SceneRect box(float x, float y, float w, float h, std::optional<scene::SceneColor> fill,
                     std::optional<scene::SceneColor> stroke = {}, float stroke_width = 0, float radius = 0) {
  scene::SceneRect r;
  r.x = x;
  r.y = y;
  r.w = w;
  r.h = h;
  r.fill = fill;
  r.stroke = stroke;
  r.stroke_width = stroke_width;
  r.radius = radius;
  return r;
}

// Builds a smooth ink path. A caller that needs straight edges must clear the smooth flag
// afterwards.
scene::ScenePath blob(std::vector<float> points, scene::SceneColor fill, float opacity, scene::Blend blend) {
  scene::ScenePath p;
  p.points = std::move(points);
  p.fill = fill;
  p.opacity = opacity;
  p.blend = blend;
  p.smooth = true;
  p.ink = true;
  return p;
}

// Builds a picture whose pixels follow from their index, so results can be worked out by hand:
// pixel 0 is (0, 0, 255, 128). Alpha runs from 128 to 255, so no pixel is fully transparent.
std::string picture_text(std::uint32_t w, std::uint32_t h) {
  std::vector<std::uint8_t> rgba;
  for (std::uint32_t i = 0; i < w * h; ++i) {
    rgba.insert(rgba.end(), {static_cast<std::uint8_t>(i * 37), static_cast<std::uint8_t>(i * 11),
                             static_cast<std::uint8_t>(255 - i), static_cast<std::uint8_t>(128 + i % 128)});
  }
  return quorvane_lib::json::base64_encode(qvtest::encode_png(w, h, rgba));
}

scene::ExportScene page(float w, float h) {
  scene::ExportScene s;
  s.width = w;
  s.height = h;
  return s;
}

// Something of every kind, over tile edges at 1,000 px.
scene::ExportScene busy_page() {
  // At scale 2 the tile edges at 1,000 px fall on 500 units, and most of the shapes below are
  // placed around that line.
  scene::ExportScene s = page(1300, 1050);
  s.background = scene::SceneColor{250, 248, 240, 1};
  for (int i = 0; i < 40; ++i) {
    // Rows are 26 units apart from 20 to 1034, so text runs down the whole page and over the
    // horizontal tile edges.
    float y = 20 + i * 26.0f;
    s.items.emplace_back(text(15 + i * 3.3f, y, "Quorvane tiles: fi ffl AV Wa é ñ שלום 123", 18 + i % 5,
                           {20.0f * i, 40, 90, 0.9f}));
  }
  s.items.push_back(box(480.3f, 480.7f, 60.2f, 45.9f, scene::SceneColor{200, 30, 40, 0.7f},
                        scene::SceneColor{10, 10, 10, 1}, 3.5f, 9));
  // This narrow bar spans 497 to 505 across and 300 to 900 down, so the vertical edge at 500
  // splits it lengthwise.
  s.items.push_back(box(497, 300, 8, 600, scene::SceneColor{0, 128, 255, 1}));
  scene::SceneLine line;
  line.x1 = 100;
  // The line climbs from 499.5 to 501.25 over its length and so crosses the horizontal edge at a
  // very flat angle, where a small shift in smoothing would show.
  line.y1 = 499.5f;
  line.x2 = 1200;
  line.y2 = 501.25f;
  line.color = {0, 0, 0, 0.5f};
  line.width = 1.5f;
  s.items.push_back(line);
  s.items.push_back(blob({420, 420, 560, 470, 610, 560, 520, 610, 430, 540}, {255, 220, 0, 1}, 0.8f,
                         scene::Blend::Multiply));
  s.items.push_back(blob({900, 100, 1000, 80, 1100, 140, 990, 200}, {0, 60, 200, 1}, 0.5f, scene::Blend::Screen));
  // 4 x 4 pixels over 8 x 8 units at scale 2: one picture pixel a device
  // pixel... times four, so tile offsets map exactly.
  scene::SceneImage image;
  // The picture's 16 units are 32 device pixels, 8 for each of its 4 pixels a side. It starts at
  // device pixel 992, so the tile edge at 1,000 falls exactly between its first two columns and
  // rows.
  image.x = 496;
  image.y = 496;
  image.w = 16;
  image.h = 16;
  image.png = picture_text(4, 4);
  s.items.push_back(image);
  return s;
}

TEST(RasterExport, TilesDrawTheSamePixelsAsOneSurface) {
  scene::ExportScene s = busy_page();
  auto whole = raster::render_region_raster(s, raster::ImageFormat::Png, 2, 90);
  // The last argument sets the tile size, so the 2600 x 2100 result is put together from three
  // tiles across and three down.
  auto tiled = raster::render_region_raster(s, raster::ImageFormat::Png, 2, 90, 1000);
  ASSERT_TRUE(whole && tiled);
  EXPECT_TRUE(whole->warnings.empty());
  EXPECT_EQ(whole->bytes.size(), tiled->bytes.size());
  // Plain equality inside EXPECT_TRUE keeps the image bytes out of a failure message.
  EXPECT_TRUE(whole->bytes == tiled->bytes);
  auto pixels = qvtest::decode_png(whole->bytes);
  ASSERT_TRUE(pixels);
  EXPECT_EQ(pixels->width, 2600u);
  EXPECT_EQ(pixels->height, 2100u);
}

TEST(RasterExport, ConcurrentRendersEqualSerialOnes) {
  scene::ExportScene s = busy_page();
  auto serial = raster::render_region_raster(s, raster::ImageFormat::Png, 1, 90);
  ASSERT_TRUE(serial);
  std::vector<std::future<std::string>> runs;
  for (int i = 0; i < 4; ++i) {
    // The launch policy forces a thread for each render; the default could run them one after
    // another at get(). The threads share the scene by reference, which holds because s is
    // declared before the futures, and these wait for their threads when destroyed.
    runs.push_back(std::async(std::launch::async, [&s] {
      auto r = raster::render_region_raster(s, raster::ImageFormat::Png, 1, 90);
      // A failed render becomes an empty string, so it shows up as a mismatch in the main thread.
      return r ? r->bytes : std::string();
    }));
  }
  for (auto& run : runs) EXPECT_TRUE(run.get() == serial->bytes);
}

std::array<int, 4> pixel(const qvtest::Pixels& p, std::uint32_t x, std::uint32_t y) {
  // Four bytes a pixel, row by row. The row offset is computed in size_t so it cannot wrap at 32
  // bits. Coordinates are not checked, so callers must stay inside the picture.
  const std::uint8_t* at = &p.rgba[(std::size_t{y} * p.width + x) * 4];
  return {at[0], at[1], at[2], at[3]};
}

TEST(RasterExport, MultiplyAndScreenOverRed) {
  const float alpha = 0.6f;
  const int cs[3] = {100, 150, 200};
  for (auto blend : {scene::Blend::Multiply, scene::Blend::Screen}) {
    scene::ExportScene s = page(10, 10);
    s.items.push_back(box(0, 0, 10, 10, scene::SceneColor{255, 0, 0, 1}));
    // The shape reaches 5 units beyond the page on each side, so the sampled pixel is far from any
    // smoothed edge.
    s.items.push_back(blob({-5, -5, 15, -5, 15, 15, -5, 15}, {100, 150, 200, 1}, alpha, blend));
    // Puts back a copy of the path with smoothing off, because a smooth outline would cut the
    // corners of the square.
    s.items.back() = [&] {
      scene::ScenePath p = std::get<scene::ScenePath>(s.items.back());
      p.smooth = false;
      return p;
    }();
    auto image = raster::render_region_raster(s, raster::ImageFormat::Png, 1, 90);
    ASSERT_TRUE(image);
    auto pixels = qvtest::decode_png(image->bytes);
    ASSERT_TRUE(pixels);
    auto got = pixel(*pixels, 5, 5);
    const int cb[3] = {255, 0, 0};
    for (int c = 0; c < 3; ++c) {
      // Over red with alpha 0.6, multiply gives the red channel 255 x 100 / 255 = 100 and then 0.4
      // x 255 + 0.6 x 100 = 162. Screen gives the green channel 0 + 150 - 0 = 150 and then 0.6 x
      // 150 = 90.
      double mixed = blend == scene::Blend::Multiply ? cb[c] * cs[c] / 255.0 : cb[c] + cs[c] - cb[c] * cs[c] / 255.0;
      double expected = (1 - alpha) * cb[c] + alpha * mixed;
      // The tolerance of 1 allows for rounding to whole channel values.
      EXPECT_NEAR(got[c], expected, 1.0) << "channel " << c << " blend " << static_cast<int>(blend);
    }
    EXPECT_EQ(got[3], 255);
  }
}

TEST(RasterExport, PicturesAndTheirWarnings) {
  scene::ExportScene s = page(100, 100);
  auto image = [](float x, float y, float w, float h, std::string png) {
    scene::SceneImage i;
    i.x = x;
    i.y = y;
    i.w = w;
    i.h = h;
    i.png = std::move(png);
    return i;
  };
  s.items.push_back(image(0, 0, 10, 10, "bad"));
  // The same broken text again: the warning counts different pictures, not the items that use
  // them, so it still speaks of one.
  s.items.push_back(image(20, 0, 10, 10, "bad"));
  auto one = raster::render_region_raster(s, raster::ImageFormat::Png, 1, 90);
  ASSERT_TRUE(one);
  EXPECT_EQ(one->warnings, std::vector<std::string>{"One image could not be decoded and was left out."});

  // Not decoded: a negative width, below the page; decoded though invisible:
  // a width of 0.
  s.items.push_back(image(0, 0, -1, 10, "other"));
  s.items.push_back(image(0, 500, 10, 10, "below"));
  s.items.push_back(image(0, 0, 0, 10, "zero"));
  s.items.push_back(image(0, 0, 10, 10, "third"));
  // The three counted are "bad", "zero" and "third". The ratio of 10 brings no size warning,
  // because a ratio above 4 is lowered to 4 silently.
  auto three = raster::render_region_raster(s, raster::ImageFormat::Png, 10, 90);
  ASSERT_TRUE(three);
  EXPECT_EQ(three->warnings, std::vector<std::string>{"3 images could not be decoded and were left out."});

  scene::ExportScene tall = page(300, 70000);
  tall.items.push_back(image(0, 0, 10, 10, "bad"));
  // For JPEG the longer side is held to 65,500 pixels, so the scale is 65500 / 70000 = 0.94 and
  // the width 300 x 0.9357, raised to 281. The size warning comes before the picture warning.
  auto both = raster::render_region_raster(tall, raster::ImageFormat::Jpeg, 1, 90);
  ASSERT_TRUE(both);
  EXPECT_EQ(both->warnings,
            (std::vector<std::string>{
                "The page is too large to export at 1x; it was rendered at 0.94x (281 x 65500 pixels) instead.",
                "One image could not be decoded and was left out."}));

  // A picture is stretched over its box.
  scene::ExportScene shown = page(8, 8);
  shown.items.push_back(image(0, 0, 8, 8, picture_text(1, 1)));
  auto drawn = raster::render_region_raster(shown, raster::ImageFormat::Png, 1, 90);
  ASSERT_TRUE(drawn);
  auto pixels = qvtest::decode_png(drawn->bytes);
  ASSERT_TRUE(pixels);
  // The far corner has the colour of the single source pixel, so the stretch reaches the edge of
  // the box. The page has no background, so the alpha of 128 is kept.
  EXPECT_EQ(pixel(*pixels, 7, 7), (std::array<int, 4>{0, 0, 255, 128}));
}

TEST(RasterExport, TransparentTextDrawsNothing) {
  scene::ExportScene s = page(200, 40);
  scene::SceneText t = text(5, 30, "Hidden", 20, {0, 0, 0, 0});
  // Underline and strike are drawn in addition to the letters, so they have to respect the zero
  // alpha as well.
  t.underline = true;
  t.strike = true;
  s.items.push_back(t);
  auto image = raster::render_region_raster(s, raster::ImageFormat::Png, 1, 90);
  ASSERT_TRUE(image);
  auto pixels = qvtest::decode_png(image->bytes);
  ASSERT_TRUE(pixels);
  // Starts at 3 and steps by 4 to visit the alpha bytes alone.
  for (std::size_t i = 3; i < pixels->rgba.size(); i += 4) ASSERT_EQ(pixels->rgba[i], 0) << i;
}

TEST(RasterExport, RegionsOfAScene) {
  scene::SceneItem red = box(10, 10, 20, 20, scene::SceneColor{255, 0, 0, 1});
  // The list holds pointers, so red must outlive the render calls below.
  std::vector<const scene::SceneItem*> items{&red};
  // The region starts at (20, 20) and the item ends at 30, so 10 units, or 20 pixels at scale 2,
  // are covered: pixel 5 is red and pixel 25 is clear.
  auto png = raster::rasterize_scene_region(items, 20, 20, 20, 20, 2);
  ASSERT_TRUE(png);
  auto pixels = qvtest::decode_png(*png);
  ASSERT_TRUE(pixels);
  EXPECT_EQ(pixels->width, 40u);
  EXPECT_EQ(pixels->height, 40u);
  // The item is cut at the region's edge; the rest stays transparent.
  EXPECT_EQ(pixel(*pixels, 5, 5), (std::array<int, 4>{255, 0, 0, 255}));
  EXPECT_EQ(pixel(*pixels, 25, 5), (std::array<int, 4>{0, 0, 0, 0}));
  EXPECT_EQ(pixel(*pixels, 5, 25), (std::array<int, 4>{0, 0, 0, 0}));

  auto no_position = raster::rasterize_scene_region(items, kInf, 0, 10, 10, 2);
  ASSERT_FALSE(no_position);
  EXPECT_EQ(no_position.error().text, "the drawing region has no valid position");
  auto no_area = raster::rasterize_scene_region(items, 0, 0, 0, 10, 2);
  ASSERT_FALSE(no_area);
  EXPECT_EQ(no_area.error().text, "the page has no area to export");
}

TEST(RasterExport, SizeRule) {
  // Two limits apply. At 2x the page of 2000 x 20000 would have sides of 4000 and 40000, both
  // under 65,535, yet it is reduced to 1x, so the total number of pixels is bounded too. Ratios
  // are held between 1 and 4 without a warning, and an infinite one counts as 1.
  struct Case {
    float w, h, r;
    std::uint32_t limit, width, height;
    const char* warning;
  } cases[] = {
      {1000, 1000, 4, 65535, 4000, 4000, nullptr},
      {816, 1056, 4, 65535, 3264, 4224, nullptr},
      {2000, 20000, 2, 65535, 2000, 20000,
       "The page is too large to export at 2x; it was rendered at 1.00x (2000 x 20000 pixels) instead."},
      {816, 30000, 3, 65535, 1043, 38310,
       "The page is too large to export at 3x; it was rendered at 1.28x (1043 x 38310 pixels) instead."},
      {300, 70000, 1, 65535, 281, 65535,
       "The page is too large to export at 1x; it was rendered at 0.94x (281 x 65535 pixels) instead."},
      {70000, 300, 1.5f, 65535, 65535, 281,
       "The page is too large to export at 1.5x; it was rendered at 0.94x (65535 x 281 pixels) instead."},
      {100, 100, 0.5f, 65535, 100, 100, nullptr},
      {100, 100, 10, 65535, 400, 400, nullptr},
      {100, 100, kInf, 65535, 100, 100, nullptr},
  };
  for (const Case& c : cases) {
    auto size = raster::raster_size_rule(c.w, c.h, c.r, c.limit);
    ASSERT_TRUE(size);
    EXPECT_EQ(size->width, c.width) << c.w << " x " << c.h;
    EXPECT_EQ(size->height, c.height) << c.w << " x " << c.h;
    auto warning = raster::raster_size_warning(c.r, *size);
    // No warning compares as an empty text, so a case with a null message also fails if a warning
    // appears.
    EXPECT_EQ(warning.value_or(""), c.warning ? c.warning : "") << c.w << " x " << c.h;
  }
  for (float bad : {0.0f, -1.0f, kInf, std::numeric_limits<float>::quiet_NaN()}) {
    auto refused = raster::raster_size_rule(bad, 10, 1, 65535);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text, "the page has no area to export");
  }
  // Quality is held to 1 to 100 and rounded to the nearest whole, 49.5 giving 50. NaN has no
  // nearest value and falls back to 90.
  EXPECT_EQ(raster::raster_quality_byte(150), 100);
  EXPECT_EQ(raster::raster_quality_byte(0), 1);
  EXPECT_EQ(raster::raster_quality_byte(49.5f), 50);
  EXPECT_EQ(raster::raster_quality_byte(std::numeric_limits<float>::quiet_NaN()), 90);
}

}  // namespace
