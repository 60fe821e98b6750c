/*
 * Exercises opening a database at program start: creating the schema, backing up and migrating
 * older files, refusing newer ones, and handing out the locked connection. A typical test builds a
 * file with the fixture script, calls start() and then inspects the file through a separate
 * connection, so it sees what reached the disk. A table of constraint cases is run on a fresh and
 * on migrated files to show that both enforce the same rules. TMPDIR, the interface language and
 * the pending catalog entries belong to the whole process, so the fixture class sets or resets
 * them around each of its tests.
 */
#include "db/open.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <regex>
#include <thread>

#include "core/i18n.h"
#include "db/db_support.h"
#include "db/schema.h"
#include "db/start.h"
#include "test_support/temp_dir.h"
#include "vault/task_catalog.h"

namespace {

namespace fs = std::filesystem;
using namespace quorvane_lib;
using namespace quorvane_lib::db;
using qvtest::query;

// These rows go into fixtures from version 0 to 32, so they may name only columns that exist in
// each version used here. Parents come before children, and later checks look the rows up by the
// ids w1, s1, p1 and b1.
const char* kBaseRows = R"(
INSERT INTO workspaces (id, name, vault_path, created_at, updated_at) VALUES ('w1', 'Work', '/v/w1', 1, 1);
INSERT INTO study_subjects (id, workspace_id, name, created_at, updated_at) VALUES ('s1', 'w1', 'Maths', 1, 1);
INSERT INTO pages (id, workspace_id, title, created_at, updated_at) VALUES ('p1', 'w1', 'Notes', 1, 1);
INSERT INTO blocks (id, page_id, content, created_at, updated_at) VALUES ('b1', 'p1', 'hello', 1, 1);
)";
// The tags refer to workspace w1, so this text has to be appended after kBaseRows.
const char* kTagRows = R"(
INSERT INTO study_tags (id, workspace_id, name, created_at, updated_at) VALUES ('t1', 'w1', 'A', 1, 1), ('t2', 'w1', 'B', 1, 1);
)";

// Returns bare names, sorted because a directory is listed in no particular order. With the error
// code passed in, a folder that does not exist gives an empty list instead of an exception, which
// lets tests ask about backups that were not made.
std::vector<fs::path> entries_of(const fs::path& folder) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (auto& e : fs::directory_iterator(folder, ec)) out.push_back(e.path().filename());
  std::sort(out.begin(), out.end());
  return out;
}

// Member order matters: the paths are initialised from tmp, so it comes first, and tmpdir comes
// last so that TMPDIR gets its old value back before tmp is destroyed.
class OpenTest : public ::testing::Test {
 protected:
  qvtest::TempDir tmp;
  fs::path data = tmp.path() / "data";
  fs::path db_file = data / "quorvane.db";
  fs::path probe_tmp = tmp.path() / "tmp";
  // Optional because the variable is set on construction, and that should wait until SetUp has
  // created the folder it points to.
  std::optional<qvtest::ScopedEnv> tmpdir;

  // Temporary copies made by the version probe land in probe_tmp, where a test can check that none
  // is left behind. The pending catalog entries outlive a single test, so entries queued by an
  // earlier one are dropped here.
  void SetUp() override {
    fs::create_directories(probe_tmp);
    tmpdir.emplace("TMPDIR", probe_tmp.string());
    vault::task_catalog::clear_pending_catalog_entries();
  }
  // A start may apply a stored language to the whole process; going back to English keeps it from
  // changing the message texts that later tests compare.
  void TearDown() override { set_ui_language(UiLanguage::English); }

  Result<std::shared_ptr<Database>> start() { return open_database_at_start(data); }

  std::vector<fs::path> backups() { return entries_of(data / "backups"); }
};

// --- fresh databases --------------------------------------------------------

TEST_F(OpenTest, EmptyFolderGetsTheCurrentSchema) {
  // The data folder does not exist yet at this point; the start has to create it along with the
  // database and the vaults folder.
  auto database = start();
  ASSERT_TRUE(database) << fmt_command_error(database.error());
  EXPECT_TRUE(database.value()->created);
  EXPECT_EQ(database.value()->vaults, data / "vaults");
  EXPECT_TRUE(fs::is_directory(data / "vaults"));
  EXPECT_EQ(query(db_file, "PRAGMA user_version"), "32");
  EXPECT_EQ(query(db_file, "PRAGMA integrity_check"), "ok");
  EXPECT_EQ(query(db_file, "PRAGMA foreign_key_check"), "");
  // The counts of strict tables here and of indexes below are fixed totals, so a schema change
  // that adds or removes one has to update them.
  EXPECT_EQ(query(db_file, "SELECT COUNT(*) FROM pragma_table_list WHERE schema = 'main' AND strict = 1"), "40");
  // Indexes that SQLite creates by itself for PRIMARY KEY and UNIQUE have no SQL text, so this
  // condition leaves them out of the count.
  EXPECT_EQ(query(db_file, "SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL"), "54");
  // WAL mode is stored in the file, which is why a separate connection can see it.
  EXPECT_EQ(query(db_file, "PRAGMA journal_mode"), "wal");
  EXPECT_FALSE(fs::exists(data / "backups"));

  // The connection carries its settings.
  auto guard = lock_database(*database.value());
  ASSERT_TRUE(guard);
  // Unlike the journal mode, these settings belong to one connection. They have to be read through
  // the handle of the opened database, under its lock; a new connection would report its own
  // values. The value 1 of synchronous means NORMAL.
  sqlite3* h = guard.value()->get();
  EXPECT_EQ(qvtest::query(h, "PRAGMA foreign_keys"), "1");
  EXPECT_EQ(qvtest::query(h, "PRAGMA synchronous"), "1");
}

TEST_F(OpenTest, SecondStartChangesNothing) {
  // The result is a temporary that is gone when the statement ends, so the first database is
  // closed before the second start opens the file.
  ASSERT_TRUE(start());
  auto again = start();
  ASSERT_TRUE(again);
  EXPECT_FALSE(again.value()->created);
  EXPECT_FALSE(fs::exists(data / "backups"));
}

// The parent index comes with every open, so a file already at the current
// version gets it without an upgrade (and an older build ignores it).
TEST_F(OpenTest, CurrentFileWithoutTheParentIndexGetsItAtOpen) {
  ASSERT_TRUE(start());
  {
    // Dropping the index needs a writable handle, and the block closes it again before the next
    // start.
    qvtest::Handle h(db_file, false);
    query(h.db, "DROP INDEX idx_blocks_parent_block_id");
  }
  auto again = start();
  ASSERT_TRUE(again) << fmt_command_error(again.error());
  EXPECT_FALSE(again.value()->created);
  // Releases the last owner of the database, so the queries below look at a file that the program
  // no longer has open.
  again.value().reset();
  EXPECT_EQ(query(db_file, "PRAGMA user_version"), "32");
  EXPECT_FALSE(fs::exists(data / "backups"));
  // The lookup of a deleted block's children, as the cascade makes it.
  EXPECT_NE(query(db_file, "EXPLAIN QUERY PLAN SELECT 1 FROM blocks WHERE parent_block_id = 'b'")
                .find("USING COVERING INDEX idx_blocks_parent_block_id"),
            std::string::npos);
}

TEST_F(OpenTest, StoredLanguageIsApplied) {
  ASSERT_TRUE(start());
  {
    qvtest::Handle h(db_file, false);
    query(h.db, "INSERT INTO settings (id, key, value, updated_at) VALUES ('l', 'language', 'fr', 1)");
  }
  // With English set first, the French read below can only come from the stored row.
  set_ui_language(UiLanguage::English);
  ASSERT_TRUE(start());
  EXPECT_EQ(current_ui_language(), UiLanguage::French);
}

