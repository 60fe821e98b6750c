/*
 * Answers questions about tasks and events with single SQL statements, and rewrites a whole
 * subtree with one recursive update. Single values come through db::query_one_sql, while reads of
 * several columns prepare a statement and take a tuple. The tree walks follow parent_id, upwards
 * to count ancestors and downwards to count levels or reach descendants. Database errors are
 * passed on as command errors.
 */
#include "commands/study/shared/queries.h"

#include "core/refusal.h"
#include "db/statement.h"

namespace quorvane_lib::commands::study::shared {

Result<AssignmentParentage> get_assignment_parentage(sqlite3* conn, std::string_view assignment_id) {
  auto stmt = db::prepare(conn, "SELECT workspace_id, subject_id, parent_id FROM study_assignments WHERE id = ?1");
  if (!stmt) return db::to_command_error(stmt.error());
  auto row = db::db_query_tuple<db::TextColumn, db::OptTextColumn, db::OptTextColumn>(*stmt, db::OneText{assignment_id});
  if (!row) {
    // Only a missing row becomes the refusal; other errors stay database errors, so an unknown id
    // can be told from a failed read.
    if (db::is_no_row(row.error()))
      return refused("error.unknown.assignment", {{"value", assignment_id}});
    return db::to_command_error(row.error());
  }
  auto& [workspace, subject, parent] = *row;
  return AssignmentParentage{std::move(workspace), std::move(subject), std::move(parent)};
}

// IS rather than = lets an absent subject or parent match rows holding NULL. Siblings at 0, 1 and
// 4 give 5, so gaps are not filled; without siblings MAX is NULL and -1 + 1 gives 0.
Result<std::int64_t> next_assignment_sort_order(sqlite3* conn, std::string_view workspace_id,
                                                const std::optional<std::string>& subject_id,
                                                const std::optional<std::string>& parent_id) {
  db::SqlParams params{workspace_id, subject_id, parent_id};
  return db::to_command_result(db::query_one_sql<db::IntColumn>(
      conn,
      "SELECT IFNULL(MAX(sort_order), -1) + 1 FROM study_assignments "
      "WHERE workspace_id = ?1 AND subject_id IS ?2 AND parent_id IS ?3",
      db::ParamList{params}));
}

Result<void> check_assignment_field_value(std::string_view value, std::initializer_list<std::string_view> allowed,
                                          std::string_view field) {
  for (std::string_view a : allowed)
    if (a == value) return ok();
  return refused("error.unknown.assignment_field", {{"field", field}, {"value", value}});
}

// The first row holds the parent at n = 1, so a task under B, itself under A, yields (B, 1) and
// (A, 2), answer 2. UNION compares id and n together, so on a loop each turn makes new rows and
// only the limit on n ends the walk, at 64.
Result<std::int64_t> count_assignment_ancestors(sqlite3* conn, std::string_view assignment_id) {
  db::SqlParams params{assignment_id, max_counted_depth};
  return db::to_command_result(db::query_one_sql<db::IntColumn>(
      conn,
      "WITH RECURSIVE up(id, n) AS ("
      " SELECT parent_id, 1 FROM study_assignments WHERE id = ?1 AND parent_id IS NOT NULL"
      " UNION"
      " SELECT a.parent_id, up.n + 1 FROM study_assignments a JOIN up ON a.id = up.id"
      " WHERE a.parent_id IS NOT NULL AND up.n < ?2)"
      " SELECT IFNULL(MAX(n), 0) FROM up",
      db::ParamList{params}));
}

// Starts from the direct children at n = 1 and takes the deepest branch: two children, one with a
// child of its own, give 2. A leaf gives 0.
Result<std::int64_t> count_assignment_levels_below(sqlite3* conn, std::string_view assignment_id) {
  db::SqlParams params{assignment_id, max_counted_depth};
  return db::to_command_result(db::query_one_sql<db::IntColumn>(
      conn,
      "WITH RECURSIVE down(id, n) AS ("
      " SELECT id, 1 FROM study_assignments WHERE parent_id = ?1"
      " UNION"
      " SELECT a.id, down.n + 1 FROM study_assignments a JOIN down ON a.parent_id = down.id WHERE down.n < ?2)"
      " SELECT IFNULL(MAX(n), 0) FROM down",
      db::ParamList{params}));
}

// The walk carries the id alone, so UNION drops a task met twice and no depth limit is needed. The
// starting task keeps its values unless a loop leads back to it.
Result<std::int64_t> set_descendants_subject_and_kind(sqlite3* conn, std::string_view assignment_id,
                                                      const std::optional<std::string>& subject_id,
                                                      std::string_view kind) {
  db::SqlParams params{assignment_id, subject_id, kind};
  return db::to_command_result(db::execute_sql(
      conn,
      "WITH RECURSIVE descendants(id) AS ("
      " SELECT id FROM study_assignments WHERE parent_id = ?1"
      " UNION"
      " SELECT a.id FROM study_assignments a JOIN descendants d ON a.parent_id = d.id)"
      " UPDATE study_assignments SET subject_id = ?2, kind = ?3 WHERE id IN (SELECT id FROM descendants)",
      db::ParamList{params}));
}

// EXISTS yields one row in either case, so an unknown event reads as false rather than as a
// missing row.
Result<bool> is_timetable_event(sqlite3* conn, std::string_view event_id) {
  return db::to_command_result(db::query_one_sql<db::BoolColumn>(
      conn, "SELECT EXISTS(SELECT 1 FROM study_timetable_entry_events WHERE event_id = ?1)", db::OneText{event_id}));
}

// A missing event gets no refusal of its own here; it comes back as the converted database error.
Result<EventPreviousTimes> read_event_previous_times(sqlite3* conn, std::string_view event_id) {
  auto stmt = db::prepare(conn, "SELECT remind_at, starts_at FROM study_events WHERE id = ?1");
  if (!stmt) return db::to_command_error(stmt.error());
  auto row = db::db_query_tuple<db::OptIntColumn, db::IntColumn>(*stmt, db::OneText{event_id});
  if (!row) return db::to_command_error(row.error());
  return EventPreviousTimes{std::get<0>(*row), std::get<1>(*row)};
}

}  // namespace quorvane_lib::commands::study::shared
