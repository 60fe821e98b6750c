/*
 * Checks how saving a page keeps its earlier states, using a real database in a temporary
 * directory. Each test starts from a new Page with no blocks, saves through its helper and
 * compares the revisions listed in page_versions with the page's current revision. A version
 * carries the revision of the state that was replaced, so the newest one lies just behind the
 * page.
 */
#include <gtest/gtest.h>

#include "commands/content/content_save.h"
#include "db/open.h"
#include "db/statement.h"
#include "test_support/temp_dir.h"
#include "vault/page_io.h"

namespace content = quorvane_lib::commands::content;
namespace db = quorvane_lib::db;
namespace vault = quorvane_lib::vault;

namespace {

// The directory is declared before the database so that it outlives it; conn is a plain pointer
// into opened and must not be used after the fixture is gone.
struct Page {
  qvtest::TempDir dir;
  db::OpenedDatabase opened;
  sqlite3* conn = nullptr;

  Page() {
    std::filesystem::create_directories(dir.path() / "vault");
    opened = std::move(db::open_database(dir.path() / "quorvane.db")).value();
    conn = opened.connection.get();
    std::string sql = "INSERT INTO workspaces (id, name, vault_path, created_at, updated_at) VALUES ('w', 'W', '" +
                      (dir.path() / "vault").string() +
                      "', 0, 0); INSERT INTO pages (id, workspace_id, title, page_type, file_path, created_at, "
                      "updated_at) VALUES ('p', 'w', 'P', 'markdown', 'p.quorvane', 0, 0);";
    EXPECT_TRUE(db::execute_batch(conn, sql));
  }

  std::vector<vault::ContentBlock> text(const std::string& s) {
    auto b = vault::new_content_block("p", "paragraph", s, "{}");
    b.id = "b-" + s;  // same text, same block: equal renders
    return {b};
  }
  void save(const std::string& s) { ASSERT_TRUE(content::save_page_content(conn, "p", text(s), true, std::nullopt, std::nullopt)); }
  std::vector<std::int64_t> revisions() {
    // Without rowid, versions stored at the same created_at could come back in either order and
    // the exact comparisons below would be unreliable.
    auto stmt = db::prepare(conn, "SELECT revision FROM page_versions WHERE page_id = 'p' ORDER BY created_at DESC, rowid DESC");
    auto rows = db::db_query_rows(stmt.value(), db::NoParams{});
    return db::collect_rows(rows.value(), [](const db::Row& r) { return db::row_int(r, 0); }).value();
  }
};

}  // namespace

TEST(PageVersions, SeedThenThreeSavesKeepThePriorStates) {
  Page page;
  ASSERT_TRUE(content::build_content_snapshot(page.conn, "p", std::nullopt));
  EXPECT_TRUE(page.revisions().empty());
  page.save("a");
  page.save("b");
  page.save("c");
  // One step for the seeding and three for the saves take the page from 1 to 5.
  EXPECT_EQ(db::read_page_revision(page.conn, "p").value(), 5);
  EXPECT_EQ(page.revisions(), (std::vector<std::int64_t>{4, 3, 2}));
}

TEST(PageVersions, SameListThreeTimesStoresTwo) {
  Page page;
  page.save("x");  // nothing stored before: no version
  page.save("B");
  page.save("B");
  page.save("B");
  // Five states would be too many to expect from four saves: the first has nothing to keep, and
  // the last finds its prior state already stored as the newest version.
  EXPECT_EQ(page.revisions().size(), 2u);
}

TEST(PageVersions, FiftyNewestStay) {
  Page page;
  // Each text is different, so no save is skipped as a repeat and the limit alone decides what
  // remains.
  for (int i = 0; i < 52; ++i) page.save("v" + std::to_string(i));
  auto revs = page.revisions();
  ASSERT_EQ(revs.size(), 50u);
  EXPECT_EQ(revs.front(), 52);  // the state before the last save
  EXPECT_EQ(revs.back(), 3);
}

TEST(PageVersions, FailedSaveStoresNoVersion) {
  Page page;
  page.save("a");
  page.save("b");
  auto before = page.revisions();
  // The final 1 is the expected revision, while the page is at 3.
  auto stale = content::save_page_content(page.conn, "p", page.text("c"), true, std::nullopt, 1);
  EXPECT_FALSE(stale);
  EXPECT_EQ(page.revisions(), before);
  EXPECT_EQ(db::read_page_revision(page.conn, "p").value(), 3);
}

TEST(PageVersions, AppendFollowsTheSeededParagraph) {
  Page page;
  auto added = content::append_block_to_page(page.conn, "p", "audio", "", "{\"recordingId\":\"r\"}");
  ASSERT_TRUE(added);
  EXPECT_EQ(added->sortOrder, 1);
  EXPECT_FALSE(added->parentBlockId);
  auto blocks = vault::load_page_blocks(page.conn, "p").value();
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[0].blockType, "paragraph");
  // The stored block carries the id that was returned, so a caller can refer to it without loading
  // the page again.
  EXPECT_EQ(blocks[1].id, added->id);
}
