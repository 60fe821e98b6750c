#include <gtest/gtest.h>

#include "vault/inline.h"
#include "vault/unicode.h"

namespace qv = quorvane_lib::vault;

TEST(RichTextToPlain, ReducesInlineMarkup) {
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
    ASSERT_EQ(link.has_value(), c.found) << c.in;
    if (!link) continue;
    EXPECT_EQ(qv::encode_utf8(link->text), c.text);
    EXPECT_EQ(qv::encode_utf8(link->destination), c.dest);
    EXPECT_EQ(link->end, chars.size()) << c.in;
  }
}

TEST(RichTextToPlain, DeepNestingStopsAtTheCapAndKeepsTheRest) {
  std::string text;
  for (int i = 0; i < 200; ++i) text += "[";
  text += "x";
  for (int i = 0; i < 200; ++i) text += "](u)";
  std::string out = qv::rich_text_to_plain(text);
  EXPECT_NE(out.find('x'), std::string::npos);
  // Past the cap the text goes out as written.
  EXPECT_NE(out.find("[x](u)"), std::string::npos);
}
