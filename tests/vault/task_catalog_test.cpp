/*
 * Checks the export of workspace task data to JSON files, from the timing of passes to the restore
 * into an empty database. Changes leave entries in a pending store that outlives a single test; a
 * flush writes what they ask for and clears them, while a failed pages refresh leaves its entry
 * for the next flush. The timing tests pass in their own time points, so nothing sleeps. The tests
 * on files use a SQLite database in a temporary folder.
 */
#include "vault/task_catalog.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "commands/workspace/workspace.h"
#include "db/start.h"
#include "test_support/temp_dir.h"

using namespace quorvane_lib;
using namespace quorvane_lib::vault::task_catalog;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(CatalogTiming, DebounceSpacingAndRetry) {
  const Clock::time_point t0{};
  ExportTiming timing;
  EXPECT_EQ(pass_start_time(timing), std::nullopt);
  // Two changes 1 s apart: one pass 2 s after the second.
  arm_deadline(timing, t0);
  arm_deadline(timing, t0 + 1s);
  EXPECT_EQ(pass_start_time(timing), t0 + 3s);
  note_pass_start(timing, t0 + 3s);
  EXPECT_EQ(pass_start_time(timing), std::nullopt);
  // A change right after a pass started waits until 15 s after that start.
  arm_deadline(timing, t0 + 3500ms);
  // The debounce alone would give 3.5 + 2 = 5.5 s, but the spacing gives 3 + 15 = 18 s, and the
  // later one wins.
  EXPECT_EQ(pass_start_time(timing), t0 + 18s);
  note_pass_start(timing, t0 + 18s);
  // A failed pass retries 60 s later, unless a change came first.
  note_pass_failure(timing, t0 + 19s);
  EXPECT_EQ(pass_start_time(timing), t0 + 79s);
  arm_deadline(timing, t0 + 20s);
  note_pass_failure(timing, t0 + 21s);
  // The change at 20 s is due at 22 s, which the spacing moves to 18 + 15 = 33 s. The failure at
  // 21 s must not replace that with its own retry at 81 s.
  EXPECT_EQ(pass_start_time(timing), t0 + 33s);
}

TEST(CatalogPending, AChangeDuringAWriteKeepsTheEntry) {
  clear_pending_catalog_entries();
  // The returned entry is a snapshot. Clearing compares against it, so the second mark makes it
  // stale and the first clear leaves the entry in place.
  PendingEntry taken = mark_catalog_changed("w1");
  mark_catalog_changed("w1");  // arrives while w1 is written
  clear_after_full_write("w1", taken);
  ASSERT_TRUE(pending_catalog_entry("w1"));
  EXPECT_TRUE(pending_catalog_entry("w1")->full);
  clear_after_full_write("w1", *pending_catalog_entry("w1"));
  EXPECT_FALSE(pending_catalog_entry("w1"));

  // A pages refresh leaves a full mark alone.
  mark_catalog_changed("w2");
  PendingEntry pages = mark_catalog_pages_changed("w2");
  clear_after_pages_refresh("w2", pages);
  ASSERT_TRUE(pending_catalog_entry("w2"));
  // The full mark absorbs the pages mark, so pages stays false and finishing a pages refresh
  // cannot drop the full write still owed.
  EXPECT_EQ(pending_catalog_entry("w2")->pages, false);
  EXPECT_EQ(pending_catalog_entry("w2")->full, true);
  clear_pending_catalog_entries();
}

// The guard holds the database lock for the whole test, and h is borrowed through it. Members are
// destroyed in reverse order, so the guard goes before the database, and the database before its
// folder. Pending entries are not tied to the fixture, hence the clearing at both ends.
struct CatalogFixture : ::testing::Test {
  qvtest::TempDir tmp;
  std::shared_ptr<db::Database> database;
  sqlite3* h = nullptr;
  std::optional<db::DatabaseGuard> guard;
  std::string work, study;

