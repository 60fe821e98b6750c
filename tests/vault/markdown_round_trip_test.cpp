/*
 * Checks that pages survive being written as Markdown and read again. Some tests start from
 * blocks, write them and compare what the parser returns; others start from a file's text and
 * expect the same text after reading and writing. Blocks are compared as strings because reading
 * gives them new ids. The last two tests turn to the trailer, the data a page file carries after
 * its body: its fingerprint and line layout, and what happens when it is damaged, followed by text
 * or quoted in the body.
 */
#include <gtest/gtest.h>

#include "vault/block_fixtures.h"
#include "vault/markdown.h"
#include "vault/markdown_parser.h"
#include "vault/trailer.h"

namespace qv = quorvane_lib::vault;
using qvtest::blk;

namespace {

using V = std::vector<std::string>;

// The trailer is left out on purpose: only the body is written, so whatever comes back was carried
// by the Markdown itself.
V through_body(const std::vector<qv::ContentBlock>& blocks, qv::CollectionNames names = {}) {
  V out;
  for (const auto& b : qv::parse_page_markdown("p", qv::write_page_markdown(blocks, names)))
    out.push_back(b.blockType + "|" + b.content + "|" + b.attributes);
  return out;
}

// Each block as "type|content|attributes", with "^N" when it is nested
// under block N.
V tree(const std::vector<qv::ContentBlock>& blocks) {
  V out;
  for (const auto& b : blocks) {
    std::string line = b.blockType + "|" + b.content + "|" + b.attributes;
    // Parents are named by position, as the ids made by blk cannot match the ones the parser
    // makes. This lets the blocks before and after the trip be compared directly.
    for (std::size_t k = 0; k < blocks.size(); ++k)
      if (b.parentBlockId && blocks[k].id == *b.parentBlockId) line += "^" + std::to_string(k);
    out.push_back(line);
  }
  return out;
}

// Takes the block by value, so the caller's copy stays without a parent. The parent must already
// have its final id, since only that id is stored.
qv::ContentBlock under(qv::ContentBlock b, const qv::ContentBlock& parent) {
  b.parentBlockId = parent.id;
  return b;
}

}  // namespace

// Code nested in list items and quotes, the text after it, and line breaks
// after bare addresses come back from the body alone as they were.
TEST(MarkdownRoundTrip, NestedCodeAndBreaksAfterAddresses) {
  // The blocks that hold others are made first, because their ids are needed while the list is
  // being built; the list then holds copies with the same ids.
  auto item = blk("list_item", "Install:\nsee https://x.org/a", R"({"ordered":true})");
  // The two spaces after the address belong to the content, so the writer must mark the line break
  // without losing them or letting the mark run into the address.
  auto inner = blk("list_item", "b https://x.org  \nc", R"({"indent":1,"ordered":false})");
  auto todo = blk("todo", "", R"({"checked":true})");
  auto quote = blk("quote", "q www.x.org\nr");
  auto callout = blk("callout", "");
  std::vector<qv::ContentBlock> blocks = {
      item,
      under(blk("code", "make\n\n  ```\n\tx", R"({"language":"sh"})"), item),
      under(blk("paragraph", "Then https://x.org/b\nrun."), item),
      inner,
      under(blk("paragraph", "more of the item"), item),
      under(blk("code", "y"), item),
      blk("list_item", "next", R"({"ordered":true})"),
      todo,
      under(blk("code", ""), todo),
      quote,
      under(blk("code", "> not a quote\n"), quote),
      under(blk("paragraph", "after"), quote),
      callout,
      under(blk("code", "z", R"({"language":"py"})"), callout),
      blk("paragraph", "<!-- Links -->"),
      blk("paragraph", "[a]: https://x.org/a"),
  };
  EXPECT_EQ(tree(qv::parse_page_markdown("p", qv::write_page_markdown(blocks, {}))), tree(blocks))
      << qv::write_page_markdown(blocks, {});
}

