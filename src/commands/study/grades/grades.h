// The six grade commands. They are synchronous: each runs on the main
// thread, and its body takes the database lock itself and keeps it to its
// end. Every change marks the task catalog inside the body; the handler
// emits `quorvane://study-changed` once the body has succeeded.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/study/grades/grade_rows.h"
#include "commands/study/grades/records.h"
#include "core/result.h"
#include "db/open.h"
#include "platform/timezone/timezone.h"
#include "router/call.h"

namespace quorvane_lib::commands::study::grades {

// Newest grading day first, an undated grade at its creation time; then the
// later creation, then id. The subject is not looked up.
Result<std::vector<StudyGrade>> list_grades_body(db::Database& database, std::string_view subject_id);
Result<StudyGrade> get_grade_body(db::Database& database, std::string_view grade_id);
// The event a grade of `event_id` is tied to: the event itself when it does
// not repeat (an occurrence's own row included); for a series, the row of
// its occurrence at `occurrence_start`, made when there is none yet, which
// that start then leaves out of the series. `error.unknown.event`,
// `error.grade_needs_single_exam` without a start, or the occurrence's own
// refusals. Inside the caller's transaction.
Result<std::string> resolve_grade_event(sqlite3* conn, const date::time_zone* zone, std::string_view event_id,
                                        std::optional<std::int64_t> occurrence_start);
// The maximum is the given one, else the subject's positive default scale,
// else the global `study.gradeScale` when it is exactly 6, 10, 20 or 100,
// else 6. A trimmed `eventId` ties the grade to that exam in the same
// transaction; `zone` places the occurrence of a repeating one.
Result<StudyGrade> create_grade_body(db::Database& database, const date::time_zone* zone, const NewGrade& grade);
// The row is read back before the commit.
Result<StudyGrade> update_grade_body(db::Database& database, const GradeUpdate& grade);
// No transaction; the grade row goes last and the exams lose their link by
// the foreign key. The answer names the exam with the smallest id.
Result<DeletedGrade> delete_grade_body(db::Database& database, std::string_view grade_id);
// Under the record's id and creation time, label and comment as sent; the
// exam is relinked only while it has no other grade.
Result<StudyGrade> restore_grade_body(db::Database& database, const DeletedGrade& grade);

router::Answer list_grades(router::Call& call);
router::Answer get_grade(router::Call& call);
router::Answer create_grade(router::Call& call);
router::Answer update_grade(router::Call& call);
router::Answer delete_grade(router::Call& call);
router::Answer restore_grade(router::Call& call);

}  // namespace quorvane_lib::commands::study::grades
