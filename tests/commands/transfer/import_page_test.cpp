/*
 * Checks how a file's name and bytes become an imported page. The last extension picks the size
 * limit and the reader; Markdown then goes through the title rule, which may take the title out of
 * the blocks. The database is not involved, so the results are examined directly on the returned
 * page.
 */
#include <gtest/gtest.h>

#include "commands/transfer/import_file.h"
#include "commands/transfer/import_page.h"
#include "core/i18n.h"

namespace {

namespace tr = quorvane_lib::commands::transfer;
using quorvane_lib::vault::ContentBlock;

// Flattens a page to one line, such as Trip|paragraph:Hello; so that title and blocks are compared
// together.
std::string titles(const tr::ImportedPage& page) {
  std::string out = page.title + "|";
  for (const auto& b : page.blocks) out += b.blockType + ":" + b.content + ";";
  return out;
}

// The limits are 1 GiB for page files and 25 MiB for the rest. ".quorvane" is a bare name without
// an extension, so it gets the smaller one.
TEST(ImportSizeLimit, ByTheLastExtension) {
  struct Case {
    const char* name;
    std::uint64_t limit;
  } cases[] = {
      {"p.QUORVANE", 1073741824}, {"dir/p.quorvane", 1073741824}, {"a.quorvane.md", 26214400},
      {".quorvane", 26214400},    {"README", 26214400},           {"", 26214400},
  };
  for (const auto& c : cases) EXPECT_EQ(tr::import_size_limit(c.name), c.limit) << c.name;
}

TEST(ImportFileAsPage, DispatchesOnTheExtension) {
  quorvane_lib::set_ui_language(quorvane_lib::UiLanguage::English);
  for (const char* name : {"Notes.MD", "a.markdown"}) {
    auto page = tr::import_file_as_page(name, "text", std::nullopt);
    ASSERT_TRUE(page) << name << page.error().text;
    EXPECT_EQ(page->page_type, "markdown");
  }
  for (const char* name : {"notes.txt", "README", ".md", ""}) {
    auto page = tr::import_file_as_page(name, "text", std::nullopt);
    ASSERT_FALSE(page);
    EXPECT_EQ(page.error().text, std::string("“") + name +
                                     "” is neither a Quorvane page (.quorvane) nor a Markdown file (.md)");
  }
  // One byte over 25 * 1048576 = 26214400.
  auto big = tr::import_file_as_page("a.md", std::string(26214401, 'a'), std::nullopt);
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error().text, "“a.md” weighs more than 25 MB, the most this import accepts");
  // A lone 0xE9 opens a multi-byte UTF-8 sequence that never continues.
  auto latin1 = tr::import_file_as_page("l.md", "caf\xe9", std::nullopt);
  ASSERT_FALSE(latin1);
  EXPECT_EQ(latin1.error().text, "“l.md” is not UTF-8 text");
  auto not_zip = tr::import_file_as_page("p.quorvane", "not a zip", std::nullopt);
  ASSERT_FALSE(not_zip);
  EXPECT_TRUE(not_zip.error().text.starts_with("this page file is damaged: ")) << not_zip.error().text;
}

// The first level-1 heading with text gives the title, but it is removed only when it is the first
// block. Otherwise the file stem is used, and a blank stem becomes Untitled. An empty file still
// yields one empty paragraph.
TEST(ImportFileAsPage, MarkdownTitleRule) {
  struct Case {
    const char* name;
    const char* text;
    const char* expected;
  } cases[] = {
      {"x.md", "\xEF\xBB\xBF# Trip\n\nHello\n", "Trip|paragraph:Hello;"},
      {"x.md", "Hello\n\n# Trip\n", "Trip|paragraph:Hello;heading:Trip;"},
      {"x.md", "#    \n\n# Real\n", "Real|heading:;heading:Real;"},
      {"Week 3.md", "## Sub\n", "Week 3|heading:Sub;"},
      {" .md", "plain\n", "Untitled|paragraph:plain;"},
      {"Empty.md", "", "Empty|paragraph:;"},
  };
  for (const auto& c : cases) {
    auto page = tr::import_file_as_page(c.name, c.text, std::nullopt);
    ASSERT_TRUE(page) << c.text;
    EXPECT_EQ(titles(*page), c.expected) << c.text;
    // Positions must run from 0 without a gap, even after the title heading was taken out.
    for (std::size_t i = 0; i < page->blocks.size(); ++i) EXPECT_EQ(page->blocks[i].sortOrder, std::int64_t(i));
    EXPECT_TRUE(page->resolve_mentions);
    EXPECT_EQ(page->paper_style, "blank");
  }
}

TEST(MarkdownTitle, ChildrenOfTheRemovedHeadingLoseTheirParent) {
  std::vector<ContentBlock> blocks(2);
  blocks[0].id = "h";
  blocks[0].blockType = "heading";
  blocks[0].content = " Trip ";
  blocks[0].attributes = R"({"level":1})";
  blocks[1].id = "c";
  blocks[1].parentBlockId = "h";
  blocks[1].blockType = "paragraph";
  // Changes blocks in place and returns the heading's text with the outer spaces trimmed.
  EXPECT_EQ(tr::take_markdown_title(blocks, "x.md"), "Trip");
  ASSERT_EQ(blocks.size(), 1u);
  // The parent "h" no longer exists, so a kept reference would point at nothing.
  EXPECT_FALSE(blocks[0].parentBlockId);
  // A level written 1.0 is no level-1 heading.
  std::vector<ContentBlock> fraction(1);
  fraction[0].blockType = "heading";
  fraction[0].content = "Trip";
  fraction[0].attributes = R"({"level":1.0})";
  EXPECT_EQ(tr::take_markdown_title(fraction, "Doc.md"), "Doc");
}

}  // namespace
