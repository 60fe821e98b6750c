// The task list costs two statements however many tasks it holds: the
// joined task query and the workspace's tags.
#include <gtest/gtest.h>

#include <string>

#include "commands/study/assignments/assignments.h"
#include "commands/study/planner_db.h"
#include "test_support/statement_trace.h"

namespace {

namespace assignments = quorvane_lib::commands::study::assignments;
using qvtest::planner::PlannerDb;

// Lists the tasks of one workspace at two sizes, 1 and 100, and counts the statements each listing
// runs. A query per task would pass unnoticed at the first size and fail at the second.
TEST(ListAssignments, TwoStatementsForOneTaskAndForAHundred) {
  PlannerDb p;
  p.exec("INSERT INTO study_tags (id, workspace_id, name, created_at, updated_at) VALUES ('g', 'w1', 'g', 0, 0)");
  int made = 0;
  for (int wanted : {1, 100}) {
    // made carries over, so the second pass adds t1 to t99 to the existing t0.
    for (; made < wanted; ++made) {
      const std::string id = "t" + std::to_string(made);
      p.exec("INSERT INTO study_assignments (id, workspace_id, title, sort_order, created_at, updated_at) VALUES ('" +
             id + "', 'w1', 'T', " + std::to_string(made % 7) + ", 0, 0);"
             "INSERT INTO study_assignment_tags (assignment_id, tag_id) VALUES ('" + id + "', 'g')");
    }
    // Created after the inserts, so that they are not counted, and anew for each size.
    qvtest::Trace trace(p.conn);
    auto listed = assignments::list_assignments_query(p.conn, "w1");
    ASSERT_TRUE(listed) << listed.error().message();
    EXPECT_EQ(listed->size(), static_cast<std::size_t>(wanted));
    EXPECT_EQ(trace.statements.size(), 2u) << wanted << " tasks";
    // Shows that the tags were really loaded within those two statements.
    EXPECT_EQ(listed->back().tags.size(), 1u);
  }
}

}  // namespace
