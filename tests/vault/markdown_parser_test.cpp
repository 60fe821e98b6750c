/*
 * Pins down how a page's Markdown is split into content blocks. Each table gives a page text and
 * the blocks expected from it, flattened to strings so that a mismatch prints readably. One helper
 * shows type, content and attributes; the other also shows which block a nested one belongs to.
 * The tables go from single blocks through indented code, nesting, comments and underlined
 * headings to reference links, where a definition in one place changes blocks elsewhere. The last
 * tests look at the records themselves and at a long unclosed element.
 */
#include <gtest/gtest.h>

#include "vault/markdown_parser.h"

namespace qv = quorvane_lib::vault;

namespace {

// "type|content|attributes" per block.
std::vector<std::string> parse(std::string_view text) {
  // Parent links do not show in this form, so a table that uses it says nothing about nesting.
  std::vector<std::string> out;
  for (const auto& b : qv::parse_page_markdown("p", text)) out.push_back(b.blockType + "|" + b.content + "|" + b.attributes);
  return out;
}

using V = std::vector<std::string>;

// As `parse`, with "^N" after a block nested under block N.
std::vector<std::string> parse_tree(std::string_view text) {
  // Kept in a variable because the parent is looked up among the same blocks: ids are new on every
  // parse, so a position stands in for them. "^0" means nested under the first block.
  auto blocks = qv::parse_page_markdown("p", text);
  std::vector<std::string> out;
  for (const auto& b : blocks) {
    std::string line = b.blockType + "|" + b.content + "|" + b.attributes;
    if (b.parentBlockId)
      for (std::size_t k = 0; k < blocks.size(); ++k)
        if (blocks[k].id == *b.parentBlockId) line += "^" + std::to_string(k);
    out.push_back(line);
  }
  return out;
}

}  // namespace

