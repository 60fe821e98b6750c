/*
 * Checks how a page is given new block ids, how it is written to an archive and read back, and how
 * files and zip entries are read. An archive holds the header, the blocks and optional ink;
 * reading it gives a parsed page, which adopt_parsed_page then fits to another page with fresh
 * block ids. The reading functions keep an absent file, a refused size and a real failure apart.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "vault/block_fixtures.h"
#include "vault/package.h"

namespace qv = quorvane_lib::vault;
using qvtest::blk;

TEST(ReassignBlockIds, FollowsTheNewIdsAndDropsDanglingReferences) {
  auto a = blk("toggle", "A", "{}", "a");
  auto b = blk("paragraph", "B", "{}", "b");
  b.parentBlockId = "a";
  auto c = blk("paragraph", "C", "{}", "c");
  c.parentBlockId = "elsewhere";
  qv::PageInk ink{std::nullopt, "blank", 1, 1, {}};
  qv::PageInkStroke anchored;
  anchored.anchorBlockId = "b";
  anchored.anchorX = 1;
  anchored.anchorY = 2;
  qv::PageInkStroke loose;
  loose.anchorBlockId = "gone";
  loose.anchorX = 3;
  // This stroke has an offset but names no block, so the offset has nothing to be measured from
  // and is dropped below.
  qv::PageInkStroke bare;
  bare.anchorY = 4;
  ink.strokes = {anchored, loose, bare};

  // When the page keeps its id the ink comes back untouched, even the anchor to the absent block
  // "gone".
  auto same = qv::reassign_block_ids("p", "p", {a, b, c}, ink);
  EXPECT_EQ(same.blocks[1].parentBlockId, "a");
  EXPECT_EQ(same.ink, ink);

  auto moved = qv::reassign_block_ids("p", "q", {a, b, c}, ink);
  ASSERT_EQ(moved.blocks.size(), 3u);
  for (auto& x : moved.blocks) EXPECT_EQ(x.pageId, "q");
  EXPECT_NE(moved.blocks[0].id, "a");
  // References follow the block, not the old id: the parent "a" becomes whatever new id the first
  // block received.
  EXPECT_EQ(moved.blocks[1].parentBlockId, moved.blocks[0].id);
  EXPECT_FALSE(moved.blocks[2].parentBlockId);
  const auto& s = moved.ink->strokes;
  EXPECT_EQ(s[0].anchorBlockId, moved.blocks[1].id);
  EXPECT_EQ(s[0].anchorX, 1.0);
  EXPECT_EQ(s[0].anchorY, 2.0);
  // The offsets go together with the anchor, since a position relative to a block means nothing
  // once the block is not there.
  EXPECT_FALSE(s[1].anchorBlockId || s[1].anchorX || s[1].anchorY);
  EXPECT_FALSE(s[2].anchorY);
}

TEST(PageArchive, ReadsBackInFileOrderUnderTheManifestId) {
  qv::PageHeader h{"T", "markdown", "lined", "🌱", qv::default_page_layout(), "outline"};
  // Both blocks share an id on purpose: the archive accepts that, and adopting the page must still
  // give each its own id.
  auto x = blk("paragraph", "x", "{}", "same");
  auto y = blk("paragraph", "y", "{}", "same");
  // These orders contradict the list order. The list wins: x comes back first, and the positions
  // are counted again from 0.
  x.sortOrder = 7;
  y.sortOrder = 3;
  auto bytes = qv::write_page_archive("page-1", h, {x, y}, std::nullopt);
  ASSERT_TRUE(bytes);
  auto back = qv::read_page_archive(*bytes);
  ASSERT_TRUE(back) << back.error().text;
  EXPECT_EQ(back->pageId, "page-1");
  EXPECT_EQ(back->header, h);
  ASSERT_EQ(back->blocks.size(), 2u);
  EXPECT_EQ(back->blocks[0].content, "x");
  EXPECT_EQ(back->blocks[0].sortOrder, 0);
  EXPECT_EQ(back->blocks[1].sortOrder, 1);
  EXPECT_EQ(back->blocks[1].pageId, "page-1");
  EXPECT_FALSE(back->ink);
  auto adopted = qv::adopt_parsed_page(*back, "other");
  EXPECT_NE(adopted.blocks[0].id, "same");
  EXPECT_NE(adopted.blocks[0].id, adopted.blocks[1].id);
}

TEST(PageArchive, UnknownFormatNamesAreQuoted) {
  EXPECT_EQ(qv::quoted_format_name("a\"b\\c\n"), "\"a\\\"b\\\\c\\n\"");
}

TEST(ReadFileIfExists, AbsentRegularAndSpecialFiles) {
  namespace fs = std::filesystem;
  auto dir = fs::temp_directory_path() / ("qv-read-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  // An absent file is a success holding an empty optional, not an error, so value() can be called
  // here.
  EXPECT_FALSE(qv::read_file_if_exists(dir / "none").value());
  { std::FILE* f = std::fopen((dir / "f").c_str(), "wb"); std::fputs("abc", f); std::fclose(f); }
  EXPECT_EQ(qv::read_file_if_exists(dir / "f").value(), std::optional<std::string>("abc"));
  // A plain blocking open of a FIFO with no writer would wait forever, so this also shows that the
  // call returns.
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  auto fifo = qv::read_file_if_exists(dir / "fifo");
  ASSERT_FALSE(fifo);
  EXPECT_EQ(fifo.error().kind, quorvane_lib::CommandError::Kind::Io);
  fs::remove_all(dir);
}

TEST(ReadArchiveEntryAtMost, RefusesADeclaredSizeAtTheCapBeforeReading) {
  const std::string data(1000, 'z');
  auto packed = qv::pack_zip_in_memory({{"a.json", data, true}});
  ASSERT_TRUE(packed);
  auto opened = qv::open_archive_bytes(*packed);
  ASSERT_TRUE(opened);
  struct Case {
    std::size_t most;
    qv::ArchiveEntryRead::Status status;
  };
  // A cap of n + 1 accepts n bytes: the caller's "more than n" test.
  for (const Case& c : {Case{1001, qv::ArchiveEntryRead::Status::read}, Case{1000, qv::ArchiveEntryRead::Status::too_large},
                        Case{1, qv::ArchiveEntryRead::Status::too_large}}) {
    auto got = qv::read_archive_entry_at_most(opened->get(), "a.json", c.most);
    EXPECT_EQ(got.status, c.status) << c.most;
    // The declared size is reported even when the entry is refused, while the bytes stay empty.
    EXPECT_EQ(got.declared_size, 1000u);
    EXPECT_EQ(got.bytes.size(), c.status == qv::ArchiveEntryRead::Status::read ? 1000u : 0u) << c.most;
  }
}
