/*
 * Lists, reads, creates, updates, deletes and restores the grades of a subject, and ties a grade
 * to an exam. A handler reads its arguments and calls the matching body, which does all its
 * database work under one lock. Creating, updating and restoring write inside a transaction, so
 * the grade, its subject's timestamp and any exam link are committed or rolled back together. The
 * handlers of changes pass the body's result through a common helper that announces the change
 * only on success.
 */
#include "commands/study/grades/grades.h"

#include <cmath>
#include <utility>

#include "commands/study/events/events.h"
#include "commands/study/occurrences/occurrences.h"
#include "commands/study/shared/study_changed.h"
#include "commands/study/shared/text.h"
#include "core/ids.h"
#include "core/refusal.h"
#include "core/saturate.h"
#include "db/statement.h"
#include "db/transaction.h"
#include "router/args.h"
#include "vault/task_catalog.h"

namespace quorvane_lib::commands::study::grades {

namespace {

// Runs `body` on the locked connection.
template <class F>
auto locked(db::Database& database, F&& body) -> decltype(body(std::declval<sqlite3*>())) {
  // The guard is a local of this function, so the lock is released only after `body` has returned
  // its result. A body must therefore hand back finished values, not statements or rows still tied
  // to the connection.
  QV_ASSIGN_OR_RETURN(auto guard, db::lock_database(database));
  return body(guard->get());
}

// Marks the catalog of every workspace a change statement answers with
// "RETURNING workspace_id".
Result<void> mark_returned_workspaces(sqlite3* conn, std::string_view sql, const db::SqlParams& params) {
  // The workspace ids are collected before any is marked, so a failing statement marks nothing. A
  // statement that matches no row is a success that marks nothing.
  auto workspaces =
      db::query_rows_sql(conn, sql, db::ParamList{params}, [](const db::Row& row) { return db::row_text(row, 0); });
  if (!workspaces) return db::to_command_error(workspaces.error());
  for (const std::string& workspace : *workspaces) vault::task_catalog::mark_catalog_changed(workspace);
  return {};
}

// A subject id that matches no row is not reported here: the update changes nothing and the call
// succeeds.
Result<void> touch_subject(sqlite3* conn, std::string_view subject_id, std::int64_t now) {
  return mark_returned_workspaces(
      conn, "UPDATE study_subjects SET updated_at = ?2 WHERE id = ?1 RETURNING workspace_id", {subject_id, now});
}

Result<std::string> checked_label(std::string_view label) {
  auto trimmed = shared::trim_optional_text(std::string(label));
  // A label with nothing left after trimming comes back empty from the helper and is refused, so
  // the create and update paths store only a trimmed label.
  if (!trimmed) return refused("error.grade_label_empty");
  return std::move(*trimmed);
}

// The subject's own scale when it is a positive number, else the global
// setting when it names one of the offered scales, else 6.
Result<double> default_maximum(sqlite3* conn, std::string_view subject_id) {
  auto scale = db::query_one_sql<db::OptNumberColumn>(
      conn, "SELECT default_grade_scale FROM study_subjects WHERE id = ?1", db::OneText{subject_id});
  // An absent, zero, negative or non-finite scale falls through to the global setting.
  if (scale) {
    if (*scale && std::isfinite(**scale) && **scale > 0) return **scale;
  } else if (!db::is_no_row(scale.error()) && scale.error().kind != db::DbError::Kind::ColumnType) {
    return db::to_command_error(scale.error());
  }
  auto setting = db::read_global_setting_value(conn, "study.gradeScale");
  if (!setting) {
    // A setting that was never stored, or is stored with another type, counts as not set.
    if (db::is_no_row(setting.error()) || setting.error().kind == db::DbError::Kind::ColumnType) return 6.0;
    return db::to_command_error(setting.error());
  }
  constexpr std::pair<std::string_view, double> offered[] = {{"6", 6}, {"10", 10}, {"20", 20}, {"100", 100}};
  // The comparison is on the exact text: "10" gives 10, while "10.0" or " 10" matches nothing and
  // ends at 6.
  for (const auto& [text, scale] : offered)
    if (*setting == text) return scale;
  return 6.0;
}

// A grade body's answer, with the study-changed event once it succeeded.
template <class T>
router::Answer changed(router::Call& call, Result<T>&& result, std::string (*write)(const T&)) {
  // A failed result returns here, before the event is emitted, so listeners hear only of changes
  // that succeeded.
  QV_ASSIGN_OR_RETURN(auto value, std::move(result));
  shared::emit_study_changed(call.app());
  return router::Answer::json(write(value));
}

}  // namespace

Result<std::vector<StudyGrade>> list_grades_body(db::Database& database, std::string_view subject_id) {
  return locked(database, [&](sqlite3* conn) -> Result<std::vector<StudyGrade>> {
    // The SELECT uses the shared column list because `read_grade_row` reads by position. An
    // unknown subject gives an empty list rather than a refusal.
    std::string sql = "SELECT ";
    sql.append(grade_columns)
        .append(" FROM study_grades WHERE subject_id = ?1 "
                "ORDER BY IFNULL(graded_on, created_at) DESC, created_at DESC, id");
    return db::to_command_result(db::query_rows_sql(conn, sql, db::OneText{subject_id}, read_grade_row));
  });
}

Result<StudyGrade> get_grade_body(db::Database& database, std::string_view grade_id) {
  return locked(database, [&](sqlite3* conn) { return load_grade(conn, grade_id); });
}

Result<std::string> resolve_grade_event(sqlite3* conn, const date::time_zone* zone, std::string_view event_id,
                                        std::optional<std::int64_t> occurrence_start) {
  // Asks only whether the event has a repeat rule, which decides if a start is needed at all. For
  // an event that does not repeat, `occurrence_start` is ignored.
  auto repeats = db::query_one_sql<db::BoolColumn>(
      conn, "SELECT recurrence IS NOT NULL FROM study_events WHERE id = ?1", db::OneText{event_id});
  if (!repeats) {
    if (db::is_no_row(repeats.error()))
      return refused("error.unknown.event", {{"value", event_id}});
    return db::to_command_error(repeats.error());
  }
  if (!*repeats) return std::string(event_id);
  if (!occurrence_start) return refused("error.grade_needs_single_exam");
  // The series is loaded for its own start and end, from which the occurrence's length is taken.
  QV_ASSIGN_OR_RETURN(auto series, events::get_event_item(conn, event_id));
  std::optional<std::int64_t> ends_at;
  // Keeps the length of the series' event at the occurrence's start: a series from 1000 to 4000
  // with an occurrence at 10000 ends at 13000. A series without an end gives an occurrence without
  // one. Saturating arithmetic keeps extreme timestamps from overflowing.
  if (series.ends_at) ends_at = saturating_add(*occurrence_start, saturating_sub(*series.ends_at, series.starts_at));
  QV_ASSIGN_OR_RETURN(auto exception, occurrences::find_or_create_occurrence_exception(
                                          conn, zone, event_id, *occurrence_start,
                                          occurrences::OccurrenceTimes::moved(*occurrence_start, ends_at)));
  // The grade is tied to this occurrence's row, not to the series, so other occurrences can carry
  // grades of their own.
  return std::move(exception.id);
}

Result<StudyGrade> create_grade_body(db::Database& database, const date::time_zone* zone, const NewGrade& input) {
  return locked(database, [&](sqlite3* conn) -> Result<StudyGrade> {
    // The label, maximum and values are settled before the transaction opens, so a refusal here
    // leaves nothing to roll back.
    QV_ASSIGN_OR_RETURN(auto label, checked_label(input.label));
    double max_value = 0;
    if (input.max_value) {
      max_value = *input.max_value;
    } else {
      QV_ASSIGN_OR_RETURN(auto chosen, default_maximum(conn, input.subject_id));
      max_value = chosen;
    }
    // Runs on the chosen maximum, whether it was sent or came from the defaults, so a sent maximum
    // of 0 is refused rather than replaced by a default.
    QV_TRY(validate_grade_values(input.value, max_value, input.weight));
    // One timestamp is taken here and serves as the grade's creation and update time, the
    // subject's touch and the stamp passed on with the exam link.
    StudyGrade grade{new_id(), input.subject_id, std::move(label), input.value, max_value, input.weight,
                     input.graded_on, shared::trim_optional_text(input.comment), now_millis()};
    // A blank event id counts as none, and the grade is then stored without an exam.
    const std::optional<std::string> event_id = shared::trim_optional_text(input.event_id);
    QV_TRY(db::in_transaction(conn, [&]() -> Result<void> {
      db::SqlParams row{grade.id,     grade.subject_id, grade.label,   grade.value,     grade.max_value,
                        grade.weight, grade.graded_on,  grade.comment, grade.created_at};
      QV_TRY_DB(db::execute_sql(conn,
                                "INSERT INTO study_grades (id, subject_id, label, value, max_value, weight, graded_on, "
                                "comment, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?9)",
                                db::ParamList{row}));
      // Touched even when no exam is given, because the subject's set of grades has changed either
      // way.
      QV_TRY(touch_subject(conn, grade.subject_id, grade.created_at));
      if (!event_id) return ok();
      // Any failure of the link rolls back the grade and the subject's touch.
      QV_ASSIGN_OR_RETURN(auto linked, resolve_grade_event(conn, zone, *event_id, input.occurrence_start));
      auto workspace = db::set_event_grade(conn, linked, grade.id, grade.created_at);
      if (!workspace) {
        // The refusal names the resolved row, which for a series is the occurrence's id and not
        // the event id that was sent.
        if (db::is_no_row(workspace.error()))
          return refused("error.unknown.event", {{"value", linked}});
        return db::to_command_error(workspace.error());
      }
      vault::task_catalog::mark_catalog_changed(*workspace);
      return ok();
    }));
    // The record built above is returned without reading the row back, since it holds each value
    // that was inserted.
    return grade;
  });
}

Result<StudyGrade> update_grade_body(db::Database& database, const GradeUpdate& input) {
  return locked(database, [&](sqlite3* conn) -> Result<StudyGrade> {
    QV_ASSIGN_OR_RETURN(auto label, checked_label(input.label));
    QV_TRY(validate_grade_values(input.value, input.max_value, input.weight));
    // Taken once, so the grade and its subject carry the same update time.
    std::int64_t now = now_millis();
    return db::in_transaction(conn, [&]() -> Result<StudyGrade> {
      // The date and the comment are replaced even when absent: leaving out the comment, or
      // sending a blank one, clears the stored one.
      db::SqlParams row{input.grade_id, label,          input.value, input.max_value, input.weight,
                        input.graded_on, shared::trim_optional_text(input.comment), now};
      auto updated = db::execute_sql(conn,
                                     "UPDATE study_grades SET label = ?2, value = ?3, max_value = ?4, weight = ?5, "
                                     "graded_on = ?6, comment = ?7, updated_at = ?8 WHERE id = ?1",
                                     db::ParamList{row});
      if (!updated) return db::to_command_error(updated.error());
      // An UPDATE that matches no row is not a database error, so the row count is what reveals an
      // unknown grade.
      if (*updated == 0) return refused("error.unknown.grade", {{"value", input.grade_id}});
      // The update record carries no subject, so the subquery finds it through the grade. An
      // update never moves a grade to another subject.
      QV_TRY(mark_returned_workspaces(conn,
                                      "UPDATE study_subjects SET updated_at = ?2 WHERE id = "
                                      "(SELECT subject_id FROM study_grades WHERE id = ?1) RETURNING workspace_id",
                                      {input.grade_id, now}));
      // Read back because the answer also needs the subject id and the creation time, which the
      // input does not hold.
      return load_grade(conn, input.grade_id);
    });
  });
}

Result<DeletedGrade> delete_grade_body(db::Database& database, std::string_view grade_id) {
  return locked(database, [&](sqlite3* conn) -> Result<DeletedGrade> {
    // Loaded first for two reasons: an unknown id is refused before anything else happens, and the
    // answer must carry the whole row, which is gone after the delete.
    QV_ASSIGN_OR_RETURN(auto grade, load_grade(conn, grade_id));
    // Must run before the delete, while the exams still point at the grade. At most one id is
    // read, as the answer has room for one exam.
    auto exams = db::query_rows_sql(conn, "SELECT id FROM study_events WHERE grade_id = ?1 ORDER BY id LIMIT 1",
                                    db::OneText{grade_id}, [](const db::Row& row) { return db::row_text(row, 0); });
    if (!exams) return db::to_command_error(exams.error());
    // Also before the delete, because the second half of the query finds workspaces through the
    // exams' grade link. UNION drops duplicates, so a subject and exam in the same workspace mark
    // it once. It is a plain SELECT: the subject's own timestamp is not changed by a deletion.
    QV_TRY(mark_returned_workspaces(conn,
                                    "SELECT workspace_id FROM study_subjects WHERE id = ?1 "
                                    "UNION SELECT workspace_id FROM study_events WHERE grade_id = ?2",
                                    {grade.subject_id, grade_id}));
    QV_TRY_DB(db::execute_sql(conn, "DELETE FROM study_grades WHERE id = ?1", db::OneText{grade_id}));
    std::optional<std::string> exam;
    // With no linked exam the field stays empty, and a later restore then skips the relinking.
    if (!exams->empty()) exam = std::move(exams->front());
    return DeletedGrade{std::move(grade.id), std::move(grade.subject_id), std::move(grade.label),
                        grade.value,         grade.max_value,            grade.weight,
                        grade.graded_on,     std::move(grade.comment),   grade.created_at,
                        std::move(exam)};
  });
}

Result<StudyGrade> restore_grade_body(db::Database& database, const DeletedGrade& input) {
  return locked(database, [&](sqlite3* conn) -> Result<StudyGrade> {
    // The record comes back from the caller, so its numbers are checked again as for a new grade.
    QV_TRY(validate_grade_values(input.value, input.max_value, input.weight));
    std::int64_t now = now_millis();
    return db::in_transaction(conn, [&]() -> Result<StudyGrade> {
      // The creation time comes from the record, which keeps the grade's place in the list order,
      // while ?10 stamps the restore as the latest update.
      db::SqlParams row{input.id,     input.subject_id, input.label,   input.value,      input.max_value,
                        input.weight, input.graded_on,  input.comment, input.created_at, now};
      QV_TRY_DB(db::execute_sql(conn,
                                "INSERT INTO study_grades (id, subject_id, label, value, max_value, weight, graded_on, "
                                "comment, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)",
                                db::ParamList{row}));
      QV_TRY(touch_subject(conn, input.subject_id, now));
      // An exam graded again meanwhile keeps its new grade. The relinked
      // exam's workspace is marked like the subject's.
      if (input.event_id)
        QV_TRY(mark_returned_workspaces(conn,
                                        "UPDATE study_events SET grade_id = ?2, updated_at = ?3 "
                                        "WHERE id = ?1 AND grade_id IS NULL RETURNING workspace_id",
                                        {*input.event_id, input.id, now}));
      // Read inside the transaction, so a row that cannot be read back rolls the restore back as
      // well.
      return load_grade(conn, input.id);
    });
  });
}

router::Answer list_grades(router::Call& call) {
  QV_ASSIGN_OR_RETURN(auto database, call.state<db::Database>("database"));
  QV_ASSIGN_OR_RETURN(auto subject_id, router::read_arg<std::string>(call, "subjectId"));
  QV_ASSIGN_OR_RETURN(auto grades, list_grades_body(*database, subject_id));
  // Reading changes nothing, so the list is answered directly, without the study-changed event.
  return router::Answer::json(json::to_compact_string(grades));
}

router::Answer get_grade(router::Call& call) {
  QV_ASSIGN_OR_RETURN(auto database, call.state<db::Database>("database"));
  QV_ASSIGN_OR_RETURN(auto grade_id, router::read_arg<std::string>(call, "gradeId"));
  QV_ASSIGN_OR_RETURN(auto grade, get_grade_body(*database, grade_id));
  return router::Answer::json(serialize_study_grade(grade));
}

router::Answer create_grade(router::Call& call) {
  QV_ASSIGN_OR_RETURN(auto database, call.state<db::Database>("database"));
  QV_ASSIGN_OR_RETURN(auto grade, router::read_arg<NewGrade>(call, "grade"));
  // The machine's local zone is needed only when the grade is tied to an occurrence of a repeating
  // exam.
  return changed(call, create_grade_body(*database, platform::timezone::local_zone(), grade),
                 serialize_study_grade);
}

router::Answer update_grade(router::Call& call) {
  QV_ASSIGN_OR_RETURN(auto database, call.state<db::Database>("database"));
  QV_ASSIGN_OR_RETURN(auto grade, router::read_arg<GradeUpdate>(call, "grade"));
  return changed(call, update_grade_body(*database, grade), serialize_study_grade);
}

router::Answer delete_grade(router::Call& call) {
  QV_ASSIGN_OR_RETURN(auto database, call.state<db::Database>("database"));
  QV_ASSIGN_OR_RETURN(auto grade_id, router::read_arg<std::string>(call, "gradeId"));
  // Answers the deleted record itself, in the form `restore_grade` takes as its argument, so a
  // caller can undo the deletion by sending it back.
  return changed(call, delete_grade_body(*database, grade_id), serialize_deleted_grade);
}

router::Answer restore_grade(router::Call& call) {
  QV_ASSIGN_OR_RETURN(auto database, call.state<db::Database>("database"));
  QV_ASSIGN_OR_RETURN(auto grade, router::read_arg<DeletedGrade>(call, "grade"));
  return changed(call, restore_grade_body(*database, grade), serialize_study_grade);
}

}  // namespace quorvane_lib::commands::study::grades
