/*
 * Runs the page-content and vault calls against a real SQLite database and vault folder in a
 * temporary directory. Each test builds its own Page, whose one connection is shared by the calls
 * under test and by the queries that check them. The tests follow a page through its stored forms:
 * blocks and their revision, the earlier versions kept on saving, ink strokes, and the page file.
 * Several of them make a call fail and then read the stored state again, because a refused change
 * must leave rows and file as they were.
 */
#include <gtest/gtest.h>

#include "commands/content/audio_hooks.h"
#include "commands/content/content_save.h"
#include "commands/content/page_links.h"
#include "db/open.h"
#include "db/statement.h"
#include "test_support/temp_dir.h"
#include "vault/ink_store.h"
#include "vault/page_io.h"

namespace content = quorvane_lib::commands::content;
namespace db = quorvane_lib::db;
namespace vault = quorvane_lib::vault;

namespace {

// Members are destroyed in reverse order, so the database is released before the temporary
// directory that holds it. conn is borrowed from opened and is valid only as long as that member
// lives.
struct Page {
  qvtest::TempDir dir;
  db::OpenedDatabase opened;
  sqlite3* conn = nullptr;

  Page() {
    std::filesystem::create_directories(dir.path() / "vault");
    opened = std::move(db::open_database(dir.path() / "quorvane.db")).value();
    conn = opened.connection.get();
    // Page 'p' belongs to workspace 'w', whose vault_path is the temporary vault folder, so the
    // relative file_path is resolved there. No blocks are inserted: tests start from a page with
    // nothing stored.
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
  // The last argument is the revision the caller expects to replace; nullopt leaves that check
  // out. ASSERT_TRUE returns from this helper alone, so the calling test runs on after a failed
  // save.
  void save(const std::string& s) { ASSERT_TRUE(content::save_page_content(conn, "p", text(s), true, std::nullopt, std::nullopt)); }
  std::vector<std::int64_t> revisions() {
    // Saves in quick succession can share a created_at value; rowid then settles the order, newest
    // first.
    auto stmt = db::prepare(conn, "SELECT revision FROM page_versions WHERE page_id = 'p' ORDER BY created_at DESC, rowid DESC");
    auto rows = db::db_query_rows(stmt.value(), db::NoParams{});
    return db::collect_rows(rows.value(), [](const db::Row& r) { return db::row_int(r, 0); }).value();
  }
};

}  // namespace

// A new page is at revision 1 and building the snapshot seeds it, which makes 2. The saves lead to
// 3, 4 and 5, and each stores the state it replaces under that state's revision: 2, 3 and 4.
// Seeding itself stores no version.
TEST(PageVersions, SeedThenThreeSavesKeepThePriorStates) {
  Page page;
  ASSERT_TRUE(content::build_content_snapshot(page.conn, "p", std::nullopt));
  EXPECT_TRUE(page.revisions().empty());
  page.save("a");
  page.save("b");
  page.save("c");
  EXPECT_EQ(db::read_page_revision(page.conn, "p").value(), 5);
  EXPECT_EQ(page.revisions(), (std::vector<std::int64_t>{4, 3, 2}));
}

// The first "B" stores the state "x" and the second stores the state "B". The third would store
// "B" again, equal to the newest version, so the count stays at 2.
TEST(PageVersions, SameListThreeTimesStoresTwo) {
  Page page;
  page.save("x");  // nothing stored before: no version
  page.save("B");
  page.save("B");
  page.save("B");
  EXPECT_EQ(page.revisions().size(), 2u);
}

// The first save has no earlier state to keep, so 52 saves produce 51 versions, with revisions 2
// to 52. The limit of 50 drops the oldest, leaving 3 to 52 while the page itself is at 53.
TEST(PageVersions, FiftyNewestStay) {
  Page page;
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
  // Two saves brought the page to revision 3, so an expected revision of 1 is out of date and the
  // save is refused. Neither the version list nor the revision may move.
  auto stale = content::save_page_content(page.conn, "p", page.text("c"), true, std::nullopt, 1);
  EXPECT_FALSE(stale);
  EXPECT_EQ(page.revisions(), before);
  EXPECT_EQ(db::read_page_revision(page.conn, "p").value(), 3);
}

TEST(PageVersions, AppendFollowsTheSeededParagraph) {
  Page page;
  auto added = content::append_block_to_page(page.conn, "p", "audio", "", "{\"recordingId\":\"r\"}");
  ASSERT_TRUE(added);
  // The page had no blocks, so a paragraph was seeded first at position 0 and the new block
  // follows at 1, at the top level.
  EXPECT_EQ(added->sortOrder, 1);
  EXPECT_FALSE(added->parentBlockId);
  auto blocks = vault::load_page_blocks(page.conn, "p").value();
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[0].blockType, "paragraph");
  EXPECT_EQ(blocks[1].id, added->id);
}