  void SetUp() override {
    clear_pending_catalog_entries();
    database = db::open_database_at_start(tmp.path()).value();
    guard.emplace(db::lock_database(*database).value());
    h = (*guard)->get();
    ASSERT_TRUE(commands::workspace::create_default_workspaces(h, database->vaults));
    work = db::query_one_sql<db::TextColumn>(h, "SELECT id FROM workspaces WHERE name = 'Work'", db::NoParams{}).value();
    study = db::query_one_sql<db::TextColumn>(h, "SELECT id FROM workspaces WHERE name = 'Study'", db::NoParams{}).value();
  }
  void TearDown() override { clear_pending_catalog_entries(); }
  // A failed ASSERT here returns from this helper only; the calling test runs on.
  void exec(const std::string& sql) { ASSERT_EQ(sqlite3_exec(h, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(h); }
  fs::path file(const std::string& name) { return database->vaults / name / "task-documents.json"; }
};

TEST_F(CatalogFixture, NothingToWriteClearsTheEntry) {
  // The workspace has no task rows, so the flush succeeds without creating a file.
  mark_catalog_changed(work);
  ASSERT_TRUE(flush_task_catalog(h));
  EXPECT_FALSE(fs::exists(file("work")));
  EXPECT_TRUE(pending_catalog_entries().empty());
}

TEST_F(CatalogFixture, APagesRefreshRewritesOnlyThePagesElement) {
  exec("INSERT INTO study_assignments (id, workspace_id, title, created_at, updated_at) VALUES ('a1', '" + study +
       "', 'Essay', 1, 2)");
  mark_catalog_changed(study);
  ASSERT_TRUE(flush_task_catalog(h));
  // Another element written by hand in its own layout stays byte for byte.
  std::string text = slurp(file("study"));
  // The spacing and the number 1.50 would not survive parsing and printing again, so finding this
  // text later shows that its bytes were copied.
  std::string odd = "{ \"table\" : \"study_tags\",\"columns\":[],\"rows\":[] , \"note\": 1.50 }";
  auto at = text.find("{\"table\":\"study_tags\"");
  auto end = text.find("{\"table\":\"study_assignment_tags\"");
  // Stopping one byte before the next element keeps the separator, so the array stays well formed.
  // This relies on study_assignment_tags directly following study_tags.
  text.replace(at, end - 1 - at, odd);
  // The temporary stream closes at the end of the statement, so the edit is on disk before the
  // next flush reads it.
  std::ofstream(file("study"), std::ios::binary | std::ios::trunc) << text;

  exec("INSERT INTO pages (id, workspace_id, title, page_type, created_at, updated_at) VALUES ('p1', '" + study +
       "', 'Notes', 'markdown', 1, 2)");
  mark_catalog_pages_changed(study);
  ASSERT_TRUE(flush_task_catalog(h));
  std::string after = slurp(file("study"));
  EXPECT_NE(after.find(odd), std::string::npos);
  EXPECT_NE(after.find("\"p1\""), std::string::npos);
  EXPECT_TRUE(pending_catalog_entries().empty());
}

TEST_F(CatalogFixture, DuplicatePagesFailTheRefreshAndKeepItPending) {
  // No flush has run for this workspace yet, so the test makes sure the folder exists before
  // writing the file by hand.
  fs::create_directories(file("study").parent_path());
  std::ofstream(file("study")) << R"([{"table":"pages","columns":[],"rows":[]},{"table":"pages","columns":[],"rows":[]}])";
  mark_catalog_pages_changed(study);
  auto failed = flush_task_catalog(h);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().text, "task catalog has duplicate page tables");
  EXPECT_TRUE(pending_catalog_entry(study));

  // Faults of the text and of an element name the reader's detail.
  const std::pair<const char*, const char*> broken[] = {
      {R"([{"table":"pages","columns":[],"rows":[]})", "cannot read task catalog: EOF while parsing a list at line 1 column 41"},
      {R"([{"columns":[],"rows":[]}])", "cannot read task catalog table: missing field `table` at line 1 column 25"},
      {R"([{"table":"pages","table":"x"}])", "cannot read task catalog table: duplicate field `table` at line 1 column 25"},
      {R"([{"table":"tags"}])", "task catalog has no page table"},
  };
  // No new mark is needed, because each failed flush leaves the entry pending for the next round.
  // Columns count from the start of the whole text, not of the element: in the duplicate field
  // case the second key ends at column 25 with the opening bracket included.
  for (const auto& [text, want] : broken) {
    std::ofstream(file("study"), std::ios::trunc) << text;
    auto refused = flush_task_catalog(h);
    ASSERT_FALSE(refused) << text;
    EXPECT_EQ(refused.error().text, want) << text;
  }
}

TEST_F(CatalogFixture, CleanExitMarker) {
  ASSERT_TRUE(check_catalog_clean_exit(h));  // no marker: a crash
  EXPECT_EQ(pending_catalog_entries().size(), 3u);
  clear_pending_catalog_entries();
  ASSERT_TRUE(write_catalog_clean_exit(h, true));
  ASSERT_TRUE(check_catalog_clean_exit(h));
  EXPECT_TRUE(pending_catalog_entries().empty());
  // The check uses the marker up: the true written above reads as false afterwards.
  EXPECT_EQ(db::read_global_setting_value(h, "__task_catalog_clean_exit").value(), "false");
}

TEST_F(CatalogFixture, RestoreIntoANonEmptyDatabaseDoesNothingAndTwoWorkspaceRowsFail) {
  fs::create_directories(tmp.path() / "other" / "vaults" / "x");
  std::ofstream(tmp.path() / "other" / "vaults" / "x" / "task-documents.json")
      << R"([{"table":"workspaces","columns":["id","vault_path"],"rows":[["a","/a"],["b","/b"]]}])";
  // SetUp left workspaces in the database, so the restore succeeds without acting on the faulty
  // file. Only after the DELETE does the same file cause an error.
  EXPECT_TRUE(restore_task_catalog(h, tmp.path() / "other" / "vaults"));
  exec("DELETE FROM workspaces");
  fs::path failed;
  auto refused = restore_task_catalog(h, tmp.path() / "other" / "vaults", &failed);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text, "task catalog must have one workspace");
  // The failing path is reported with its folder in canonical form, so the expected value must be
  // resolved too, in case the temporary folder is reached through a symbolic link.
  EXPECT_EQ(failed, fs::canonical(tmp.path() / "other" / "vaults" / "x") / "task-documents.json");
}

}  // namespace
