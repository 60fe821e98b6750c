// The subject list reads a whole workspace in two statements, whatever the
// number of its subjects.
#include <gtest/gtest.h>

#include <string>

#include "commands/study/planner_db.h"
#include "commands/study/subjects/subjects.h"
#include "db/statement.h"
#include "test_support/statement_trace.h"

namespace {

namespace db = quorvane_lib::db;
namespace subjects = quorvane_lib::commands::study::subjects;

// Each subject carries two grades, so a query per subject would push the count for sixty subjects
// far above the two expected.
TEST(ListSubjectsWithAverages, TwoStatementsForOneSubjectOrSixty) {
  for (int count : {1, 60}) {
    qvtest::planner::PlannerDb planner;
    sqlite3* conn = planner.conn;
    std::string sql =
        "INSERT INTO workspaces (id, name, vault_path, created_at, updated_at) VALUES ('w', 'W', '/v', 0, 0);";
    for (int i = 0; i < count; ++i) {
      // Counting from 100 keeps the ids at three digits, s100 to s159, so they sort the same as
      // text and as numbers.
      std::string id = "s" + std::to_string(100 + i);
      // The grades are 3 of 6 and 6 of 6 at equal weight: (0.5 + 1) / 2 = 0.75, which a double
      // holds exactly, so it can be compared with EXPECT_EQ.
      sql += "INSERT INTO study_subjects (id, workspace_id, name, created_at, updated_at) VALUES ('" + id +
             "', 'w', '" + id + "', 0, 0);"
             "INSERT INTO study_grades (id, subject_id, label, value, max_value, weight, created_at, updated_at) "
             "VALUES ('g" + id + "', '" + id + "', 'x', 3, 6, 1, 0, 0), ('h" + id + "', '" + id +
             "', 'x', 6, 6, 1, 0, 0);";
    }
    ASSERT_TRUE(db::execute_batch(conn, sql));

    // Tracing begins after the inserts, so they are not counted.
    qvtest::Trace trace(conn);
    auto listed = subjects::list_subjects_with_averages(conn, "w");
    ASSERT_TRUE(listed) << listed.error().message();
    EXPECT_EQ(trace.statements.size(), 2u) << count << " subjects";
    ASSERT_EQ(listed->size(), static_cast<std::size_t>(count));
    EXPECT_EQ(listed->back().grade_count, 2);
    EXPECT_EQ(listed->back().average_ratio, 0.75);
  }
}

}  // namespace
