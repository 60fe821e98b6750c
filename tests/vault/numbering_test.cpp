/*
 * Checks heading numbers, the numeral formats behind them and the outline with its anchors. The
 * helpers build heading blocks and turn the map from number_headings, which is keyed by block id,
 * into a list in block order that can be compared directly. Numbering and outline are separate
 * results: a heading may appear in one and not the other.
 */
#include <gtest/gtest.h>

#include "vault/numbering.h"

namespace qn = quorvane_lib::numbering;
using quorvane_lib::vault::ContentBlock;

namespace {

ContentBlock heading(std::string id, std::string text, std::string attrs) {
  ContentBlock b;
  b.id = std::move(id);
  b.blockType = "heading";
  b.content = std::move(text);
  b.attributes = std::move(attrs);
  return b;
}

// Ids are h0, h1 and so on. They must differ, because the numbers are looked up by id.
std::vector<ContentBlock> levels(std::initializer_list<int> ls) {
  std::vector<ContentBlock> out;
  int i = 0;
  for (int l : ls) out.push_back(heading("h" + std::to_string(i++), "T", "{\"level\":" + std::to_string(l) + "}"));
  return out;
}

// A heading missing from the map shows as "-", which keeps it apart from one numbered with an
// empty string.
std::vector<std::string> numbers(std::string_view style, const std::vector<ContentBlock>& blocks) {
  auto map = qn::number_headings(style, blocks);
  std::vector<std::string> out;
  for (auto& b : blocks) out.push_back(map.count(b.id) ? map[b.id] : "-");
  return out;
}

}  // namespace

TEST(NumberHeadings, DecimalAndOutline) {
  using V = std::vector<std::string>;
  // A heading sits at most one step deeper than the one before it. An opening level 2 therefore
  // counts as the top level and gives "1.".
  EXPECT_EQ(numbers("decimal", levels({2, 1, 2})), (V{"1.", "2.", "2.1"}));
  // The first level 3 follows depth 1 and lands at depth 2 as 1.1; the second may then go to depth
  // 3 as 1.1.1. Level 2 returns to depth 2 and gives 1.2.
  EXPECT_EQ(numbers("decimal", levels({1, 3, 3, 2})), (V{"1.", "1.1", "1.1.1", "1.2"}));
  // Outline style prints only the heading's own numeral. The sixth level starts its own count at
  // "i." rather than going on to "ii.".
  EXPECT_EQ(numbers("outline", levels({1, 2, 3, 4, 5, 6})), (V{"I.", "A.", "1.", "a.", "i.", "i."}));
  EXPECT_EQ(numbers("none", levels({1, 2})), (V{"-", "-"}));
  // Style names are case-sensitive, and an unknown one numbers nothing.
  EXPECT_EQ(numbers("Decimal", levels({1})), (V{"-"}));
}

TEST(NumberHeadings, Numerals) {
  // From 4000 on there is no larger symbol, so M is simply repeated; zero gives an empty string.
  const std::pair<std::uint64_t, const char*> roman[] = {{1, "I"}, {4, "IV"}, {12, "XII"}, {3999, "MMMCMXCIX"},
                                                          {4000, "MMMM"}, {0, ""}};
  for (auto& [n, s] : roman) EXPECT_EQ(qn::roman_numeral(n), s);
  // The letters count from 1 with no zero digit: 52 is 1*26 + 26, so AZ, and 53 is 2*26 + 1, so
  // BA.
  const std::pair<std::uint64_t, const char*> alpha[] = {{1, "A"},   {26, "Z"},   {27, "AA"},  {28, "AB"},
                                                          {52, "AZ"}, {53, "BA"}, {702, "ZZ"}, {703, "AAA"}, {0, ""}};
  for (auto& [n, s] : alpha) EXPECT_EQ(qn::alphabetic_numeral(n), s);
  std::vector<ContentBlock> blocks = levels({1});
  // The ids run from c0 to c26, so c26 is the 27th heading at its level, the first to need two
  // letters.
  for (int i = 0; i < 27; ++i) blocks.push_back(heading("c" + std::to_string(i), "T", "{\"level\":2}"));
  EXPECT_EQ(qn::number_headings("outline", blocks)["c26"], "AA.");
}

TEST(NumberHeadings, FlagsAndLevels) {
  // The two flags are independent: "a" is numbered but left out of the outline, "b" is the
  // reverse, and the blank "c" is in neither. Levels 2.0 and "2" are not taken as level 2, or "d"
  // would be 1.1 instead of 2.
  std::vector<ContentBlock> b = {
      heading("a", "A", R"({"unnumbered":false,"tocExclude":true})"),
      heading("b", "B", R"({"unnumbered":true,"tocExclude":false})"),
      heading("c", "  ", "{}"),
      heading("d", "D", R"({"level":2.0})"),
      heading("e", "E", R"({"level":"2"})"),
  };
  auto map = qn::number_headings("decimal", b);
  EXPECT_EQ(map.count("a"), 1u);
  EXPECT_EQ(map.count("b"), 0u);
  EXPECT_EQ(map.count("c"), 0u);
  EXPECT_EQ(map["d"], "2.");
  EXPECT_EQ(map["e"], "3.");
  auto outline = qn::heading_outline(b);
  ASSERT_EQ(outline.size(), 3u);
  EXPECT_EQ(outline[0].blockId, "b");
}

TEST(HeadingOutline, AnchorsCountRepeats) {
  std::vector<ContentBlock> b = {heading("1", "Intro", "{}"), heading("2", "Intro", "{}"),
                                 heading("3", "Intro", R"({"tocExclude":true})"),
                                 heading("4", "Hello, World! 2024", "{}"), heading("5", "Ünïcode Straße", "{}"),
                                 heading("6", "**Bold**   text\tand\u00a0more", "{}")};
  auto o = qn::heading_outline(b);
  // The heading with tocExclude has no entry, so six blocks give five and o[2] belongs to block 4.
  ASSERT_EQ(o.size(), 5u);
  EXPECT_EQ(o[0].anchor, "intro");
  EXPECT_EQ(o[1].anchor, "intro-1");
  EXPECT_EQ(o[2].anchor, "hello-world-2024");
  EXPECT_EQ(o[3].anchor, "ünïcode-straße");
  // Markup is dropped, and runs of spaces, tabs and no-break spaces become one space.
  EXPECT_EQ(o[4].text, "Bold text and more");
  EXPECT_EQ(qn::heading_anchor_slug("x²½ Ⅻ"), "x²½-ⅻ");
}
