#include "commands/study/timetable/class_follow.h"

namespace quorvane_lib::commands::study::timetable {

// No command places classes yet, so no class generated events to guard or
// re-plan: both steps pass.

Result<void> ensure_slot_course_events_unedited(sqlite3*, std::string_view) { return ok(); }

Result<std::int64_t> classes_follow_time_slot(sqlite3*, std::string_view) { return std::int64_t{0}; }

}  // namespace quorvane_lib::commands::study::timetable
