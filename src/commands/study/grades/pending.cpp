/*
 * Selects the exams of a workspace that still lack a grade and turns each row into a record, and
 * separately reads the two-column rows of the reminder's query. Both readers go by column
 * position, so a query and its reader must keep the same order.
 */
#include "commands/study/grades/pending.h"

namespace quorvane_lib::commands::study::grades {

Result<std::vector<PendingEvaluation>> list_pending_evaluations(sqlite3* conn, std::string_view workspace_id,
                                                                std::int64_t now) {
  // The status is wrapped in IFNULL because `NULL <> 'cancelled'` is null in SQL, which would drop
  // each ordinary exam without a status. The inner join leaves out exams that have no subject.
  auto rows = db::query_rows_sql(
      conn,
      "SELECT e.id, e.subject_id, s.name, s.color, e.title, e.starts_at, e.all_day, s.default_grade_scale "
      "FROM study_events e JOIN study_subjects s ON s.id = e.subject_id "
      "WHERE e.workspace_id = ?1 AND s.deleted_at IS NULL AND e.event_type = 'exam' AND e.recurrence IS NULL "
      "AND e.grade_id IS NULL AND IFNULL(e.occurrence_status, '') <> 'cancelled' "
      "ORDER BY e.starts_at, e.created_at, e.id",
      db::OneText{workspace_id}, [now](const db::Row& row) -> db::DbResult<PendingEvaluation> {
        QV_ASSIGN_OR_RETURN(
            auto cells, db::read_columns<db::TextColumn, db::TextColumn, db::UserTextColumn, db::IntColumn,
                                         db::UserTextColumn, db::IntColumn, db::BoolColumn, db::OptNumberColumn>(row));
        auto& [event, subject, name, color, title, starts_at, all_day, scale] = cells;
        // An exam starting exactly at `now` already counts as past.
        return PendingEvaluation{std::move(event), std::move(subject), std::move(name), color, std::move(title),
                                 starts_at,        all_day,            now >= starts_at, scale};
      });
  return db::to_command_result(std::move(rows));
}

db::DbResult<std::pair<std::string, std::string>> read_pending_grade_row(const db::Row& row) {
  QV_ASSIGN_OR_RETURN(auto cells, db::read_columns<db::TextColumn, db::UserTextColumn>(row));
  auto& [workspace, title] = cells;
  return std::pair(std::move(workspace), std::move(title));
}

}  // namespace quorvane_lib::commands::study::grades