// --- upgrades from every kind of older file -----------------------------------

std::string rows_for(int version) {
  // Builds the rows for a fixture of the given version; the text has to follow the columns of that
  // version. Below 10 an assignment has no workspace_id and belongs to a workspace only through
  // its subject, from 10 on it names the workspace itself.
  std::string rows = kBaseRows;
  if (version < 10) {
    rows += "INSERT INTO study_assignments (id, subject_id, title, due_at, created_at, updated_at) VALUES ('a1', 's1', 'Essay', 1000, 1, 1);\n";
  } else {
    rows += "INSERT INTO study_assignments (id, workspace_id, subject_id, title, due_at, created_at, updated_at) VALUES ('a1', 'w1', 's1', 'Essay', 1000, 1, 1);\n";
  }
  rows += "INSERT INTO study_events (id, workspace_id, subject_id, title, starts_at, created_at, updated_at) VALUES ('e1', 'w1', 's1', 'Exam', 5000, 1, 1);\n";
  // remind_at is written only for versions 4 to 22. The value 940000 lies after the due instant
  // 1000, so the reminder cannot be turned into an offset before the deadline.
  if (version >= 4 && version < 23) rows += "UPDATE study_assignments SET remind_at = 940000;\n";
  return rows;
}

// Statements run on both a fresh and a migrated database; each runs in a
// savepoint after the same rows were added, and must be accepted or refused
// alike on both.
struct ConstraintCase {
  // Shown in the failure message when the shared rows cannot be set up for this case.
  const char* name;
  // May hold several statements. Execution stops at the first one that fails, so a case with two
  // inserts is refused if either of them is.
  const char* sql;
  bool accepted;
};

// Parents for the constraint cases to refer to, in an order that satisfies foreign keys as each
// row goes in. The ids start with c, and the workspace is called Other, so nothing here collides
// with the rows a migrated file already holds.
const char* kConstraintRows = R"(
INSERT INTO workspaces (id, name, vault_path, created_at, updated_at) VALUES ('cw', 'Other', '/v/cw', 1, 1);
INSERT INTO pages (id, workspace_id, title, created_at, updated_at) VALUES ('cp', 'cw', 'P', 1, 1);
INSERT INTO assets (id, workspace_id, content_hash, mime_type, byte_size, created_at) VALUES ('cas', 'cw', 'h', 'application/pdf', 1, 1);
INSERT INTO task_document_files (id, workspace_id, asset_id, file_path, original_name, created_at) VALUES ('cf', 'cw', 'cas', 'f', 'f.pdf', 1);
INSERT INTO study_terms (id, workspace_id, name, created_at, updated_at) VALUES ('ct', 'cw', 'T', 1, 1);
INSERT INTO study_subjects (id, workspace_id, term_id, name, created_at, updated_at) VALUES ('cs', 'cw', 'ct', 'S', 1, 1);
INSERT INTO study_assignments (id, workspace_id, subject_id, title, created_at, updated_at) VALUES ('ca', 'cw', 'cs', 'A', 1, 1);
INSERT INTO study_events (id, workspace_id, title, starts_at, created_at, updated_at) VALUES ('ce', 'cw', 'E', 1, 1, 1);
INSERT INTO study_time_slots (id, workspace_id, name, start_minute, end_minute, created_at, updated_at) VALUES ('cslot', 'cw', 'First', 480, 540, 1, 1);
INSERT INTO study_timetable_entries (id, workspace_id, term_id, subject_id, weekday, created_at, updated_at) VALUES ('centry', 'cw', 'ct', 'cs', 1, 1, 1);
INSERT INTO study_timetable_entry_slots (entry_id, slot_id) VALUES ('centry', 'cslot');
)";

