// The built-in faces: the match table, the measurements, shaping edge cases
// and glyph outlines read against FreeType, an independent face reader.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "export/fonts/faces.h"
#include "export/fonts/shape.h"

namespace {

namespace fonts = quorvane_lib::export_::fonts;
namespace scene = quorvane_lib::export_::scene;
using scene::FontFamily;

// These tests follow text from a requested font to drawn shapes. match_font_face picks a face
// index, shape_text turns a string into a run of glyphs in font units, and the run is then
// measured, given underline and strike bars, or outlined through a sink for raster, SVG or PDF.
// The faces are loaded once and shared by the whole process, while each test or thread has its own
// plan cache. The helpers build a text item, tie it to its run, and record the path calls so that
// outlines can be compared as numbers.
TEST(ExportFonts, MatchTable) {
  const std::uint16_t weights[] = {400, 500, 550, 575, 600, 650, 700, 750, 800};
  struct Row {
    FontFamily family;
    bool italic;
    // One face index for each entry of weights, in the same order.
    std::size_t faces[9];
  } rows[] = {
      {FontFamily::Sans, false, {0, 2, 2, 3, 3, 3, 4, 4, 6}},
      {FontFamily::Sans, true, {1, 1, 1, 3, 5, 5, 5, 5, 5}},
      {FontFamily::Mono, false, {7, 7, 7, 9, 9, 9, 9, 9, 9}},
      {FontFamily::Mono, true, {8, 8, 8, 8, 9, 9, 9, 9, 9}},
  };
  // An italic request can end at the same face as an upright one: Sans at 575 gives face 3 in both
  // rows, and Mono from 600 up gives face 9.
  for (const Row& row : rows) {
    for (int i = 0; i < 9; ++i) {
      EXPECT_EQ(fonts::match_font_face(row.family, weights[i], row.italic), row.faces[i])
          << static_cast<int>(row.family) << " " << weights[i] << " italic " << row.italic;
    }
  }
  // Weights between or beyond the table's columns: 450 still takes face 0 although 500 takes 2,
  // weights under 400 or over 800 stay at the end faces, and 65535 is the largest value a weight
  // can hold.
  EXPECT_EQ(fonts::match_font_face(FontFamily::Sans, 450, false), 0u);
  EXPECT_EQ(fonts::match_font_face(FontFamily::Sans, 100, false), 0u);
  EXPECT_EQ(fonts::match_font_face(FontFamily::Sans, 900, false), 6u);
  EXPECT_EQ(fonts::match_font_face(FontFamily::Mono, 900, false), 9u);
  EXPECT_EQ(fonts::match_font_face(FontFamily::Mono, 590, true), 8u);
  EXPECT_EQ(fonts::match_font_face(FontFamily::Mono, 65535, true), 9u);
}

TEST(ExportFonts, TheFacesAreTheInterfacesOwnFontFiles) {
  for (std::size_t i = 0; i < fonts::kBuiltinFaceCount; ++i) {
    std::ifstream file(std::string(QV_SOURCE_DIR) + "/web/public/fonts/" + std::string(fonts::kBuiltinFaces[i].file),
                       std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // A file that cannot be opened reads as empty, so this names the real cause before the bytes
    // are compared.
    EXPECT_FALSE(bytes.empty()) << i;
    // Compared as a bool, so that a mismatch does not print two whole font files.
    EXPECT_TRUE(fonts::loaded_face(i).bytes == bytes) << fonts::kBuiltinFaces[i].file;
  }
}

TEST(ExportFonts, FaceMetricsInFontUnits) {
  struct Expected {
    unsigned upem;
    float ascender, descender, underline, underline_thickness, strikeout, strikeout_size;
  };
  const Expected inter[] = {{2048, 1984, -494, -348, 140, 671, 140}, {2048, 1984, -494, -348, 140, 671, 140},
                            {2048, 1984, -494, -340, 157, 671, 157}, {2048, 1984, -494, -331, 173, 671, 173},
                            {2048, 1984, -494, -323, 190, 671, 190}, {2048, 1984, -494, -323, 190, 671, 190},
                            {2048, 1984, -494, -313, 210, 671, 210}};
  const Expected mono = {1000, 1020, -300, -155, 50, 320, 50};
  for (std::size_t i = 0; i < fonts::kBuiltinFaceCount; ++i) {
    // The first seven faces have a row each; the rest share the mono row. Positions count upward
    // from the baseline, so the underline is negative and the strikeout positive.
    const Expected& e = i < 7 ? inter[i] : mono;
    const fonts::LoadedFace& f = fonts::loaded_face(i);
    EXPECT_EQ(f.units_per_em, e.upem) << i;
    EXPECT_EQ(f.ascender, e.ascender) << i;
    EXPECT_EQ(f.descender, e.descender) << i;
    EXPECT_TRUE(f.has_underline && f.has_strikeout) << i;
    EXPECT_EQ(f.underline_position, e.underline) << i;
    EXPECT_EQ(f.underline_thickness, e.underline_thickness) << i;
    EXPECT_EQ(f.strikeout_position, e.strikeout) << i;
    EXPECT_EQ(f.strikeout_size, e.strikeout_size) << i;
  }
}

// The position x 10 with the baseline at y 100 is what the expected boxes and bars below are
// worked out from.
scene::SceneText item(std::string text, float size = 16) {
  scene::SceneText t;
  t.x = 10;
  t.y = 100;
  t.text = std::move(text);
  t.size = size;
  t.color = {0, 0, 0, 1};
  return t;
}

// The run keeps a pointer to t, so t must outlive it and must not be a temporary. Shaping itself
// gets only the text; the position, size and line marks reach the measurements through this
// pointer.
fonts::ShapedRun shaped(fonts::ShapePlanCache& plans, const scene::SceneText& t, std::size_t face = 0) {
  fonts::ShapedRun run = fonts::shape_text(plans, face, t.text);
  run.item = &t;
  return run;
}

// Records a path as text in page units.
class Recorder final : public scene::PathBuilder {
 public:
  // Each entry starts with the kind of step, 0 move, 1 line, 2 quadratic, 3 cubic, 4 close,
  // followed by its points as x, y pairs. freetype_outline writes the same codes, and normalised
  // relies on them.
  std::vector<std::vector<float>> ops;
  void move_to(float x, float y) override { ops.push_back({0, x, y}); }
  void line_to(float x, float y) override { ops.push_back({1, x, y}); }
  void quad_to(float x1, float y1, float x, float y) override { ops.push_back({2, x1, y1, x, y}); }
  void cubic_to(float x1, float y1, float x2, float y2, float x, float y) override {
    ops.push_back({3, x1, y1, x2, y2, x, y});
  }
  void close() override { ops.push_back({4}); }
};

TEST(ExportFonts, MeasurementsOfInterRegularAt16) {
  fonts::ShapePlanCache plans;
  scene::SceneText t = item("Hello");
  t.underline = true;
  t.strike = true;
  fonts::ShapedRun run = shaped(plans, t);
  fonts::TextBox box = fonts::shaped_run_metrics(run);
  EXPECT_EQ(box.x, 10);
  // Face 0 has 2048 units per em, so at size 16 one pixel is 128 units. The ascender of 1984 is
  // then 15.5, and the top of the box is 100 - 15.5.
  EXPECT_EQ(box.y, 84.5f);
  // Ascender plus descender, 1984 + 494 = 2478 units, divided by 128.
  EXPECT_EQ(box.height, 19.359375f);
  EXPECT_GT(box.width, 0);
  // The first value is the top edge of the bar, below the baseline when positive. The font's
  // position is the middle of the bar: 348 - 140 / 2 = 278 units, and 278 / 128 = 2.171875. For
  // the strikethrough it is 671 + 70 = 741 units above the baseline.
  EXPECT_EQ(fonts::underline_geometry(0, 16), std::pair(2.171875f, 1.09375f));
  EXPECT_EQ(fonts::strikethrough_geometry(0, 16), std::pair(-5.7890625f, 1.09375f));
  auto bars = fonts::shaped_run_decorations(run);
  // The underline comes first and the strikethrough second, which the two checks on y depend on.
  ASSERT_EQ(bars.size(), 2u);
  EXPECT_EQ(bars[0].y, 100 + 2.171875f);
  EXPECT_EQ(bars[1].y, 100 - 5.7890625f);
  for (const auto& bar : bars) {
    EXPECT_EQ(bar.x, 10);
    EXPECT_EQ(bar.width, box.width);
    EXPECT_EQ(bar.height, 1.09375f);
  }
  float advance = 0;
  for (const auto& g : run.glyphs) advance += g.x_advance;
  EXPECT_EQ(fonts::shaped_run_width(run), advance * (16.0f / 2048.0f));
}

TEST(ExportFonts, EmptyRunsSpacesAndMissingCharacters) {
  fonts::ShapePlanCache plans;
  Recorder path;
  fonts::RasterPathSink sink(path);

  scene::SceneText empty = item("");
  empty.underline = true;
  fonts::ShapedRun none = shaped(plans, empty);
  EXPECT_TRUE(none.glyphs.empty());
  EXPECT_EQ(fonts::shaped_run_width(none), 0);
  // The item asks for an underline, but a run without glyphs gets no bar, and the pen stays where
  // it started.
  EXPECT_TRUE(fonts::shaped_run_decorations(none).empty());
  auto result = fonts::outline_shaped_run(none, sink, 10, 100, 16);
  EXPECT_FALSE(result.drawn);
  EXPECT_EQ(result.pen_x, 10);
  EXPECT_EQ(result.pen_y, 100);

  scene::SceneText spaces = item("   ");
  spaces.underline = true;
  fonts::ShapedRun blank = shaped(plans, spaces);
  result = fonts::outline_shaped_run(blank, sink, 10, 100, 16);
  EXPECT_FALSE(result.drawn);
  // Spaces have no outline but still move the pen, so they keep their width, and the underline
  // below runs across the same distance.
  EXPECT_GT(result.pen_x, 10);
  EXPECT_TRUE(path.ops.empty());
  auto bars = fonts::shaped_run_decorations(blank);
  ASSERT_EQ(bars.size(), 1u);
  EXPECT_EQ(bars[0].width, result.pen_x - 10);

  // A character no face has is glyph 0: it advances, it draws nothing.
  scene::SceneText missing = item("\xF3\xB0\x80\x81");  // U+F0001, for private use
  fonts::ShapedRun run = shaped(plans, missing);
  ASSERT_EQ(run.glyphs.size(), 1u);
  EXPECT_EQ(run.glyphs[0].glyph_id, 0);
  EXPECT_EQ(run.glyphs[0].cluster_start, 0u);
  // The cluster is counted in bytes of the text, and this one character takes four bytes in UTF-8.
  EXPECT_EQ(run.glyphs[0].cluster_end, 4u);
  result = fonts::outline_shaped_run(run, sink, 0, 0, 16);
  EXPECT_FALSE(result.drawn);
  EXPECT_GT(result.pen_x, 0);
  EXPECT_TRUE(path.ops.empty());
  EXPECT_EQ(run.missing, 1u);
}

TEST(ExportFonts, OnePlanPerFaceDirectionAndScript) {
  fonts::ShapePlanCache plans;
  // Texts of the same script reuse a plan, so these six add only three, and the same "abc" in
  // another face adds one more.
  for (const char* text : {"abc", "def", "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D", "123", "456", "xyz"}) {
    fonts::shape_text(plans, 0, text);
  }
  fonts::shape_text(plans, 7, "abc");
  EXPECT_EQ(plans.size(), 4u);  // Latin, Hebrew, no script (Zzzz), and Latin in face 7
}

// FreeType's outline of a glyph in font units, as the Recorder writes it
// with origin 0 and scale 1 (y turned downward). FreeType closes every
// contour with a line back to its start; such a closing line of no length
// is dropped from both sides, as are contours that draw nothing.
std::vector<std::vector<float>> freetype_outline(FT_Face face, unsigned glyph) {
  std::vector<std::vector<float>> ops;
  // With no scaling, the outline stays in the font's own units. A glyph that does not load comes
  // back as an empty outline.
  if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0) return ops;
  // Zeroing the struct also clears its shift and delta fields, which would otherwise change every
  // coordinate.
  FT_Outline_Funcs funcs{};
  // FreeType takes plain C function pointers, so the lambdas capture nothing and reach ops through
  // the user pointer. Returning 0 lets the walk go on; another value would stop it.
  funcs.move_to = [](const FT_Vector* to, void* user) {
    static_cast<decltype(ops)*>(user)->push_back({0, float(to->x), -float(to->y)});
    return 0;
  };
  funcs.line_to = [](const FT_Vector* to, void* user) {
    static_cast<decltype(ops)*>(user)->push_back({1, float(to->x), -float(to->y)});
    return 0;
  };
  funcs.conic_to = [](const FT_Vector* c, const FT_Vector* to, void* user) {
    static_cast<decltype(ops)*>(user)->push_back({2, float(c->x), -float(c->y), float(to->x), -float(to->y)});
    return 0;
  };
  funcs.cubic_to = [](const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
    static_cast<decltype(ops)*>(user)->push_back(
        {3, float(c1->x), -float(c1->y), float(c2->x), -float(c2->y), float(to->x), -float(to->y)});
    return 0;
  };
  FT_Outline_Decompose(&face->glyph->outline, &funcs, &ops);
  return ops;
}

std::vector<std::vector<float>> normalised(const std::vector<std::vector<float>>& ops) {
  std::vector<std::vector<float>> out;
  std::vector<std::vector<float>> contour;
  auto flush = [&] {
    if (contour.size() > 1 && contour.back()[0] == 1 && contour.back()[1] == contour.front()[1] &&
        contour.back()[2] == contour.front()[2]) {
      contour.pop_back();
    }
    // A contour left with its move alone draws nothing and is left out.
    if (contour.size() > 1) out.insert(out.end(), contour.begin(), contour.end());
    contour.clear();
  };
  for (const auto& op : ops) {
    // FreeType's list has no close entries, so there a new move is what ends a contour; the
    // shaper's list ends one at its close. Both come out in the same form.
    if (op[0] == 0) flush();
    if (op[0] == 4) {
      flush();
      continue;
    }
    contour.push_back(op);
  }
  // The last contour of FreeType's list has neither a move nor a close after it.
  flush();
  return out;
}

TEST(ExportFonts, GlyphOutlinesEqualFreeType) {
  FT_Library library;
  ASSERT_EQ(FT_Init_FreeType(&library), 0);
  for (std::size_t i = 0; i < fonts::kBuiltinFaceCount; ++i) {
    const fonts::LoadedFace& loaded = fonts::loaded_face(i);
    FT_Face face;
    // FreeType reads these bytes in place, so they must stay in memory until the face is released.
    ASSERT_EQ(FT_New_Memory_Face(library, reinterpret_cast<const FT_Byte*>(loaded.bytes.data()),
                                 static_cast<FT_Long>(loaded.bytes.size()), 0, &face),
              0);
    std::size_t drawn = 0;
    for (unsigned glyph = 1; glyph < face->num_glyphs; ++glyph) {
      fonts::ShapedRun run;
      run.face = i;
      // The glyph is put into the run by hand, with no advance or offset. This skips shaping and
      // so reaches glyphs that no single character maps to.
      run.glyphs.push_back({0, 0, 0, 0, 0, static_cast<std::uint16_t>(glyph), static_cast<std::uint16_t>(i)});
      Recorder ours;
      fonts::RasterPathSink sink(ours);
      // Scale 1 and origin 0: the sink hands on font units with y downward.
      fonts::outline_shaped_run(run, sink, 0, 0, static_cast<float>(loaded.units_per_em));
      auto expected = normalised(freetype_outline(face, glyph));
      auto got = normalised(ours.ops);
      // FreeType reads outlines in whole font units: it rounds the implied
      // on-curve points between two off-curve points and the points of
      // scaled components, where the shaper keeps the exact values.
      ASSERT_EQ(got.size(), expected.size()) << "face " << i << " glyph " << glyph;
      for (std::size_t k = 0; k < got.size(); ++k) {
        ASSERT_EQ(got[k].size(), expected[k].size()) << "face " << i << " glyph " << glyph << " op " << k;
        ASSERT_EQ(got[k][0], expected[k][0]) << "face " << i << " glyph " << glyph << " op " << k;
        for (std::size_t j = 1; j < got[k].size(); ++j) {
          ASSERT_NEAR(got[k][j], expected[k][j], 1.0) << "face " << i << " glyph " << glyph << " op " << k;
        }
      }
      drawn += expected.empty() ? 0 : 1;
    }
    // Two empty outlines compare as equal, so this count makes sure that the loop compared real
    // shapes.
    EXPECT_GT(drawn, 500u) << i;
    FT_Done_Face(face);
  }
  FT_Done_FreeType(library);
}

TEST(ExportFonts, SinksMapPointsToThePage) {
  fonts::ShapePlanCache plans;
  scene::SceneText t = item("l");
  fonts::ShapedRun run = shaped(plans, t);
  std::string d;
  fonts::SvgPathSink svg(d);
  // 20.48 / 2048 makes one font unit 0.01 on the page, which keeps the expected points easy to
  // work out.
  ASSERT_TRUE(fonts::outline_shaped_run(run, svg, 10, 100, 20.48f).drawn);
  EXPECT_EQ(d.front(), 'M');
  EXPECT_EQ(d.back(), 'Z');

  std::string content;
  quorvane_lib::export_::scene::PdfPathWriter writer(content);
  fonts::PdfContentSink pdf(writer);
  ASSERT_TRUE(fonts::outline_shaped_run(run, pdf, 10, 100, 20.48f).drawn);
  // In PDF content "m" starts a subpath and "h" closes it, so the text must contain a move and end
  // with a close.
  EXPECT_NE(content.find(" m\n"), std::string::npos);
  EXPECT_EQ(content.substr(content.size() - 2), "h\n");

  Recorder path;
  fonts::RasterPathSink raster(path);
  auto result = fonts::outline_shaped_run(run, raster, 10, 100, 20.48f);
  // Font units times 0.01, y turned downward from the baseline.
  Recorder units;
  fonts::RasterPathSink unscaled(units);
  // A size equal to the units per em gives scale 1, so this records the same outline in bare font
  // units.
  fonts::outline_shaped_run(run, unscaled, 0, 0, 2048);
  ASSERT_EQ(path.ops.size(), units.ops.size());
  for (std::size_t k = 0; k < path.ops.size(); ++k) {
    // Entry 0 is the kind of step, and the points follow in pairs. A close has no points, so the
    // loop passes over it.
    for (std::size_t j = 1; j < path.ops[k].size(); j += 2) {
      EXPECT_FLOAT_EQ(path.ops[k][j], 10 + units.ops[k][j] * 0.01f);
      EXPECT_FLOAT_EQ(path.ops[k][j + 1], 100 + units.ops[k][j + 1] * 0.01f);
    }
  }
  // The pen ends at the start plus the glyph's advance under the same scale.
  EXPECT_FLOAT_EQ(result.pen_x, 10 + run.glyphs[0].x_advance * 0.01f);
}

TEST(ExportFonts, FacesLoadOnceForConcurrentFirstUsers) {
  std::vector<const void*> seen(8);
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&seen, i] {
      fonts::ShapePlanCache plans;
      // The threads start with different faces where they can, so several first uses may meet
      // during loading. Each has its own plan cache.
      fonts::shape_text(plans, static_cast<std::size_t>(i) % fonts::kBuiltinFaceCount, "Quorvane");
      // Each thread writes only its own slot, so no lock is needed, and the slots are read after
      // all threads have joined.
      seen[i] = &fonts::loaded_faces();
    });
  }
  for (auto& t : threads) t.join();
  // One address for all threads means that they share a single set of loaded faces.
  for (const void* p : seen) EXPECT_EQ(p, seen[0]);
}

}  // namespace