TEST(ReplaceBlocks, ListDecidesTheRowsWhateverWasStored) {
  Page page;
  auto block = [](std::string id, std::optional<std::string> parent, std::int64_t order) {
    // The id doubles as the block's text, so it has to be used here before the next line moves it
    // away.
    auto b = vault::new_content_block("p", "paragraph", id, "{}");
    b.id = std::move(id);
    b.parentBlockId = std::move(parent);
    b.sortOrder = order;
    return b;
  };
  // The last argument is the time written to the rows. Parents come before their children in the
  // list, as the refused cases below require.
  ASSERT_TRUE(content::replace_page_blocks(page.conn, "p", {block("A", {}, 0), block("B", "A", 1), block("C", "B", 2)}, 5));
  // B stays while its parent A leaves; C goes.
  ASSERT_TRUE(content::replace_page_blocks(page.conn, "p", {block("D", {}, 0), block("B", "D", 1)}, 9));
  auto stored = vault::load_page_blocks(page.conn, "p").value();
  EXPECT_EQ(stored, (std::vector<vault::ContentBlock>{block("D", {}, 0), block("B", "D", 1)}));
  // B was first stored at time 5 but now shows 9 for both times: a block that stays in the list is
  // written as a new row, not updated in place.
  auto times = db::query_one_sql<db::TextColumn>(
      page.conn, "SELECT group_concat(created_at || ':' || updated_at) FROM blocks", db::NoParams{});
  EXPECT_EQ(times.value(), "9:9,9:9");

  struct Case {
    const char* name;
    std::vector<vault::ContentBlock> blocks;
  } refused[] = {
      {"duplicate", {block("X", {}, 0), block("X", {}, 1)}},
      {"child first", {block("Y", "Z", 0), block("Z", {}, 1)}},
      {"parent elsewhere", {block("Y", "nope", 0)}},
  };
  // These lists fail on a repeated id, a parent that comes after its child, and a parent that does
  // not exist. The two blocks stored earlier must still be there each time, so the removal of old
  // rows is undone along with the failed insert.
  for (const auto& c : refused) {
    auto done = content::replace_page_blocks(page.conn, "p", c.blocks, 11);
    ASSERT_FALSE(done) << c.name;
    EXPECT_EQ(done.error().kind, quorvane_lib::CommandError::Kind::Database) << c.name;
    EXPECT_EQ(vault::load_page_blocks(page.conn, "p").value().size(), 2u) << c.name;
  }
}

