// The argument records of the task commands, read as the planner's others
// (commands/study/shared/arguments.h says how).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "json/record.h"

namespace quorvane_lib::commands::study::assignments {

// Edits travel as the complete set of a task's plain fields, and an empty optional is the one way
// to say that a task has no such value. Status, tags and the reminder list are not members,
// because they reach their bodies as separate arguments.
struct AssignmentUpdate {
  std::string assignment_id;
  std::optional<std::string> subject_id;
  std::string title;
  std::optional<std::string> description;
  std::string kind;
  std::string marker;
  std::optional<std::int64_t> due_at;
  bool all_day = false;
  std::optional<std::int64_t> remind_at;
  std::int64_t priority = 0;
  bool operator==(const AssignmentUpdate&) const = default;
};
// The json::tag parameter selects this overload by type, so it stays in the namespace of
// AssignmentUpdate. A member added to the struct needs its own field entry here, or the mapping
// does not know it.
inline auto json_mapping(json::tag<AssignmentUpdate>) {
  return json::record<AssignmentUpdate>(
      "AssignmentUpdate", json::field("assignmentId", &AssignmentUpdate::assignment_id),
      json::field("subjectId", &AssignmentUpdate::subject_id), json::field("title", &AssignmentUpdate::title),
      json::field("description", &AssignmentUpdate::description), json::field("kind", &AssignmentUpdate::kind),
      json::field("marker", &AssignmentUpdate::marker), json::field("dueAt", &AssignmentUpdate::due_at),
      json::field("allDay", &AssignmentUpdate::all_day, json::defaulted),
      json::field("remindAt", &AssignmentUpdate::remind_at), json::field("priority", &AssignmentUpdate::priority));
}

}  // namespace quorvane_lib::commands::study::assignments
