// The fixed SELECT lists of the planner's records and their row readers.
//
// Every query that yields a record selects its list unchanged, from the
// tables named below, then adds its own filter and order. The subject is
// joined whatever its `deleted_at`: a soft-deleted subject still lends its
// name and colour. Ids are read strictly; user text (names, titles, notes)
// reads an invalid UTF-8 byte as U+FFFD, so one damaged row cannot fail a
// list. Any other column of the wrong type fails the row with the database
// error.
#pragma once

#include <string_view>

#include "commands/study/shared/results.h"
#include "db/statement.h"

namespace quorvane_lib::commands::study::shared {

// 20 columns, then the caller's WHERE and ORDER BY.
inline constexpr std::string_view study_event_columns =
    "e.id, e.workspace_id, e.subject_id, s.name, IFNULL(s.color, 0), e.assignment_id, e.grade_id, e.title, "
    "e.event_type, e.starts_at, e.ends_at, e.all_day, e.location, e.notes, e.remind_at, e.recurrence, "
    "e.occurrence_status, e.original_event_id, e.original_occurrence_start, e.cancellation_reason";
inline constexpr std::string_view study_event_from =
    " FROM study_events e LEFT JOIN study_subjects s ON s.id = e.subject_id";

// 19 columns.
inline constexpr std::string_view study_assignment_columns =
    "a.id, a.workspace_id, a.subject_id, s.name, IFNULL(s.color, 0), a.page_id, a.title, a.description, a.kind, "
    "a.marker, a.sort_order, a.due_at, a.all_day, a.remind_at, a.status, a.priority, a.completed_at, "
    "a.created_at, a.parent_id";
inline constexpr std::string_view study_assignment_from =
    " FROM study_assignments a LEFT JOIN study_subjects s ON s.id = a.subject_id";

// Of `study_tags` (alias t where joined).
inline constexpr std::string_view study_tag_columns = "t.id, t.workspace_id, t.name, t.color";

// A stored repeat rule's bytes as they stand (none for NULL): its own reader
// tests them, so a damaged rule reads as none rather than failing the row.
db::DbResult<std::optional<std::string>> row_opt_raw_text(const db::Row& row, int index);

// The tag list is left empty; a stored rule that does not read is none.
db::DbResult<StudyEvent> read_study_event_row(const db::Row& row);
db::DbResult<StudyAssignment> read_study_assignment_row(const db::Row& row);
// From column `first` on, so that a link query may select its key first.
db::DbResult<StudyTag> read_study_tag_row(const db::Row& row, int first = 0);

}  // namespace quorvane_lib::commands::study::shared