// Every stored row is deleted and its children go with it through the
// parent index: the large page ends as exactly the new list.
TEST(ReplaceBlocks, FreshIdsReplaceALargeNestedPage) {
  Page page;
  auto blocks = [](const std::string& prefix) {
    std::vector<vault::ContentBlock> out;
    for (int i = 0; i < 5000; ++i) {
      auto b = vault::new_content_block("p", "paragraph", prefix + std::to_string(i), "{}");
      // Each odd block hangs under the even one just before it, giving 2500 parents with one child
      // each.
      if (i % 2) b.parentBlockId = out.back().id;
      b.sortOrder = i;
      out.push_back(std::move(b));
    }
    return out;
  };
  ASSERT_TRUE(content::save_page_content(page.conn, "p", blocks("old "), true, std::nullopt, std::nullopt));
  auto fresh = blocks("new ");
  ASSERT_TRUE(content::save_page_content(page.conn, "p", fresh, true, std::nullopt, std::nullopt));
  EXPECT_EQ(vault::load_page_blocks(page.conn, "p").value(), fresh);
  // Counting the whole table also catches old rows that loading the page might not show.
  EXPECT_EQ(db::query_one_sql<db::IntColumn>(page.conn, "SELECT COUNT(*) FROM blocks", db::NoParams{}).value(), 5000);
}

TEST(ReplaceBlocks, ABlockOfAnotherPageIsNotTaken) {
  Page page;
  ASSERT_TRUE(db::execute_batch(page.conn,
                                "INSERT INTO pages (id, workspace_id, title, page_type, created_at, updated_at) "
                                "VALUES ('q', 'w', 'Q', 'markdown', 0, 0);"
                                "INSERT INTO blocks (id, page_id, created_at, updated_at) VALUES ('theirs', 'q', 0, 0);"));
  auto b = vault::new_content_block("p", "paragraph", "mine", "{}");
  b.id = "theirs";
  // The id is already taken by a row of page 'q'. The call must fail on it, not move or overwrite
  // the other page's block.
  auto done = content::replace_page_blocks(page.conn, "p", {b}, 1);
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().kind, quorvane_lib::CommandError::Kind::Database);
  EXPECT_EQ(db::query_one_sql<db::TextColumn>(page.conn, "SELECT page_id FROM blocks WHERE id = 'theirs'", db::NoParams{})
                .value(),
            "q");
}

TEST(PageInkStore, StrokesRoundTripAndFillOnlyAnEmptyLayer) {
  Page page;
  vault::PageInk ink;
  ink.paperStyle = "grid";
  ink.width = 800;
  ink.height = 600;
  vault::PageInkStroke stroke;
  stroke.tool = "pen";
  stroke.pen = "brush";
  stroke.color = 255;
  stroke.width = 2.5;
  stroke.zIndex = 3;
  stroke.points = std::string(40, '\0');
  stroke.audioAnchor = vault::AudioAnchor{"rec", 1200, std::nullopt};
  stroke.anchorBlockId = "b1";
  stroke.anchorX = 1.5;
  stroke.anchorY = 2.5;
  ink.strokes = {stroke};
  ASSERT_TRUE(vault::add_ink_strokes(page.conn, "p", ink, content::resolve_audio_anchor));
  auto stored = vault::load_page_ink(page.conn, "p");
  ASSERT_TRUE(stored);
  // Two levels are checked: the load succeeded, and the page has ink at all.
  ASSERT_TRUE(*stored);
  EXPECT_EQ(**stored, ink);
  // Adopting the same file again adds nothing to a layer that has strokes.
  ASSERT_TRUE(vault::add_ink_strokes(page.conn, "p", ink, content::resolve_audio_anchor));
  EXPECT_EQ(vault::load_page_ink(page.conn, "p").value()->strokes.size(), 1u);

  vault::PageInk bad = ink;
  bad.strokes[0].points = "short";
  // The layer already has strokes, so nothing would be added, yet malformed points are still
  // reported as an error and not passed over.
  EXPECT_FALSE(vault::add_ink_strokes(page.conn, "p", bad, content::resolve_audio_anchor));
}

