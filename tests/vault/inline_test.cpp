/*
 * Pins down how inline Markdown is read: reduced to plain text, parsed as a single link, parsed as
 * a link definition, and rewritten so that reference links become inline ones. Most tests run a
 * table of inputs and expected results through one function and print the input on failure. The
 * reference tests also follow the state kept in LinkReferences, since resolving a text marks the
 * entries it touches. The last test covers that table by itself.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "vault/inline.h"
#include "vault/unicode.h"

namespace qv = quorvane_lib::vault;

TEST(RichTextToPlain, ReducesInlineMarkup) {
  // Markup that does not complete stays as written, as with a lone backtick, "1 < 2" or an unknown
  // entity. A wiki link ends at its first "]]", so "[[a]]b]]" leaves "b]]" as text. A backslash
  // goes only when it escapes something: it stays before q.
  const std::pair<const char*, const char*> cases[] = {
      {"**bold** and _it_ and ~~gone~~", "bold and it and gone"},
      {"snake_case_name", "snake_case_name"},
      {"2 * 3 * 4", "2 * 3 * 4"},
      {"[[Project Plan]]", "Project Plan"},
      {"[[a]]b]]", "ab]]"},
      {"[label](page.md)", "label"},
      {"![alt text](pic.png)", "alt text"},
      {"[not a link", "[not a link"},
      {"&lt;b&gt; &amp; &#65;&#x42;", "<b> & AB"},
      {"&unknown;", "&unknown;"},
      {"&nbsp;", " "},
      {"a<br>b", "a\nb"},
      {"a<BR/>b", "a\nb"},
      {"<b>x</b>", "x"},
      {"<note://1>", "note://1"},
      {"1 < 2", "1 < 2"},
      {"<3", "<3"},
      {"\\*not emphasis\\*", "*not emphasis*"},
      {"\\q", "\\q"},
      {"` x `", "x"},
      {"a ` b", "a ` b"},
      {"*a **b** c*", "a b c"},
      {"[a [b] c](x)", "a [b] c"},
  };
  for (auto& [in, want] : cases) EXPECT_EQ(qv::rich_text_to_plain(in), want) << in;
}

TEST(ParseInlineLink, ReadsTextAndDestination) {
  // An expected text and destination count only where found is true. Parentheses in a bare
  // destination must balance, and angle brackets allow spaces but no line break.
  struct Case {
    const char* in;
    bool found;
    const char* text;
    const char* dest;
  } cases[] = {
      {"[a [b] c](x)", true, "a [b] c", "x"},
      {"[t](a(b)c)", true, "t", "a(b)c"},
      {"[t](<a b>)", true, "t", "a b"},
      {"[t](u \"title\")", true, "t", "u"},
      {"[t]( )", true, "t", ""},
      {"[t](u", false, "", ""},
      {"[t](<a\nb>)", false, "", ""},
      {"[t]x", false, "", ""},
  };
  for (auto& c : cases) {
    auto chars = qv::decode_utf8(c.in);
    auto link = qv::parse_inline_link(chars, 0);
    // ASSERT ends the whole test at the first mismatch, so the dereferences below are reached only
    // with a link in hand.
    ASSERT_EQ(link.has_value(), c.found) << c.in;
    if (!link) continue;
    EXPECT_EQ(qv::encode_utf8(link->text), c.text);
    EXPECT_EQ(qv::encode_utf8(link->destination), c.dest);
    // Each accepted input is exactly one link, so the end, counted in decoded characters, must be
    // one past the last.
    EXPECT_EQ(link->end, chars.size()) << c.in;
  }
}

TEST(RichTextToPlain, DeepNestingStopsAtTheCapAndKeepsTheRest) {
  std::string text;
  // Builds 200 links, one inside the next, with "[x](u)" as the innermost. The cap is lower than
  // 200, so the innermost link is still markup in the result.
  for (int i = 0; i < 200; ++i) text += "[";
  text += "x";
  for (int i = 0; i < 200; ++i) text += "](u)";
  std::string out = qv::rich_text_to_plain(text);
  EXPECT_NE(out.find('x'), std::string::npos);
  // Past the cap the text goes out as written.
  EXPECT_NE(out.find("[x](u)"), std::string::npos);
}

TEST(ParseLinkDefinition, ReadsLabelDestinationAndExtent) {
  // The end is an offset into the input just after the definition, without its line feed: "[Foo]:
  // /url" ends at 11. Trailing blanks and a carriage return are counted in. A bad title on its own
  // line is left out and the definition ends at 7, before it, while the same title on the
  // destination's line spoils the whole definition.
  struct Case {
    const char* in;
    bool found;
    const char* label;
    const char* destination;
    std::size_t end;
  } cases[] = {
      {"[Foo]: /url", true, "foo", "/url", 11},
      {"   [a  B]: <my url> \"title\"  ", true, "a b", "my url", 29},
      {"[a]: /u 'T'\nnext", true, "a", "/u", 11},
      {"[a]:\n  /u\n  (T)\nnext", true, "a", "/u", 15},
      {"[a]: /u\n\"T\" tail", true, "a", "/u", 7},
      {"[a]: /u \"T\" tail", false, "", "", 0},
      {"[a]: /u \"T\n\nx\"", false, "", "", 0},
      {"[a]: /u\\)(b)\r", true, "a", "/u)(b)", 13},
      {"[a]:\n\n/u", false, "", "", 0},
      {"[a]:", false, "", "", 0},
      {"[a]: /u(", false, "", "", 0},
      {"[a] : /u", false, "", "", 0},
      {"    [a]: /u", false, "", "", 0},
      {"[ ]: /u", false, "", "", 0},
      {"[a[b]: /u", false, "", "", 0},
      {"[a\\]b]: /u", true, "a\\]b", "/u", 10},
      {"[^1]: a note", false, "", "", 0},
      {"[a]: <>", true, "a", "", 7},
  };
  for (const auto& c : cases) {
    auto def = qv::parse_link_definition(c.in);
    ASSERT_EQ(def.has_value(), c.found) << c.in;
    if (!def) continue;
    EXPECT_EQ(def->label, c.label) << c.in;
    EXPECT_EQ(def->destination, c.destination) << c.in;
    EXPECT_EQ(def->end, c.end) << c.in;
  }
  // Labels match after case folding, trimming and joining runs of white space into one space; the
  // capital sharp s folds to "ss", so both sides become "ssig deal".
  EXPECT_EQ(qv::normalize_link_label(" ẞig\n Deal "), qv::normalize_link_label("SSIG deal"));
  // A label has a length limit, and 1000 characters is over it.
  EXPECT_FALSE(qv::parse_link_definition("[" + std::string(1000, 'x') + "]: /u"));
}

TEST(ResolveReferenceLinks, WritesReferencesAsInlineLinks) {
  // Keys are written in normalized form, which is how "[B   B]" finds "b b". The destination with
  // a space in it has to come out in angle brackets.
  qv::LinkReferences refs{{"a", {"/a"}}, {"b b", {"https://x.org/(y) z"}}, {"img", {"p.png"}}, {"pipe", {"/x|y"}}};
  // A link cannot hold another link, so in "[see [a] here][b b]" the inner reference wins, the
  // outer brackets stay text and "[b b]" resolves by itself. An image inside a link is allowed, so
  // both resolve.
  struct Case {
    const char* in;
    const char* want;  // nullptr: nothing resolved
  } cases[] = {
      {"[text][A] and [a][] and [a]", "[text](/a) and [a](/a) and [a](/a)"},
      {"[B   B] ![alt][img] ![img]", "[B   B](<https://x.org/(y) z>) ![alt](p.png) ![img](p.png)"},
      {"[![alt][img]][a]", "[![alt](p.png)](/a)"},
      {"[text][none] [none] [a][none]", nullptr},
      {"[[a]] `[a]` \\[a] <http://h/[a]>", nullptr},
      {"[a](/inline) [x][a]", "[a](/inline) [x](/a)"},
      {"[![alt][img]](/inline)", "[![alt](p.png)](/inline)"},
      {"[see [a] here][b b]", "[see [a](/a) here][b b](<https://x.org/(y) z>)"},
      {"[x [y] z][a]", "[x [y] z](/a)"},
      {"`a` [a] ``b`` [a`]`", "`a` [a](/a) ``b`` [a`]`"},
      {"x![img] y! [a]! \\\\[a] \\![a]", "x![img](p.png) y! [a](/a)! \\\\[a](/a) \\![a](/a)"},
  };
  for (const auto& c : cases) {
    auto got = qv::resolve_reference_links(c.in, refs);
    // No result means nothing was resolved; the function does not hand back an unchanged copy.
    if (!c.want) {
      EXPECT_FALSE(got) << c.in << " gave " << got.value_or("");
    } else {
      EXPECT_EQ(got.value_or("(nothing)"), c.want) << c.in;
    }
  }
  // The last argument says the text is in a table: the pipe from the destination is escaped so
  // that it does not split the cell, while the pipe already in the text is left alone.
  EXPECT_EQ(qv::resolve_reference_links("[pipe]|b", refs, true).value_or(""), "[pipe](/x\\|y)|b");
  EXPECT_TRUE(refs.at("a").used);
  qv::LinkReferences none{{"z", {"/z"}}};
  // A lookup that fails must leave other entries unmarked, as the next line checks.
  EXPECT_FALSE(qv::resolve_reference_links("[a]", none));
  EXPECT_FALSE(none.at("z").used);
}

// Texts with no escape, code span or angle bracket take a quicker path than
// the same texts with a code span after them; both read alike.
TEST(ResolveReferenceLinks, PlainTextsReadAsWithACodeSpan) {
  const char* texts[] = {
      "[text][A] and [a][] and [a]", "[B \n b] ![alt][img] ![img]!", "[ a ] [a  ] [A\tA]", "[[a]] [a] [a [a]] [a]]",
      "[x][none] [a] [none][] [a][a] [][a]", "[a][b b][a] [a][", "[a] [b", "![![alt][img]][a]", "a ] b [a] ] [ [",
      "[pipe]|[a]|[Pipe][]", "[É] [ß] [ss]", "x[a]y[a]z", "[a][]]",
  };
  for (const char* t : texts) {
    for (bool table : {false, true}) {
      qv::LinkReferences plain{{"a", {"/a"}}, {"b b", {"/b"}}, {"img", {"p.png"}}, {"pipe", {"/x|y"}}, {"ss", {"/s"}}};
      // Copied before either call, because resolving changes the marks and each path needs a table
      // of its own.
      qv::LinkReferences spanned = plain;
      auto got = qv::resolve_reference_links(t, plain, table);
      auto want = qv::resolve_reference_links(std::string(t) + " `c`", spanned, table);
      // The code span is added to the quick path's result by hand. When nothing resolves, both
      // calls must say so.
      EXPECT_EQ(got ? *got + " `c`" : "(nothing)", want.value_or("(nothing)")) << t;
      for (const char* label : {"a", "b b", "img", "pipe", "ss"}) {
        // The marks must agree as well as the text, or the two paths would differ in which
        // definitions count as used.
        EXPECT_EQ(plain.at(label).used, spanned.at(label).used) << t << " " << label;
        EXPECT_EQ(plain.at(label).asked, spanned.at(label).asked) << t << " " << label;
      }
    }
  }
}

TEST(ResolveReferenceLinks, TableKeepsTheFirstOfEachLabel) {
  qv::LinkReferences refs;
  // Enough labels to show an entry lost or misplaced while the table grows; add answers true for
  // each new label.
  for (int k = 0; k < 300; ++k) EXPECT_TRUE(refs.add("l" + std::to_string(k), {"/" + std::to_string(k)}));
  // The refused entry must not overwrite the first, so the loop below still expects "/7" for l7.
  EXPECT_FALSE(refs.add("l7", {"/other"}));
  EXPECT_EQ(refs.size(), 300u);
  for (int k = 0; k < 300; ++k) {
    const qv::LinkReference* ref = refs.find("l" + std::to_string(k));
    ASSERT_TRUE(ref) << k;
    EXPECT_EQ(ref->destination, "/" + std::to_string(k));
  }
  // The labels run from l0 to l299, so this is the first one never added. A failed find gives
  // null, where at throws.
  EXPECT_FALSE(refs.find("l300"));
  EXPECT_FALSE(refs.find(""));
  EXPECT_THROW(refs.at("x"), std::out_of_range);
  EXPECT_FALSE(qv::LinkReferences().find("l1"));
}
