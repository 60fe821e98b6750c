/*
 * Compares the two text forms of a block list with expected strings: Markdown, written through the
 * md helper, and plain text, asked for directly with a heading style. The strings are compared
 * whole, so the blank lines between blocks and the final newline belong to each case. The expected
 * text doubles as the failure message or stands beside it, since the cases run in loops.
 */
#include <gtest/gtest.h>

#include "vault/block_fixtures.h"
#include "vault/markdown_writer_cases.h"
#include "vault/markdown.h"
#include "vault/plain_text.h"

namespace qv = quorvane_lib::vault;
using qvtest::blk;

namespace {
std::string md(const std::vector<qv::ContentBlock>& blocks, qv::CollectionNames names = {}) {
  return qv::write_page_markdown(blocks, names);
}
}  // namespace

// The writer's cases live in a fixture, which the command-level round trip
// of the system's own Markdown reads too.
TEST(WritePageMarkdown, FixtureCases) {
  auto cases = qvtest::markdown_writer_cases();
  // The loader gives an empty list when the fixture cannot be opened or parsed; without this check
  // the loop would then pass without comparing anything.
  ASSERT_FALSE(cases.empty());
  for (const auto& c : cases) EXPECT_EQ(md(c.blocks, c.collections), c.markdown) << c.markdown;
}

// Lines that a CommonMark reader would take for something else: a row of
// dashes under a paragraph line (a heading), and an address followed by the
// hard-break backslash (a changed address).
TEST(WritePageMarkdown, LinesThatWouldChangeMeaning) {
  // A newline inside a paragraph normally becomes a backslash and a newline. Link definitions at
  // the start are the exception and stay bare, even when the address is on the next line. After
  // "text", the line "[1]: a" is ordinary text, because a definition cannot interrupt a paragraph,
  // so it gets its backslash.
  const std::pair<const char*, const char*> cases[] = {
      {"--", "\\--\n"},
      {"a\n--", "a\\\n\\--\n"},
      {"[1]: https://x.org/a\n[two]: https://x.org/b 'B'\nmore", "[1]: https://x.org/a\n[two]: https://x.org/b 'B'\nmore\n"},
      {"[1]:\nhttps://x.org", "[1]:\nhttps://x.org\n"},
      {"text\n[1]: a\nmore", "text\\\n[1]: a\\\nmore\n"},
      {"[x] not a definition\nb", "[x] not a definition\\\nb\n"},
  };
  for (auto& [in, want] : cases) EXPECT_EQ(md({blk("paragraph", in)}), want) << in;
  // The same holds in a list item, where the second line is also indented by two spaces to stay
  // inside the item.
  EXPECT_EQ(md({blk("list_item", "[1]: a\nb")}), "- [1]: a\n  b\n");
}

// Each indent level is two spaces, so the 200 expected here are 100 levels, however large the
// stored number is.
TEST(PagePlainText, AbsurdIndentIsBounded) {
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
