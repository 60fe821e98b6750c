// The Word writer's pieces: inline runs and links, colours, the XML and
// core-properties escaping, picture extents, numbering and column widths.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "export/docx/inline.h"
#include "export/docx/lists.h"
#include "export/docx/pictures.h"
#include "export/docx/tables.h"
#include "export/docx/writer.h"
#include "vault/inline.h"
#include "vault/inline_index.h"
#include "vault/unicode.h"

namespace {

namespace docx = quorvane_lib::export_::docx;
namespace vault = quorvane_lib::vault;
using docx::InlineMarks;
using docx::InlineSegment;

// These tests feed small inputs to the Word writer's parts and compare the results with worked
// values. Inline text is read into segments, each a text with marks and an optional link, which
// docx_add_link_runs then turns into the runs and hyperlinks of a paragraph. Lists are written
// into a build state that carries numbering from one item to the next, so the order of those calls
// decides the numbers. Escaping, colours, picture sizes and column widths are checked as plain
// functions.
InlineMarks bold() {
  InlineMarks m;
  m.bold = true;
  return m;
}
InlineMarks italic() {
  InlineMarks m;
  m.italic = true;
  return m;
}

// Segments written compactly: text, then the set marks, then "->" and the
// link, e.g. "a[b]" or "x[]->https://y".
std::string show(const std::vector<InlineSegment>& segs) {
  std::string out;
  for (const auto& s : segs) {
    if (!out.empty()) out += " | ";
    out += s.text + "[";
    const auto& m = s.marks;
    if (m.bold) out += "b";
    if (m.italic) out += "i";
    if (m.strike) out += "s";
    if (m.underline) out += "u";
    if (m.code) out += "c";
    if (m.color) out += "#" + *m.color;
    if (m.background) out += "bg" + *m.background;
    out += "]";
    if (s.link) out += "->" + *s.link;
  }
  return out;
}

// Each row gives a text and its segments as show prints them. An unmatched delimiter stays as text
// beside what did match: "**a*" gives a plain "*" and an italic a. Half-transparent red is blended
// onto white, so its green and blue become 255 * 0.5, rounded to 80 in hex. A refused link address
// leaves just the label.
TEST(DocxInline, EdgeCases) {
  struct Case {
    const char* text;
    const char* segments;
  } cases[] = {
      {"**a**", "a[b]"},
      {"***a***", "a[bi]"},
      {"~a~", "~a~[]"},
      {"~~~a~~~", "~~~a~~~[]"},
      {"~~a~~", "a[s]"},
      {"snake_case_name", "snake_case_name[]"},
      {"_a_b", "_a_b[]"},
      {"* a*", "* a*[]"},
      {"**a*", "*[] | a[i]"},
      {"****a****", "****a****[]"},
      {"a&lt;b &amp; &#65;&#x42;", "a<b & AB[]"},
      {"&LT; &bogus;", "&LT; &bogus;[]"},
      {"&#xD800;", "&#xD800;[]"},
      {"a&nbsp;b", "a\u00A0b[]"},
      {"&verylongname;", "&verylongname;[]"},
      {"[x](https://a.test/(b))", "x[]->https://a.test/(b)"},
      {"[x](javascript:alert(1))", "x[]"},
      {"[[Some page]]", "Some page[]"},
      {"![diagram](https://a.test/d.png)", "diagram[]->https://a.test/d.png"},
      {"<https://a.test/x>", "https://a.test/x[]->https://a.test/x"},
      {"<MAILTO:me@a.test>", "MAILTO:me@a.test[]->MAILTO:me@a.test"},
      {"<a b://c>", ""},
      {"x<br>y", "x\ny[]"},
      {"<b>bold</b>", "bold[]"},
      {"<u>under</u> not", "under[u] |  not[]"},
      {"<span style=\"color: #ffffff\">w</span>", "w[#000000]"},
      {"<span style='color: rgba(255, 0, 0, 0.5)'>r</span>", "r[#FF8080]"},
      {"<span style=\"background: transparent\">t</span>", "t[]"},
      {"<span style=\"background-color: red\">t</span>", "t[bgFF0000]"},
      {"<span style=\"color: red\">open", "open[#FF0000]"},
      {"<u>a<span style=\"color: red\">b", "a[u] | b[u#FF0000]"},
      {"`` a ` b ``", "a ` b[c]"},
      {"` a `", "a[c]"},
      {"`  `", "  [c]"},
      {"\\*not\\*", "*not*[]"},
      {"a\\b", "a\\b[]"},
      {"[a](https://x.test) [b](https://x.test)", "a[]->https://x.test |  [] | b[]->https://x.test"},
      {"[**a**](https://x.test)", "a[b]->https://x.test"},
      {"[](https://x.test)", "https://x.test[]->https://x.test"},
  };
  for (const auto& c : cases) EXPECT_EQ(show(docx::docx_inline_runs(c.text, {})), c.segments) << c.text;
}

TEST(DocxInline, DeepNestingIsLiteralPastTheCap) {
  // Emphasis closes at the first closer of its kind, so the nesting is built
  // of underline tags with emphasis innermost.
  std::string open, close;
  // 40 pairs are 7 more than the 33 that are read, so the expected text keeps 7 "<u>", the starred
  // x and 7 "</u>". The factors 3 and 4 below are the lengths of the two tags.
  for (int k = 0; k < 40; ++k) {
    open += "<u>";
    close += "</u>";
  }
  auto segs = docx::docx_inline_runs(open + "**x**" + close, {});
  ASSERT_EQ(segs.size(), 1u);
  // Depths 0 to 32 read a tag each; from depth 33 on the text stands as written.
  EXPECT_EQ(segs[0].text, open.substr(33 * 3) + "**x**" + close.substr(33 * 4));
  EXPECT_TRUE(segs[0].marks.underline);
  // The stars lie inside the part left as text, so they set no mark, while the underline from the
  // tags outside still holds.
  EXPECT_FALSE(segs[0].marks.bold);
  // Tags left open read the rest of the text, under the same cap.
  segs = docx::docx_inline_runs(open + "x", {});
  ASSERT_EQ(segs.size(), 1u);
  EXPECT_EQ(segs[0].text, open.substr(33 * 3) + "x");
  // 32 levels are all read.
  segs = docx::docx_inline_runs(open.substr(8 * 3) + "**x**" + close.substr(8 * 4), {});
  ASSERT_EQ(segs.size(), 1u);
  EXPECT_EQ(segs[0].text, "x");
  // Dropping 8 of the 40 tags puts the emphasis at depth 32, the last depth that is read, so its
  // stars turn into bold.
  EXPECT_TRUE(segs[0].marks.bold);
}

TEST(DocxInline, AdjacentLinksToOneAddressFormOneHyperlink) {
  docx::Paragraph joined;
  docx::docx_add_link_runs(joined, docx::docx_inline_runs("[a](https://x.test)[**b**](https://x.test)", {}));
  // Two neighbouring segments with the same address share one Hyperlink child but keep a run each,
  // which is how b stays bold while a does not.
  ASSERT_EQ(joined.children.size(), 1u);
  const auto& h = std::get<docx::Hyperlink>(joined.children[0]);
  EXPECT_EQ(h.url, "https://x.test");
  ASSERT_EQ(h.runs.size(), 2u);
  EXPECT_EQ(h.runs[1].props.style, "Hyperlink");
  EXPECT_TRUE(h.runs[1].props.bold);

  docx::Paragraph apart;
  docx::docx_add_link_runs(apart, docx::docx_inline_runs("[a](https://x.test) [b](https://x.test)", {}));
  // The space between the links is a segment without a link. It ends the first hyperlink and
  // becomes a plain run, so the same address opens a second one.
  ASSERT_EQ(apart.children.size(), 3u);
  EXPECT_TRUE(std::holds_alternative<docx::Hyperlink>(apart.children[0]));
  EXPECT_TRUE(std::holds_alternative<docx::Run>(apart.children[1]));
  EXPECT_TRUE(std::holds_alternative<docx::Hyperlink>(apart.children[2]));
}

// The Word reader takes its links from the page model's link reading: both
// give the same label, destination and end on one table of cases.
TEST(DocxInline, LinkReadingSharedWithThePageModel) {
  const char* cases[] = {"[a](b)",      "[a [b]](c)",       "[a](<b c>)",  "[a](b \"t\")", "[a]( )",
                         "[a](\"\")",   "[a](b\\)c)",       "[a](b(c)d)",  "[a] (b)",     "[a](b",
                         "[\\]](x)",    "[a](<b\nc>)",      "[a]()",       "[a](b c d)",  "[a](x\\_y)"};
  for (const char* c : cases) {
    // Both readers work on the decoded code points, so the end they report is an index into s and
    // not a byte offset into the case.
    std::u32string s = vault::decode_utf8(c);
    auto direct = vault::parse_inline_link(s, 0);
    vault::InlineIndex ix(s);
    auto indexed = vault::inline_link_at(ix, 0);
    // Whether a link was found is compared first: a case that both readers refuse passes here, and
    // the fields below are read only when both hold a value.
    ASSERT_EQ(direct.has_value(), indexed.has_value()) << c;
    if (!direct) continue;
    EXPECT_EQ(direct->text, indexed->text) << c;
    EXPECT_EQ(direct->destination, indexed->destination) << c;
    EXPECT_EQ(direct->end, indexed->end) << c;
  }
}

TEST(DocxInline, RunBuilding) {
  docx::Run r = docx::docx_run("a\r\nb\tc\x01\xEF\xBF\xBE", bold());
  // "\r\n" makes one break, not two, and the tab is a piece of its own. The control character \x01
  // and U+FFFE, which XML 1.0 does not allow, vanish, which leaves a, break, b, tab, c.
  ASSERT_EQ(r.pieces.size(), 5u);
  EXPECT_EQ(r.pieces[0].text, "a");
  EXPECT_EQ(r.pieces[1].kind, docx::RunPiece::Kind::LineBreak);
  EXPECT_EQ(r.pieces[2].text, "b");
  EXPECT_EQ(r.pieces[3].kind, docx::RunPiece::Kind::Tab);
  EXPECT_EQ(r.pieces[4].text, "c");
  EXPECT_TRUE(r.props.bold);
}

TEST(DocxInline, Colours) {
  struct Case {
    const char* value;
    std::optional<std::string> hex;
  } cases[] = {{"#f00", "FF0000"},  {"#ff000080", "FF0000"}, {"#12345", std::nullopt},
               {"RGB(0, 128, 255)", "0080FF"}, {"rgb(100% 0% 50%)", "FF0080"}, {"rgb(1,2)", std::nullopt},
               {"grey", "808080"},  {"teal", std::nullopt},   {"rgb(300, -5, nan)", std::nullopt}};
  for (const auto& c : cases) {
    auto color = docx::read_css_color(c.value);
    ASSERT_EQ(color.has_value(), c.hex.has_value()) << c.value;
    // Only red, green and blue are printed, so the alpha of "#ff000080" does not show. A
    // percentage is taken of 255 and rounded: 50% is 127.5, which becomes 80 in hex.
    if (color) EXPECT_EQ(docx::hex_color(color->r, color->g, color->b), *c.hex) << c.value;
  }
}

TEST(DocxInline, ManyUnmatchedDelimitersReadAsText) {
  // Each unit is repeated up to at least 200000 bytes. A reader that searched the rest of the text
  // again for every delimiter, or went one call deeper for each, would show here as a very long
  // run or an exhausted stack. The only check on the result is that some text comes out.
  for (const char* unit : {"*", "_", "~~", "[", "<", "`", "<u>", "[a](", "**a"}) {
    std::string text;
    while (text.size() < 200000) text += unit;
    auto segs = docx::docx_inline_runs(text, {});
    std::string joined;
    for (const auto& s : segs) joined += s.text;
    EXPECT_FALSE(joined.empty()) << unit;
  }
}

TEST(DocxXml, EscapingAndForbiddenCharacters) {
  std::string out;
  // With true, both kinds of quote are escaped and the tab becomes "&#9;", since a parser would
  // turn a bare tab in an attribute value into a space. \x01 is dropped, and U+FFFE and the stray
  // byte \xFF together leave a single U+FFFD.
  docx::append_xml_escaped(out, "a&<>\"'\x01\t\xEF\xBF\xBE\xFF z", true);
  EXPECT_EQ(out, "a&amp;&lt;&gt;&quot;&apos;&#9;\xEF\xBF\xBD z");
  out.clear();
  // With false, quotes pass through as they are, which XML allows in element text.
  docx::append_xml_escaped(out, "\"q\" 'r'", false);
  EXPECT_EQ(out, "\"q\" 'r'");
}

TEST(DocxXml, CoreProperties) {
  std::string core = docx::core_properties_xml("  A & <B>\t\"q\"  ");
  // The title loses its outer spaces and the tab, and its quotes stay bare as element text. The
  // closing tag in the pattern also pins the title as the last element.
  EXPECT_NE(core.find("<dc:title>A &amp; &lt;B&gt;\"q\"</dc:title></cp:coreProperties>"), std::string::npos);
  EXPECT_EQ(core.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<cp:coreProperties ", 0), 0u);
  // A title of blanks alone writes no title element, not an empty one.
  EXPECT_EQ(docx::core_properties_xml("   ").find("dc:title"), std::string::npos);
}

TEST(DocxPictures, Extents) {
  // A pixel is 9525 units, so 800 pixels would be 7620000, which is wider than the limit of
  // 5731510. The width is cut to that limit and the height follows in proportion: 5731510 * 600 /
  // 800 = 4298632.5, rounded up.
  EXPECT_EQ(docx::picture_extent(800, 600), std::make_pair(std::uint64_t{5731510}, std::uint64_t{4298633}));
  EXPECT_EQ(docx::picture_extent(100, 50), std::make_pair(std::uint64_t{952500}, std::uint64_t{476250}));
  // The width fits here, but 5000 pixels of height do not, so the height stops at its own limit.
  EXPECT_EQ(docx::picture_extent(100, 5000).second, docx::max_extent_cy);
}

TEST(DocxLists, NumberingLevels) {
  auto bullets = docx::docx_abstract_numbering(docx::bullet_numbering, false);
  ASSERT_EQ(bullets.levels.size(), 9u);
  EXPECT_EQ(bullets.levels[0].text, "\u2022");
  EXPECT_EQ(bullets.levels[4].text, "\u25E6");
  EXPECT_EQ(bullets.levels[8].text, "\u25AA");
  EXPECT_EQ(bullets.levels[4].left, 1860);
  auto ordered = docx::docx_abstract_numbering(docx::ordered_numbering, true);
  // Levels count from 0 while Word's placeholders count from 1, so level 3 shows "%4.".
  EXPECT_EQ(ordered.levels[3].text, "%4.");
  struct Case {
    const char* attrs;
    int level;
  } levels[] = {{"{\"indent\":12}", 8}, {"{\"indent\":\"2\"}", 2}, {"{\"indent\":-1}", 0},
                {"{\"indent\":2.9}", 2}, {"{", 0},                 {"{\"indent\":1,\"indent\":3}", 3}};
  // The level is held between 0 and 8, so 12 gives 8 and -1 gives 0. A number in quotes is read, a
  // fraction is cut off (2.9 gives 2), the last of two equal keys wins, and attributes that do not
  // parse give 0.
  for (const auto& c : levels) EXPECT_EQ(docx::docx_list_level(vault::parse_block_attributes(c.attrs)), c.level) << c.attrs;
}

TEST(DocxLists, RunsRestart) {
  docx::DocxBuildState state;
  // Writes one item into the shared state and returns the numbering id of the paragraph it
  // appended, so each check below depends on the calls before it.
  auto item = [&](bool ordered, int indent) {
    vault::ContentBlock b;
    b.blockType = "list_item";
    std::string attrs = "{\"ordered\":" + std::string(ordered ? "true" : "false") + ",\"indent\":" + std::to_string(indent) + "}";
    docx::write_list_item(b, vault::parse_block_attributes(attrs), state);
    return std::get<docx::Paragraph>(state.body.back()).numbering->first;
  };
  EXPECT_EQ(item(true, 1), 3);  // a sub-list under nothing
  EXPECT_EQ(item(true, 0), 4);
  EXPECT_EQ(item(true, 1), 5);  // a second sub-list restarts
  // The sub-list did not end the outer list, which goes on under 4.
  EXPECT_EQ(item(true, 0), 4);
  EXPECT_EQ(item(false, 0), 2);
  EXPECT_EQ(item(true, 0), 6);  // a bullet at the level ended the run
  // The reset ends the open lists but does not wind the ids back: the next list gets 7, not 3
  // again.
  docx::reset_list_counters(state);
  EXPECT_EQ(item(true, 0), 7);
}

TEST(DocxTables, ColumnWidths) {
  auto widths = [](const char* attrs) {
    auto parsed = vault::parse_block_attributes(attrs);
    // The content "a|b|c" sets the three columns, and the attributes are passed as null when they
    // did not parse.
    auto model = vault::read_table_attributes("a|b|c", parsed.value ? &*parsed.value : nullptr);
    std::vector<long> twips;
    for (double f : docx::table_column_widths(model)) twips.push_back(std::lround(f * docx::text_width_twips));
    return twips;
  };
  EXPECT_EQ(widths("{}"), (std::vector<long>{3009, 3009, 3009}));
  // Zero, negative and non-numeric widths count as not given, so the columns share the text width
  // equally.
  EXPECT_EQ(widths("{\"widths\":[0,-5,\"x\"]}"), (std::vector<long>{3009, 3009, 3009}));
  // The widths are shares of their sum, 560: the first column gets 100/560 of the text width, and
  // the three results together fill it.
  EXPECT_EQ(widths("{\"widths\":[100,300,160]}"), (std::vector<long>{1612, 4835, 2579}));
}

}  // namespace