// A page held only by its file (nothing of it in the database) keeps its
// strokes when a setting change rewrites the file.
TEST(PageFileRefresh, AFileOnlyPageKeepsItsInk) {
  Page page;
  vault::PageInkStroke stroke;
  stroke.tool = "pen";
  stroke.pen = "brush";
  stroke.width = 2;
  stroke.points = std::string(40, '\0');
  vault::PageInk ink;
  ink.paperStyle = "blank";
  ink.strokes = {stroke, stroke};
  // The strokes are otherwise identical; the second gets its own place in the stacking order.
  ink.strokes[1].zIndex = 1;
  ASSERT_TRUE(vault::add_ink_strokes(page.conn, "p", ink, content::resolve_audio_anchor));
  auto blocks = page.text("kept");
  ASSERT_TRUE(content::replace_page_blocks(page.conn, "p", blocks, 0));
  // The call is given the blocks but no ink, so the strokes have to be in the database by now.
  // Deleting the rows comes after it and leaves the file as the one holder of both.
  ASSERT_TRUE(vault::write_page_file(page.conn, "p", blocks));
  ASSERT_TRUE(db::execute_batch(page.conn, "DELETE FROM blocks; DELETE FROM ink_strokes; DELETE FROM ink_layers;"));

  ASSERT_TRUE(content::refresh_page_file_and_index(page.conn, "p"));
  auto file = vault::read_page_file(page.conn, "p");
  ASSERT_TRUE(file && *file && (*file)->ink);
  EXPECT_EQ((*file)->ink->strokes.size(), 2u);
  ASSERT_EQ((*file)->blocks.size(), 1u);
  EXPECT_EQ((*file)->blocks[0].content, "kept");
  // A second refresh finds the strokes in the database and adds none.
  ASSERT_TRUE(content::refresh_page_file_and_index(page.conn, "p"));
  EXPECT_EQ(vault::load_page_ink(page.conn, "p").value()->strokes.size(), 2u);
}

// A stroke of the file that cannot be taken in (its embedded recording is
// damaged) fails the refresh and leaves none of the file's strokes in the
// database, and the file as it was.
TEST(PageFileRefresh, AStrokeThatCannotBeTakenInAddsNone) {
  Page page;
  const std::string bad = "{\"recordingId\":\"r\",\"offsetMs\":0,\"url\":\"" +
                          std::string(quorvane_lib::commands::audio::anchors::kEmbeddedRecordingPrefix) + "AAA\"}";
  db::SqlParams p{bad};
  ASSERT_TRUE(db::execute_batch(page.conn, "INSERT INTO ink_layers (id, page_id, created_at, updated_at) "
                                           "VALUES ('l', 'p', 0, 0)"));
  // The rows are inserted directly, so the damaged anchor gets into the file without passing
  // through add_ink_strokes. The good stroke has the lower z_index and the damaged one follows,
  // which makes a partly finished import visible as one leftover row.
  ASSERT_TRUE(db::execute_sql(page.conn,
                              "INSERT INTO ink_strokes (id, layer_id, points, point_count, created_at, z_index, "
                              "audio_anchor) VALUES ('s1', 'l', zeroblob(20), 1, 0, 0, NULL), "
                              "('s2', 'l', zeroblob(20), 1, 0, 1, ?1)",
                              db::ParamList{p}));
  auto blocks = page.text("kept");
  ASSERT_TRUE(vault::write_page_file(page.conn, "p", blocks));
  ASSERT_TRUE(db::execute_batch(page.conn, "DELETE FROM ink_strokes; DELETE FROM ink_layers;"));
  const auto before = vault::read_page_file(page.conn, "p");
  ASSERT_TRUE(before && *before && (*before)->ink);
  // Confirms that the file really holds both strokes, so that the zero count after the refresh
  // comes from its failure and not from a file without ink.
  ASSERT_EQ((*before)->ink->strokes.size(), 2u);

  EXPECT_FALSE(content::refresh_page_file_and_index(page.conn, "p"));
  EXPECT_EQ(db::query_one_sql<db::IntColumn>(page.conn, "SELECT COUNT(*) FROM ink_strokes", db::NoParams{}).value(), 0);
  const auto after = vault::read_page_file(page.conn, "p");
  ASSERT_TRUE(after && *after && (*after)->ink);
  EXPECT_EQ((*after)->ink->strokes.size(), 2u);
}
