// The six grade commands. They are synchronous: each runs on the main
// thread, and its body takes the database lock itself and keeps it to its
// end. Every change marks the task catalog inside the body; the handler
// emits `quorvane://study-changed` once the body has succeeded.
#pragma once

#include <string_view>
#include <vector>

#include "commands/study/grades/grade_rows.h"
#include "core/result.h"
#include "db/open.h"
#include "router/call.h"

namespace quorvane_lib::commands::study::grades {

using shared::GradeUpdate;
using shared::NewGrade;

// Newest grading day first, an undated grade at its creation time; then the
// later creation, then id. The subject is not looked up.
Result<std::vector<StudyGrade>> list_grades_body(db::Database& database, std::string_view subject_id);
Result<StudyGrade> get_grade_body(db::Database& database, std::string_view grade_id);
// The maximum is the given one, else the subject's positive default scale,
// else the global `study.gradeScale` when it is exactly 6, 10, 20 or 100,
// else 6.
Result<StudyGrade> create_grade_body(db::Database& database, const NewGrade& grade);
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
