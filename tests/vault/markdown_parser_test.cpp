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
      {"a\n---", {"paragraph|a|{}", "divider||{}"}},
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
