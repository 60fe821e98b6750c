#include <gtest/gtest.h>

#include "vault/block_fixtures.h"
#include "vault/markdown.h"
#include "vault/plain_text.h"

namespace qv = quorvane_lib::vault;
using qvtest::blk;

namespace {
std::string md(const std::vector<qv::ContentBlock>& blocks, qv::CollectionNames names = {}) {
  return qv::write_page_markdown(blocks, names);
}
}  // namespace

TEST(WritePageMarkdown, BlockPieces) {
  struct Case {
    std::vector<qv::ContentBlock> blocks;
    const char* want;
  } cases[] = {
      {{}, ""},
      {{blk("paragraph", "  "), blk("toc", "")}, ""},
      {{blk("paragraph", "Hello")}, "Hello\n"},
      {{blk("paragraph", "a\nb")}, "a\\\nb\n"},
      {{blk("paragraph", "a\n\n")}, "a\n"},
      {{blk("paragraph", "    code-like")}, "code-like\n"},
      {{blk("list_item", "a"), blk("paragraph", ""), blk("list_item", "b")}, "- a\n\n<!-- -->\n\n- b\n"},
      {{blk("paragraph", "p"), blk("list_item", "a"), blk("list_item", "b")}, "p\n\n- a\n- b\n"},
      {{blk("list_item", "a", R"({"indent":0})"), blk("list_item", "b", R"({"indent":3})"),
        blk("list_item", "c", R"({"indent":1})")},
       "- a\n  - b\n  - c\n"},
      {{blk("list_item", "a", R"({"ordered":true})"), blk("list_item", "b"), blk("list_item", "c", R"({"ordered":true})")},
       "1. a\n- b\n1. c\n"},
      {{blk("list_item", "a", R"({"ordered":true})"), blk("list_item", "b", R"({"ordered":true,"indent":1})"),
        blk("list_item", "c", R"({"ordered":true,"indent":1})"), blk("list_item", "d", R"({"ordered":true})"),
        blk("list_item", "e", R"({"ordered":true,"indent":"1"})")},
       "1. a\n   1. b\n   2. c\n2. d\n   1. e\n"},
      {{blk("list_item", "[x] done")}, "- \\[x] done\n"},
      {{blk("todo", ""), blk("todo", "t", R"({"checked":true})"), blk("list_item", "")}, "- [ ]\n- [x] t\n-\n"},
      {{blk("list_item", "x", R"({"ordered":true})")}, "1. x\n"},
      {{blk("code", "a````b")}, "`````\na````b\n`````\n"},
      {{blk("code", "", R"({"language":"text extra"})")}, "```text\n```\n"},
      {{blk("heading", "T", R"({"level":9})"), blk("heading", "", R"({"level":2})")}, "###### T\n\n##\n"},
      {{blk("toggle", "T"), blk("paragraph", "p"), blk("heading", "H")},
       "<details open>\n<summary>T</summary>\n\np\n\n</details>\n\n# H\n"},
      {{blk("toggle", "T", R"({"collapsed":true})")}, "<details>\n<summary>T</summary>\n\n</details>\n"},
      {{blk("image", "alt", R"({"url":"my file.png"})"), blk("image", "x")}, "![alt](<my file.png>)\n\n![x](<>)\n"},
      {{blk("bookmark", "", R"({"url":"u"})"), blk("audio", " ", R"({"url":"a.wav"})")},
       "[u](u)\n\n[Audio recording](a.wav)\n"},
      {{blk("database", "", R"({"collectionId":"c9"})")}, "*Database*\n"},
      {{blk("table", "")}, "|  |  |  |\n| --- | --- | --- |\n|  |  |  |\n|  |  |  |\n"},
      {{blk("table", "a|b\n1|2", R"({"align":["left","right"]})")}, "| a | b |\n| :--- | ---: |\n| 1 | 2 |\n"},
      {{blk("columns", "a\n---column---\n\n---column---\nb")}, "a\n\nb\n"},
      {{blk("callout", ""), blk("callout", "x")}, "> [!NOTE]\n\n> [!NOTE]\n> x\n"},
      {{blk("quote", "[!TIP] x\n\ny")}, "> \\[!TIP] x\\\n> \\\n> y\n"},
      {{blk("equation", ""), blk("divider", ""), blk("mention", " P ")}, "$$\n$$\n\n---\n\n[[P]]\n"},
      {{blk("heading", "A"), blk("list_item", "x"), blk("toc", ""), blk("list_item", "y")},
       "# A\n\n- x\n\n<!-- -->\n\n- [A](#a)\n\n<!-- -->\n\n- y\n"},
  };
  for (auto& c : cases) EXPECT_EQ(md(c.blocks), c.want) << c.want;
  EXPECT_EQ(md({blk("database", "", R"({"collectionId":"c9"})")}, {{"c9", "Books"}}), "*Database: Books*\n");
}