// Many cases sit on the edge of a rule. A region at x 0.5 with width 0.5 ends exactly at 1.0 and
// is accepted, while width 0.6 reaches 1.1 and is refused. A slot may end at minute 1440 but not
// start there. 120 minutes are 2 whole hours, 90 are not. The last case deletes a workspace and
// sums the rows still belonging to it into a table whose CHECK allows only 0, so a leftover row
// turns into a refused statement.
const ConstraintCase kConstraintCases[] = {
    {"same name, one trashed", "INSERT INTO workspaces (id, name, vault_path, created_at, updated_at, deleted_at) VALUES ('x', 'Other', '/v/x', 1, 1, 5)", true},
    {"same name, both alive", "INSERT INTO workspaces (id, name, vault_path, created_at, updated_at) VALUES ('x', 'Other', '/v/x', 1, 1)", false},
    {"two global settings of one key", "INSERT INTO settings (id, key, value, updated_at) VALUES ('s1', 'k', 'a', 1); INSERT INTO settings (id, key, value, updated_at) VALUES ('s2', 'k', 'b', 1)", false},
    {"a global and a workspace setting of one key", "INSERT INTO settings (id, key, value, updated_at) VALUES ('s1', 'k', 'a', 1); INSERT INTO settings (id, workspace_id, key, value, updated_at) VALUES ('s2', 'cw', 'k', 'b', 1)", true},
    {"page layer and PDF page 0", "INSERT INTO ink_layers (id, page_id, created_at, updated_at) VALUES ('l1', 'cp', 1, 1); INSERT INTO ink_layers (id, page_id, pdf_page_index, created_at, updated_at) VALUES ('l2', 'cp', 0, 1, 1)", true},
    {"two layers of PDF page 0", "INSERT INTO ink_layers (id, page_id, pdf_page_index, created_at, updated_at) VALUES ('l1', 'cp', 0, 1, 1); INSERT INTO ink_layers (id, page_id, pdf_page_index, created_at, updated_at) VALUES ('l2', 'cp', 0, 1, 1)", false},
    {"link to a page and a file", "INSERT INTO task_document_links (id, assignment_id, workspace_id, page_id, file_id, created_at) VALUES ('k', 'ca', 'cw', 'cp', 'cf', 1)", false},
    {"link to neither", "INSERT INTO task_document_links (id, assignment_id, workspace_id, created_at) VALUES ('k', 'ca', 'cw', 1)", false},
    {"link to a page", "INSERT INTO task_document_links (id, assignment_id, workspace_id, page_id, created_at) VALUES ('k', 'ca', 'cw', 'cp', 1)", true},
    {"region past the right edge", "INSERT INTO task_document_links (id, assignment_id, workspace_id, page_id, pdf_page_index, rect_x, rect_y, rect_width, rect_height, created_at) VALUES ('k', 'ca', 'cw', 'cp', 0, 0.5, 0, 0.6, 0.1, 1)", false},
    {"region without a PDF page", "INSERT INTO task_document_links (id, assignment_id, workspace_id, page_id, rect_x, rect_y, rect_width, rect_height, created_at) VALUES ('k', 'ca', 'cw', 'cp', 0, 0, 0.5, 0.5, 1)", false},
    {"region on a PDF page", "INSERT INTO task_document_links (id, assignment_id, workspace_id, page_id, pdf_page_index, rect_x, rect_y, rect_width, rect_height, created_at) VALUES ('k', 'ca', 'cw', 'cp', 0, 0.5, 0, 0.5, 0.1, 1)", true},
    {"margin 4", "UPDATE pages SET margin_mm = 4 WHERE id = 'cp'", false},
    {"margin 51", "UPDATE pages SET margin_mm = 51 WHERE id = 'cp'", false},
    {"paper a3", "UPDATE pages SET paper_size = 'a3' WHERE id = 'cp'", false},
    {"favourite 2", "UPDATE pages SET is_favorite = 2 WHERE id = 'cp'", false},
    {"TEXT in INTEGER", "UPDATE pages SET sort_order = 'first' WHERE id = 'cp'", false},
    {"slot 480 to 480", "INSERT INTO study_time_slots (id, workspace_id, name, start_minute, end_minute, created_at, updated_at) VALUES ('z', 'cw', 'Z', 480, 480, 1, 1)", false},
    {"slot 1380 to 1440", "INSERT INTO study_time_slots (id, workspace_id, name, start_minute, end_minute, created_at, updated_at) VALUES ('z', 'cw', 'Z', 1380, 1440, 1, 1)", true},
    {"slot from 1440", "INSERT INTO study_time_slots (id, workspace_id, name, start_minute, end_minute, created_at, updated_at) VALUES ('z', 'cw', 'Z', 1440, 1441, 1, 1)", false},
    {"blank slot name", "INSERT INTO study_time_slots (id, workspace_id, name, start_minute, end_minute, created_at, updated_at) VALUES ('z', 'cw', '  ', 0, 10, 1, 1)", false},
    {"entry with a start and no end", "INSERT INTO study_timetable_entries (id, workspace_id, term_id, subject_id, weekday, start_minute, created_at, updated_at) VALUES ('z', 'cw', 'ct', 'cs', 2, 600, 1, 1)", false},
    {"entry without times, in slots", "INSERT INTO study_timetable_entries (id, workspace_id, term_id, subject_id, weekday, created_at, updated_at) VALUES ('z', 'cw', 'ct', 'cs', 2, 1, 1); INSERT INTO study_timetable_entry_slots (entry_id, slot_id) VALUES ('z', 'cslot')", true},
    {"reminder of both", "INSERT INTO study_reminders (id, assignment_id, event_id, offset_minutes, offset_unit, created_at) VALUES ('r', 'ca', 'ce', 10, 'minutes', 1)", false},
    {"reminder of neither", "INSERT INTO study_reminders (id, offset_minutes, offset_unit, created_at) VALUES ('r', 10, 'minutes', 1)", false},
    {"reminder with offset and instant", "INSERT INTO study_reminders (id, assignment_id, offset_minutes, offset_unit, remind_at, created_at) VALUES ('r', 'ca', 10, 'minutes', 5, 1)", false},
    {"reminder with neither offset nor instant", "INSERT INTO study_reminders (id, assignment_id, created_at) VALUES ('r', 'ca', 1)", false},
    {"90 minutes in hours", "INSERT INTO study_reminders (id, assignment_id, offset_minutes, offset_unit, created_at) VALUES ('r', 'ca', 90, 'hours', 1)", false},
    {"120 minutes in hours", "INSERT INTO study_reminders (id, assignment_id, offset_minutes, offset_unit, created_at) VALUES ('r', 'ca', 120, 'hours', 1)", true},
    {"2880 minutes in days", "INSERT INTO study_reminders (id, assignment_id, offset_minutes, offset_unit, created_at) VALUES ('r', 'ca', 2880, 'days', 1)", true},
    {"same offset twice on an assignment", "INSERT INTO study_reminders (id, assignment_id, offset_minutes, offset_unit, created_at) VALUES ('r1', 'ca', 10, 'minutes', 1); INSERT INTO study_reminders (id, assignment_id, offset_minutes, offset_unit, created_at) VALUES ('r2', 'ca', 10, 'minutes', 1)", false},
    {"same offset on an assignment and an event", "INSERT INTO study_reminders (id, assignment_id, offset_minutes, offset_unit, created_at) VALUES ('r1', 'ca', 10, 'minutes', 1); INSERT INTO study_reminders (id, event_id, offset_minutes, offset_unit, created_at) VALUES ('r2', 'ce', 10, 'minutes', 1)", true},
    {"two rows for one occurrence", "INSERT INTO study_events (id, workspace_id, title, starts_at, created_at, updated_at, original_event_id, original_occurrence_start, occurrence_status) VALUES ('o1', 'cw', 'E', 1, 1, 1, 'ce', 100, 'moved'); INSERT INTO study_events (id, workspace_id, title, starts_at, created_at, updated_at, original_event_id, original_occurrence_start, occurrence_status) VALUES ('o2', 'cw', 'E', 1, 1, 1, 'ce', 100, 'cancelled')", false},
    {"rows without an original event", "INSERT INTO study_events (id, workspace_id, title, starts_at, created_at, updated_at, original_occurrence_start) VALUES ('o1', 'cw', 'E', 1, 1, 1, 100); INSERT INTO study_events (id, workspace_id, title, starts_at, created_at, updated_at, original_occurrence_start) VALUES ('o2', 'cw', 'E', 1, 1, 1, 100)", true},
    {"grade out of 0", "INSERT INTO study_grades (id, subject_id, label, value, max_value, created_at, updated_at) VALUES ('g', 'cs', 'G', 1, 0, 1, 1)", false},
    {"negative grade", "INSERT INTO study_grades (id, subject_id, label, value, created_at, updated_at) VALUES ('g', 'cs', 'G', -1, 1, 1)", false},
    {"priority 5", "UPDATE study_assignments SET priority = 5 WHERE id = 'ca'", false},
    {"deleting a slot in use", "DELETE FROM study_time_slots WHERE id = 'cslot'", false},
    {"deleting a workspace leaves nothing of it",
     "INSERT INTO blocks (id, page_id, created_at, updated_at) VALUES ('cb', 'cp', 1, 1);"
     "INSERT INTO ink_layers (id, page_id, created_at, updated_at) VALUES ('cl', 'cp', 1, 1);"
     "INSERT INTO ink_strokes (id, layer_id, points, point_count, created_at) VALUES ('ck', 'cl', x'00', 0, 1);"
     "INSERT INTO collections (id, workspace_id, name, created_at, updated_at) VALUES ('cc', 'cw', 'C', 1, 1);"
     "INSERT INTO user_templates (id, workspace_id, name, kind, template, created_at, updated_at) VALUES ('cu', 'cw', 'U', 'page', '{}', 1, 1);"
     "INSERT INTO library_elements (id, workspace_id, name, kind, content, width, height, created_at, updated_at) VALUES ('ce2', 'cw', 'L', 'ink', '', 1, 1, 1, 1);"
     "INSERT INTO settings (id, workspace_id, key, value, updated_at) VALUES ('cst', 'cw', 'k', 'v', 1);"
     "INSERT INTO search_documents (entity_type, entity_id, workspace_id, title, updated_at) VALUES ('page', 'cp', 'cw', 'P', 1);"
     "DELETE FROM workspaces WHERE id = 'cw';"
     "CREATE TEMP TABLE leftovers (n INTEGER CHECK (n = 0));"
     "INSERT INTO leftovers SELECT (SELECT COUNT(*) FROM pages WHERE workspace_id = 'cw') + (SELECT COUNT(*) FROM blocks WHERE id = 'cb')"
     " + (SELECT COUNT(*) FROM ink_strokes WHERE id = 'ck') + (SELECT COUNT(*) FROM assets WHERE workspace_id = 'cw')"
     " + (SELECT COUNT(*) FROM collections WHERE workspace_id = 'cw') + (SELECT COUNT(*) FROM user_templates WHERE workspace_id = 'cw')"
     " + (SELECT COUNT(*) FROM library_elements WHERE workspace_id = 'cw') + (SELECT COUNT(*) FROM settings WHERE workspace_id = 'cw')"
     " + (SELECT COUNT(*) FROM search_documents WHERE workspace_id = 'cw') + (SELECT COUNT(*) FROM study_assignments WHERE workspace_id = 'cw')",
     true},
};