// A page without any content still gives one empty paragraph, so callers find at least one block.
// Closing tags with nothing open and empty comments end up the same way.
TEST(ParsePageMarkdown, Blocks) {
  // A closing fence must be as long as the opening one, so three backticks inside a fence of four
  // are code. A fence indented by two takes up to two spaces off each line: three spaces before
  // "a" leave one. Only the first word after the fence is the language. Fences and "$$" left open
  // run to the end of the page.
  struct Case {
    const char* text;
    // Attributes appear only when they say something: an item at the top level has no indent, and
    // an open toggle has no collapsed. Table content joins cells with "|" and rows with line
    // feeds; the delimiter row survives only as the align list.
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
  // An escape is dropped where it kept the text from being read as markup, as in "\\# not a
  // heading", and kept where it did nothing, as in "\\plain". An image or link makes a block of
  // its own type only when it is alone in its paragraph; with a tail it stays inline.
  for (auto& c : cases) EXPECT_EQ(parse(c.text), c.want) << c.text;
}

TEST(ParsePageMarkdown, IndentedCode) {
  // Four columns come off each code line and the rest is kept, so five spaces before "x" leave
  // one. A tab runs to the next multiple of four: two spaces and a tab make four columns. Blank
  // lines inside the code stay, those after it go.
  struct Case {
    const char* text;
    // In a list the four columns count from the item's text. For "- a" the text starts at column
    // 2, so six spaces make code and four only continue the item. For "100. a" it starts at column
    // 5, so after a blank line four spaces fall outside the list and five stay in it.
    V want;
  } cases[] = {
      {"    # a\n    > b\n\n\t- c\n      1. d\n\n\ne", {"code|# a\n> b\n\n- c\n  1. d|{}", "paragraph|e|{}"}},
      {"p\n\n     x\n  \t y", {"paragraph|p|{}", "code| x\n y|{}"}},
      {"# H\n    code", {"heading|H|{\"level\":1}", "code|code|{}"}},
      {"    a\r\n    b\r\n", {"code|a\r\nb\r|{}"}},
      {"- a\n\n    b", {"list_item|a\n\nb|{\"ordered\":false}"}},
      {"- a\n\n      # b", {"list_item|a|{\"ordered\":false}", "code|# b|{}"}},
      {"p\n    - q", {"paragraph|p|{}", "list_item|q|{\"ordered\":false}"}},
      // Left of the item's text after a blank line: outside the list.
      {"100. a\n\n    # b\n    - c", {"list_item|a|{\"ordered\":true}", "code|# b\n- c|{}"}},
      {"100. a\n\n     b", {"list_item|a\n\nb|{\"ordered\":true}"}},
      {"- a\n  - b\n\n    c", {"list_item|a|{\"ordered\":false}", "list_item|b\n\nc|{\"indent\":1,\"ordered\":false}"}},
  };
  for (auto& c : cases) EXPECT_EQ(parse(c.text), c.want) << c.text;
}

// Code inside list items and quotes is a code block nested under them; the
// item's or quote's own text stays its own.
TEST(ParsePageMarkdown, CodeInListsAndQuotes) {
  // Code splits its holder's text: what comes before it is the item's or quote's own content, and
  // what follows becomes a paragraph nested beside the code. A holder that begins with code keeps
  // empty content, since the code still needs a parent.
  struct Case {
    const char* text;
    // Indentation decides the parent. With "- a" and "  - b", the texts start at columns 2 and 4,
    // so a fence at column 2 belongs to "a" and shows "^0", though "b" stands right before it. A
    // fence one column further in, as at column 3 under "- a", takes that column off its lines
    // too.
    V want;
  } cases[] = {
      {"- Install:\n  ```sh\n  make\n    make install\n  ```\n- Next",
       {"list_item|Install:|{\"ordered\":false}", "code|make\n  make install|{\"language\":\"sh\"}^0",
        "list_item|Next|{\"ordered\":false}"}},
      {"1. Run\n   it:\n\n   ~~~\n   a\n\n   b\n   ~~~\n\n   Done.\n2. Next",
       {"list_item|Run\nit:|{\"ordered\":true}", "code|a\n\nb|{}^0", "paragraph|Done.|{}^0",
        "list_item|Next|{\"ordered\":true}"}},
      {"1. ```bash\n   make\n   ```", {"list_item||{\"ordered\":true}", "code|make|{\"language\":\"bash\"}^0"}},
      {"- [ ] task\n  ```\n  x\n  ```", {"todo|task|{\"checked\":false}", "code|x|{}^0"}},
      {"- a\n   ```\n    x\n   ```", {"list_item|a|{\"ordered\":false}", "code| x|{}^0"}},
      // The item ends the code it holds; the blank lines stay outside.
      {"- a\n  ```\n  x\n\nnext", {"list_item|a|{\"ordered\":false}", "code|x|{}^0", "paragraph|next|{}"}},
      {"- a\n\n      code\n\n  more\n- b",
       {"list_item|a|{\"ordered\":false}", "code|code|{}^0", "paragraph|more|{}^0", "list_item|b|{\"ordered\":false}"}},
      {"- a\n  ```\n  x\n  ```\n      y", {"list_item|a|{\"ordered\":false}", "code|x|{}^0", "code|y|{}^0"}},
      // Code at an enclosing item's text column belongs to that item.
      {"- a\n  - b\n\n  ```\n  x\n  ```\n  after",
       {"list_item|a|{\"ordered\":false}", "list_item|b|{\"indent\":1,\"ordered\":false}", "code|x|{}^0",
        "paragraph|after|{}^0"}},
      {"- a\n  - b\n  ```\n  x\n  ```\n  - c",
       {"list_item|a|{\"ordered\":false}", "list_item|b|{\"indent\":1,\"ordered\":false}", "code|x|{}^0",
        "list_item|c|{\"indent\":1,\"ordered\":false}"}},
      {"- a\n  ```\n  x\n  ```\nafter", {"list_item|a|{\"ordered\":false}", "code|x|{}^0", "paragraph|after|{}"}},
      // Text at an enclosing item's column after a blank line is that item's.
      {"- a\n  - b\n\n  more of a:\n\n  ```\n  x\n  ```",
       {"list_item|a|{\"ordered\":false}", "list_item|b|{\"indent\":1,\"ordered\":false}", "paragraph|more of a:|{}^0",
        "code|x|{}^0"}},
      {"- a\n  - b\n\n  [x]: /u\n\n[x]",
       {"list_item|a|{\"ordered\":false}", "list_item|b|{\"indent\":1,\"ordered\":false}", "bookmark|x|{\"url\":\"/u\"}"}},
      {"- a\n  ```\n  x\n  ```\n  [x]: /u\n\n[x]",
       {"list_item|a|{\"ordered\":false}", "code|x|{}^0", "bookmark|x|{\"url\":\"/u\"}"}},
      // Escaped fences stay text.
      {"- a\\\n  \\```", {"list_item|a\n```|{\"ordered\":false}"}},
      {"> q\n> ```py\n> x\n>   y\n> ```\n> after",
       {"quote|q|{}", "code|x\n  y|{\"language\":\"py\"}^0", "paragraph|after|{}^0"}},
      {"> ```\n> x\n> ```", {"quote||{}", "code|x|{}^0"}},
      {"> [!NOTE]\n> ```\n> x\n> ```", {"callout||{}", "code|x|{}^0"}},
      {"> [!TIP] T\n> body\n>\n> ```\n> x\n> ```\n>\n> more",
       {"callout|T\nbody|{}", "code|x|{}^0", "paragraph|more|{}^0"}},
      {"> a\n>\n>     x", {"quote|a|{}", "code|x|{}^0"}},
      {">     x\n> a", {"quote||{}", "code|x|{}^0", "paragraph|a|{}^0"}},
      // Indented code cannot interrupt a paragraph.
      {"> [!TIP] T\n>     not code", {"callout|T\nnot code|{}"}},
      {"> a\n>     b", {"quote|a\nb|{}"}},
      {"> \\```\n> x", {"quote|```\nx|{}"}},
  };
  for (auto& c : cases) EXPECT_EQ(parse_tree(c.text), c.want) << c.text;
}

// A line holding only an HTML comment is a block of its own, marked as a
// comment: the lines after it are read afresh, link definitions among them.
// An escaped one is text.
TEST(ParsePageMarkdown, CommentLines) {
  struct Case {
    const char* text;
    // A comment over several lines is one block with its line feeds kept. The attribute tells it
    // from typed text that looks alike, which is what the escaped case gives.
    V want;
  } cases[] = {
      {"<!-- Links -->\n[a]: https://a.org\n[b]: https://b.org\n\nSee [a] and [b].",
       {"paragraph|<!-- Links -->|{\"htmlComment\":true}", "paragraph|See [a](https://a.org) and [b](https://b.org).|{}"}},
      {"<!-- a -->\ntext\nmore", {"paragraph|<!-- a -->|{\"htmlComment\":true}", "paragraph|text\nmore|{}"}},
      {"<!--\nhidden\n-->\n[a]: /u\n\n[a]", {"paragraph|<!--\nhidden\n-->|{\"htmlComment\":true}", "bookmark|a|{\"url\":\"/u\"}"}},
      {"text\n<!-- c -->\n[a]: /u\n\n[a]",
       {"paragraph|text|{}", "paragraph|<!-- c -->|{\"htmlComment\":true}", "bookmark|a|{\"url\":\"/u\"}"}},
      {"\\<!-- c -->\nmore", {"paragraph|<!-- c -->\nmore|{}"}},
  };
  for (auto& c : cases) EXPECT_EQ(parse(c.text), c.want) << c.text;
}

TEST(ParsePageMarkdown, UnderlinedHeadings) {
  // Two dashes are enough for an underline, but a single one is an empty list item and spaced
  // dashes are a divider. The lines above the underline join with a space into one heading, so "a"
  // and "b" give "a b".
  struct Case {
    const char* text;
    // An underline needs a paragraph above it at the same level. After "- a", three dashes are a
    // divider and two merely continue the item; "===" with nothing above is text.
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
  // Definitions apply to the whole page, before or after their use, and the first of a label wins.
  // One that was used disappears from the page; an unused or repeated one stays as a paragraph, so
  // no text is lost.
  struct Case {
    const char* text;
    // References are settled before a paragraph's type is chosen, so a lone "[site]" becomes a
    // bookmark and a lone "![pic]" an image. In "p\n[x]: /v" the second line is no definition, but
    // its "[x]" is still a reference, hence "[x](/u): /v".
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
  // Three paragraphs are enough to show the order, the page id passed in and the lack of a parent
  // at the top level.
  auto blocks = qv::parse_page_markdown("pg", "a\n\nb\n\nc");
  ASSERT_EQ(blocks.size(), 3u);
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    // Sort orders count from 0 in page order.
    EXPECT_EQ(blocks[i].sortOrder, static_cast<std::int64_t>(i));
    EXPECT_EQ(blocks[i].pageId, "pg");
    EXPECT_FALSE(blocks[i].parentBlockId);
  }
  // The caller passes no block ids, so the parser has to make a different one for each block.
  EXPECT_NE(blocks[0].id, blocks[1].id);
}

TEST(ParsePageMarkdown, UnclosedSummaryRunsToTheEndOnce) {
  std::string text = "<details>\n<summary>x\n";
  // The summary is never closed, so a parser that searched to the end again from each line would
  // do work growing with the square of these 20000 lines.
  for (int i = 0; i < 20000; ++i) text += "line\n";
  auto blocks = qv::parse_page_markdown("p", text);
  // The open summary takes in all the rest, so no line may come out as a block of its own.
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0].blockType, "toggle");
}
