// Exams waiting for a grade, as the dashboard and the daily reminder read
// them.
#include <gtest/gtest.h>

#include <string>

#include "commands/study/grades/pending.h"
#include "commands/study/planner_db.h"
#include "db/statement.h"
#include "json/json.h"

namespace {

namespace db = quorvane_lib::db;
namespace json = quorvane_lib::json;
namespace grades = quorvane_lib::commands::study::grades;

// The moved exam below starts at exactly this instant and is expected with past true, so a start
// equal to now already counts as past.
constexpr std::int64_t kNow = 1'700'000'000'000;

// The base constructor has opened the database, taken its lock and inserted workspace w1 before
// this constructor runs, so the subjects below can refer to w1 straight away.
struct Exams : qvtest::planner::PlannerDb {
  Exams() {
    // Maths has a grade scale and a negative colour, and Physics has no scale, so the expected
    // JSON shows both a number and a null. Grade g exists so that an exam can point at it. A
    // failed batch is reported inside exec, but the test then goes on, because ASSERT leaves only
    // the function it stands in.
    exec("INSERT INTO workspaces (id, name, vault_path, created_at, updated_at) VALUES ('w2', 'Two', '/v2', 0, 0);"
         "INSERT INTO study_subjects (id, workspace_id, name, color, default_grade_scale, created_at, updated_at, "
         "deleted_at) VALUES ('m', 'w1', 'Maths', -5, 20, 0, 0, NULL), ('p', 'w1', 'Physics', 3, NULL, 0, 0, NULL), "
         "('old', 'w1', 'Old', 0, NULL, 0, 0, 1), ('o', 'w2', 'Other', 0, NULL, 0, 0, NULL);"
         "INSERT INTO study_grades (id, subject_id, label, value, created_at, updated_at) VALUES "
         "('g', 'm', 'G', 1, 0, 0);");
  }
  // One event row: id, subject (or NULL), type, start, created, grade, rule,
  // status, all-day, workspace.
  void exam(const std::string& values) {
    // The text goes into the statement as it is, so callers write SQL literals: quotes around
    // strings, bare NULL, eleven values in column order with the title last. The closing 0 is
    // updated_at.
    exec("INSERT INTO study_events (id, subject_id, event_type, starts_at, created_at, grade_id, recurrence, "
         "occurrence_status, all_day, workspace_id, title, updated_at) VALUES (" + values + ", 0)");
  }
};

TEST(ListPendingEvaluations, UngradedSingleExamsOfLiveSubjectsInOrder) {
  Exams t;
  // Waiting: a past and a future exam, two at one start ordered by creation
  // then id, a moved occurrence of a series, an all-day one.
  t.exam("'later', 'p', 'exam', 2000000000000, 1, NULL, NULL, NULL, 0, 'w1', 'Final'");
  // Quiz B goes in before Quiz A with the same start and creation time, so only a sort by id can
  // give the expected a-same, b-same.
  t.exam("'b-same', 'm', 'exam', 1600000000000, 7, NULL, NULL, NULL, 0, 'w1', 'Quiz B'");
  t.exam("'a-same', 'm', 'exam', 1600000000000, 7, NULL, NULL, NULL, 0, 'w1', 'Quiz A'");
  // Creation time 3 comes before 7, which puts this row first among the three equal starts
  // although its id sorts last.
  t.exam("'z-first', 'm', 'exam', 1600000000000, 3, NULL, NULL, NULL, 1, 'w1', 'Oral'");
  // This has the earliest start of all the rows. If the series itself were let through, it would
  // head the list.
  t.exam("'series', 'm', 'exam', 1500000000000, 1, NULL, '{\"freq\":\"weekly\"}', NULL, 0, 'w1', 'Weekly test'");
  // The status 'moved' must not be treated like 'cancelled' below: a moved occurrence still takes
  // place and still needs a grade.
  t.exam("'moved', 'm', 'exam', 1700000000000, 1, NULL, NULL, 'moved', 0, 'w1', 'Moved test'");
  // Not waiting: graded, cancelled, a series, another type, a deleted
  // subject, no subject, another workspace.
  t.exam("'graded', 'm', 'exam', 1600000000000, 1, 'g', NULL, NULL, 0, 'w1', 'Graded'");
  t.exam("'cancelled', 'm', 'exam', 1600000000000, 1, NULL, NULL, 'cancelled', 0, 'w1', 'Cancelled'");
  // Apart from its type, this row matches a waiting exam: live subject, no grade, no rule, no
  // status.
  t.exam("'lecture', 'm', 'lecture', 1600000000000, 1, NULL, NULL, NULL, 0, 'w1', 'Lecture'");
  t.exam("'deleted', 'old', 'exam', 1600000000000, 1, NULL, NULL, NULL, 0, 'w1', 'Deleted subject'");
  // The event names w1 as its own workspace, yet it is left out, since an entry needs a live
  // subject.
  t.exam("'loose', NULL, 'exam', 1600000000000, 1, NULL, NULL, NULL, 0, 'w1', 'No subject'");
  t.exam("'elsewhere', 'o', 'exam', 1600000000000, 1, NULL, NULL, NULL, 0, 'w2', 'Other workspace'");
  // The helper does not fill these two columns. The original start is 1500000000000 + 604800000,
  // one week after the series began, so it is a true occurrence of the weekly rule.
  t.exec("UPDATE study_events SET original_event_id = 'series', original_occurrence_start = 1500604800000 "
         "WHERE id = 'moved'");

  auto pending = grades::list_pending_evaluations(t.conn, "w1", kNow);
  ASSERT_TRUE(pending) << pending.error().message();
  // Comparing the whole text fixes the order of the entries, the order of the keys, the scale
  // written as 20.0 and a missing scale written as null.
  EXPECT_EQ(json::to_compact_string(*pending),
            "[{\"eventId\":\"z-first\",\"subjectId\":\"m\",\"subjectName\":\"Maths\",\"subjectColor\":-5,"
            "\"title\":\"Oral\",\"startsAt\":1600000000000,\"allDay\":true,\"past\":true,\"subjectGradeScale\":20.0},"
            "{\"eventId\":\"a-same\",\"subjectId\":\"m\",\"subjectName\":\"Maths\",\"subjectColor\":-5,"
            "\"title\":\"Quiz A\",\"startsAt\":1600000000000,\"allDay\":false,\"past\":true,\"subjectGradeScale\":20.0},"
            "{\"eventId\":\"b-same\",\"subjectId\":\"m\",\"subjectName\":\"Maths\",\"subjectColor\":-5,"
            "\"title\":\"Quiz B\",\"startsAt\":1600000000000,\"allDay\":false,\"past\":true,\"subjectGradeScale\":20.0},"
            "{\"eventId\":\"moved\",\"subjectId\":\"m\",\"subjectName\":\"Maths\",\"subjectColor\":-5,"
            "\"title\":\"Moved test\",\"startsAt\":1700000000000,\"allDay\":false,\"past\":true,"
            "\"subjectGradeScale\":20.0},"
            "{\"eventId\":\"later\",\"subjectId\":\"p\",\"subjectName\":\"Physics\",\"subjectColor\":3,"
            "\"title\":\"Final\",\"startsAt\":2000000000000,\"allDay\":false,\"past\":false,\"subjectGradeScale\":null}]");

  // An unknown workspace gives an empty list and no error.
  auto none = grades::list_pending_evaluations(t.conn, "nope", kNow);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

TEST(ReadPendingGradeRow, WorkspaceAndTitle) {
  Exams t;
  t.exam("'e', 'm', 'exam', 1, 1, NULL, NULL, NULL, 0, 'w1', 'Oral'");
  // The row reader is passed as the callback and tried on its own, with a query that selects just
  // the two columns it turns into a pair.
  auto rows = db::query_rows_sql(t.conn, "SELECT workspace_id, title FROM study_events", db::NoParams{},
                                 grades::read_pending_grade_row);
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 1u);
  // Joining both halves checks their order as well: a swapped pair would read Oral/w1.
  EXPECT_EQ(rows->front().first + "/" + rows->front().second, "w1/Oral");
}

}  // namespace
