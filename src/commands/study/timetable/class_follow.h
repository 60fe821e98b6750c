// What a change of a period's hours asks of the classes placed on it.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string_view>

#include "core/result.h"

namespace quorvane_lib::commands::study::timetable {

// Refuses an hour change while a class on the slot has hand-edited events.
Result<void> ensure_slot_course_events_unedited(sqlite3* conn, std::string_view slot_id);

// Re-plans the classes on the slot from its new hours, inside the caller's
// transaction; answers how many followed.
Result<std::int64_t> classes_follow_time_slot(sqlite3* conn, std::string_view slot_id);

}  // namespace quorvane_lib::commands::study::timetable
