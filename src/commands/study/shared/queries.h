// Small queries on tasks and events that several planner commands share.
// Each runs on the caller's locked connection, inside its transaction where
// it writes.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace quorvane_lib::commands::study::shared {

// --- tasks -----------------------------------------------------------------

struct AssignmentParentage {
  std::string workspace_id;
  std::optional<std::string> subject_id;
  std::optional<std::string> parent_id;
  bool operator==(const AssignmentParentage&) const = default;
};
// `error.unknown.assignment` when there is no such task.
Result<AssignmentParentage> get_assignment_parentage(sqlite3* conn, std::string_view assignment_id);

// One above the last sort order among the siblings that share the
// workspace, the subject and the parent (none matching NULL); 0 for none.
Result<std::int64_t> next_assignment_sort_order(sqlite3* conn, std::string_view workspace_id,
                                                const std::optional<std::string>& subject_id,
                                                const std::optional<std::string>& parent_id);

// The value must be one of `allowed`, byte for byte; else
// `error.unknown.assignment_field` naming the field.
Result<void> check_assignment_field_value(std::string_view value, std::initializer_list<std::string_view> allowed,
                                          std::string_view field);

// Ancestors above the task, and subtask levels below it; both stop at
// `max_counted_depth`, so a damaged tree cannot make them run on.
inline constexpr std::int64_t max_counted_depth = 64;
Result<std::int64_t> count_assignment_ancestors(sqlite3* conn, std::string_view assignment_id);
Result<std::int64_t> count_assignment_levels_below(sqlite3* conn, std::string_view assignment_id);

// Gives every subtask below the task, at any depth, this subject and kind;
// answers the number of rows changed. The walk visits each row once, so it
// ends even on a loop.
Result<std::int64_t> set_descendants_subject_and_kind(sqlite3* conn, std::string_view assignment_id,
                                                      const std::optional<std::string>& subject_id,
                                                      std::string_view kind);

// --- events ----------------------------------------------------------------

// Whether a class of the timetable owns the event.
Result<bool> is_timetable_event(sqlite3* conn, std::string_view event_id);

// The reminder time and start an event had before its update.
struct EventPreviousTimes {
  std::optional<std::int64_t> remind_at;
  std::int64_t starts_at = 0;
  bool operator==(const EventPreviousTimes&) const = default;
};
Result<EventPreviousTimes> read_event_previous_times(sqlite3* conn, std::string_view event_id);

}  // namespace quorvane_lib::commands::study::shared