// Which constraint cases the database accepts, one '1' or '0' each.
std::string constraint_outcomes(const fs::path& path) {
  // Writable, because each case really runs its statements; the rollback at the end of every round
  // leaves the file's content as it was, so the caller can go on comparing it.
  qvtest::Handle h(path, false);
  std::string out;
  // Has to come before the first savepoint: SQLite ignores a change of this setting while a
  // transaction is open, and a savepoint outside a transaction opens one.
  sqlite3_exec(h.db, "PRAGMA foreign_keys = ON", nullptr, nullptr, nullptr);
  for (const ConstraintCase& c : kConstraintCases) {
    sqlite3_exec(h.db, "SAVEPOINT c", nullptr, nullptr, nullptr);
    // A failure here is reported on its own, since the case would then be refused for lack of its
    // parent rows and not for the rule it is about.
    bool ok = sqlite3_exec(h.db, kConstraintRows, nullptr, nullptr, nullptr) == SQLITE_OK;
    EXPECT_TRUE(ok) << "setting up " << c.name << ": " << sqlite3_errmsg(h.db);
    bool accepted = sqlite3_exec(h.db, c.sql, nullptr, nullptr, nullptr) == SQLITE_OK;
    // A failing statement undoes only itself, so the shared rows and earlier statements of the
    // case are still there. ROLLBACK TO removes them but keeps the savepoint open, and RELEASE
    // then ends it, so that the next round starts outside a transaction.
    sqlite3_exec(h.db, "ROLLBACK TO c; RELEASE c; DROP TABLE IF EXISTS temp.leftovers", nullptr, nullptr, nullptr);
    out += accepted ? '1' : '0';
  }
  return out;
}

// Uses the same order as constraint_outcomes, so the position of the first differing character is
// the index of the case that behaved differently.
std::string expected_outcomes() {
  std::string out;
  for (const ConstraintCase& c : kConstraintCases) out += c.accepted ? '1' : '0';
  return out;
}

// A database created from nothing serves as the reference: each migrated file must end with the
// same schema and the same constraint outcomes, while keeping its rows and leaving a backup at the
// old version.
TEST_F(OpenTest, EveryOlderVersionIsBackedUpAndMigrated) {
  qvtest::TempDir fresh_dir;
  ASSERT_TRUE(open_database_at_start(fresh_dir.path()));
  const fs::path fresh = fresh_dir.path() / "quorvane.db";
  const std::string fresh_schema = qvtest::describe_schema(fresh);
  // The fresh database is checked against the table first. If it fails, comparing migrated files
  // with it would say nothing, so the test stops here.
  ASSERT_EQ(constraint_outcomes(fresh), expected_outcomes());

  // The values cover both sides of the column changes in rows_for: 9 is the last version that
  // takes an assignment without workspace_id, 4 and 22 lie inside the range that has remind_at,
  // and 31 is one step below the current version.
  for (int version : {0, 1, 4, 9, 11, 22, 31}) {
    SCOPED_TRACE("from version " + std::to_string(version));
    // Removes the file and the backups of the previous round; the check for exactly one backup
    // depends on it.
    fs::remove_all(data);
    qvtest::make_fixture(db_file, version, rows_for(version));
    // SetUp clears these once for the whole test, so without this call an entry for w1 from the
    // previous round could satisfy the check at the end of this one.
    vault::task_catalog::clear_pending_catalog_entries();

    auto database = start();
    ASSERT_TRUE(database) << fmt_command_error(database.error());
    EXPECT_FALSE(database.value()->created);
    // Closes the connection before the file is inspected, and before constraint_outcomes opens its
    // own connection to write.
    database.value().reset();

    EXPECT_EQ(query(db_file, "PRAGMA user_version"), "32");
    EXPECT_EQ(query(db_file, "PRAGMA integrity_check"), "ok");
    EXPECT_EQ(query(db_file, "PRAGMA foreign_key_check"), "");
    EXPECT_EQ(qvtest::describe_schema(db_file), fresh_schema);
    EXPECT_EQ(constraint_outcomes(db_file), expected_outcomes());
    EXPECT_EQ(query(db_file, "SELECT title FROM study_assignments WHERE id = 'a1'"), "Essay");
    EXPECT_EQ(query(db_file, "SELECT content FROM blocks WHERE id = 'b1'"), "hello");

    auto names = backups();
    ASSERT_EQ(names.size(), 1u);
    // For version 9 this matches a name such as schema-20260101-120000-v9-to-v32.db, without a
    // number at the end, since it is the only backup in the folder.
    std::regex pattern("schema-[0-9]{8}-[0-9]{6}-v" + std::to_string(version) + "-to-v32\\.db");
    EXPECT_TRUE(std::regex_match(names[0].string(), pattern)) << names[0];
    // The copy still has the old version, which shows that it was taken before the migration
    // changed the file.
    EXPECT_EQ(query(data / "backups" / names[0], "PRAGMA user_version"), std::to_string(version));

    auto pending = vault::task_catalog::pending_catalog_entries();
    // Asserted before the lookup below, because operator[] would insert an empty entry for a
    // missing key.
    ASSERT_EQ(pending.count("w1"), 1u);
    EXPECT_TRUE(pending["w1"].full);
  }
}

// --- conversions --------------------------------------------------------------

struct ConversionCase {
  const char* name;
  int version;
  std::string rows;
  // A query that gives one row. Cells are joined with a bar, so the expected text below is the
  // whole row, for instance "task|5000|w1|0" for four columns.
  const char* check;
  const char* expected;
  const char* log = nullptr;  // a line the upgrade must write
};

