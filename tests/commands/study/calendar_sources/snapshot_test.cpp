#include <gtest/gtest.h>

#include <string>

#include "commands/study/calendar_sources/sync.h"
#include "commands/study/planner_db.h"

namespace cs = quorvane_lib::commands::study::calendar_sources;

// The snapshot is compared byte for byte with baselines stored long ago, so
// its form is fixed: compact, keys in byte order, JSON's own escapes only,
// the reminder column always null, tags in order.
TEST(CalendarSnapshot, IsTheFixedFormOfTheRowAndItsTags) {
  qvtest::planner::PlannerDb p;
  p.exec(
      "INSERT INTO study_events (id, workspace_id, title, event_type, starts_at, ends_at, all_day, location, notes,"
      " remind_at, created_at, updated_at) VALUES ('e1', 'w1', 'a' || char(1) || '\"\\é' || char(8232), 'lecture',"
      " -5, NULL, 1, '', 'n' || CAST(X'FF' AS TEXT), 123, 7, 9);"
      "INSERT INTO study_tags (id, workspace_id, name, created_at, updated_at) VALUES ('tb', 'w1', 'b', 0, 0),"
      " ('ta', 'w1', 'a', 0, 0);"
      "INSERT INTO study_event_tags (event_id, tag_id) VALUES ('e1', 'tb'), ('e1', 'ta');");
  auto snapshot = cs::snapshot_calendar_event(p.conn, "e1");
  ASSERT_TRUE(snapshot) << snapshot.error().message();
  EXPECT_EQ(*snapshot,
            "{\"event\":{\"all_day\":1,\"assignment_id\":null,\"cancellation_reason\":null,\"created_at\":7,"
            "\"ends_at\":null,\"event_type\":\"lecture\",\"grade_id\":null,\"id\":\"e1\",\"location\":\"\","
            "\"notes\":\"n\xEF\xBF\xBD\",\"occurrence_status\":null,\"original_event_id\":null,"
            "\"original_occurrence_start\":null,\"recurrence\":null,\"remind_at\":null,\"starts_at\":-5,"
            "\"subject_id\":null,\"title\":\"a\\u0001\\\"\\\\\xC3\xA9\xE2\x80\xA8\",\"workspace_id\":\"w1\"},"
            "\"tags\":[\"ta\",\"tb\"]}");

  // Neither the reminder column nor the update time counts.
  p.exec("UPDATE study_events SET remind_at = NULL, updated_at = 10 WHERE id = 'e1'");
  EXPECT_EQ(cs::snapshot_calendar_event(p.conn, "e1").value(), *snapshot);

  auto missing = cs::snapshot_calendar_event(p.conn, "gone");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "database error: Query returned no rows");
}
