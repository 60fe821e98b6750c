/*
 * Turns rows of the fixed select lists into planner records, reading columns by position. Each
 * reader fills a record through a `Columns` helper that remembers the first error, then checks
 * that error once before returning. The indexes must match the order of the column lists in the
 * header: swapping two columns of the same type would raise no error and fill the wrong members.
 */
#include "commands/study/shared/rows.h"

#include <utility>

namespace quorvane_lib::commands::study::shared {

namespace {

// Moves a column's value into `out`, or keeps its error; later reads of the
// same row are skipped once one failed.
struct Columns {
  const db::Row& row;
  std::optional<db::DbError> failure;

  // `reader` decides how strict the read is and what NULL means. On an error `out` keeps its
  // earlier value, so a record is usable only after `failure` has been checked.
  template <class T, class F>
  void read(T& out, F reader, int index) {
    if (failure) return;
    auto value = reader(row, index);
    if (!value) failure = std::move(value).error();
    else out = std::move(value).value();
  }
};

}  // namespace

// NULL is tested first so that it stays distinct from an empty stored text, which comes back as a
// present, empty string.
db::DbResult<std::optional<std::string>> row_opt_raw_text(const db::Row& row, int index) {
  if (db::row_storage(row, index) == db::StorageClass::Null) return std::optional<std::string>();
  QV_ASSIGN_OR_RETURN(auto text, db::row_raw_text(row, index));
  return std::optional<std::string>(std::move(text));
}

db::DbResult<StudyEvent> read_study_event_row(const db::Row& row) {
  StudyEvent e;
  // The rule is read into a local because the record holds the parsed form.
  std::optional<std::string> rule;
  Columns c{row, std::nullopt};
  c.read(e.id, db::row_text, 0);
  c.read(e.workspace_id, db::row_text, 1);
  c.read(e.subject_id, db::row_opt_text, 2);
  c.read(e.subject_name, db::row_opt_user_text, 3);
  c.read(e.subject_color, db::row_int, 4);
  c.read(e.assignment_id, db::row_opt_text, 5);
  c.read(e.grade_id, db::row_opt_text, 6);
  c.read(e.title, db::row_user_text, 7);
  c.read(e.event_type, db::row_text, 8);
  c.read(e.starts_at, db::row_int, 9);
  c.read(e.ends_at, db::row_opt_int, 10);
  c.read(e.all_day, db::row_bool, 11);
  c.read(e.location, db::row_opt_user_text, 12);
  c.read(e.notes, db::row_opt_user_text, 13);
  c.read(e.remind_at, db::row_opt_int, 14);
  c.read(rule, row_opt_raw_text, 15);
  c.read(e.occurrence_status, db::row_opt_text, 16);
  c.read(e.original_event_id, db::row_opt_text, 17);
  c.read(e.original_occurrence_start, db::row_opt_int, 18);
  c.read(e.cancellation_reason, db::row_opt_user_text, 19);
  // Must come before the parse and the return: after a failure the remaining members still hold
  // their defaults.
  if (c.failure) return *std::move(c.failure);
  // Parsing yields an optional rather than an error, so the event is still returned when its rule
  // cannot be read.
  e.recurrence = recurrence::parse_stored_recurrence(rule);
  return e;
}

db::DbResult<StudyAssignment> read_study_assignment_row(const db::Row& row) {
  StudyAssignment a;
  Columns c{row, std::nullopt};
  c.read(a.id, db::row_text, 0);
  c.read(a.workspace_id, db::row_text, 1);
  c.read(a.subject_id, db::row_opt_text, 2);
  c.read(a.subject_name, db::row_opt_user_text, 3);
  c.read(a.subject_color, db::row_int, 4);
  c.read(a.page_id, db::row_opt_text, 5);
  c.read(a.title, db::row_user_text, 6);
  c.read(a.description, db::row_opt_user_text, 7);
  c.read(a.kind, db::row_text, 8);
  c.read(a.marker, db::row_text, 9);
  c.read(a.sort_order, db::row_int, 10);
  c.read(a.due_at, db::row_opt_int, 11);
  c.read(a.all_day, db::row_bool, 12);
  c.read(a.remind_at, db::row_opt_int, 13);
  c.read(a.status, db::row_text, 14);
  c.read(a.priority, db::row_int, 15);
  c.read(a.completed_at, db::row_opt_int, 16);
  c.read(a.created_at, db::row_int, 17);
  c.read(a.parent_id, db::row_opt_text, 18);
  // One check covers all 19 reads, and the error returned is that of the lowest failing index.
  if (c.failure) return *std::move(c.failure);
  return a;
}

// A link query that selects its key at index 0 passes `first` = 1, and the tag is then read from
// columns 1 to 4.
db::DbResult<StudyTag> read_study_tag_row(const db::Row& row, int first) {
  StudyTag t;
  Columns c{row, std::nullopt};
  c.read(t.id, db::row_text, first);
  c.read(t.workspace_id, db::row_text, first + 1);
  c.read(t.name, db::row_user_text, first + 2);
  c.read(t.color, db::row_int, first + 3);
  if (c.failure) return *std::move(c.failure);
  return t;
}

}  // namespace quorvane_lib::commands::study::shared
