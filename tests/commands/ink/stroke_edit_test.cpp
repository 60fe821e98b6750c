/*
 * Checks that strokes which are edited, copied or moved with their blocks end up with the right
 * rows, and that refused or empty calls leave the rows alone. The database tests fill a fresh Ink
 * with add_stroke, run a locked stroke function on its connection, then read the outcome back
 * through SQL, the row dump and the layer's revision pair. That pair starts at 1/1 and rises once
 * per call that changes the layer, so it shows a missing bump as well as a repeated one. Where the
 * amount of work matters, a Trace attached after the setup counts the statements.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "commands/ink/ink_fixture.h"
#include "commands/ink/reflow.h"
#include "commands/ink/strokes.h"
#include "test_support/statement_trace.h"

using namespace qvtest::ink_fixture;
namespace ink = quorvane_lib::commands::ink;

namespace {

// Ten floats make two points of five, each led by its x and y: (10, 20) and (30, 40). The bounding
// box is therefore 10, 20, 30, 40.
const std::vector<float> kTwoPoints = {10, 20, 0.5, 0, 0, 30, 40, 0.5, 3, 16};

// A success gives an empty text, so a call that should have failed shows up as a mismatch with the
// expected message.
std::string message_of(const quorvane_lib::Result<vault::InkStroke>& r) { return r ? "" : r.error().message(); }

using qvtest::Trace;

}  // namespace

TEST(UpdateStrokePoints, ChecksComeFirstAndChangeNothing) {
  Ink t;
  t.add_stroke("s", "Lm", kTwoPoints);
  std::string before = t.strokes_dump();
  const double inf = std::numeric_limits<double>::infinity();
  // The first case breaks two rules at once, a seven-float buffer and an unknown stroke, and
  // expects the buffer message. This pins the order: points are checked before the stroke is
  // looked up.
  struct Case {
    const char* name;
    const char* stroke;
    std::vector<float> points;
    std::optional<double> width;
    const char* error;
  } cases[] = {
      {"seven floats of no stroke", "nope", {1, 2, 3, 4, 5, 6, 7}, std::nullopt,
       "stroke buffer must hold 5 floats per point, got 7"},
      {"no float", "s", {}, std::nullopt, "stroke has no point"},
      {"width 0", "s", kTwoPoints, 0.0, "stroke width must be positive"},
      {"width -1", "s", kTwoPoints, -1.0, "stroke width must be positive"},
      {"infinite width", "s", kTwoPoints, inf, "stroke width must be positive"},
      {"no such stroke", "nope", kTwoPoints, std::nullopt, "unknown ink stroke: nope"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(message_of(ink::update_ink_stroke_points_locked(t.conn, c.stroke, c.points, c.width)), c.error)
        << c.name;
  }
  EXPECT_EQ(t.strokes_dump(), before);
  EXPECT_EQ(t.revisions("Lm"), "1/1");
}

TEST(UpdateStrokePoints, NewPointsDropTheBlockAnchorAndKeepTheRest) {
  Ink t;
  t.add_stroke("s", "Lm", {1, 1, 0, 0, 0}, 4, Ink::Anchor{"B", 0, 100}, R"({"recordingId":"r","offsetMs":3})");
  // The points are (5, 6) and (-7, 8), so the smallest x comes from the second one. The box has to
  // be computed over both points to give -7, 6, 5, 8.
  std::vector<float> sent = {5, 6, 0.25, 1, 2, -7, 8, 0.5, 0, 9};
  auto kept = ink::update_ink_stroke_points_locked(t.conn, "s", sent, std::nullopt);
  ASSERT_TRUE(kept) << kept.error().message();
  EXPECT_EQ(kept->points, sent);
  EXPECT_EQ(kept->pointCount, 2);
  EXPECT_EQ(kept->width, 1.5);
  EXPECT_EQ(kept->zIndex, 4);
  EXPECT_EQ(kept->color, 7);
  EXPECT_EQ(kept->tool, "pen");
  EXPECT_EQ(kept->audioAnchor, (vault::AudioAnchor{"r", 3, std::nullopt}));
  // quote() turns a NULL into the text NULL; without it, one NULL column would make the whole
  // joined string NULL.
  EXPECT_EQ(t.text("SELECT quote(anchor_block_id) || quote(anchor_x) || quote(anchor_y) || ' ' || bbox_min_x || ' ' || "
                   "bbox_min_y || ' ' || bbox_max_x || ' ' || bbox_max_y || ' ' || width FROM ink_strokes"),
            "NULLNULLNULL -7.0 6.0 5.0 8.0 1.5");
  EXPECT_EQ(t.revisions("Lm"), "2/2");

  // 1e-310 is above zero as a double but would become 0 as a float, so it is accepted and returned
  // intact only while the width stays a double.
  auto widened = ink::update_ink_stroke_points_locked(t.conn, "s", sent, 1e-310);
  ASSERT_TRUE(widened);
  EXPECT_EQ(widened->width, 1e-310);
  EXPECT_EQ(t.revisions("Lm"), "3/3");
}

TEST(DuplicateStrokes, CopiesLandOnTopInOrderWithOneBumpPerLayer) {
  Ink t;
  t.add_stroke("a", "Lm", kTwoPoints, 9, Ink::Anchor{"B", 1, 2}, R"({"recordingId":"r","offsetMs":3})");
  t.add_stroke("b", "Lm", {1, 2, 0, 0, 0}, 3);
  t.add_stroke("x", "Lc", {7, 7, 0, 0, 0}, 0);
  // Lm's highest z is 9 and Lc's is 0. The copies of a, b and the second a take 10, 11 and 12 on
  // Lm, while x takes 1 on Lc. An id listed twice is copied twice, and the answer keeps the order
  // of the request.
  auto copies = ink::duplicate_ink_strokes_locked(t.conn, {"a", "b", "x", "a"}, 0, 0);
  ASSERT_TRUE(copies) << copies.error().message();
  ASSERT_EQ(copies->size(), 4u);
  std::vector<std::int64_t> z;
  for (const auto& c : *copies) z.push_back(c.zIndex);
  EXPECT_EQ(z, (std::vector<std::int64_t>{10, 11, 1, 12}));
  const auto& copy = copies->front();
  EXPECT_NE(copy.id, "a");
  EXPECT_EQ(copy.points, kTwoPoints);
  EXPECT_EQ(copy.audioAnchor, (vault::AudioAnchor{"r", 3, std::nullopt}));
  // The four box values are joined without separators: 10.0, 20.0, 30.0 and 40.0. The copy loses
  // the block anchor but keeps the audio anchor.
  EXPECT_EQ(t.text("SELECT quote(anchor_block_id) || quote(anchor_x) || ' ' || bbox_min_x || bbox_min_y || bbox_max_x || "
                   "bbox_max_y || ' ' || audio_anchor FROM ink_strokes WHERE id = '" + copy.id + "'"),
            "NULLNULL 10.020.030.040.0 {\"recordingId\":\"r\",\"offsetMs\":3}");
  // Three copies landed on Lm, yet its revision rises by one only.
  EXPECT_EQ(t.revisions("Lm"), "2/2");
  EXPECT_EQ(t.revisions("Lc"), "2/2");
  EXPECT_TRUE(catalog::pending_catalog_entry("w1"));
}

TEST(DuplicateStrokes, ShiftsWholePointsInSinglePrecision) {
  Ink t;
  // Twelve floats are two whole points and two left over.
  t.add_stroke("a", "Lm", {1, 2, 0.5, 3, 4, 16777216, 0.1f, 0.5, 3, 4, 99, 98});
  auto copies = ink::duplicate_ink_strokes_locked(t.conn, {"a"}, 1, 0.2f);
  // A stored partial point cannot be copied: the copy's insert checks its floats.
  ASSERT_FALSE(copies);
  EXPECT_EQ(copies.error().message(), "stroke buffer must hold 5 floats per point, got 12");
  t.exec("DELETE FROM ink_strokes");
  t.add_stroke("a", "Lm", {1, 2, 0.5, 3, 4, 16777216, 0.1f, 0.5, 3, 4});
  // The second point's x stays 16777216 after the shift by 1, because a float cannot hold
  // 16777217. The three floats after each x and y are copied unshifted.
  copies = ink::duplicate_ink_strokes_locked(t.conn, {"a"}, 1, 0.2f);
  ASSERT_TRUE(copies);
  EXPECT_EQ(copies->front().points,
            (std::vector<float>{2, 2 + 0.2f, 0.5, 3, 4, 16777216 + 1.0f, 0.1f + 0.2f, 0.5, 3, 4}));
}

TEST(DuplicateStrokes, AnUnknownIdOrAnEmptyListLeavesNoTrace) {
  Ink t;
  t.add_stroke("a", "Lm", kTwoPoints, 0);
  std::string before = t.strokes_dump();
  // The valid "a" stands before the unknown id, so a copy made before the failure was noticed
  // would show in the dump.
  auto failed = ink::duplicate_ink_strokes_locked(t.conn, {"a", "nope", "a"}, 1, 1);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "unknown ink stroke: nope");
  auto none = ink::duplicate_ink_strokes_locked(t.conn, {}, 1, 1);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  EXPECT_EQ(t.strokes_dump(), before);
  EXPECT_EQ(t.revisions("Lm"), "1/1");
  EXPECT_TRUE(catalog::pending_catalog_entries().empty());
}

TEST(DuplicateStrokes, ReadsALayersHighestZOnce) {
  Ink t;
  std::vector<std::string> ids;
  for (int i = 0; i < 50; ++i) {
    ids.push_back("s" + std::to_string(i));
    t.add_stroke(ids.back(), "Lm", {1, 2, 0, 0, 0}, i);
  }
  // Attached after the inserts, so that only the statements of the duplication are counted.
  Trace trace(t.conn);
  auto copies = ink::duplicate_ink_strokes_locked(t.conn, ids, 1, 1);
  ASSERT_TRUE(copies);
  // The originals hold z 0 to 49 and the copies 50 to 99. One MAX query is enough because the next
  // values can be counted up from it.
  EXPECT_EQ(copies->back().zIndex, 99);
  EXPECT_EQ(trace.count("MAX(z_index)"), 1u);
  EXPECT_EQ(trace.count("UPDATE ink_layers SET updated_at"), 1u);
}

namespace {

ink::BlockPosition block(std::string id, double x, double y, double height) { return {std::move(id), x, y, height}; }

std::string anchor_of(Ink& t, const std::string& id) {
  return t.text("SELECT quote(anchor_block_id) || ' ' || quote(anchor_x) || ' ' || quote(anchor_y) FROM ink_strokes "
                "WHERE id = '" + id + "'");
}

}  // namespace

TEST(Reflow, AnchoredStrokesFollowMovesAboveAQuarter) {
  struct Case {
    const char* name;
    std::vector<ink::BlockPosition> blocks;
    std::uint64_t moved;
    // The expected shift is taken in double and narrowed to float before it is added, as in 100 +
    // float(100.26 - 100). Adding in another precision could differ in the last bit.
    std::vector<float> points;  // of the stroke afterwards
    const char* anchor;
  } cases[] = {
      {"a quarter down stays", {block("B", 10, 100.25, 5)}, 0, {10, 100, 0.5, 1, 2, 12, 104, 0.5, 1, 3}, "'B' 10.0 100.0"},
      {"just over a quarter follows",
       {block("B", 10, 100.26, 5)},
       1,
       {10, 100 + static_cast<float>(100.26 - 100), 0.5, 1, 2, 12, 104 + static_cast<float>(100.26 - 100), 0.5, 1, 3},
       "'B' 10.0 100.26"},
      {"sideways only", {block("B", 15, 100, 5)}, 1, {15, 100, 0.5, 1, 2, 17, 104, 0.5, 1, 3}, "'B' 15.0 100.0"},
      {"the later of two entries wins",
       {block("B", 10, 300, 5), block("B", 10, 100.1, 5)},
       0,
       {10, 100, 0.5, 1, 2, 12, 104, 0.5, 1, 3},
       "'B' 10.0 100.0"},
  };
  for (const auto& c : cases) {
    Ink t;
    t.add_stroke("s", "Lm", {10, 100, 0.5, 1, 2, 12, 104, 0.5, 1, 3}, 0, Ink::Anchor{"B", 10, 100});
    auto moved = ink::reflow_ink_layer_locked(t.conn, "Lm", c.blocks);
    ASSERT_TRUE(moved) << c.name;
    EXPECT_EQ(*moved, c.moved) << c.name;
    EXPECT_EQ(t.points_of("s"), c.points) << c.name;
    EXPECT_EQ(anchor_of(t, "s"), c.anchor) << c.name;
    // The first point holds the smallest y and the second the largest x, so these two values show
    // that the box moved along with the points.
    EXPECT_EQ(t.number("SELECT bbox_min_y FROM ink_strokes"), c.points[1]) << c.name;
    EXPECT_EQ(t.number("SELECT bbox_max_x FROM ink_strokes"), c.points[5]) << c.name;
    EXPECT_EQ(t.revisions("Lm"), c.moved ? "2/2" : "1/1") << c.name;
  }
}

TEST(Reflow, SmallMovesAddUpAgainstTheStoredAnchor) {
  Ink t;
  t.add_stroke("s", "Lm", {0, 100, 0, 0, 0, 1, 110, 0, 0, 0, 42, 43}, 0, Ink::Anchor{"B", 0, 100});
  // A move of 0.2 is too small to follow, and the stored anchor stays at 100. The next call
  // therefore measures 0.4 from 100, not 0.2 from 100.2; if the first call had updated the anchor,
  // slow drift would leave the stroke behind.
  EXPECT_EQ(ink::reflow_ink_layer_locked(t.conn, "Lm", {block("B", 0, 100.2, 10)}).value(), 0u);
  EXPECT_EQ(ink::reflow_ink_layer_locked(t.conn, "Lm", {block("B", 0, 100.4, 10)}).value(), 1u);
  EXPECT_EQ(anchor_of(t, "s"), "'B' 0.0 100.4");
  // The trailing pair after the last whole point is kept as it was.
  EXPECT_EQ(t.points_of("s"),
            (std::vector<float>{0, 100 + static_cast<float>(100.4 - 100), 0, 0, 0, 1, 110 + static_cast<float>(100.4 - 100),
                                0, 0, 0, 42, 43}));
}

TEST(Reflow, StrokesWithoutAUsableAnchorAreAnchoredByTheirCentre) {
  // Blocks: A [100, 150], B [150, 200], C [300, 320]; the centre of each
  // stroke is the middle of its y extent.
  std::vector<ink::BlockPosition> blocks = {block("A", 1, 100, 50), block("B", 2, 150, 50), block("C", 3, 300, 20)};
  // Both edges count as inside, so 150 belongs to A and B and the first listed wins. The centre
  // 250 lies in the gap below B's bottom at 200 and goes to B. A stroke without a whole point has
  // no centre, so its 310 does not lead it to C.
  struct Case {
    const char* name;
    std::vector<float> floats;
    std::optional<Ink::Anchor> anchor;
    const char* chosen;
  } cases[] = {
      {"inside the first block", {0, 110, 0, 0, 0, 0, 130, 0, 0, 0}, std::nullopt, "'A' 1.0 100.0"},
      {"on a bottom edge, held by two: the first listed", {0, 150, 0, 0, 0}, std::nullopt, "'A' 1.0 100.0"},
      {"between two blocks: the one above", {0, 250, 0, 0, 0}, std::nullopt, "'B' 2.0 150.0"},
      {"below the last block: the greatest y", {0, 900, 0, 0, 0}, std::nullopt, "'C' 3.0 300.0"},
      {"above every block: the first", {0, 10, 0, 0, 0}, std::nullopt, "'A' 1.0 100.0"},
      {"anchored to a block not listed", {0, 310, 0, 0, 0}, Ink::Anchor{"gone", 5, 5}, "'C' 3.0 300.0"},
      {"no whole point: the first", {0, 310}, std::nullopt, "'A' 1.0 100.0"},
  };
  for (const auto& c : cases) {
    Ink t;
    t.add_stroke("s", "Lm", c.floats, 0, c.anchor);
    auto moved = ink::reflow_ink_layer_locked(t.conn, "Lm", blocks);
    ASSERT_TRUE(moved) << c.name;
    // Giving a stroke an anchor leaves its points alone, so it neither counts as a move nor bumps
    // the revision.
    EXPECT_EQ(*moved, 0u) << c.name;
    EXPECT_EQ(anchor_of(t, "s"), c.chosen) << c.name;
    EXPECT_EQ(t.points_of("s"), c.floats) << c.name;
    EXPECT_EQ(t.revisions("Lm"), "1/1") << c.name;
  }
}

TEST(Reflow, AnAnchorMissingOneColumnIsNoAnchor) {
  Ink t;
  t.add_stroke("s", "Lm", {0, 310, 0, 0, 0}, 0, Ink::Anchor{"B", 0, 0});
  t.exec("UPDATE ink_strokes SET anchor_y = NULL");
  // Followed, B's move would shift the stroke by 50; read as unanchored it
  // goes to C by its centre and keeps its points.
  auto moved = ink::reflow_ink_layer_locked(t.conn, "Lm", {block("B", 0, 50, 10), block("C", 3, 300, 20)});
  ASSERT_TRUE(moved);
  EXPECT_EQ(*moved, 0u);
  EXPECT_EQ(anchor_of(t, "s"), "'C' 3.0 300.0");
  EXPECT_EQ(t.points_of("s"), (std::vector<float>{0, 310, 0, 0, 0}));
  EXPECT_EQ(t.revisions("Lm"), "1/1");
}

TEST(Reflow, EqualTopsGoToTheLaterBlockInTotalOrder) {
  std::vector<ink::BlockPosition> blocks = {block("first", 0, 0.0, 1), block("neg", 0, -0.0, 1),
                                           block("second", 0, 0.0, 1)};
  // The centre 5 lies below all three blocks, so the greatest top is sought, and of two equal tops
  // the later wins.
  EXPECT_EQ(ink::block_for_centre(blocks, 5).blockId, "second");
  std::vector<ink::BlockPosition> signs = {block("plus", 0, 0.0, 1), block("minus", 0, -0.0, 1)};
  // In the total order -0.0 comes before 0.0, so "plus" has the greater top. An ordinary
  // comparison would call them equal and pick the later "minus".
  EXPECT_EQ(ink::block_for_centre(signs, 5).blockId, "plus");
  EXPECT_EQ(ink::block_for_centre(signs, std::nan("")).blockId, "plus");
}

TEST(Reflow, NothingToReadWritesNothing) {
  Ink t;
  t.add_stroke("s", "Lm", {0, 10, 0, 0, 0});
  Trace trace(t.conn);
  EXPECT_EQ(ink::reflow_ink_layer_locked(t.conn, "Lm", {}).value(), 0u);
  // Must be checked before anchor_of, which runs a query of its own.
  EXPECT_TRUE(trace.statements.empty());
  EXPECT_EQ(anchor_of(t, "s"), "NULL NULL NULL");
  EXPECT_EQ(ink::reflow_ink_layer_locked(t.conn, "no-such-layer", {block("A", 0, 0, 1)}).value(), 0u);
  EXPECT_TRUE(catalog::pending_catalog_entries().empty());
}

TEST(Reflow, OnePlacementQueryAndPointsOnlyOfMovingStrokes) {
  Ink t;
  // One transaction around the thousand inserts spares a commit for each.
  t.exec("BEGIN");
  for (int i = 0; i < 1000; ++i) {
    std::string block_id = i == 7 || i == 500 || i == 999 ? "moving" : "still";
    t.add_stroke("s" + std::to_string(i), "Lm", {1, 2, 0, 0, 0, 3, 4, 0, 0, 0}, i, Ink::Anchor{block_id, 0, 0});
  }
  t.exec("COMMIT");
  Trace trace(t.conn);
  // "still" moves by 0.1, under the quarter, and "moving" by 9, so three of the thousand strokes
  // have to follow.
  auto moved = ink::reflow_ink_layer_locked(t.conn, "Lm", {block("still", 0, 0.1, 5), block("moving", 0, 9, 5)});
  ASSERT_TRUE(moved);
  EXPECT_EQ(*moved, 3u);
  EXPECT_EQ(trace.count("SELECT id, anchor_block_id"), 1u);
  std::vector<std::string> touched;
  // Keeps the statements that name the points and address a single stroke by id. The layer-wide
  // placement query is left out.
  for (const auto& s : trace.statements)
    if (s.find("points") != std::string::npos && s.find("WHERE id = ") != std::string::npos) touched.push_back(s);
  ASSERT_EQ(touched.size(), 6u);  // one read and one write each
  // The quotes belong to the searched text, so 's7' does not also match 's70'.
  for (const char* id : {"'s7'", "'s500'", "'s999'"})
    EXPECT_EQ(std::count_if(touched.begin(), touched.end(), [&](const std::string& s) { return s.find(id) != std::string::npos; }), 2)
        << id;
  EXPECT_EQ(trace.count("UPDATE ink_strokes SET anchor_block_id"), 0u);
}
