/*
 * Reads, checks and writes grade rows on the connection it is handed. Loading builds its SELECT
 * from the shared column list and reads the row by position, so the list and the reader change
 * together. Writing either updates the grade an exam already has or inserts a new one, and both
 * paths end by touching the subjects and marking their workspaces' catalogs. The value checks are
 * a separate step that the write path does not repeat.
 */
#include "commands/study/grades/grade_rows.h"

#include <cmath>

#include "commands/study/shared/text.h"
#include "core/ids.h"
#include "core/refusal.h"
#include "vault/task_catalog.h"

namespace quorvane_lib::commands::study::grades {

namespace {

CommandError unknown_grade(std::string_view id) {
  return refused("error.unknown.grade", {{"value", id}});
}

}  // namespace

db::DbResult<StudyGrade> read_grade_row(const db::Row& row) {
  QV_ASSIGN_OR_RETURN(auto id, db::row_text(row, 0));
  QV_ASSIGN_OR_RETURN(auto subject, db::row_text(row, 1));
  QV_ASSIGN_OR_RETURN(auto label, db::row_user_text(row, 2));
  QV_ASSIGN_OR_RETURN(auto value, db::row_number(row, 3));
  QV_ASSIGN_OR_RETURN(auto max_value, db::row_number(row, 4));
  QV_ASSIGN_OR_RETURN(auto weight, db::row_number(row, 5));
  QV_ASSIGN_OR_RETURN(auto graded_on, db::row_opt_int(row, 6));
  QV_ASSIGN_OR_RETURN(auto comment, db::row_opt_user_text(row, 7));
  QV_ASSIGN_OR_RETURN(auto created_at, db::row_int(row, 8));
  // The initializer follows the field order of StudyGrade. The value, maximum and weight are all
  // doubles, so swapping two of them would still compile.
  return StudyGrade{std::move(id), std::move(subject), std::move(label), value, max_value,
                    weight, graded_on, std::move(comment), created_at};
}

Result<StudyGrade> load_grade(sqlite3* conn, std::string_view grade_id) {
  std::string sql = "SELECT ";
  sql.append(grade_columns).append(" FROM study_grades WHERE id = ?1");
  auto stmt = db::prepare(conn, sql);
  if (!stmt) return db::to_command_error(stmt.error());
  auto grade = db::db_query_row(*stmt, db::OneText{grade_id}, read_grade_row);
  if (!grade) {
    // A missing row becomes a refusal that names the id; other database errors stay errors.
    if (db::is_no_row(grade.error())) return unknown_grade(grade_id);
    return db::to_command_error(grade.error());
  }
  return std::move(grade).value();
}

Result<void> validate_grade_values(double value, double max_value, double weight) {
  // NaN makes every ordering comparison false, so `value < 0` alone would let it through; isfinite
  // stops it along with infinity. Zero passes for the value and the weight but not for the
  // maximum: 0 of 6 at weight 0 is accepted, 0 of 0 is refused.
  if (!std::isfinite(max_value) || !(max_value > 0)) return refused("error.grade_max");
  if (!std::isfinite(value) || value < 0) return refused("error.grade_value_negative");
  if (!std::isfinite(weight) || weight < 0) return refused("error.grade_weight_negative");
  return {};
}

Result<std::string> write_grade_row(sqlite3* conn, const std::optional<std::string>& current_grade_id,
                                    std::string_view subject_id, std::string_view title, std::int64_t starts_at,
                                    double value, double max_value, double weight, std::int64_t now) {
  std::string grade_id;
  std::optional<std::string> previous_subject;
  if (current_grade_id) {
    grade_id = *current_grade_id;
    // Read before the UPDATE, which overwrites subject_id; afterwards the old subject could no
    // longer be found and touched. The same query detects a grade that is gone.
    auto stored = db::query_one_sql<db::TextColumn>(conn, "SELECT subject_id FROM study_grades WHERE id = ?1",
                                                    db::OneText{grade_id});
    if (!stored) {
      if (db::is_no_row(stored.error())) return unknown_grade(grade_id);
      return db::to_command_error(stored.error());
    }
    previous_subject = std::move(stored).value();
    db::SqlParams params{grade_id, subject_id, value, max_value, weight, now};
    QV_TRY_DB(db::execute_sql(conn,
                              "UPDATE study_grades SET subject_id = ?2, value = ?3, max_value = ?4, weight = ?5, "
                              "updated_at = ?6 WHERE id = ?1",
                              db::ParamList{params}));
  } else {
    grade_id = new_id();
    // The event side has trimmed the title already; a blank one stays as it came.
    std::string label = shared::trim_optional_text(std::string(title)).value_or(std::string(title));
    // ?7 dates the grade at the exam's start, and ?8 fills both created_at and updated_at.
    db::SqlParams params{grade_id, subject_id, label, value, max_value, weight, starts_at, now};
    QV_TRY_DB(db::execute_sql(conn,
                              "INSERT INTO study_grades (id, subject_id, label, value, max_value, weight, graded_on, "
                              "comment, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, NULL, ?8, ?8)",
                              db::ParamList{params}));
  }
  // A new grade has no previous subject, so ?2 is null and `id = NULL` matches nothing. When a
  // grade moves, both subjects are touched; when it stays, both tests hit the same row, which is
  // updated once.
  db::SqlParams touch{subject_id, previous_subject, now};
  auto workspaces = db::query_rows_sql(
      conn, "UPDATE study_subjects SET updated_at = ?3 WHERE id = ?1 OR id = ?2 RETURNING workspace_id",
      db::ParamList{touch}, [](const db::Row& row) { return db::row_text(row, 0); });
  if (!workspaces) return db::to_command_error(workspaces.error());
  for (const std::string& workspace : *workspaces) vault::task_catalog::mark_catalog_changed(workspace);
  return grade_id;
}

std::string serialize_study_grade(const StudyGrade& grade) { return json::to_compact_string(grade); }

std::string serialize_deleted_grade(const DeletedGrade& grade) { return json::to_compact_string(grade); }

}  // namespace quorvane_lib::commands::study::grades
