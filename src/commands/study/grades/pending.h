// Exams still waiting for a grade, for the dashboard and the daily
// reminder. An exam waits while it has a live subject, no repeat rule (the
// single-occurrence rows of a series count), no grade and is not cancelled.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commands/study/shared/results.h"
#include "core/result.h"
#include "db/statement.h"

namespace quorvane_lib::commands::study::grades {

using shared::PendingEvaluation;

// Past and future exams of the workspace by start, creation time, then id;
// `past` once `now` has reached the start. A row that does not read fails
// the whole list.
Result<std::vector<PendingEvaluation>> list_pending_evaluations(sqlite3* conn, std::string_view workspace_id,
                                                                std::int64_t now);

// One row of the reminder's query, columns (workspace_id, title): the
// workspace id and the exam's title.
db::DbResult<std::pair<std::string, std::string>> read_pending_grade_row(const db::Row& row);

}  // namespace quorvane_lib::commands::study::grades
