#include "db/statement.h"

#include <gtest/gtest.h>

#include <functional>

#include "core/i18n.h"
#include "db/schema.h"

namespace {

using namespace quorvane_lib;
using namespace quorvane_lib::db;

// Owns one private database per instance. The seed rows are part of the expectations: p1 is the
// parent of p2, p1 has a NULL file_path, and term1 holds an offset too large for 8 bits. Changing
// them changes expected strings in the tests below.
struct MemoryDb {
  Connection conn;
  MemoryDb() {
    sqlite3* raw = nullptr;
    sqlite3_open(":memory:", &raw);
    conn.reset(raw);
    // SQLite keeps this setting per connection and normally starts with it off. The cascade case
    // needs it on, since deleting p1 must also remove p2.
    EXPECT_TRUE(execute_batch(raw, "PRAGMA foreign_keys = ON"));
    EXPECT_TRUE(execute_batch(raw, BASE_SCHEMA_SQL));
    EXPECT_TRUE(execute_batch(raw, INDEX_SCHEMA_SQL));
    // Rows go in parent first (workspace, then p1, then p2) because foreign keys are already
    // enforced. CHECK constraints are lifted just for term1, so that 256, one past the unsigned
    // 8-bit maximum of 255, can be stored and later refused on reading.
    EXPECT_TRUE(execute_batch(raw, R"(
      INSERT INTO workspaces (id, name, vault_path, created_at, updated_at) VALUES ('w1', 'Work', '/v/w1', 1, 1);
      INSERT INTO pages (id, workspace_id, title, file_path, created_at, updated_at) VALUES ('p1', 'w1', 'Root', NULL, 1, 1);
      INSERT INTO pages (id, workspace_id, parent_id, title, created_at, updated_at) VALUES ('p2', 'w1', 'p1', 'Child', 1, 1);
      INSERT INTO study_events (id, workspace_id, title, starts_at, created_at, updated_at) VALUES ('e1', 'w1', 'Exam', 5, 1, 1);
      INSERT INTO study_tags (id, workspace_id, name, created_at, updated_at) VALUES ('t1', 'w1', 'Maths', 1, 1);
      PRAGMA ignore_check_constraints = ON;
      INSERT INTO study_terms (id, workspace_id, name, created_at, updated_at, week_a_offset) VALUES ('term1', 'w1', 'T', 1, 1, 256);
      PRAGMA ignore_check_constraints = OFF;
    )"));
  }
  sqlite3* get() { return conn.get(); }
};

// Flattens a result to text. The branches are if constexpr because std::to_string does not compile
// for strings or optionals. A bool gives "true" or "false", so an expected "1" means the helper
// returned a number.
template <class T>
std::string shown(const DbResult<T>& r) {
  // The prefix keeps a failure distinct from a stored value that happens to have the same text.
  if (!r) return "error: " + r.error().text();
  if constexpr (std::is_same_v<T, std::string>) return r.value();
  else if constexpr (std::is_same_v<T, std::optional<std::string>>) return r.value() ? *r.value() : "none";
  else if constexpr (std::is_same_v<T, bool>) return r.value() ? "true" : "false";
  else return std::to_string(r.value());
}

// Col picks the column reader and with it the accepted storage classes, so the same SQL can
// succeed or fail depending on this argument alone.
template <class Col, class P>
std::string one(sqlite3* db, std::string_view sql, const P& params) {
  return shown(query_one_sql<Col>(db, sql, params));
}

std::string count(sqlite3* db, std::string_view sql) { return one<IntColumn>(db, sql, NoParams{}); }

// The name appears only in the failure message. run receives the raw handle of a fresh database
// and must return the whole observation as one string, often a result and a follow-up query joined
// by " / ".
struct Case {
  const char* name;
  std::function<std::string(sqlite3*)> run;
  std::string expected;
};

TEST(Statement, EdgeCases) {
  // The byte strings in the UTF-8 cases work like this. In 6162ff63 the bad byte ff sits at index
  // 2, after "ab". In 61e282 the lead byte e2 at index 1 announces three bytes but only two are
  // there, so the sequence is incomplete. Read as user text, broken bytes are replaced one for
  // one: ff and fe give two U+FFFD, and the cut e2 82 gives two more, not one.
  const Case cases[] = {
      {"one text on two parameters",
       [](sqlite3* db) { return one<TextColumn>(db, "SELECT title FROM pages WHERE id = ?1 AND title = ?2", OneText{"p1"}); },
       "error: Wrong number of parameters passed to query. Got 1, needed 2"},
      {"one text on none", [](sqlite3* db) { return one<TextColumn>(db, "SELECT title FROM pages", OneText{"p1"}); },
       "error: Wrong number of parameters passed to query. Got 1, needed 0"},
      {"no parameters on one", [](sqlite3* db) { return one<TextColumn>(db, "SELECT title FROM pages WHERE id = ?1", NoParams{}); },
       "error: Wrong number of parameters passed to query. Got 0, needed 1"},
      {"list longer than the statement",
       [](sqlite3* db) {
         // Two values for a single placeholder: the count is compared in both directions, so a
         // surplus is refused just like a shortage.
         SqlParams p{"p1", 2};
         return one<TextColumn>(db, "SELECT title FROM pages WHERE id = ?1", ParamList{p});
       },
       "error: Wrong number of parameters passed to query. Got 2, needed 1"},
      {"NULL read as text", [](sqlite3* db) { return one<TextColumn>(db, "SELECT file_path FROM pages WHERE id = ?1", OneText{"p1"}); },
       "error: Invalid column type Null at index: 0, name: file_path"},
      {"NULL read as optional text",
       [](sqlite3* db) { return one<OptTextColumn>(db, "SELECT file_path FROM pages WHERE id = ?1", OneText{"p1"}); }, "none"},
      {"INTEGER read as text", [](sqlite3* db) { return one<TextColumn>(db, "SELECT revision FROM pages WHERE id = ?1", OneText{"p1"}); },
       "error: Invalid column type Integer at index: 0, name: revision"},
      {"TEXT read as integer", [](sqlite3* db) { return one<IntColumn>(db, "SELECT title FROM pages WHERE id = ?1", OneText{"p1"}); },
       "error: Invalid column type Text at index: 0, name: title"},
      {"INTEGER read as number", [](sqlite3* db) { return shown(query_one_sql<NumberColumn>(db, "SELECT 3", NoParams{})).substr(0, 3); }, "3.0"},
      {"unsigned 8-bit out of range",
       [](sqlite3* db) {
         // week_a_offset is the fourth column selected, hence index 3 in the expected error.
         auto stmt = prepare(db, "SELECT workspace_id, starts_on, ends_on, week_a_offset FROM study_terms WHERE id = ?1");
         auto row = db_query_tuple<TextColumn, OptIntColumn, OptIntColumn, U8Column>(stmt.value(), OneText{"term1"});
         return row ? std::string("ok") : "error: " + row.error().text();
       },
       "error: Integer 256 out of range at index 3"},
      {"signed 32-bit out of range", [](sqlite3* db) { return one<I32Column>(db, "SELECT 2147483648", NoParams{}); },
       "error: Integer 2147483648 out of range at index 0"},
      {"column index", [](sqlite3* db) {
         // Column indexes start at 0, so index 1 is already past the end of this one-column row.
         auto stmt = prepare(db, "SELECT 1");
         return shown(db_query_row(stmt.value(), NoParams{}, [](const Row& r) { return row_int(r, 1); }));
       }, "error: Invalid column index: 1"},
      {"invalid UTF-8", [](sqlite3* db) { return one<TextColumn>(db, "SELECT CAST(x'6162ff63' AS TEXT)", NoParams{}); },
       "error: invalid utf-8 sequence of 1 bytes from index 2"},
      {"cut UTF-8", [](sqlite3* db) { return one<TextColumn>(db, "SELECT CAST(x'61e282' AS TEXT)", NoParams{}); },
       "error: incomplete utf-8 byte sequence from index 1"},
      {"invalid UTF-8 read as user text",
       [](sqlite3* db) { return one<UserTextColumn>(db, "SELECT CAST(x'6162fffe63e282' AS TEXT)", NoParams{}); },
       "ab\uFFFD\uFFFDc\uFFFD\uFFFD"},
      {"INTEGER read as user text", [](sqlite3* db) { return one<UserTextColumn>(db, "SELECT 3", NoParams{}); },
       "error: Invalid column type Integer at index: 0, name: 3"},
      {"the empty text binds text", [](sqlite3* db) { return one<TextColumn>(db, "SELECT typeof(?1)", OneText{""}); }, "text"},
      {"an empty optional binds NULL",
       [](sqlite3* db) {
         // An optional without a value becomes SQL NULL, unlike the empty string in the previous
         // case, which stays text.
         SqlParams p{std::optional<std::string>()};
         return one<TextColumn>(db, "SELECT typeof(?1)", ParamList{p});
       },
       "null"},
      {"no row", [](sqlite3* db) { return shown(read_page_revision(db, "missing")); }, "error: Query returned no rows"},
      {"no row as the interface sees it",
       [](sqlite3* db) { set_ui_language(UiLanguage::English); return to_command_error(read_page_revision(db, "missing").error()).message(); },
       "database error: Query returned no rows"},
      {"set_event_grade on a missing event changes nothing",
       [](sqlite3* db) {
         // This counter covers the whole life of the connection and already includes the seed
         // rows, so only the difference tells whether the call wrote anything.
         auto before = sqlite3_total_changes64(db);
         auto r = set_event_grade(db, "missing", std::nullopt, 9);
         return shown(r) + " / " + std::to_string(sqlite3_total_changes64(db) - before);
       },
       "error: Query returned no rows / 0"},
      {"bump_page_revision on a missing page changes nothing",
       [](sqlite3* db) {
         auto before = sqlite3_total_changes64(db);
         auto r = bump_page_revision(db, "missing", 9);
         return shown(r) + " / " + std::to_string(sqlite3_total_changes64(db) - before);
       },
       "error: Query returned no rows / 0"},
      {"bump_page_revision returns the workspace",
       [](sqlite3* db) {
         // Stored in a local first, because the operands of + have no fixed evaluation order and
         // the revision must be read after the bump.
         std::string workspace = shown(bump_page_revision(db, "p1", 9));
         return workspace + " " + shown(read_page_revision(db, "p1"));
       },
       "w1 2"},
      {"page_in_subtree with the same id", [](sqlite3* db) { return shown(page_in_subtree(db, "p1", "p1")); }, "1"},
      {"page_in_subtree below and above",
       [](sqlite3* db) {
         // The expected "10" is two answers side by side: 1 for p2 lying under p1, then 0 for p1
         // not lying under p2.
         std::string below = shown(page_in_subtree(db, "p1", "p2"));
         return below + shown(page_in_subtree(db, "p2", "p1"));
       },
       "10"},
      {"two statements run nothing",
       [](sqlite3* db) {
         // The count afterwards shows that even the first DELETE did not run: the tag is still
         // there.
         std::string r = shown(execute_sql(db, "DELETE FROM study_tags; DELETE FROM pages", NoParams{}));
         return r + " / " + count(db, "SELECT COUNT(*) FROM study_tags");
       },
       "error: Multiple statements provided / 1"},
      {"blanks and comments after a statement", [](sqlite3* db) { return one<IntColumn>(db, "SELECT 7; -- done\n /* end */ ;", NoParams{}); }, "7"},
      {"a change that returns rows",
       [](sqlite3* db) { return shown(execute_sql(db, "SELECT id FROM pages", NoParams{})); },
       "error: Execute returned results - did you mean to call query?"},
      {"a change counts its own rows, not the cascade",
       [](sqlite3* db) {
         // The reported number is 1 for p1 alone, while the table ends up empty because p2 goes
         // with its parent.
         std::string changed = shown(delete_page_row(db, "p1"));
         return changed + " / " + count(db, "SELECT COUNT(*) FROM pages");
       },
       "1 / 0"},
      {"engine failure keeps the engine's message",
       [](sqlite3* db) {
         // The id t2 is new, so the clash can only come from the workspace and name pair already
         // held by t1.
         SqlParams p{"t2", "w1", "Maths"};
         return shown(execute_sql(db, "INSERT INTO study_tags (id, workspace_id, name, created_at, updated_at) VALUES (?1, ?2, ?3, 1, 1)", ParamList{p}));
       },
       "error: UNIQUE constraint failed: study_tags.workspace_id, study_tags.name"},
      {"STRICT refuses TEXT in an INTEGER column",
       [](sqlite3* db) { return shown(execute_sql(db, "UPDATE pages SET sort_order = 'x' WHERE id = ?1", OneText{"p2"})); },
       "error: cannot store TEXT value in INTEGER column pages.sort_order"},
      {"tag names match without regard to case",
       [](sqlite3* db) {
         // NOCASE folds ASCII letters only. The reader takes the first of the four columns, which
         // is why the id is expected.
         SqlParams p{"w1", "mATHS"};
         return one<TextColumn>(db, "SELECT id, workspace_id, name, color FROM study_tags WHERE workspace_id = ?1 AND name = ?2 COLLATE NOCASE", ParamList{p});
       },
       "t1"},
      {"foreign_key_check gives table and parent",
       [](sqlite3* db) {
         // Enforcement has to be off for the orphan block to be inserted at all. The setting ends
         // with this case's connection.
         execute_batch(db, "PRAGMA foreign_keys = OFF; INSERT INTO blocks (id, page_id, created_at, updated_at) VALUES ('b', 'nowhere', 1, 1);");
         auto stmt = prepare(db, "PRAGMA foreign_key_check");
         auto r = db_query_two_texts_noparam(stmt.value());
         return r ? r.value().first + "->" + r.value().second : r.error().text();
       },
       "blocks->pages"},
  };
  for (const Case& c : cases) {
    MemoryDb db;
    EXPECT_EQ(c.run(db.get()), c.expected) << c.name;
  }
}

TEST(Statement, CursorHandsOutRowsThenEnds) {
  MemoryDb db;
  auto stmt = prepare(db.get(), "SELECT id FROM pages WHERE workspace_id = ?1 ORDER BY id");
  ASSERT_TRUE(stmt);
  auto rows = db_query_rows_str(stmt.value(), std::string("w1"));
  ASSERT_TRUE(rows);
  auto ids = collect_rows(rows.value(), [](const Row& r) { return row_text(r, 0); });
  ASSERT_TRUE(ids);
  EXPECT_EQ(ids.value(), (std::vector<std::string>{"p1", "p2"}));
  // Asking a drained cursor again is a success holding an empty optional, not an error.
  auto again = rows.value().next();
  ASSERT_TRUE(again);
  EXPECT_FALSE(again.value().has_value());
  // The statement was reset, so it serves a second cursor.
  auto second = db_query_rows_string_ref(stmt.value(), std::string_view("w1"));
  auto mapped = collect_rows(second.value(), [](const Row& r) { return row_text(r, 0); });
  EXPECT_EQ(mapped.value().size(), 2u);
}

TEST(Statement, ReuseScopeHandsBackALetGoStatementOfTheSameText) {
  // Declared first so that it is destroyed last: SQLite will not close a connection with
  // sqlite3_close while statements on it are unfinalised.
  MemoryDb db;
  const std::string_view sql = "SELECT title FROM pages WHERE id = ?1";
  // Kept only to compare addresses, which is how the test tells a reused statement from a newly
  // compiled one.
  sqlite3_stmt* first = nullptr;
  {
    StatementReuse reuse(db.get());
    {
      auto stmt = prepare(db.get(), sql);
      ASSERT_TRUE(stmt);
      first = stmt.value().get();
      EXPECT_EQ(shown(db_query_text_by_str(stmt.value(), std::string("p1"))), "Root");
      // While one is handed out, the same text compiles a second one.
      auto other = prepare(db.get(), sql);
      ASSERT_TRUE(other);
      // Bindings and cursor position live inside the handle, so two simultaneous holders need
      // separate ones.
      EXPECT_NE(other.value().get(), first);
    }
    {
      StatementReuse inner(db.get());  // shares the outer scope
      auto again = prepare(db.get(), sql);
      ASSERT_TRUE(again);
      // Locals are destroyed in reverse order, so other was released before stmt, making first the
      // most recent one returned.
      EXPECT_EQ(again.value().get(), first);  // the last one let go
      // Its bindings were cleared: unbound, the parameter is NULL.
      auto unbound = step_single_row(again.value().get());
      // A comparison with NULL is never true, so no row matches. A leftover p1 binding would have
      // produced "Root" instead.
      EXPECT_TRUE(!unbound && is_no_row(unbound.error()));
      // Pairs with the manual step above and must come before the next query, as SQLite refuses to
      // bind to a statement that has been stepped and not reset.
      finish_single_row(again.value().get());
      EXPECT_EQ(shown(db_query_text_by_str(again.value(), std::string("p2"))), "Child");
    }
    // The inner scope has ended but the outer one is still open, and preparing must keep working.
    auto after_inner = prepare(db.get(), sql);
    ASSERT_TRUE(after_inner);
    EXPECT_EQ(shown(db_query_text_by_str(after_inner.value(), std::string("p1"))), "Root");
    // Another text and another connection are compiled as usual.
    EXPECT_EQ(count(db.get(), "SELECT COUNT(*) FROM pages"), "2");
    // A SQLite statement belongs to the connection that compiled it, so the same text on this
    // second database needs its own.
    MemoryDb other;
    EXPECT_EQ(count(other.get(), "SELECT COUNT(*) FROM pages"), "2");
    // The one-statement rule also holds while a reuse scope is active.
    EXPECT_FALSE(prepare(db.get(), "SELECT 1; SELECT 2"));
  }
  // Once the scope is gone statements are finalised after one use again.
  auto plain = prepare(db.get(), sql);
  ASSERT_TRUE(plain);
  EXPECT_EQ(shown(db_query_text_by_str(plain.value(), std::string("p2"))), "Child");
}

}  // namespace
