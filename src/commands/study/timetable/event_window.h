// The occurrences of a workspace's study events in a window of time, for the
// occurrence list, the dashboard and the reminder scan: loaded in a fixed
// number of queries under the caller's lock, expanded after it without the
// database.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string_view>
#include <vector>

#include "commands/study/shared/results.h"
#include "commands/study/timetable/class_dates.h"
#include "core/result.h"

namespace quorvane_lib::commands::study::timetable {

using shared::StudyEvent;

struct EventWindow {
  std::vector<StudyEvent> events;  // in the order the database gave them
  ClassWeekRules rules;
};

// Four queries: the events that start before `to_ms` (with no lower bound: a
// series may still reach into the window) and the class events whose term
// starts before it, the workspace's event tags, its days off and its class
// rules.
Result<EventWindow> load_events_in_window(sqlite3* conn, const date::time_zone* zone, std::string_view workspace_id,
                                          std::int64_t to_ms);

// The same, without what cannot reach `from_ms`: a single event that ended
// before it (one without an end ends at its start) is left out, with its
// tags. Series are all kept. So the cost follows the events still to come,
// not every event the workspace ever had; the expansion over [from_ms,
// to_ms) is the same.
Result<EventWindow> load_events_reaching(sqlite3* conn, const date::time_zone* zone, std::string_view workspace_id,
                                         std::int64_t from_ms, std::int64_t to_ms);

// Every single event that starts before `to_ms` and ends at or after
// `from_ms` (one without an end ends at its start), and every occurrence of
// each series that does: a copy of the series whose start, end and reminder
// time move together. Class occurrences that start on a day off are left
// out. Sorted by start, then title bytes, then event id.
std::vector<StudyEvent> expand_event_occurrences(const date::time_zone* zone, const EventWindow& window,
                                                 std::int64_t from_ms, std::int64_t to_ms);

}  // namespace quorvane_lib::commands::study::timetable
