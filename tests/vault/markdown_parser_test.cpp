#include <gtest/gtest.h>

#include "vault/markdown_parser.h"

namespace qv = quorvane_lib::vault;

namespace {

// "type|content|attributes" per block.
std::vector<std::string> parse(std::string_view text) {
  std::vector<std::string> out;
  for (const auto& b : qv::parse_page_markdown("p", text)) out.push_back(b.blockType + "|" + b.content + "|" + b.attributes);
  return out;
}

using V = std::vector<std::string>;

}  // namespace

TEST(ParsePageMarkdown, Blocks) {
  struct Case {
    const char* text;
    V want;
  } cases[] = {
      {"", {"paragraph||{}"}},
      {"\n  \n\t\n", {"paragraph||{}"}},
      {"a\nb", {"paragraph|a\nb|{}"}},
      {"a\n\nb", {"paragraph|a|{}", "paragraph|b|{}"}},
      {"a\\\nb", {"paragraph|a\nb|{}"}},
      {"a\n# T", {"paragraph|a|{}", "heading|T|{\"level\":1}"}},
      {"a\n\n---", {"paragraph|a|{}", "divider||{}"}},
      {"- a\n  - b\n- c",
       {"list_item|a|{\"ordered\":false}", "list_item|b|{\"indent\":1,\"ordered\":false}",
        "list_item|c|{\"ordered\":false}"}},
      {"- a\n\n  b", {"list_item|a\n\nb|{\"ordered\":false}"}},
      {"- a\n\nb", {"list_item|a|{\"ordered\":false}", "paragraph|b|{}"}},
      {"- [x] done", {"todo|done|{\"checked\":true}"}},
      {"1. [x] x", {"list_item|[x] x|{\"ordered\":true}"}},
      {"- \\[ ] x", {"list_item|[ ] x|{\"ordered\":false}"}},
      {"```text ignore\ncode\n```", {"code|code|{\"language\":\"text\"}"}},
      {"````\na\n```\nb\n````", {"code|a\n```\nb|{}"}},
      {"  ```\n   a\n\tb\n  ```", {"code| a\n\tb|{}"}},
      {"$$\nx\ny", {"equation|x\ny|{}"}},
      {"$$ E=mc^2 $$", {"equation|E=mc^2|{}"}},
      {"<details>\n<summary>Title</summary>\nBody\n</details>",
       {"toggle|Title|{\"collapsed\":true}", "paragraph|Body|{}"}},
      {"<details open><summary>A</summary>", {"toggle|A|{}"}},
      {"| a | b |\n|:--|--:|\n| 1 | 2 |", {"table|a|b\n1|2|{\"align\":[\"left\",\"right\"]}"}},
      {"> [!NOTE]\n> text", {"callout|text|{}"}},
      {"> [!TIP] Title\n> more", {"callout|Title\nmore|{}"}},
      {"> \\[!TIP] x", {"quote|[!TIP] x|{}"}},
      {"![alt](pic.png)", {"image|alt|{\"url\":\"pic.png\"}"}},
      {"![alt](pic.png) tail", {"paragraph|![alt](pic.png) tail|{}"}},
      {"[pic.png](pic.png)", {"bookmark||{\"url\":\"pic.png\"}"}},
      {"[[Page]]", {"mention|Page|{}"}},
      {"[[a]] and [[b]]", {"paragraph|[[a]] and [[b]]|{}"}},
      {"</details>", {"paragraph||{}"}},
      {"\\# not a heading", {"paragraph|# not a heading|{}"}},
      {"\\plain", {"paragraph|\\plain|{}"}},
      {"12\\. x", {"paragraph|12. x|{}"}},
      {"<!-- -->", {"paragraph||{}"}},
      {"<div style=\"page-break-after: always;\"></div>", {"page_break||{}"}},
      {"a\r\nb\r\n", {"paragraph|a\r\nb\r|{}"}},
  };
  for (auto& c : cases) EXPECT_EQ(parse(c.text), c.want) << c.text;
}

TEST(ParsePageMarkdown, IndentedCode) {
  struct Case {
    const char* text;
    V want;
  } cases[] = {
      {"    # a\n    > b\n\n\t- c\n      1. d\n\n\ne", {"code|# a\n> b\n\n- c\n  1. d|{}", "paragraph|e|{}"}},
      {"p\n\n     x\n  \t y", {"paragraph|p|{}", "code| x\n y|{}"}},
      {"# H\n    code", {"heading|H|{\"level\":1}", "code|code|{}"}},
      {"    a\r\n    b\r\n", {"code|a\r\nb\r|{}"}},
      {"- a\n\n    b", {"list_item|a\n\nb|{\"ordered\":false}"}},
      {"- a\n\n      # b", {"list_item|a\n\n# b|{\"ordered\":false}"}},
      {"p\n    - q", {"paragraph|p|{}", "list_item|q|{\"ordered\":false}"}},
      // Left of the item's text after a blank line: outside the list.
      {"100. a\n\n    # b\n    - c", {"list_item|a|{\"ordered\":true}", "code|# b\n- c|{}"}},
      {"100. a\n\n     b", {"list_item|a\n\nb|{\"ordered\":true}"}},
      {"- a\n  - b\n\n    c", {"list_item|a|{\"ordered\":false}", "list_item|b\n\nc|{\"indent\":1,\"ordered\":false}"}},
  };
  for (auto& c : cases) EXPECT_EQ(parse(c.text), c.want) << c.text;
}