TEST(WritePageMarkdown, EscapesLineStarts) {
  const std::pair<const char*, const char*> cases[] = {
      {"# not a heading", "\\# not a heading"}, {"> not a quote", "\\> not a quote"},
      {"- not a list", "\\- not a list"},       {"1. not a list", "1\\. not a list"},
      {"---", "\\---"},                         {"===", "\\==="},
      {"| x", "\\| x"},                         {"$$", "\\$$"},
      {"<!-- x", "\\<!-- x"},                   {"```", "\\```"},
      {"#hashtag", "#hashtag"},                 {"1.5 kg", "1.5 kg"},
  };
  for (auto& [in, want] : cases) EXPECT_EQ(md({blk("paragraph", in)}), std::string(want) + "\n") << in;
}

TEST(WritePageMarkdown, AbsurdIndentIsBounded) {
  auto out = md({blk("list_item", "a"), blk("list_item", "b", R"({"indent":1e18,"ordered":true})")});
  EXPECT_EQ(out, "- a\n  1. b\n");
  auto text = qv::page_plain_text({blk("list_item", "b", R"({"indent":1e18})")}, {}, "none");
  EXPECT_EQ(text, std::string(200, ' ') + "- b\n");
}

TEST(PagePlainText, Pieces) {
  struct Case {
    std::vector<qv::ContentBlock> blocks;
    const char* style;
    const char* want;
  } cases[] = {
      {{}, "none", ""},
      {{blk("paragraph", "  ")}, "none", ""},
      {{blk("todo", "a"), blk("todo", "b", R"({"checked":true})")}, "none", "[ ] a\n[x] b\n"},
      {{blk("paragraph", "p"), blk("list_item", "x")}, "none", "p\n\n- x\n"},
      {{blk("list_item", "x"), blk("list_item", "y", R"({"indent":3})")}, "none", "- x\n      - y\n"},
      {{blk("list_item", "a\nb")}, "none", "- a\n  b\n"},
      {{blk("list_item", "")}, "none", "-\n"},
      {{blk("heading", "Intro"), blk("heading", "Results", R"({"level":2})")}, "decimal", "1. Intro\n\n1.1 Results\n"},
      {{blk("heading", "Results")}, "none", "Results\n"},
      {{blk("paragraph", "a"), blk("page_break", ""), blk("paragraph", "b")}, "none", "a\n\n\f\n\nb\n"},
      {{blk("bookmark", "u", R"({"url":"u"})"), blk("bookmark", "Site", R"({"url":"u"})")}, "none", "u\n\nSite (u)\n"},
      {{blk("callout", "Tip"), blk("callout", "x", R"({"icon":""})"), blk("callout", "y", R"({"icon":"!"})")},
       "none", "\U0001F4A1 Tip\n\nx\n\n! y\n"},
      {{blk("table", "a\\|b|x<br>y")}, "none", "a|b\tx y\n"},
      {{blk("database", "")}, "none", "Database\n"},
      {{blk("heading", "A"), blk("heading", "B", R"({"level":2})"), blk("toc", "")}, "decimal",
       "1. A\n\n1.1 B\n\n1. A\n  1.1 B\n"},
      {{blk("image", "", R"({"url":"p.png"})"), blk("mention", " M "), blk("code", "  x  ")}, "none",
       "p.png\n\nM\n\n  x  \n"},
  };
  for (auto& c : cases) EXPECT_EQ(qv::page_plain_text(c.blocks, {}, c.style), c.want) << c.want;
}