// Each case writes an older file, upgrades it and reads the result with one query. In the first,
// the deadline event turns into an assignment with a new id: 36 characters long, with the version
// digit 7 at position 15 and the creation time 1700000000123 in its first 12 hex digits. Its tags
// t1 and t2 move along, and neither the event nor its tag links remain.
TEST_F(OpenTest, ConversionsOfOlderData) {
  // Copies as std::string, because two C strings cannot be joined with +.
  const std::string base = kBaseRows;
  const std::string tags = kTagRows;
  // With a due time of 36000000 ms, a reminder at 32400000 is 3600000 ms earlier and becomes 60
  // minutes in the unit hours; 34200000 gives 30 minutes. 34230000 is 29.5 minutes earlier, not a
  // whole minute, and 37800000 comes after the due time, so both stay instants, as does one
  // without a due time. In the numbering case, day 3 gets 0, day 5 gets 1 and the undated row
  // comes last with 2. The subtasks x and y are each other's parent and have no root, so they keep
  // their own kind.
  const ConversionCase cases[] = {
      {"a one-off deadline becomes an assignment with its tags", 9,
       base + tags +
           "INSERT INTO study_events (id, workspace_id, subject_id, title, event_type, starts_at, created_at, updated_at) "
           "VALUES ('d1', 'w1', 's1', 'Deadline', 'deadline', 1700003600000, 1700000000123, 1700000000999);"
           "INSERT INTO study_event_tags (event_id, tag_id) VALUES ('d1', 't1'), ('d1', 't2');",
       "SELECT kind, marker, status, priority, due_at = 1700003600000, length(id), substr(id, 15, 1),"
       " substr(replace(id, '-', ''), 1, 12) = printf('%012x', 1700000000123),"
       " (SELECT group_concat(tag_id) FROM (SELECT tag_id FROM study_assignment_tags WHERE assignment_id = a.id ORDER BY tag_id)),"
       " (SELECT COUNT(*) FROM study_events WHERE id = 'd1'), (SELECT COUNT(*) FROM study_event_tags WHERE event_id = 'd1'),"
       " sort_order FROM study_assignments a WHERE title = 'Deadline'",
       "task|checkbox|todo|2|1|36|7|1|t1,t2|0|0|0"},
      {"a repeating reminder stays an event", 9,
       base + "INSERT INTO study_events (id, workspace_id, title, event_type, starts_at, recurrence, created_at, updated_at) "
              "VALUES ('r1', 'w1', 'Weekly', 'reminder', 5, '{\"frequency\":\"weekly\"}', 1, 1);",
       "SELECT event_type, (SELECT COUNT(*) FROM study_assignments) FROM study_events WHERE id = 'r1'", "other|0"},
      {"a reminder assignment becomes a task reminded at its due instant", 9,
       base + "INSERT INTO study_assignments (id, subject_id, title, kind, due_at, created_at, updated_at) "
              "VALUES ('a1', 's1', 'Call', 'reminder', 5000, 1, 1);",
       "SELECT kind, remind_at, workspace_id, all_day FROM study_assignments WHERE id = 'a1'", "task|5000|w1|0"},
      {"reminder instants become reminders", 22,
       base +
           "INSERT INTO study_assignments (id, workspace_id, subject_id, title, due_at, remind_at, created_at, updated_at) VALUES"
           " ('a1', 'w1', 's1', 'A', 36000000, 32400000, 1, 7), ('a2', 'w1', 's1', 'A', 36000000, 34200000, 1, 7),"
           " ('a3', 'w1', 's1', 'A', 36000000, 34230000, 1, 7), ('a4', 'w1', 's1', 'A', 36000000, 37800000, 1, 7),"
           " ('a5', 'w1', 's1', 'A', 36000000, 36000000, 1, 7), ('a6', 'w1', 's1', 'A', NULL, 36000000, 1, 7);"
           "INSERT INTO study_events (id, workspace_id, title, starts_at, remind_at, created_at, updated_at) VALUES ('e1', 'w1', 'E', 36000000, 32400000, 1, 8);",
       "SELECT group_concat(x, ';') FROM (SELECT id || ':' || IFNULL(assignment_id, '-') || ':' || IFNULL(event_id, '-') || ':' ||"
       " IFNULL(offset_minutes, '-') || ':' || IFNULL(offset_unit, '-') || ':' || IFNULL(remind_at, '-') || ':' || created_at AS x"
       " FROM study_reminders ORDER BY id)",
       "reminder-a-a1:a1:-:60:hours:-:7;reminder-a-a2:a2:-:30:minutes:-:7;reminder-a-a3:a3:-:-:-:34230000:7;"
       "reminder-a-a4:a4:-:-:-:37800000:7;reminder-a-a5:a5:-:0:hours:-:7;reminder-a-a6:a6:-:-:-:36000000:7;"
       "reminder-e-e1:-:e1:60:hours:-:8"},
      {"assignments are numbered by due date within their subject", 4,
       base + "INSERT INTO study_assignments (id, subject_id, title, due_at, created_at, updated_at) VALUES"
              " ('a1', 's1', 'Fifth', 432000000, 1, 1), ('a2', 's1', 'Third', 259200000, 1, 1), ('a3', 's1', 'Undated', NULL, 1, 1);",
       "SELECT group_concat(sort_order) FROM (SELECT sort_order FROM study_assignments ORDER BY id)", "1,0,2"},
      {"subtasks take the kind of their root however deep", 11,
       base + "INSERT INTO study_assignments (id, workspace_id, subject_id, title, kind, parent_id, created_at, updated_at) VALUES"
              " ('h', 'w1', 's1', 'Root', 'homework', NULL, 1, 1), ('c1', 'w1', 's1', 'Child', 'task', 'h', 1, 1),"
              " ('c2', 'w1', 's1', 'Grandchild', 'task', 'c1', 1, 1), ('x', 'w1', 's1', 'Loop', 'task', 'y', 1, 1),"
              " ('y', 'w1', 's1', 'Loop', 'homework', 'x', 1, 1);",
       "SELECT group_concat(id || '=' || kind) FROM (SELECT id, kind FROM study_assignments ORDER BY id)",
       "c1=homework,c2=homework,h=homework,x=task,y=homework"},
      {"version 31 runs only the last script", 31,
       base + "INSERT INTO user_templates (id, workspace_id, name, kind, template, created_at, updated_at) VALUES ('u', 'w1', 'U', 'page', '{}', 1, 1);",
       "SELECT COUNT(*), COUNT(default_grade_scale), (SELECT COUNT(*) FROM user_templates) FROM study_subjects", "1|0|1"},
      {"an assignment without a subject goes with its tag links, its event stays unlinked", 9,
       base + tags +
           "INSERT INTO study_assignments (id, subject_id, title, created_at, updated_at) VALUES ('o1', 'gone', 'Orphan', 1, 1);"
           "INSERT INTO study_assignment_tags (assignment_id, tag_id) VALUES ('o1', 't1');"
           "INSERT INTO study_events (id, workspace_id, assignment_id, title, starts_at, created_at, updated_at) VALUES ('ev1', 'w1', 'o1', 'Talk', 5, 1, 1);",
       "SELECT (SELECT COUNT(*) FROM study_assignments WHERE id = 'o1'), (SELECT COUNT(*) FROM study_assignment_tags),"
       " (SELECT IFNULL(assignment_id, 'none') FROM study_events WHERE id = 'ev1')",
       "0|0|none",
       "schema upgrade to version 10 dropped 1 assignments without a subject: removed 1 of their tag links and kept 1 of "
       "their events without the link"},
  };
  for (const ConversionCase& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(data);
    qvtest::make_fixture(db_file, c.version, c.rows);
    // Only the start runs while stderr is captured. The capture ends before the next assertion,
    // which could leave the test early and keep stderr redirected.
    testing::internal::CaptureStderr();
    auto database = start();
    std::string log = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(database) << fmt_command_error(database.error());
    database.value().reset();
    EXPECT_EQ(query(db_file, c.check), c.expected);
    EXPECT_EQ(query(db_file, "PRAGMA foreign_key_check"), "");
    // Cases that leave the field out have a null pointer here and make no demand on the log.
    if (c.log) {
      EXPECT_NE(log.find(c.log), std::string::npos) << log;
    }
  }
}

// --- newer databases are left alone ----------------------------------------------

struct FileState {
  // Together with the time below this shows whether a file was touched: the bytes reveal changed
  // content, the time a rewrite with the same content.
  std::string bytes;
  fs::file_time_type mtime;
  bool operator==(const FileState&) const = default;
};

// Maps each direct entry of the folder to its state, so an added or removed file shows up as well,
// such as a log left behind by opening the database. Subfolders are not entered; a file created in
// vaults would show as a new modification time of vaults itself.
std::map<std::string, FileState> folder_state(const fs::path& folder) {
  std::map<std::string, FileState> out;
  for (auto& e : fs::directory_iterator(folder)) out[e.path().filename()] = {qvtest::read_file(e.path()), e.last_write_time()};
  return out;
}

// A file of a later version must be refused with not one byte or time changed in its folder. The
// newer version is found once in the file itself and once only in the write-ahead log, whose main
// file still says 31.
TEST_F(OpenTest, NewerDatabasesAreRefusedUntouched) {
  struct Case {
    const char* name;
    // Called after the data folder has been emptied, so each case builds its file from nothing.
    std::function<void()> make;
    // The version the error has to report as the one found in the file.
    std::uint32_t found;
  };
  const Case cases[] = {
      {"header at version 40",
       [&] {
         qvtest::make_fixture(db_file, 31, kBaseRows);
         qvtest::Handle h(db_file, false);
         query(h.db, "PRAGMA user_version = 40");
       },
       40},
      {"write-ahead log at version 33", [&] { qvtest::make_wal_fixture(data); }, 33},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(data);
    c.make();
    fs::create_directories(data / "vaults");  // the start creates it first
    auto before = folder_state(data);
    // Moves the time an hour back so that any write would show: a file written right after the
    // snapshot could otherwise end up with an equal time if the clock of the file system is
    // coarse. The snapshot to compare with is therefore taken after this step.
    fs::last_write_time(db_file, fs::last_write_time(db_file) - std::chrono::hours(1));
    before = folder_state(data);

    auto database = start();
    ASSERT_FALSE(database);
    // The error carries the version found and the newest one this program can handle, here 32.
    EXPECT_EQ(database.error(), CommandError::newer_database(c.found, 32));
    EXPECT_EQ(folder_state(data), before);
    EXPECT_FALSE(fs::exists(data / "backups"));
    // The probe's temporary copies have to be gone on the refusing path too.
    EXPECT_TRUE(entries_of(probe_tmp).empty());
  }
}