// Without its trailer the body is read back by the parser's rules: most
// blocks return as they were, some in another form.
TEST(MarkdownRoundTrip, BodyAloneKeepsWhatTheDialectCarries) {
  // Where the body has no form of its own for a block, the expected list shows what it turns into:
  // columns become paragraphs in sequence, a table of contents a list of links to headings, audio
  // and embeds bookmarks. Code holding a fence needs a longer fence around it to come back whole.
  struct Case {
    std::vector<qv::ContentBlock> blocks;
    // Usually the same blocks again, with default attributes filled in: a list item written with
    // none returns with "ordered" false. Indentation at the start of a paragraph line is lost, so
    // "    b" returns as "b".
    V want;
  } cases[] = {
      {{blk("paragraph", "# not a heading\n1. x\n---")}, {"paragraph|# not a heading\n1. x\n---|{}"}},
      {{blk("paragraph", "a\n--\n=\n***\n    b")}, {"paragraph|a\n--\n=\n***\nb|{}"}},
      {{blk("heading", "T", R"({"level":3})")}, {"heading|T|{\"level\":3}"}},
      {{blk("list_item", "a", R"({"ordered":true})"), blk("list_item", "b", R"({"indent":1,"ordered":false})"),
        blk("todo", "c", R"({"checked":true,"indent":2})")},
       {"list_item|a|{\"ordered\":true}", "list_item|b|{\"indent\":1,\"ordered\":false}",
        "todo|c|{\"checked\":true,\"indent\":2}"}},
      {{blk("list_item", "[x] not a task")}, {"list_item|[x] not a task|{\"ordered\":false}"}},
      {{blk("code", "x\n```\ny", R"({"language":"cpp"})")}, {"code|x\n```\ny|{\"language\":\"cpp\"}"}},
      {{blk("equation", "a\nb"), blk("divider", ""), blk("page_break", "")},
       {"equation|a\nb|{}", "divider||{}", "page_break||{}"}},
      {{blk("quote", "q\nr"), blk("callout", "T\nbody")}, {"quote|q\nr|{}", "callout|T\nbody|{}"}},
      {{blk("quote", "[!NOTE] x")}, {"quote|[!NOTE] x|{}"}},
      {{blk("image", "alt [1]", R"({"url":"a b.png"})")}, {"image|alt [1]|{\"url\":\"a b.png\"}"}},
      {{blk("bookmark", "Site", "{\"url\":\"https://x.org/(y)\"}")}, {"bookmark|Site|{\"url\":\"https://x.org/(y)\"}"}},
      {{blk("mention", "Page")}, {"mention|Page|{}"}},
      {{blk("table", "a|b\\|c\n1|x<br>y", R"({"align":[null,"right"]})")},
       {"table|a|b\\|c\n1|x<br>y|{\"align\":[null,\"right\"]}"}},
      // Lossy forms.
      {{blk("paragraph", "[1]: https://x.org\nmore")}, {"paragraph|[1]: https://x.org|{}", "paragraph|more|{}"}},
      {{blk("audio", "", R"({"url":"r.wav"})")}, {"bookmark|Audio recording|{\"url\":\"r.wav\"}"}},
      {{blk("embed", "", R"({"url":"https://v"})")}, {"bookmark||{\"url\":\"https://v\"}"}},
      {{blk("database", "", R"({"collectionId":"c"})")}, {"paragraph|*Database: Books*|{}"}},
      {{blk("columns", "l\n---column---\nr")}, {"paragraph|l|{}", "paragraph|r|{}"}},
      {{blk("heading", "A"), blk("toc", "")},
       {"heading|A|{\"level\":1}", "list_item|[A](#a)|{\"ordered\":false}"}},
      {{blk("list_item", "a"), blk("paragraph", ""), blk("list_item", "b")},
       {"list_item|a|{\"ordered\":false}", "paragraph||{}", "list_item|b|{\"ordered\":false}"}},
      {{blk("toggle", "T"), blk("paragraph", "inside")}, {"toggle|T|{}", "paragraph|inside|{}"}},
      {{blk("list_item", "x", R"({"ordered":true})"), blk("list_item", "y", R"({"ordered":true})")},
       {"list_item|x|{\"ordered\":true}", "list_item|y|{\"ordered\":true}"}},
  };
  // All cases get the same collection names, though only the database block needs them: its id "c"
  // is written as "Books".
  for (auto& c : cases) EXPECT_EQ(through_body(c.blocks, {{"c", "Books"}}), c.want);
}

// A list nested past the writer's depth cap reads with the same cap, so
// reading, writing and reading again changes nothing.
// A comment the parser kept from a file is written back as it was read, so
// the file comes back unchanged; typed "<!--" text, and a kept comment edited
// into anything but one whole comment, stay escaped and read back as text.
TEST(MarkdownRoundTrip, KeptCommentsAreWrittenAsRead) {
  // These cases start from the file, so they show whether opening and saving a page would change
  // it. Definitions are not written back: their links come out inline and the definition lines are
  // gone.
  struct Case {
    const char* file;
    const char* written;  // null: the file itself
  } cases[] = {
      {"<!-- note -->\n", nullptr},
      {"Intro\n\n<!-- note -->\n\nMore\n", nullptr},
      {"<!--\nhidden\nlines\n-->\n\nText\n", nullptr},
      // The reader keeps no indentation of a paragraph's lines.
      {"<!--\n  indented\n-->\n", "<!--\nindented\n-->\n"},
      {"<!---->\n", nullptr},
      {"- a\n- b\n\n<!-- after the list -->\n\n1. c\n", nullptr},
      {"<!-- Links -->\n[a]: https://a.org\n[b]: https://b.org\n\nSee [a] and [b].\n",
       "<!-- Links -->\n\nSee [a](https://a.org) and [b](https://b.org).\n"},
      {"Text\n<!-- c -->\n[a]: /u\n\n[a]\n", "Text\n\n<!-- c -->\n\n[a](/u)\n"},
      // Not one whole comment: written escaped, as before.
      {"<!-- a --> tail\n", "\\<!-- a --> tail\n"},
      {"\\<!-- typed -->\n", nullptr},
  };
  for (const auto& c : cases) {
    const std::string want = c.written ? c.written : c.file;
    // Reads, then writes with no collection names; the result is compared byte for byte, final
    // line feed included.
    EXPECT_EQ(qv::write_page_markdown(qv::parse_page_markdown("p", c.file), {}), want) << c.file;
  }

  // Here the block comes first, as if typed or edited. The htmlComment attribute is not enough by
  // itself: content with text after the first "-->", with a blank line or a heading line inside,
  // or as short as "<!-->" is written escaped.
  struct Typed {
    qv::ContentBlock block;
    const char* written;
  } typed[] = {
      {blk("paragraph", "<!-- typed -->"), "\\<!-- typed -->\n"},
      {blk("paragraph", "<!-- a\nb -->"), "\\<!-- a\\\nb -->\n"},
      {blk("paragraph", "<!-- a -->\n# h", R"({"htmlComment":true})"), "\\<!-- a -->\\\n\\# h\n"},
      {blk("paragraph", "<!-- a --> <b>x</b> -->", R"({"htmlComment":true})"), "\\<!-- a --> <b>x</b> -->\n"},
      {blk("paragraph", "<!-- a\n\nb -->", R"({"htmlComment":true})"), "\\<!-- a\\\n\\\nb -->\n"},
      {blk("paragraph", "<!-- a\n# h\n-->", R"({"htmlComment":true})"), "\\<!-- a\\\n\\# h\\\n-->\n"},
      {blk("paragraph", "<!-->", R"({"htmlComment":true})"), "\\<!-->\n"},
  };
  for (const auto& t : typed) {
    const std::string written = qv::write_page_markdown({t.block}, {});
    EXPECT_EQ(written, t.written) << t.block.content;
    // Empty attributes show that the escaped text was read as ordinary text. If the mark came
    // back, typed text would turn into a comment after one save.
    for (const auto& b : qv::parse_page_markdown("p", written)) EXPECT_EQ(b.attributes, "{}") << t.block.content;
  }
}

TEST(MarkdownRoundTrip, DeepListIsStableThroughAWrite) {
  // Each item is indented two spaces more than the one before, so item k sits k levels deep, well
  // past the cap at the end of the list.
  std::string text;
  for (std::size_t k = 0; k < 150; ++k) {
    text += std::string(2 * k, ' ') + (k == 120 ? "- [x] done " : "- item ") + std::to_string(k) + "\n";
    // 282 spaces, the column where the text of item 140 starts, so the line must continue that
    // item although its level is over the cap.
    if (k == 140) text += std::string(2 * k + 2, ' ') + "more\n";
  }
  V first;
  for (const auto& b : qv::parse_page_markdown("p", text)) first.push_back(b.blockType + "|" + b.content + "|" + b.attributes);
  // The cap limits the indent and drops no items: item 99 keeps its 99, while items 120, 140 and
  // 149 all get 100.
  ASSERT_EQ(first.size(), 150u);
  EXPECT_EQ(first[99], "list_item|item 99|{\"indent\":99,\"ordered\":false}");
  EXPECT_EQ(first[120], "todo|done 120|{\"checked\":true,\"indent\":100}");
  EXPECT_EQ(first[140], "list_item|item 140\nmore|{\"indent\":100,\"ordered\":false}");
  EXPECT_EQ(first[149], "list_item|item 149|{\"indent\":100,\"ordered\":false}");
  // The writer can indent only by the capped levels, so items past the cap come out as neighbours;
  // reading them again must give the same list.
  EXPECT_EQ(through_body(qv::parse_page_markdown("p", text)), first);
}

TEST(MarkdownTrailer, FingerprintsAndLines) {
  EXPECT_EQ(qv::body_fingerprint("").hash, "cbf29ce484222325");
  // Line ending style, spaces at line ends and blank lines at the end do not count, so an editor
  // that changes only those leaves the fingerprint alone. A leading space does count, as the next
  // line shows.
  EXPECT_EQ(qv::body_fingerprint("a\r\nb \n\n"), qv::body_fingerprint("a\nb"));
  EXPECT_NE(qv::body_fingerprint(" a").hash, qv::body_fingerprint("a").hash);
  qv::PageHeader h{"T", "markdown", "blank", std::nullopt, qv::default_page_layout(), "none"};
  // The 300 characters make the trailer's data long enough to fill several lines. The body is
  // passed separately and is not derived from the blocks.
  auto text = qv::render_markdown_page("p", h, {blk("paragraph", std::string(300, 'x'))}, "body");
  ASSERT_TRUE(text);
  std::size_t start = text->find("<!-- quorvane:page\n");
  // Four characters of "body" and a line feed put the marker at 5.
  ASSERT_EQ(start, 5u);
  // The marker with its line feed is 19 characters, so the view starts at the first data line.
  std::string_view lines = std::string_view(*text).substr(start + 19);
  std::size_t at = 0;
  while (lines.substr(at, 3) != "-->") {
    std::size_t lf = lines.find('\n', at);
    std::size_t len = lf - at;
    std::size_t next = lf + 1;
    // Only the last data line, the one right before "-->", may be shorter than 76.
    if (lines.substr(next, 3) != "-->") {
      EXPECT_EQ(len, 76u);
    } else {
      EXPECT_LE(len, 76u);
    }
    at = next;
  }
  // The file must end with the closing mark and one line feed.
  EXPECT_EQ(lines.substr(at), "-->\n");
}

TEST(MarkdownTrailer, MalformedTrailersAreMarkdown) {
  qv::PageHeader h{"T", "markdown", "blank", std::nullopt, qv::default_page_layout(), "none"};
  auto text = *qv::render_markdown_page("p", h, {blk("paragraph", "x")}, "x");
  // Text after the closing mark means the trailer no longer ends the file, so the page is read as
  // plain Markdown without an error.
  auto parsed = qv::parse_page_file("p", text + "tail");
  ASSERT_TRUE(parsed);
  EXPECT_FALSE(parsed->from_appendix);
  // In this case the marker is in its place but its data cannot be decoded. That is an error,
  // because falling back to the body would silently drop what the trailer held.
  auto damaged = qv::parse_page_file("p", "x\n<!-- quorvane:page\n!!!!\n-->\n");
  ASSERT_FALSE(damaged);
  // Searching backwards from position 0 tests for a prefix, so any detail after it is free to
  // change. 33 is the character code of "!".
  EXPECT_EQ(damaged.error().text.rfind("the Quorvane data at the end of this page is damaged: Invalid symbol 33", 0), 0u)
      << damaged.error().text;
  // Only the last marker counts, so a body quoting the marker still reads.
  auto quoted = *qv::render_markdown_page("p", h, {blk("code", "<!-- quorvane:page")},
                                          "```\n<!-- quorvane:page\n```");
  // The marker appears twice, first inside the code block; taking the first would read the end of
  // the body as data.
  auto back = qv::parse_page_file("p", quoted);
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->from_appendix);
  ASSERT_EQ(back->blocks.size(), 1u);
  // The content comes from the trailer's block, without the fences that the body has around it.
  EXPECT_EQ(back->blocks[0].content, "<!-- quorvane:page");
  // An appendix with no blocks and a matching body gives one empty paragraph.
  auto empty = qv::parse_page_file("p", *qv::render_markdown_page("p", h, {}, ""));
  ASSERT_TRUE(empty);
  ASSERT_EQ(empty->blocks.size(), 1u);
  EXPECT_EQ(empty->blocks[0].blockType, "paragraph");
  EXPECT_EQ(empty->blocks[0].attributes, "{}");
}
