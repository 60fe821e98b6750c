// The planner's rows as the readers and shared queries see them, on rows
// written straight into the database.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "commands/study/planner_db.h"
#include "commands/study/shared/queries.h"
#include "commands/study/shared/rows.h"
#include "commands/study/shared/study_changed.h"
#include "commands/study/shared/text.h"
#include "core/i18n.h"
#include "db/statement.h"
#include "json/json.h"
#include "vault/task_catalog.h"

namespace {

namespace db = quorvane_lib::db;
namespace json = quorvane_lib::json;
namespace catalog = quorvane_lib::vault::task_catalog;
using namespace quorvane_lib::commands::study::shared;

// Workspaces w1 and w2; subjects s1 (live, colour 7) and s2 (deleted, colour 3).
struct Planner : qvtest::planner::PlannerDb {
  // Only w2 is added here; w1, which the subjects belong to, is taken as already present in the
  // database that PlannerDb opens.
  Planner() {
    // s2 keeps its row and only has deleted_at set to 5, so a join can still find its name and
    // colour. The tests below rely on that to tell a deleted subject from a missing one.
    exec("INSERT INTO workspaces (id, name, vault_path, created_at, updated_at) VALUES ('w2', 'Two', '/v2', 0, 0);"
         "INSERT INTO study_subjects (id, workspace_id, name, color, created_at, updated_at, deleted_at) VALUES "
         "('s1', 'w1', 'Maths', 7, 0, 0, NULL), ('s2', 'w1', 'Latin', 3, 0, 0, 5);");
    // The call takes no connection, because the pending entries are held outside this database.
    // Without it, entries left by an earlier test in the same process would still be there.
    catalog::clear_pending_catalog_entries();
  }
  // The SQL must give a single integer column and bind nothing. The result is unwrapped without a
  // check, so it suits plain counts rather than queries that are expected to fail.
  std::int64_t integer(const std::string& sql) {
    return db::query_one_sql<db::IntColumn>(conn, sql, db::NoParams{}).value();
  }
  // subject and parent go into the SQL as written, so a caller passes either NULL or a literal
  // with its own quotes, such as 'm'. The id is quoted here instead. Columns left out, such as
  // kind and status, take their defaults.
  void task(const std::string& id, const std::string& subject, const std::string& parent, int order = 0) {
    exec("INSERT INTO study_assignments (id, workspace_id, subject_id, parent_id, title, sort_order, created_at, "
         "updated_at) VALUES ('" + id + "', 'w1', " + subject + ", " + parent + ", 'T', " + std::to_string(order) +
         ", 0, 0)");
  }
  // Builds the query from the shared column list and FROM clause and reads it with the shared row
  // reader, so a column added to one but not the other shows up here. Ordering by e.id fixes the
  // order of the result.
  std::vector<std::string> events_json() {
    auto rows = db::query_rows_sql(conn, "SELECT " + std::string(study_event_columns) + std::string(study_event_from) +
                                             " ORDER BY e.id",
                                   db::NoParams{}, read_study_event_row);
    // A fatal ASSERT returns without a value and cannot be used in a function that returns a
    // vector. The failure is recorded instead, and the list stays empty.
    EXPECT_TRUE(rows) << (rows ? "" : rows.error().text());
    std::vector<std::string> out;
    if (rows)
      for (auto& e : *rows) out.push_back(study_event_to_json(e));
    return out;
  }
};

std::string error_text(const quorvane_lib::CommandError& e) { return e.message(); }

// Damaged data in one row must not fail the whole read. The bad byte in e1's title becomes U+FFFD
// and its rule, which lacks the closing brace, is read as null. In e2 the deleted subject still
// lends its name and colour 3, and the parts missing from the rule come out as interval 1, until
// null and an empty except list.
TEST(PlannerRows, EventsWithTheirSubjectsRulesAndDamagedText) {
  Planner p;
  // SQLite does not check the encoding of a blob cast to TEXT, which is how the bytes 41 FF 42 get
  // in: an A, a byte that UTF-8 does not allow, and a B.
  p.exec("INSERT INTO study_events (id, workspace_id, subject_id, title, event_type, starts_at, recurrence, "
         "created_at, updated_at) VALUES "
         "('e1', 'w1', NULL, CAST(X'41FF42' AS TEXT), 'other', 10, '{\"freq\":\"daily\"', 0, 0), "
         "('e2', 'w1', 's2', 'Latin test', 'exam', 20, '{\"freq\":\"weekly\",\"weekdays\":[4,0]}', 0, 0)");
  // Escapes are not processed inside raw strings, so the literal is broken off around the
  // replacement character. An event without a subject has a null id and name but colour 0, and the
  // weekdays keep their stored order [4,0].
  EXPECT_EQ(p.events_json(),
            (std::vector<std::string>{
                R"({"id":"e1","workspaceId":"w1","subjectId":null,"subjectName":null,"subjectColor":0,)"
                R"("assignmentId":null,"gradeId":null,"title":"A)" "\uFFFD" R"(B","eventType":"other","startsAt":10,)"
                R"("endsAt":null,"allDay":false,"location":null,"notes":null,"remindAt":null,"recurrence":null,)"
                R"("occurrence_status":null,"original_event_id":null,"original_occurrence_start":null,)"
                R"("cancellationReason":null,"tags":[]})",
                R"({"id":"e2","workspaceId":"w1","subjectId":"s2","subjectName":"Latin","subjectColor":3,)"
                R"("assignmentId":null,"gradeId":null,"title":"Latin test","eventType":"exam","startsAt":20,)"
                R"("endsAt":null,"allDay":false,"location":null,"notes":null,"remindAt":null,)"
                R"("recurrence":{"freq":"weekly","interval":1,"weekdays":[4,0],"until":null,"except":[]},)"
                R"("occurrence_status":null,"original_event_id":null,"original_occurrence_start":null,)"
                R"("cancellationReason":null,"tags":[]})"}));
}

TEST(PlannerRows, TasksKeepTheirDeletedSubject) {
  Planner p;
  p.exec("INSERT INTO study_assignments (id, workspace_id, subject_id, title, description, due_at, all_day, "
         "priority, created_at, updated_at) VALUES ('a', 'w1', 's2', 'Read', CAST(X'FE' AS TEXT), 9, 1, 4, 3, 3)");
  auto rows = db::query_rows_sql(p.conn, "SELECT " + std::string(study_assignment_columns) +
                                             std::string(study_assignment_from),
                                 db::NoParams{}, read_study_assignment_row);
  ASSERT_TRUE(rows);
  // This must be fatal, since front() on an empty vector is undefined.
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ(assignment_to_json(rows->front()),
            R"({"id":"a","workspaceId":"w1","subjectId":"s2","subjectName":"Latin","subjectColor":3,"pageId":null,)"
            R"("title":"Read","description":")" "\uFFFD" R"(","kind":"task","marker":"checkbox","sortOrder":0,"dueAt":9,)"
            R"("allDay":true,"remindAt":null,"status":"todo","priority":4,"completedAt":null,"createdAt":3,)"
            R"("parentId":null,"tags":[]})");
}

TEST(PlannerRows, TrimmingOptionalText) {
  // Missing text and text made only of white space both end as no value. Trimming knows Unicode
  // spaces such as U+00A0, U+3000 and U+2028, and leaves the two spaces inside "a  b" alone.
  struct Case {
    std::optional<std::string> in, out;
  } cases[] = {
      {std::nullopt, std::nullopt},
      {"", std::nullopt},
      {" \t\n ", std::nullopt},
      {"\u00a0\u3000", std::nullopt},
      {"  Maths ", "Maths"},
      {"\ta  b\u2028", "a  b"},
      {"\u200bx", "\u200bx"},  // a zero-width space is no white space
  };
  for (const Case& c : cases) EXPECT_EQ(trim_optional_text(c.in), c.out) << c.in.value_or("<none>");
}

TEST(PlannerRows, TaskTreesAreCountedUpTo64Levels) {
  Planner p;
  p.task("a0", "NULL", "NULL");
  // Makes one chain in which each task is the child of the one before, so a69 has 69 ancestors and
  // a0 has 69 levels below it.
  for (int i = 1; i < 70; ++i) p.task("a" + std::to_string(i), "NULL", "'a" + std::to_string(i - 1) + "'");
  // Both counts stop at 64. From a0 the 69 levels below are cut to 64, while a5 has exactly 69 - 5
  // = 64; a69 has its 69 ancestors cut the same way. a30 stays under the limit with 30 above and
  // 39 below. An unknown id counts as 0 and is no error.
  struct Case {
    std::string id;
    std::int64_t up, down;
  } cases[] = {{"a0", 0, 64}, {"a5", 5, 64}, {"a69", 64, 0}, {"a68", 64, 1}, {"a30", 30, 39}, {"none", 0, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(count_assignment_ancestors(p.conn, c.id).value(), c.up) << c.id;
    EXPECT_EQ(count_assignment_levels_below(p.conn, c.id).value(), c.down) << c.id;
  }
}

TEST(PlannerRows, SortOrderAmongSiblingsAndParentage) {
  Planner p;
  p.task("n0", "NULL", "NULL", 0);
  p.task("n1", "NULL", "NULL", 1);
  // m is the only top-level task of s1, at order 5, and its child c has no subject. A count of
  // siblings would therefore give other numbers than the highest order plus one.
  p.task("m", "'s1'", "NULL", 5);
  p.task("c", "NULL", "'m'", 8);
  // Siblings share workspace, subject and parent, and the next order is their highest plus one, or
  // 0 when there are none. Tasks without subject or parent hold 0 and 1, giving 2; s1 holds 5,
  // giving 6. Under m only c at 8 counts, and only when no subject is asked for, so s1 under m
  // gives 0.
  struct Case {
    std::optional<std::string> subject, parent;
    std::int64_t next;
  } cases[] = {{std::nullopt, std::nullopt, 2}, {"s1", std::nullopt, 6}, {"s2", std::nullopt, 0},
               {std::nullopt, "m", 9},          {"s1", "m", 0},          {std::nullopt, "n0", 0}};
  for (const Case& c : cases)
    EXPECT_EQ(next_assignment_sort_order(p.conn, "w1", c.subject, c.parent).value(), c.next)
        << c.subject.value_or("-") << " " << c.parent.value_or("-");
  // The same empty subject and parent give 0 in w2, since the tasks of w1 are not siblings there.
  EXPECT_EQ(next_assignment_sort_order(p.conn, "w2", std::nullopt, std::nullopt).value(), 0);

  // c reports no subject of its own even though its parent m belongs to s1: the parentage is read
  // from the row and not inherited.
  EXPECT_EQ(get_assignment_parentage(p.conn, "c").value(), (AssignmentParentage{"w1", std::nullopt, "m"}));
  EXPECT_EQ(error_text(get_assignment_parentage(p.conn, "nope").error()), "unknown assignment: nope");
  // The comparison is case-sensitive, so "Task" is refused while "task" passes. The last argument
  // names the field in the message.
  EXPECT_TRUE(check_assignment_field_value("task", {"homework", "task"}, "kind"));
  EXPECT_EQ(error_text(check_assignment_field_value("Task", {"homework", "task"}, "kind").error()),
            "unknown assignment kind: Task");
}

TEST(PlannerRows, TheDescendantWalkEndsOnALoop) {
  Planner p;
  p.task("a", "NULL", "NULL");
  p.task("b", "NULL", "'a'");
  p.task("c", "NULL", "'b'");
  p.task("d", "NULL", "NULL");
  // Only b and c lie below a. The starting task is not part of its own descendants, and d stands
  // apart, so two rows change.
  EXPECT_EQ(set_descendants_subject_and_kind(p.conn, "a", "s1", "homework").value(), 2);
  EXPECT_EQ(p.integer("SELECT count(*) FROM study_assignments WHERE subject_id = 's1' AND kind = 'homework'"), 2);
  p.exec("UPDATE study_assignments SET parent_id = 'c' WHERE id = 'a'");  // a -> b -> c -> a
  // With the loop closed, a is reached again as the child of c and now counts as a descendant:
  // three rows change, and the walk still has to end.
  EXPECT_EQ(set_descendants_subject_and_kind(p.conn, "a", std::nullopt, "task").value(), 3);
  // The fourth row is d, which had no subject and the default kind task from the start.
  EXPECT_EQ(p.integer("SELECT count(*) FROM study_assignments WHERE subject_id IS NULL AND kind = 'task'"), 4);
}

TEST(PlannerRows, EventQueries) {
  Planner p;
  // e1 is tied to entry c through study_timetable_entry_events and e2 has no such link. Only e1
  // has a reminder.
  p.exec("INSERT INTO study_events (id, workspace_id, title, event_type, starts_at, remind_at, created_at, "
         "updated_at) VALUES ('e1', 'w1', 'L', 'lecture', 100, 40, 0, 0), ('e2', 'w1', 'X', 'exam', 7, NULL, 0, 0);"
         "INSERT INTO study_terms (id, workspace_id, name, created_at, updated_at) VALUES ('t', 'w1', 'T', 0, 0);"
         "INSERT INTO study_timetable_entries (id, workspace_id, term_id, subject_id, weekday, created_at, "
         "updated_at) VALUES ('c', 'w1', 't', 's1', 0, 0, 0);"
         "INSERT INTO study_timetable_entry_events (event_id, entry_id) VALUES ('e1', 'c');");
  EXPECT_TRUE(is_timetable_event(p.conn, "e1").value());
  EXPECT_FALSE(is_timetable_event(p.conn, "e2").value());
  // The reminder comes first in the pair and the start second: 40 and 100 for e1, and no reminder
  // with start 7 for e2.
  EXPECT_EQ(read_event_previous_times(p.conn, "e1").value(), (EventPreviousTimes{40, 100}));
  EXPECT_EQ(read_event_previous_times(p.conn, "e2").value(), (EventPreviousTimes{std::nullopt, 7}));
  // An unknown event is an error here, unlike the 0 that the counting queries return for an
  // unknown task. Wrapping the code in std::string compares its characters.
  EXPECT_EQ(read_event_previous_times(p.conn, "e3").error().code(), std::string("database"));
}

TEST(PlannerRows, APageLendsItsWorkspaceOnlyWhenItExists) {
  Planner p;
  p.exec("INSERT INTO pages (id, workspace_id, title, created_at, updated_at) VALUES ('p', 'w2', 'P', 0, 0)");
  // A static local can be used in the lambda without a capture, which lets the lambda convert to a
  // plain function pointer. It outlives the test body, so it is cleared for a repeated run.
  static std::vector<std::string> marked;
  marked.clear();
  CatalogMarker marker = [](std::string_view workspace) { marked.emplace_back(workspace); };
  EXPECT_TRUE(page_workspace_id(p.conn, "p", marker));
  // A missing page is no failure: the call succeeds, and the marker is simply not called, so
  // marked holds w2 once.
  EXPECT_TRUE(page_workspace_id(p.conn, "gone", marker));
  EXPECT_EQ(marked, std::vector<std::string>{"w2"});
}

TEST(PlannerRows, RefusalsInFrench) {
  Planner p;
  quorvane_lib::set_ui_language(quorvane_lib::UiLanguage::French);
  // The texts are taken while French is set, and English is restored before the checks, because
  // the language outlasts this test. French puts a no-break space before the colon.
  std::string unknown = get_assignment_parentage(p.conn, "x").error().message();
  std::string field = check_assignment_field_value("Bullet", {"checkbox", "bullet"}, "marker").error().message();
  quorvane_lib::set_ui_language(quorvane_lib::UiLanguage::English);
  EXPECT_EQ(unknown, "tâche inconnue\u00a0: x");
  EXPECT_EQ(field, "valeur inconnue pour le champ marker de la tâche\u00a0: Bullet");
}

}  // namespace
