/*
 * Checks ink from its packed points up to the pages that carry it. The first tests cover the point
 * encoding and the bounding box, which the later ones rely on when strokes are stored. Others look
 * at which catalog entry a change to a layer leaves pending. The rest add strokes to a page and
 * load them back, covering order, kept layer settings, audio anchors and damaged rows. Each
 * database test builds its own Ink fixture, which also clears the pending catalog entries.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "commands/content/audio_hooks.h"
#include "commands/ink/ink_change.h"
#include "commands/ink/ink_fixture.h"
#include "commands/ink/layers.h"

using namespace qvtest::ink_fixture;
namespace ink = quorvane_lib::commands::ink;

TEST(InkPointCodec, LittleEndianFloatsAndWholeGroupsOnly) {
  std::vector<float> five = {1, 2, 0.5, 0, 16};
  std::string bytes = vault::encode_ink_points(five);
  ASSERT_EQ(bytes.size(), 20u);
  // 1.0 is 0x3F800000, stored lowest byte first. The length is given because the literal begins
  // with NUL bytes, which would otherwise end the string at once.
  EXPECT_EQ(bytes.substr(0, 4), std::string("\x00\x00\x80\x3F", 4));
  // The fifth float starts at byte 16; 16.0 is 0x41800000.
  EXPECT_EQ(bytes.substr(16), std::string("\x00\x00\x80\x41", 4));
  EXPECT_EQ(vault::decode_ink_points(bytes), five);
  // Two stray bytes make 22, and the incomplete rest is dropped without an error.
  EXPECT_EQ(vault::decode_ink_points(bytes + "ab").size(), 5u);
  EXPECT_TRUE(vault::decode_ink_points("abc").empty());
  EXPECT_TRUE(vault::encode_ink_points({}).empty());
}

// The box starts at plus infinity for the minimum and minus infinity for the maximum, and keeps
// those values where no coordinate counted. In the first case 12 floats hold two points, so the
// trailing -50, -50 are ignored and the box is 1, 4 to 3, 9.
TEST(InkPointBox, WholePointsOnlyNanSkippedInfinityCounted) {
  float nan = std::nanf("");
  struct Case {
    const char* name;
    std::vector<float> floats;
    vault::InkBox box;
  } cases[] = {
      {"two points and a partial one", {3, 4, 0, 0, 0, 1, 9, 0, 0, 0, -50, -50}, {1, 4, 3, 9}},
      {"a NaN x is skipped, its y counts", {nan, 7, 0, 0, 0, 2, 5, 0, 0, 0}, {2, 5, 2, 7}},
      {"an infinite y counts", {1, kInf, 0, 0, 0}, {1, kInf, 1, kInf}},
      {"no whole point", {1, 2, 3}, {kInf, kInf, -kInf, -kInf}},
      {"only NaN x", {nan, 1, 0, 0, 0}, {kInf, 1, -kInf, 1}},
  };
  for (const auto& c : cases) {
    vault::InkBox box = vault::ink_points_box(c.floats);
    EXPECT_EQ(box.min_x, c.box.min_x) << c.name;
    EXPECT_EQ(box.min_y, c.box.min_y) << c.name;
    EXPECT_EQ(box.max_x, c.box.max_x) << c.name;
    EXPECT_EQ(box.max_y, c.box.max_y) << c.name;
  }
}

TEST(AfterInkChange, MarksTheCatalogByPageType) {
  Ink t;
  ink::after_ink_change(t.conn, "Lc");
  // Ink on a canvas or markdown page marks the pages part of the entry for w1 and leaves `full`
  // unset.
  EXPECT_EQ(catalog::pending_catalog_entry("w1").value_or(catalog::PendingEntry{}).full, false);
  EXPECT_TRUE(catalog::pending_catalog_entry("w1").value_or(catalog::PendingEntry{}).pages);
  catalog::clear_pending_catalog_entries();

  ink::after_ink_change(t.conn, "Lm");
  auto markdown = catalog::pending_catalog_entry("w1");
  ASSERT_TRUE(markdown);
  EXPECT_TRUE(markdown->pages);
  EXPECT_FALSE(markdown->full);

  // Both layers of the PDF page ask for the full entry instead, whether they belong to the page
  // itself or to PDF page 0.
  for (const char* layer : {"Lf", "Lf0"}) {
    catalog::clear_pending_catalog_entries();
    ink::after_ink_change(t.conn, layer);
    auto pdf = catalog::pending_catalog_entry("w2");
    ASSERT_TRUE(pdf) << layer;
    EXPECT_TRUE(pdf->full) << layer;
    EXPECT_FALSE(pdf->pages) << layer;
  }

  catalog::clear_pending_catalog_entries();
  testing::internal::CaptureStderr();
  // An unknown layer is no failure: nothing is logged and nothing becomes pending.
  ink::after_ink_change(t.conn, "no-such-layer");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(catalog::pending_catalog_entries().empty());
}

TEST(AfterInkChange, AFailedLookupIsAWarningNotAnError) {
  Ink t;
  // Taking the table away makes the lookup itself fail, unlike a layer that is merely unknown. The
  // call still returns normally, and the failure shows in the log line alone.
  t.exec("ALTER TABLE pages RENAME TO pages_gone");
  testing::internal::CaptureStderr();
  ink::after_ink_change(t.conn, "Lm");
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("WARN  backend: cannot schedule the page file rewrite of ink layer Lm: no such table: pages"),
            std::string::npos)
      << err;
  EXPECT_TRUE(catalog::pending_catalog_entries().empty());
}

TEST(PageInkExchange, StrokesKeepTheirZIndexesAndLoadInOrder) {
  Ink t;
  // Without its own layer the page gets a new one from the call below, which is why the paper
  // style read back is "grid".
  t.exec("DELETE FROM ink_layers WHERE id = 'Lm'");
  auto ink = page_ink("grid", {page_stroke(9, {1, 1, 0, 0, 0}), page_stroke(5, {2, 2, 0, 0, 0}),
                               page_stroke(5, {3, 3, 0, 0, 0})});
  ASSERT_TRUE(vault::add_ink_strokes(t.conn, "m", ink, quorvane_lib::commands::content::resolve_audio_anchor));
  auto loaded = vault::load_page_ink(t.conn, "m").value();
  ASSERT_TRUE(loaded);
  std::vector<std::int64_t> z;
  for (const auto& s : loaded->strokes) z.push_back(s.zIndex);
  // The strokes went in as 9, 5, 5 and come back sorted by z index, with the shared 5 kept and not
  // renumbered.
  EXPECT_EQ(z, (std::vector<std::int64_t>{5, 5, 9}));
  EXPECT_EQ(loaded->paperStyle, "grid");
  EXPECT_EQ(t.text("SELECT group_concat(point_count) FROM ink_strokes"), "1,1,1");

  // A second seed of a layer that holds strokes writes nothing.
  ASSERT_TRUE(vault::add_ink_strokes(t.conn, "m", page_ink("blank", {page_stroke(1, {4, 4, 0, 0, 0})}),
                                     quorvane_lib::commands::content::resolve_audio_anchor));
  // Still three strokes: the layer was no longer empty, so the stroke with z index 1 was not
  // added.
  EXPECT_EQ(vault::load_page_ink(t.conn, "m").value()->strokes.size(), 3u);
}

TEST(PageInkExchange, AnEmptyOwnLayerKeepsItsStyleAndANanXLeavesAnOpenBox) {
  Ink t;
  // The layer exists but holds no strokes, so strokes may still be added, while its style and size
  // win over the "lined" 800 by 600 passed in.
  t.exec("UPDATE ink_layers SET paper_style = 'dotted', width = 10, height = 20 WHERE id = 'Lm'");
  float nan = std::nanf("");
  ASSERT_TRUE(vault::add_ink_strokes(t.conn, "m", page_ink("lined", {page_stroke(0, {nan, 3, 0, 0, 0})}),
                                     quorvane_lib::commands::content::resolve_audio_anchor));
  EXPECT_EQ(t.text("SELECT paper_style || ' ' || width || ' ' || height FROM ink_layers WHERE id = 'Lm'"),
            "dotted 10.0 20.0");
  // The only x is NaN and is skipped, so the x range stays inverted, from plus to minus infinity,
  // and is stored like that; y is 3 as usual.
  EXPECT_EQ(t.number("SELECT bbox_min_x FROM ink_strokes"), std::numeric_limits<double>::infinity());
  EXPECT_EQ(t.number("SELECT bbox_max_x FROM ink_strokes"), -std::numeric_limits<double>::infinity());
  EXPECT_EQ(t.number("SELECT bbox_min_y FROM ink_strokes"), 3.0);
}

TEST(PageInkExchange, EachAudioAnchorIsResolvedBeforeItIsStored) {
  Ink t;
  auto stroke = page_stroke(0, {1, 1, 0, 0, 0});
  stroke.audioAnchor = vault::AudioAnchor{"rec", 1500, "data:audio/wav;base64,AAAA"};
  std::vector<std::string> seen;
  // Stands in for the real resolver. It gets the page id and may change the anchor in place, and
  // the changed anchor is what has to reach the database: the data URL is replaced by a blob path.
  auto resolve = [&](sqlite3*, std::string_view page, vault::AudioAnchor& anchor) -> quorvane_lib::Result<void> {
    seen.push_back(std::string(page) + " " + anchor.recordingId);
    anchor.url = "blobs/" + std::string(64, 'a') + ".wav";
    return {};
  };
  ASSERT_TRUE(vault::add_ink_strokes(t.conn, "m", page_ink("blank", {stroke}), resolve));
  EXPECT_EQ(seen, (std::vector<std::string>{"m rec"}));
  EXPECT_EQ(t.text("SELECT audio_anchor FROM ink_strokes"),
            "{\"recordingId\":\"rec\",\"offsetMs\":1500,\"url\":\"blobs/" + std::string(64, 'a') + ".wav\"}");

  auto failing = [](sqlite3*, std::string_view, vault::AudioAnchor&) -> quorvane_lib::Result<void> {
    return quorvane_lib::CommandError::invalid("not a recording");
  };
  // Strokes already in the layer would make the next call write nothing, and the failing resolver
  // would then never be asked.
  t.exec("DELETE FROM ink_strokes");
  auto refused = vault::add_ink_strokes(t.conn, "m", page_ink("blank", {stroke}), failing);
  ASSERT_FALSE(refused);
  // The resolver's own error comes back unchanged.
  EXPECT_EQ(refused.error().message(), "not a recording");
}

TEST(PageInkExchange, ADamagedStoredValueFailsTheWholeLoad) {
  struct Case {
    const char* name;
    const char* update;
    // The anchor text is 32 characters long, so an added "x" is reported at column 33, while a
    // trailing newline is accepted as blank space.
    const char* error;  // empty: the load succeeds
  } cases[] = {
      {"anchor then a newline",
       "UPDATE ink_strokes SET audio_anchor = '{\"recordingId\":\"r\",\"offsetMs\":5}' || char(10) WHERE z_index = 1",
       ""},
      {"anchor then x", "UPDATE ink_strokes SET audio_anchor = '{\"recordingId\":\"r\",\"offsetMs\":5}x' WHERE z_index = 1",
       "database error: Conversion error from type Text at index: 0, trailing characters at line 1 column 33"},
      {"pen model 300",
       "PRAGMA ignore_check_constraints = ON; UPDATE ink_strokes SET pen_model = 300 WHERE z_index = 1; "
       "PRAGMA ignore_check_constraints = OFF",
       "database error: Integer 300 out of range at index 11"},
  };
  for (const auto& c : cases) {
    // A new database for each case, so the damage of one does not reach the next.
    Ink t;
    ASSERT_TRUE(vault::add_ink_strokes(t.conn, "m",
                                       page_ink("blank", {page_stroke(0, {1, 1, 0, 0, 0}), page_stroke(1, {2, 2, 0, 0, 0})}),
                                       quorvane_lib::commands::content::resolve_audio_anchor));
    // Damages the second stroke and leaves the first intact. The pen model case switches off check
    // constraints for its update, as the table would otherwise be able to refuse the value 300.
    t.exec(c.update);
    auto loaded = vault::load_page_ink(t.conn, "m");
    // The same row is read by page and by layer, and both ways must fail with the same message.
    auto listed = ink::load_ink_strokes(t.conn, "Lm");
    if (*c.error == '\0') {
      ASSERT_TRUE(loaded) << c.name;
      EXPECT_EQ((*loaded)->strokes.at(1).audioAnchor, (vault::AudioAnchor{"r", 5, std::nullopt})) << c.name;
      ASSERT_TRUE(listed) << c.name;
      continue;
    }
    ASSERT_FALSE(loaded) << c.name;
    EXPECT_EQ(loaded.error().message(), c.error) << c.name;
    ASSERT_FALSE(listed) << c.name;
    EXPECT_EQ(listed.error().message(), c.error) << c.name;
  }
}