// A log of zero bytes holds no newer version, so the 31 in the main file decides, and the start
// goes on to migrate instead of failing on the log.
TEST_F(OpenTest, EmptyLogBesideAnOlderDatabaseMigrates) {
  qvtest::make_fixture(db_file, 31, kBaseRows);
  { std::ofstream(data / "quorvane.db-wal"); }
  auto database = start();
  ASSERT_TRUE(database) << fmt_command_error(database.error());
  EXPECT_EQ(query(db_file, "PRAGMA user_version"), "32");
  EXPECT_TRUE(entries_of(probe_tmp).empty());
}

// Follows the probe through its three answers: nothing when there is no database file, the version
// in the log when the log has a later one, and the version in the header when the log is gone.
TEST_F(OpenTest, ProbeTellsHeaderAndLogVersions) {
  fs::create_directories(data);
  { std::ofstream(data / "quorvane.db-wal") << "left over"; }
  EXPECT_EQ(probe_stored_version(db_file).value(), std::nullopt);  // no file, the log is not read
  // Clears the stray text file away so that the fixture can put a real log under the same name.
  fs::remove(data / "quorvane.db-wal");
  qvtest::make_wal_fixture(data);
  // The handle is read-only, and the log is still there afterwards for the probe below to read.
  EXPECT_EQ(query(db_file, "PRAGMA user_version"), "33");  // what SQLite itself reads
  auto with_log = probe_stored_version(db_file);
  ASSERT_TRUE(with_log);
  EXPECT_EQ(with_log.value(), std::optional<std::int32_t>(33));
  // The log and its shared-memory file go together. What remains is the main file, whose header
  // was not yet updated and still says 31.
  fs::remove(data / "quorvane.db-wal");
  fs::remove(data / "quorvane.db-shm");
  auto header = probe_stored_version(db_file);
  ASSERT_TRUE(header);
  EXPECT_EQ(header.value(), std::optional<std::int32_t>(31));
  EXPECT_TRUE(entries_of(probe_tmp).empty());
}

// Another connection that closes last folds the log in and deletes it, maybe
// between the probe's look at the log and its copy: the probe still answers.
TEST_F(OpenTest, ProbeAnswersWhileAnotherConnectionFoldsTheLogAway) {
  qvtest::make_fixture(db_file, 31, kBaseRows);
  {
    qvtest::Handle handle(db_file, false);
    // The mode is stored in the file, so the connections of the writer thread below use a log
    // without asking for it again.
    ASSERT_EQ(query(handle.db, "PRAGMA journal_mode = WAL"), "wal");
    ASSERT_EQ(query(handle.db, "CREATE TABLE churn (n INTEGER)"), "");
    // A large file takes the probe a while to copy, the log meanwhile left as it was seen.
    ASSERT_EQ(query(handle.db, "CREATE TABLE bulk (b BLOB)"), "");
    ASSERT_EQ(query(handle.db, "INSERT INTO bulk VALUES (zeroblob(16000000))"), "");
  }
  // Shared between the two threads, hence atomic. stop is set by the test, written turns false
  // when an insert fails, and either of them ends the writer.
  std::atomic<bool> stop = false, written = true;
  std::atomic<int> folded = 0;
  std::thread other([&] {
    while (!stop && written) {
      // A new connection in each round is what makes the log come and go: closing the last one
      // copies the log into the main file and deletes it.
      qvtest::Handle handle(db_file, false);
      (void)query(handle.db, "PRAGMA synchronous = OFF");
      // query() gives an empty text for an insert that worked and one starting with ERROR
      // otherwise, so empty means written.
      written = query(handle.db, "INSERT INTO churn VALUES (1)").empty();
      folded += written ? 1 : 0;
    }
  });
  // Two seconds, and at least fifty folds on a slow machine.
  int probed = 0;
  // Failures are noted here and checked after the join. An assertion inside the loop could leave
  // the test while the thread is still running, and destroying a joinable thread ends the process.
  std::optional<std::string> failure;
  const auto start = std::chrono::steady_clock::now();
  // At 3 seconds with 20 folds the loop goes on, with 50 it stops. After 60 seconds it stops in
  // any case, and once the writer has failed it no longer waits for more folds.
  auto going = [&] {
    auto spent = std::chrono::steady_clock::now() - start;
    return spent < std::chrono::seconds(2) || (written && folded < 50 && spent < std::chrono::seconds(60));
  };
  for (; !failure && going(); ++probed) {
    // The writer adds rows but leaves the version alone, so whatever moment the probe hits, the
    // right answer is 31.
    auto version = probe_stored_version(db_file);
    if (!version) failure = fmt_command_error(version.error());
    else if (version.value() != std::optional<std::int32_t>(31)) failure = "another version";
  }
  // The thread uses local variables by reference, so it has to finish before they go out of scope
  // and before its counters are judged.
  stop = true;
  other.join();
  EXPECT_EQ(failure, std::nullopt) << "after " << probed << " probes and " << folded << " folds";
  EXPECT_TRUE(written);
  EXPECT_GE(folded, 50);
  EXPECT_TRUE(entries_of(probe_tmp).empty());
}

// A connection that holds the file a moment (one closing, folding its log
// in) is waited for, from the first statement of the start on.
TEST_F(OpenTest, TheStartWaitsForAConnectionHoldingTheFile) {
  // The fixture is already at the current version, so there is nothing to migrate and the start
  // has only the held file to deal with.
  qvtest::make_fixture(db_file, 32, kBaseRows);
  qvtest::Handle holder(db_file, false);
  // Outside WAL mode an exclusive transaction keeps out readers as well, so the start cannot even
  // read the file until the COMMIT.
  ASSERT_EQ(query(holder.db, "BEGIN EXCLUSIVE"), "");
  // The start below blocks this thread, so the holder has to be released from another one.
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the moment it holds the file
    (void)query(holder.db, "COMMIT");
  });
  auto database = start();
  // Joined before the assertion, because leaving the test with a thread that can still be joined
  // would end the process.
  release.join();
  ASSERT_TRUE(database) << fmt_command_error(database.error());
  EXPECT_EQ(query(db_file, "PRAGMA journal_mode"), "wal");
}

// --- failures roll everything back ---------------------------------------------------

