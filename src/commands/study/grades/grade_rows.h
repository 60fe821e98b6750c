// The grade rows shared by the grade commands and by exam events, which
// carry their grade with them. Every operation runs on a connection its
// caller has locked, inside the caller's transaction where it writes.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "commands/study/grades/records.h"
#include "core/result.h"
#include "db/statement.h"

namespace quorvane_lib::commands::study::grades {

// The nine columns `read_grade_row` takes, in its order.
inline constexpr std::string_view grade_columns =
    "id, subject_id, label, value, max_value, weight, graded_on, comment, created_at";

// Ids strictly, label and comment as user text; a stored integer reads as
// a number.
db::DbResult<StudyGrade> read_grade_row(const db::Row& row);

// `error.unknown.grade` when no grade has the id.
Result<StudyGrade> load_grade(sqlite3* conn, std::string_view grade_id);

// The maximum (finite, above 0), then the value, then the weight (finite,
// not negative). The value may exceed the maximum.
Result<void> validate_grade_values(double value, double max_value, double weight);

// The grade side of an exam's grade, once the event side has validated the
// values. With a current grade: that grade takes the subject and the three
// values, and keeps its label and date (`error.unknown.grade` when it is
// gone). Without: a new grade labelled with the trimmed title and dated at
// the exam's start. Then the subjects concerned are touched and their
// workspaces' catalogs marked. Answers the grade id.
Result<std::string> write_grade_row(sqlite3* conn, const std::optional<std::string>& current_grade_id,
                                    std::string_view subject_id, std::string_view title, std::int64_t starts_at,
                                    double value, double max_value, double weight, std::int64_t now);

// Every key written, an absent value as null.
std::string serialize_study_grade(const StudyGrade& grade);
std::string serialize_deleted_grade(const DeletedGrade& grade);

}  // namespace quorvane_lib::commands::study::grades
