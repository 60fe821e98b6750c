// What classes do when their term's dates or a period's hours change: their
// events are deleted and planned again from the class's stored fields and
// the new term or period row, inside the caller's transaction, after the
// caller stored that row. A class that cannot follow fails the whole change.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string_view>

#include "commands/study/timetable/classes.h"
#include "core/result.h"

namespace quorvane_lib::commands::study::timetable {

// A message error becomes `error.term_course_cannot_follow` naming the class
// (its course label) and giving the message as the reason; a database
// failure passes unchanged.
CommandError cannot_follow_error(std::string_view course_label, CommandError error);

// The term's classes (with `parity_only`, those with a week letter) by
// weekday, creation time and id. Each is refused first when its events were
// changed by hand, then re-planned; the first that fails ends the step.
Result<void> classes_follow_term(sqlite3* conn, const date::time_zone* zone, std::string_view term_id,
                                 bool parity_only);

// Re-plans the classes on the period from its new hours; their failures pass
// unchanged (the hand-edit refusal came before the hours were stored).
// Answers how many classes followed.
Result<std::int64_t> classes_follow_time_slot(sqlite3* conn, const date::time_zone* zone, std::string_view slot_id);

}  // namespace quorvane_lib::commands::study::timetable