TEST_F(OpenTest, FailingMigrationLeavesTheDatabaseAsItWas) {
  // The extra table has the name of one that the upgrade creates on the way from 22 to 32, so the
  // upgrade is bound to fail there.
  qvtest::make_fixture(db_file, 22, std::string(kBaseRows) + "CREATE TABLE user_templates (id TEXT) STRICT;");
  // Holds the SQL of every table and index, so any change the failed upgrade left in the schema
  // would show in the comparison below.
  const std::string schema_before = query(db_file, "SELECT type, name, sql FROM sqlite_master ORDER BY name");

  auto database = start();
  ASSERT_FALSE(database);
  EXPECT_EQ(database.error().kind, CommandError::Kind::Database);
  // The name of the table in the message shows that the upgrade failed at the intended place and
  // not for some other reason.
  EXPECT_NE(fmt_command_error(database.error()).find("user_templates"), std::string::npos)
      << fmt_command_error(database.error());
  EXPECT_EQ(query(db_file, "PRAGMA user_version"), "22");
  EXPECT_EQ(query(db_file, "SELECT type, name, sql FROM sqlite_master ORDER BY name"), schema_before);
  EXPECT_EQ(query(db_file, "PRAGMA foreign_keys"), "0");  // a fresh inspection handle
  // The backup is made before the scripts run and is kept although the upgrade failed.
  EXPECT_EQ(backups().size(), 1u);

  // The next start tries again, with a backup of its own.
  ASSERT_FALSE(start());
  auto names = backups();
  // Both backups remain even if the two starts fall into the same second, since the later one then
  // gets a number in its name.
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(query(db_file, "PRAGMA user_version"), "22");
}

// Here the scripts themselves succeed. The page points at a workspace that does not exist, which
// the check of foreign keys after the last script finds, and that alone has to undo the upgrade.
TEST_F(OpenTest, DanglingRowAfterTheScriptsRollsBack) {
  qvtest::make_fixture(db_file, 31,
                       std::string(kBaseRows) +
                           "INSERT INTO pages (id, workspace_id, title, created_at, updated_at) VALUES ('lost', 'nowhere', 'Lost', 1, 1);");
  auto database = start();
  ASSERT_FALSE(database);
  // The message names the table of the faulty row first and then the table in which its parent is
  // missing.
  EXPECT_EQ(database.error(),
            CommandError::invalid("schema upgrade left a row of pages pointing at a missing workspaces row"));
  EXPECT_EQ(query(db_file, "PRAGMA user_version"), "31");
  // The step from 31 to 32 adds this column, so a count of 0 shows that the schema change was
  // undone along with the version number.
  EXPECT_EQ(query(db_file, "SELECT COUNT(*) FROM pragma_table_xinfo('study_subjects') WHERE name = 'default_grade_scale'"), "0");
  EXPECT_EQ(backups().size(), 1u);
}

// SQLite takes a file of zero bytes for an empty database, so the start treats it like a missing
// one: it creates the schema and reports the database as created.
TEST_F(OpenTest, EmptyFileGetsTheSchema) {
  fs::create_directories(data);
  { std::ofstream touch(db_file); }
  auto database = start();
  ASSERT_TRUE(database) << fmt_command_error(database.error());
  EXPECT_TRUE(database.value()->created);
  EXPECT_EQ(query(db_file, "PRAGMA user_version"), "32");
}

// A page full of x has no SQLite header. The start must neither take it for an empty database nor
// overwrite it, but pass on the message from SQLite.
TEST_F(OpenTest, ForeignFileIsADatabaseError) {
  fs::create_directories(data);
  { std::ofstream(db_file) << std::string(4096, 'x'); }
  auto database = start();
  ASSERT_FALSE(database);
  EXPECT_EQ(database.error().kind, CommandError::Kind::Database);
  EXPECT_EQ(fmt_command_error(database.error()), "database error: file is not a database");
}

// --- backups ------------------------------------------------------------------------

TEST_F(OpenTest, PruningKeepsTheThreeNewestByStampVersionAndNumber) {
  qvtest::make_fixture(db_file, 31, kBaseRows);
  const fs::path folder = data / "backups";
  // Not a schema backup, and a folder besides; it stands for other things kept in the same place
  // that pruning must leave alone.
  fs::create_directories(folder / "vault-format-v3-20250101-000000");
  for (const char* name : {"schema-20250101-000000-v30-to-v32.db", "schema-20250101-000000-v30-to-v32-2.db",
                           "schema-20250101-000000-v30-to-v32-10.db", "schema-20250102-000000-v5-to-v32.db",
                           "schema-20250102-000000-v31-to-v32.db", "schema-notes.db", "notes.txt"})
    std::ofstream(folder / name) << "old";

  // The upgrade adds a sixth schema backup, with today's stamp. The newest three are that one and
  // the two of 2 January 2025, so the three of 1 January go, including the one numbered 10.
  auto database = start();
  ASSERT_TRUE(database) << fmt_command_error(database.error());
  auto names = backups();
  std::vector<std::string> kept;
  for (auto& n : names) kept.push_back(n.string());
  // Three schema backups and the three entries whose names do not parse as backups.
  ASSERT_EQ(kept.size(), 6u);
  EXPECT_EQ(kept[0], "notes.txt");
  std::regex fresh("schema-[0-9]{8}-[0-9]{6}-v31-to-v32\\.db");
  // The list is sorted as text, which puts v31 before v5, although 31 is the higher version.
  EXPECT_EQ(kept[1], "schema-20250102-000000-v31-to-v32.db");
  EXPECT_EQ(kept[2], "schema-20250102-000000-v5-to-v32.db");
  // The date in the stamp places the new backup after both kept ones in the sorted list.
  EXPECT_TRUE(std::regex_match(kept[3], fresh)) << kept[3];
  EXPECT_EQ(kept[4], "schema-notes.db");
  EXPECT_EQ(kept[5], "vault-format-v3-20250101-000000");
}

// Covers the two directions of a backup name: making the time stamp from milliseconds and reading
// stamp, version and number back from a file name.
TEST(BackupNames, ParseAndStamp) {
  EXPECT_EQ(backup_stamp(0), "19700101-000000");
  // A time before 1970 is raised to the start of 1970 instead of giving an odd stamp.
  EXPECT_EQ(backup_stamp(-5), "19700101-000000");
  // The first number is midnight UTC on 29 February 2000, a leap day, and 3723000 ms are 1 hour, 2
  // minutes and 3 seconds, hence 010203.
  EXPECT_EQ(backup_stamp(951782400000 + 3723000), "20000229-010203");
  struct Case {
    const char* name;
    std::optional<BackupName> parsed;
  };
  // A name without a number at the end counts as number 1, and -10 is read as 10. The other four
  // are refused for a number that is not one, a stamp that is too short, a missing old version and
  // a missing target version.
  const Case cases[] = {
      {"schema-20260101-120000-v31-to-v32.db", BackupName{"20260101-120000", 31, 1}},
      {"schema-20260101-120000-v9-to-v32-10.db", BackupName{"20260101-120000", 9, 10}},
      {"schema-20260101-120000-v9-to-v32-x.db", std::nullopt},
      {"schema-2026-v9-to-v32.db", std::nullopt},
      {"schema-20260101-120000-v-to-v32.db", std::nullopt},
      {"schema-20260101-120000-v9.db", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_backup_name(c.name), c.parsed) << c.name;
  // Name order would put -10 before -2 and -2 before the plain name.
  EXPECT_LT(*parse_backup_name("schema-20260101-120000-v9-to-v32.db"), *parse_backup_name("schema-20260101-120000-v9-to-v32-2.db"));
  // The numbers are compared as numbers, so 2 comes before 10, while as text the 1 of 10 would
  // come first.
  EXPECT_LT(*parse_backup_name("schema-20260101-120000-v9-to-v32-2.db"), *parse_backup_name("schema-20260101-120000-v9-to-v32-10.db"));
}

// Stamps have a resolution of one second, so two quick backups can ask for the same name. The
// second must get a name of its own instead of replacing the first.
TEST_F(OpenTest, SecondBackupInOneSecondGetsANumber) {
  qvtest::make_fixture(db_file, 31, kBaseRows);
  // Only opens the file without upgrading it, so the test can call the backup step directly, twice
  // on one connection.
  auto opened = open_connection(db_file);
  ASSERT_TRUE(opened);
  auto first = backup_database_before_upgrade(opened.value().get(), 31, data / "backups");
  auto second = backup_database_before_upgrade(opened.value().get(), 31, data / "backups");
  ASSERT_TRUE(first);
  ASSERT_TRUE(second);
  std::string a = first.value().filename(), b = second.value().filename();
  // The first 22 characters are "schema-" with 7 and the stamp with 15. If they differ, the clock
  // moved on between the two calls, both names are distinct anyway, and there is no number to
  // check.
  if (a.substr(0, 22) == b.substr(0, 22)) {
    // Cuts the 3 characters of ".db" off the first name and puts the number in front of the
    // extension.
    EXPECT_EQ(b, a.substr(0, a.size() - 3) + "-2.db");
  }
}

// --- the lock -----------------------------------------------------------------------

TEST_F(OpenTest, BodyLeavingByExceptionPoisonsTheConnection) {
  auto database = start();
  ASSERT_TRUE(database);
  Database& state = *database.value();
  // The guard is inside the try block, so it is destroyed while the exception is passing through.
  // That is how the lock learns that the body did not finish, and from then on it refuses to hand
  // out the connection.
  try {
    auto guard = lock_database(state);
    ASSERT_TRUE(guard);
    throw std::runtime_error("body failed");
  } catch (const std::runtime_error&) {
  }
  struct Case {
    UiLanguage language;
    const char* text;
  };
  for (const Case& c : {Case{UiLanguage::English, "database connection mutex is poisoned"},
                        Case{UiLanguage::French, "le verrou de la connexion à la base de données est corrompu"}}) {
    // The text is chosen when the lock is refused, not when it was poisoned: the same state gives
    // an English and then a French message. TearDown sets the language back.
    set_ui_language(c.language);
    auto again = lock_database(state);
    // The second round shows that a refused attempt does not clear the state; the lock stays
    // poisoned.
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), CommandError::invalid(c.text));
  }
}


}  // namespace

