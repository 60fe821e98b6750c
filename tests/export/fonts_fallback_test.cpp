// Characters the built-in faces lack, drawn with the system's faces (the
// test machine has the Noto families): the built-in face keeps everything
// it has, a script's stretch is shaped whole with one face, right-to-left
// words come in display order, an item runs in the direction of its first
// strong letter, and a face found is loaded once per process.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "export/fonts/faces.h"
#include "export/fonts/shape.h"

namespace {

namespace fonts = quorvane_lib::export_::fonts;

bool system_face(std::size_t face) { return face >= fonts::kBuiltinFaceCount; }

TEST(ExportFontFallback, BuiltInFacesKeepWhatTheyHaveAndSystemFacesDrawTheRest) {
  struct Case {
    std::string text;
    std::size_t face;
    // Bytes [from, to) are drawn by one system face, the rest by the item's.
    std::size_t from, to;
  };
  const std::vector<Case> cases = {
      {"Photosynthesis \xE5\x85\x89\xE5\x90\x88\xE4\xBD\x9C\xE7\x94\xA8", 0, 15, 27},  // 光合作用
      {"\xE5\x85\x89\xE5\x90\x88 light", 0, 0, 6},                                         // 光合
      {"for \xE6\xB0\xB4\xE5\xBE\xAA\xE7\x8E\xAF;", 7, 4, 13},                             // mono, 水循环
      {"Bold \xEA\xB4\x91\xED\x95\xA9\xEC\x84\xB1", 4, 5, 14},                            // 광합성
      {"ok \xE0\xB8\x81\xE0\xB8\xB2\xE0\xB8\xA3 ok", 0, 3, 12},                            // การ
      {"\xCE\xA6\xCF\x89\xCF\x84\xCF\x8C \xD0\xA4\xD0\xBE\xD1\x82\xD0\xBE", 0, 0, 0},  // Greek, Cyrillic: Inter's
  };
  for (const Case& c : cases) {
    fonts::ShapePlanCache plans;
    fonts::ShapedRun run = fonts::shape_text(plans, c.face, c.text);
    EXPECT_EQ(run.missing, 0u) << c.text;
    std::size_t other = 0;
    for (const fonts::ShapedGlyph& g : run.glyphs) {
      EXPECT_NE(g.glyph_id, 0) << c.text << " at " << g.cluster_start;
      if (g.cluster_start < c.from || g.cluster_start >= c.to) {
        EXPECT_EQ(g.face, c.face) << c.text << " at " << g.cluster_start;
        continue;
      }
      ASSERT_TRUE(system_face(g.face)) << c.text << " at " << g.cluster_start;
      if (other == 0) other = g.face;
      EXPECT_EQ(g.face, other) << c.text << ": one face for the stretch";
    }
    EXPECT_EQ(other != 0, c.from < c.to) << c.text;
  }
}

TEST(ExportFontFallback, AStretchIsShapedWholeAndRightToLeftWordsRunInDisplayOrder) {
  fonts::ShapePlanCache plans;
  // प्रकाश: six characters; the conjunct of the first three is one glyph.
  fonts::ShapedRun devanagari = fonts::shape_text(plans, 0, "\xE0\xA4\xAA\xE0\xA5\x8D\xE0\xA4\xB0\xE0\xA4\x95\xE0\xA4\xBE\xE0\xA4\xB6");
  ASSERT_FALSE(devanagari.glyphs.empty());
  EXPECT_LT(devanagari.glyphs.size(), 6u);
  for (const fonts::ShapedGlyph& g : devanagari.glyphs) EXPECT_TRUE(system_face(g.face) && g.glyph_id != 0);

  // "abc " then שלום: the Hebrew word's letters from right to left.
  const std::string mixed = "abc \xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D";
  fonts::ShapedRun run = fonts::shape_text(plans, 0, mixed);
  ASSERT_EQ(run.glyphs.size(), 8u);
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(run.glyphs[i].cluster_start, i);
    EXPECT_EQ(run.glyphs[i].face, 0u);
  }
  for (std::size_t i = 4; i < 8; ++i) {
    EXPECT_EQ(run.glyphs[i].cluster_start, 4 + 2 * (7 - i)) << i;
    EXPECT_TRUE(system_face(run.glyphs[i].face) && run.glyphs[i].glyph_id != 0) << i;
  }
}

TEST(ExportFontFallback, AnItemRunsInTheDirectionOfItsFirstStrongLetterWithItsTrailingBlankLast) {
  // Each case: the text and the byte offset of each glyph's cluster, left
  // to right. A word of a right-to-left line has its punctuation on the
  // left; an item that starts with a Latin letter stays as it was.
  struct Case {
    std::string text;
    std::vector<std::uint64_t> clusters;
  };
  const std::vector<Case> cases = {
      {"שלום, ", {8, 6, 4, 2, 0, 9}},
      {"(שלום).", {10, 9, 7, 5, 3, 1, 0}},
      {"שלום abc.", {12, 9, 10, 11, 8, 6, 4, 2, 0}},
      {"abc שלום.", {0, 1, 2, 3, 10, 8, 6, 4, 12}},
      {"123 שלום", {10, 8, 6, 4, 3, 0, 1, 2}},
      // A Hebrew word on a left-to-right line, which the mark before it says.
      {"\u200Eשלום.", {9, 7, 5, 3, 11}},
  };

  for (const Case& c : cases) {
    fonts::ShapePlanCache plans;
    fonts::ShapedRun run = fonts::shape_text(plans, 0, c.text);
    std::vector<std::uint64_t> clusters;
    for (const fonts::ShapedGlyph& g : run.glyphs) {
      clusters.push_back(g.cluster_start);
      EXPECT_NE(g.glyph_id, 0) << c.text;
    }
    EXPECT_EQ(clusters, c.clusters) << c.text;
    // The mark is not drawn, and the text the glyphs show starts after it.
    EXPECT_EQ(run.shown_from, c.text.rfind("\u200E", 0) == 0 ? 3u : 0u) << c.text;
  }
}

TEST(ExportFontFallback, AFaceFoundIsLoadedOnceForConcurrentExports) {
  // Arabic, first asked for by eight exports at once, then by a later one.
  const std::string text = "\xD8\xB6\xD9\x88\xD8\xA1";  // ضوء
  std::vector<std::vector<std::size_t>> faces(8);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < faces.size(); ++i) {
    threads.emplace_back([&faces, &text, i] {
      fonts::ShapePlanCache plans;
      for (const fonts::ShapedGlyph& g : fonts::shape_text(plans, 0, text).glyphs) faces[i].push_back(g.face);
    });
  }
  for (auto& t : threads) t.join();
  ASSERT_FALSE(faces[0].empty());
  EXPECT_TRUE(system_face(faces[0][0]));
  for (const auto& seen : faces) EXPECT_EQ(seen, faces[0]);
  fonts::ShapePlanCache later;
  for (const fonts::ShapedGlyph& g : fonts::shape_text(later, 0, text).glyphs) EXPECT_EQ(g.face, faces[0][0]);
}

}  // namespace
