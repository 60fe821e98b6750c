// A task becomes an event and an event a task: the new item is made from
// the record the interface sends, through the same creation step as a new
// one; only the reminders pass over from the source, which is then deleted.
// Each conversion is one transaction; its refusals write nothing.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/study/reminders/reminders.h"
#include "commands/study/shared/arguments.h"
#include "commands/study/shared/planning_item.h"
#include "commands/study/shared/results.h"
#include "core/result.h"
#include "platform/timezone/timezone.h"
#include "router/call.h"

namespace quorvane_lib::commands::study::conversion {

using shared::NewAssignment;
using shared::NewEvent;
using shared::PlanningItemRef;
using shared::ReminderInput;
using shared::StudyAssignment;
using shared::StudyEvent;

// What a task holds that an event cannot, read in one statement; none when
// there is no such task.
struct AssignmentDeleteFacts {
  std::string workspace_id;
  bool is_subtask = false;
  bool has_page = false;
  std::int64_t subtasks = 0;
  std::int64_t document_links = 0;
  std::int64_t bound_events = 0;
  bool operator==(const AssignmentDeleteFacts&) const = default;
};
Result<std::optional<AssignmentDeleteFacts>> load_assignment_delete_facts(sqlite3* conn,
                                                                         std::string_view assignment_id);

// What an event holds that a task cannot, read in one statement.
struct EventDeleteFacts {
  std::string workspace_id;
  bool repeats = false;  // a series, or a skipped or detached occurrence
  bool graded = false;
  bool bound_to_task = false;
  bool operator==(const EventDeleteFacts&) const = default;
};
Result<std::optional<EventDeleteFacts>> load_event_delete_facts(sqlite3* conn, std::string_view event_id);

// The source's reminders move to the new item; then a given list decides
// them all, or else the record's one reminder time is reconciled with them
// (`previous` is where the source's reminder stood against its own time).
Result<void> carry_converted_reminders(sqlite3* conn, const date::time_zone* zone, const PlanningItemRef& source,
                                       const PlanningItemRef& target,
                                       const std::optional<std::vector<ReminderInput>>& reminders,
                                       std::optional<std::int64_t> remind_at,
                                       const reminders::PreviousReminderState& previous);

// The whole conversions, each in its own transaction on the caller's locked
// connection; the answer is read before the commit.
Result<StudyEvent> convert_assignment_to_event_body(sqlite3* conn, const date::time_zone* zone,
                                                    std::string_view assignment_id, const NewEvent& event,
                                                    const std::optional<std::vector<ReminderInput>>& reminders);
Result<StudyAssignment> convert_event_to_assignment_body(sqlite3* conn, const date::time_zone* zone,
                                                         std::string_view event_id, const NewAssignment& assignment,
                                                         const std::optional<std::vector<ReminderInput>>& reminders);

router::Answer convert_assignment_to_event(router::Call& call);  // A
router::Answer convert_event_to_assignment(router::Call& call);  // A

}  // namespace quorvane_lib::commands::study::conversion
