// Grade rows: the checks of a grade's numbers, the row reader, and the grade
// side of an exam's grade.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "commands/study/grades/grade_rows.h"
#include "commands/study/grades/records.h"
#include "commands/study/planner_db.h"
#include "db/statement.h"
#include "vault/task_catalog.h"

namespace {

namespace db = quorvane_lib::db;
namespace catalog = quorvane_lib::vault::task_catalog;
namespace grades = quorvane_lib::commands::study::grades;

// NaN and infinity need rows of their own because a plain comparison misses them: NaN < 0 is
// false, and infinity is greater than 0.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Workspaces w1 and w2 with subjects s1 (w1) and s2 (w2).
struct Graded : qvtest::planner::PlannerDb {
  Graded() {
    exec("INSERT INTO workspaces (id, name, vault_path, created_at, updated_at) VALUES ('w2', 'Two', '/v2', 0, 0);"
         "INSERT INTO study_subjects (id, workspace_id, name, created_at, updated_at) VALUES "
         "('s1', 'w1', 'Maths', 0, 0), ('s2', 'w2', 'Physics', 0, 0);");
    // The pending entries are not part of the database, so marks left by an earlier test would
    // otherwise show up in `marked`.
    catalog::clear_pending_catalog_entries();
  }
  // For queries that return one text column; calling `value()` without a check is enough here
  // because a failing query is a mistake in the test.
  std::string text(const std::string& sql) {
    return db::query_one_sql<db::TextColumn>(conn, sql, db::NoParams{}).value();
  }
  // Lists the workspace of each pending catalog entry, which shows whom a write has touched; an
  // empty text means nothing was marked.
  std::string marked() {
    std::string out;
    for (const auto& [workspace, entry] : catalog::pending_catalog_entries()) out += workspace + ";";
    return out;
  }
};

// An accepted grade gives an empty text, so accepted and refused rows share one comparison.
std::string refusal(const quorvane_lib::Result<void>& r) { return r ? "" : r.error().message(); }

// Where several numbers are wrong, the first check decides the message: -1 out of 0 with weight -1
// is refused for its maximum, and -1 out of 20 for its value. A value above the maximum is
// accepted, 25 out of 20, and so is a weight of zero.
TEST(ValidateGradeValues, MaximumThenValueThenWeight) {
  struct Case {
    double value, max_value, weight;
    const char* message;
  } cases[] = {
      {5, 0, 1, "grade max value must be greater than 0"},
      {-1, 0, -1, "grade max value must be greater than 0"},
      {1, -2, 1, "grade max value must be greater than 0"},
      {1, kNaN, 1, "grade max value must be greater than 0"},
      {1, kInf, 1, "grade max value must be greater than 0"},
      {-1, 20, -1, "grade value must not be negative"},
      {kNaN, 20, 1, "grade value must not be negative"},
      {kInf, 20, 1, "grade value must not be negative"},
      {1, 20, -0.5, "grade weight must not be negative"},
      {1, 20, kInf, "grade weight must not be negative"},
      {25, 20, 1, ""},
      {0, 0.5, 0, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(refusal(grades::validate_grade_values(c.value, c.max_value, c.weight)), c.message)
        << c.value << "/" << c.max_value << " weight " << c.weight;
  }
}

TEST(LoadGrade, ReadsEveryColumnAndNamesAMissingGrade) {
  Graded t;
  // Whole numbers stored as integers read as numbers; a damaged label lists
  // with a replacement character.
  t.exec("INSERT INTO study_grades (id, subject_id, label, value, max_value, weight, graded_on, comment, created_at, "
         "updated_at) VALUES ('g', 's1', CAST(x'41ff' AS TEXT), 12, 20, 1.5, 86400000, 'well done', 7, 9), "
         "('h', 's1', 'Quiz', 3.5, 6, 0, NULL, NULL, 8, 8)");
  auto g = grades::load_grade(t.conn, "g");
  ASSERT_TRUE(g) << g.error().message();
  // The stored 12 and 20 come out as 12.0 and 20.0, and the invalid byte ff becomes the three
  // bytes of U+FFFD. The row's `updated_at` of 9 is not written.
  EXPECT_EQ(grades::serialize_study_grade(*g),
            "{\"id\":\"g\",\"subjectId\":\"s1\",\"label\":\"A\xEF\xBF\xBD\",\"value\":12.0,\"maxValue\":20.0,"
            "\"weight\":1.5,\"gradedOn\":86400000,\"comment\":\"well done\",\"createdAt\":7}");
  auto h = grades::load_grade(t.conn, "h");
  ASSERT_TRUE(h);
  // Empty columns are written as null; their keys are not left out.
  EXPECT_EQ(grades::serialize_study_grade(*h),
            R"({"id":"h","subjectId":"s1","label":"Quiz","value":3.5,"maxValue":6.0,"weight":0.0,)"
            R"("gradedOn":null,"comment":null,"createdAt":8})");
  auto missing = grades::load_grade(t.conn, "nope");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "unknown grade: nope");
  EXPECT_EQ(missing.error().code(), std::string("invalid"));
}

TEST(SerializeDeletedGrade, WritesEveryKeyWithTheEvent) {
  // Filled by position, with the linked event's id last. It is written as one more key after those
  // of an ordinary grade.
  grades::DeletedGrade deleted{"g", "s1", "Quiz", 3, 6, 1, std::nullopt, std::nullopt, 5, "e"};
  EXPECT_EQ(grades::serialize_deleted_grade(deleted),
            R"({"id":"g","subjectId":"s1","label":"Quiz","value":3.0,"maxValue":6.0,"weight":1.0,)"
            R"("gradedOn":null,"comment":null,"createdAt":5,"eventId":"e"})");
}

TEST(WriteGradeRow, NewThenChangedExamGrade) {
  Graded t;
  // Without an id a new row is made. The label is trimmed, the comment stays NULL, and the last
  // argument, 50, becomes both timestamps.
  auto id = grades::write_grade_row(t.conn, std::nullopt, "s1", "  Final exam ", 1000, 14, 20, 2, 50);
  ASSERT_TRUE(id) << id.error().message();
  EXPECT_EQ(t.text("SELECT label || '|' || value || '|' || max_value || '|' || weight || '|' || graded_on || '|' || "
                   "quote(comment) || '|' || created_at || '|' || updated_at FROM study_grades WHERE id = '" + *id + "'"),
            "Final exam|14.0|20.0|2.0|1000|NULL|50|50");
  // Writing a grade also moves its subject's `updated_at`; the other subject keeps 0.
  EXPECT_EQ(t.text("SELECT group_concat(id || '=' || updated_at, ',') FROM study_subjects"), "s1=50,s2=0");
  EXPECT_EQ(t.marked(), "w1;");

  // A later edit of the exam moves the grade to another subject and changes
  // its numbers; label and date stay. Both subjects are touched.
  catalog::clear_pending_catalog_entries();
  // Passing the id updates that row. The new label and the date 9000 are ignored, while subject,
  // value, maximum and weight are replaced.
  auto same = grades::write_grade_row(t.conn, *id, "s2", "Renamed exam", 9000, 5, 6, 0, 60);
  ASSERT_TRUE(same) << same.error().message();
  EXPECT_EQ(*same, *id);
  EXPECT_EQ(t.text("SELECT subject_id || '|' || label || '|' || value || '|' || max_value || '|' || weight || '|' || "
                   "graded_on || '|' || created_at || '|' || updated_at FROM study_grades"),
            "s2|Final exam|5.0|6.0|0.0|1000|50|60");
  // The subject that loses the grade is stamped as well as the one that gains it, and since they
  // belong to different workspaces, both workspaces are marked.
  EXPECT_EQ(t.text("SELECT group_concat(id || '=' || updated_at, ',') FROM study_subjects"), "s1=60,s2=60");
  EXPECT_EQ(t.marked(), "w1;w2;");
}

TEST(WriteGradeRow, ALinkedGradeDeletedMeanwhileIsRefused) {
  Graded t;
  // An id with no row is refused and not recreated. The checks below show that nothing else
  // happened: no grade, subjects still at 0, no workspace marked.
  auto gone = grades::write_grade_row(t.conn, std::string("gone"), "s1", "Exam", 0, 1, 6, 1, 70);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().message(), "unknown grade: gone");
  EXPECT_EQ(t.text("SELECT count(*) || '/' || (SELECT max(updated_at) FROM study_subjects) FROM study_grades"), "0/0");
  EXPECT_EQ(t.marked(), "");
}

}  // namespace
