// One subject placed in one term at several class times in one step: each
// row becomes a class at its own hours, all stored or none, and the answer
// counts the lessons they make.
#pragma once

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "commands/study/timetable/records.h"
#include "core/result.h"
#include "json/record.h"
#include "platform/timezone/timezone.h"
#include "router/call.h"

namespace quorvane_lib::commands::study::timetable {

// The created classes in row order, their lessons counted (days off left
// out), and the first and last lesson's start.
struct TimetableBatchResult {
  std::vector<TimetableEntry> entries;
  std::int64_t session_count = 0;
  std::optional<std::int64_t> first_at;
  std::optional<std::int64_t> last_at;
  bool operator==(const TimetableBatchResult&) const = default;
};
inline auto json_mapping(json::tag<TimetableBatchResult>) {
  return json::record<TimetableBatchResult>(
      "TimetableBatchResult", json::field("entries", &TimetableBatchResult::entries),
      json::field("sessionCount", &TimetableBatchResult::session_count),
      json::field("firstAt", &TimetableBatchResult::first_at), json::field("lastAt", &TimetableBatchResult::last_at));
}
std::string serialize_timetable_batch_result(const TimetableBatchResult& result);

// With two rows or more, a message error of row `index` (from 0) becomes
// `error.class_time_problem` naming the row from 1; anything else passes
// unchanged.
CommandError class_time_problem_error(std::size_t row_count, std::size_t index, CommandError error);

// Opens its own transaction; the answer is read before the commit. The
// lessons are those of each class's bare weekly rule, from its first lesson
// to its term's end, less those that start on a day off (weeks off do not
// shift the A/B weeks here).
Result<TimetableBatchResult> create_timetable_entries_body(sqlite3* conn, const date::time_zone* zone,
                                                           std::string_view subject_id, std::string_view term_id,
                                                           const std::vector<NewTimetableRow>& rows);

router::Answer create_timetable_entries(router::Call& call);

}  // namespace quorvane_lib::commands::study::timetable