TEST(ParsePageMarkdown, UnderlinedHeadings) {
  struct Case {
    const char* text;
    V want;
  } cases[] = {
      {"Title\n=====", {"heading|Title|{\"level\":1}"}},
      {"a\nb \n  ===  ", {"heading|a b|{\"level\":1}"}},
      {"a\n---\nb", {"heading|a|{\"level\":2}", "paragraph|b|{}"}},
      {"a\r\n--\r\n", {"heading|a|{\"level\":2}"}},
      {"a\n- - -", {"paragraph|a|{}", "divider||{}"}},
      {"a\n-", {"paragraph|a|{}", "list_item||{\"ordered\":false}"}},
      {"a\n= =", {"paragraph|a\n= =|{}"}},
      {"a\n\\===", {"paragraph|a\n===|{}"}},
      {"a\n\\--", {"paragraph|a\n--|{}"}},
      {"- a\n---", {"list_item|a|{\"ordered\":false}", "divider||{}"}},
      {"- a\n--", {"list_item|a\n--|{\"ordered\":false}"}},
      {"===", {"paragraph|===|{}"}},
  };
  for (auto& c : cases) EXPECT_EQ(parse(c.text), c.want) << c.text;
}

TEST(ParsePageMarkdown, ReferenceLinks) {
  struct Case {
    const char* text;
    V want;
  } cases[] = {
      {"See [x][Site].\n\n[site]: https://s.org", {"paragraph|See [x](https://s.org).|{}"}},
      {"[site]\n\n![pic]\n\n[site]: /s\n[PIC]: p.png", {"bookmark|site|{\"url\":\"/s\"}", "image|pic|{\"url\":\"p.png\"}"}},
      {"[![b][pic]][site]\n\n[site]: /s\n[pic]: p.png", {"paragraph|[![b](p.png)](/s)|{}"}},
      {"[![b][pic]](/s)\n\n[![b](p.png)](/s)\n\n[pic]: p.png",
       {"paragraph|[![b](p.png)](/s)|{}", "paragraph|[![b](p.png)](/s)|{}"}},
      {"[x]: /u", {"paragraph|[x]: /u|{}"}},
      {"[x]: /u\n[x]: /v\n\n[x]", {"paragraph|[x]: /v|{}", "bookmark|x|{\"url\":\"/u\"}"}},
      {"p\n[x]: /u\n\n[x]", {"paragraph|p\n[x]: /u|{}", "paragraph|[x]|{}"}},
      {"```\n[x]: /u\n```\n\n[x]", {"code|[x]: /u|{}", "paragraph|[x]|{}"}},
      {"[x]:\n  /u\n  'T'\nnext\n\n- see [x] and [X]", {"paragraph|next|{}", "list_item|see [x](/u) and [X](/u)|{\"ordered\":false}"}},
      {"[^1]: note\n\nText[^1]", {"paragraph|[^1]: note|{}", "paragraph|Text[^1]|{}"}},
      {"| [a] | b |\n|---|---|\n\n[a]: /x|y", {"table|[a](/x\\|y)|b|{}"}},
      {"# [a]\n\n> [a]\n\n[a]: /u", {"heading|[a](/u)|{\"level\":1}", "quote|[a](/u)|{}"}},
      {"[a]: /u\n\n[a]: /v\n\n[a]", {"paragraph|[a]: /v|{}", "bookmark|a|{\"url\":\"/u\"}"}},
      {"[a]: /u\n\n[a]", {"bookmark|a|{\"url\":\"/u\"}"}},
      // A definition right before another keeps its text as written.
      {"[b]: /b\n[a]: /u\n\n[a]", {"paragraph|[b]: /b|{}", "bookmark|a|{\"url\":\"/u\"}"}},
      // Lines that read as definitions where none can stand name nothing.
      {"```\n[x]: /v\n```\n\n[x]: /u\n\n[x]", {"code|[x]: /v|{}", "bookmark|x|{\"url\":\"/u\"}"}},
      {"```\n[y]: /v\n```\n\n[x]: /u\n\n[x] [y]", {"code|[y]: /v|{}", "paragraph|[x](/u) [y]|{}"}},
      {"```\n[y]: /v\n```\n\n[x]: /u\n\n[x]", {"code|[y]: /v|{}", "bookmark|x|{\"url\":\"/u\"}"}},
      {"p\n[x]: /v\n\n[x]: /u\n\n[x]", {"paragraph|p\n[x](/u): /v|{}", "bookmark|x|{\"url\":\"/u\"}"}},
  };
  for (auto& c : cases) EXPECT_EQ(parse(c.text), c.want) << c.text;
}

TEST(ParsePageMarkdown, SortOrdersAndFreshIds) {
  auto blocks = qv::parse_page_markdown("pg", "a\n\nb\n\nc");
  ASSERT_EQ(blocks.size(), 3u);
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    EXPECT_EQ(blocks[i].sortOrder, static_cast<std::int64_t>(i));
    EXPECT_EQ(blocks[i].pageId, "pg");
    EXPECT_FALSE(blocks[i].parentBlockId);
  }
  EXPECT_NE(blocks[0].id, blocks[1].id);
}

TEST(ParsePageMarkdown, UnclosedSummaryRunsToTheEndOnce) {
  std::string text = "<details>\n<summary>x\n";
  for (int i = 0; i < 20000; ++i) text += "line\n";
  auto blocks = qv::parse_page_markdown("p", text);
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0].blockType, "toggle");
}