namespace {

// Checks that the probe's temporary folder and the copies in it can be read by their owner only,
// and that copying does not follow or replace something already there under the target name.
TEST(VersionProbe, FolderAndCopiesArePrivate) {
  qvtest::TempDir tmp;
  qvtest::ScopedEnv tmpdir("TMPDIR", tmp.path().string());
  // With an empty mask the system removes no permission bits, so the modes read below are the ones
  // the code asked for. A usual mask such as 022 could hide a mode that is too wide.
  mode_t old_mask = ::umask(0);
  auto folder = quorvane_lib::db::create_version_probe_folder();
  ::umask(old_mask);
  ASSERT_TRUE(folder);
  EXPECT_EQ(folder.value().parent_path(), tmp.path());
  EXPECT_TRUE(folder.value().filename().string().starts_with("quorvane-version-"));
  struct stat info {};
  ASSERT_EQ(::stat(folder.value().c_str(), &info), 0);
  // The mask 07777 keeps the permission bits together with setuid, setgid and sticky, and drops
  // the file type that st_mode also holds.
  EXPECT_EQ(info.st_mode & 07777, 0700u);

  const auto source = tmp.path() / "source";
  { std::ofstream(source) << "data"; }
  const auto copy = folder.value() / "quorvane.db";
  ASSERT_TRUE(quorvane_lib::db::copy_file_privately(source, copy));
  ASSERT_EQ(::stat(copy.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  EXPECT_EQ(qvtest::read_file(copy), "data");

  // A name already taken, or a link planted under the name, is refused and
  // nothing is written through it.
  const auto victim = tmp.path() / "victim";
  { std::ofstream(victim) << "keep"; }
  const auto planted = folder.value() / "quorvane.db-wal";
  // The link leads to a file outside the folder. A copy that opened the name in the ordinary way
  // would write through it into that file.
  std::filesystem::create_symlink(victim, planted);
  EXPECT_FALSE(quorvane_lib::db::copy_file_privately(source, planted));
  // The first copy already exists under this name, so even a plain file of the test's own is not
  // overwritten.
  EXPECT_FALSE(quorvane_lib::db::copy_file_privately(source, copy));
  EXPECT_EQ(qvtest::read_file(victim), "keep");
}

// Walks the setting through its states on one connection: no row, a row of a workspace only, a
// global row, and a table that cannot be read.
TEST(LanguageSetting, StoredValueOrSystem) {
  qvtest::TempDir tmp;
  auto opened = quorvane_lib::db::open_database(tmp.path() / "quorvane.db");
  ASSERT_TRUE(opened);
  sqlite3* h = opened.value().connection.get();
  // A missing row is an ordinary state and gives "system", not an error.
  EXPECT_EQ(quorvane_lib::db::read_language_setting(h).value(), "system");
  // The workspace has to exist before the next insert, because the setting refers to it.
  qvtest::query(h, "INSERT INTO workspaces (id, name, vault_path, created_at, updated_at) VALUES ('w', 'W', '/w', 1, 1)");
  qvtest::query(h, "INSERT INTO settings (id, workspace_id, key, value, updated_at) VALUES ('a', 'w', 'language', 'fr', 1)");
  EXPECT_EQ(quorvane_lib::db::read_language_setting(h).value(), "system");  // only the global row counts
  qvtest::query(h, "INSERT INTO settings (id, key, value, updated_at) VALUES ('b', 'language', 'en', 1)");
  EXPECT_EQ(quorvane_lib::db::read_language_setting(h).value(), "en");
  // Without the table the query itself fails. That must come back as an error and not be taken for
  // a missing row, which would give "system".
  qvtest::query(h, "DROP TABLE settings");
  auto broken = quorvane_lib::db::read_language_setting(h);
  ASSERT_FALSE(broken);
  EXPECT_EQ(fmt_command_error(broken.error()), "database error: no such table: settings");
}

}  // namespace

namespace {

// Calls the upgrade step directly on a connection the test keeps. After a failure, the test can
// then read settings that belong to that connection and would be lost if it were closed.
TEST(Upgrade, FailureRestoresConnectionSettings) {
  qvtest::TempDir tmp;
  const auto path = tmp.path() / "quorvane.db";
  // The last script's column already exists, so it fails inside its block of
  // column additions.
  qvtest::make_fixture(path, 31,
                       "INSERT INTO workspaces (id, name, vault_path, created_at, updated_at) VALUES ('w1', 'W', '/w', 1, 1);"
                       "ALTER TABLE study_subjects ADD COLUMN default_grade_scale REAL;");
  auto connection = quorvane_lib::db::open_connection(path);
  ASSERT_TRUE(connection);
  sqlite3* h = connection.value().get();
  // Switched on explicitly, so that the 1 read after the failure is known to be the value from
  // before the upgrade.
  qvtest::query(h, "PRAGMA foreign_keys = ON");
  auto upgraded = quorvane_lib::db::upgrade_database_if_needed(h);
  ASSERT_FALSE(upgraded);
  EXPECT_EQ(quorvane_lib::fmt_command_error(upgraded.error()), "database error: duplicate column name: default_grade_scale");
  EXPECT_EQ(qvtest::query(h, "PRAGMA foreign_keys"), "1");
  // With 0, CHECK constraints are enforced again on this connection, so a caller that keeps using
  // it after the failure is not left without them.
  EXPECT_EQ(qvtest::query(h, "PRAGMA ignore_check_constraints"), "0");
  EXPECT_EQ(qvtest::query(h, "PRAGMA user_version"), "31");
  // The table has been there since before version 32, so rolling back the last step must not take
  // it away.
  EXPECT_EQ(qvtest::query(h, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'user_templates'"), "1");
}

}  // namespace
