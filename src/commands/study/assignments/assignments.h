// Assignments: the tasks and homework of a workspace, each optionally tied
// to a subject, with tags, reminders, an optional text page and a tree of
// subtasks at most `kMaxSubtaskDepth` levels below it.
//
// `insert_assignment` and `create_subtasks` run inside the caller's
// transaction on its locked connection and neither commit, mark nor emit:
// the conversions use them too. `zone` is the local zone reminder times are
// worked out in (commands pass `platform::timezone::local_zone()`).
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/study/assignments/records.h"
#include "commands/study/shared/arguments.h"
#include "commands/study/shared/results.h"
#include "core/result.h"
#include "platform/timezone/timezone.h"
#include "router/call.h"

namespace quorvane_lib::commands::study::assignments {

using shared::NewAssignment;
using shared::NewSubtask;
using shared::ReminderInput;
using shared::StudyAssignment;

// No task has more ancestors than this: a top-level task and three levels
// of subtasks.
inline constexpr std::int64_t kMaxSubtaskDepth = 3;

// `error.unknown.assignment` and `error.validation.not_a_sibling`, naming
// the id; `error.subtask_depth` naming the depth.
CommandError unknown_assignment_error(std::string_view id);
CommandError not_a_sibling_error(std::string_view id);
CommandError subtask_depth_error();

// The task's `kind`; a missing task is the database's no-row error.
Result<std::string> load_assignment_kind(sqlite3* conn, std::string_view assignment_id);

// The trimmed title, or the first fault: a blank title, a kind or marker
// that is not exactly one of its two values, a priority outside 0 to 4.
Result<std::string> validate_assignment_fields(std::string_view title, std::string_view kind,
                                               std::string_view marker, std::int64_t priority);

// What a task takes of its live subject.
struct LiveSubject {
  std::optional<std::string> name;
  std::int64_t color = 0;
  std::optional<std::string> root_page_id;
  bool operator==(const LiveSubject&) const = default;
};
// The subject must be of the workspace and not deleted; else
// `error.unknown.subject`.
Result<LiveSubject> load_live_subject(sqlite3* conn, std::string_view workspace_id, std::string_view subject_id);

// Inserts one task (its subtasks and a reminder list aside): checks, the
// parent's rules, the subject, the page of `withPage`, the last place of its
// sibling set, its tags and the one reminder its `remindAt` describes.
Result<StudyAssignment> insert_assignment(sqlite3* conn, const date::time_zone* zone, const NewAssignment& assignment);

// Creates the tree under `parent`, depth first in list order; an element
// with a blank title is skipped with everything below it, and `done` sets
// only the status.
Result<void> create_subtasks(sqlite3* conn, const date::time_zone* zone, const StudyAssignment& parent,
                             const std::vector<NewSubtask>& subtasks);

// The task with its subject and tags; `error.unknown.assignment` when
// there is none.
Result<StudyAssignment> load_assignment(sqlite3* conn, std::string_view assignment_id);

// The workspace's tasks whose subject is live or absent, parents and
// subtasks in one list by order, creation time and id, with their tags:
// two statements whatever their number.
Result<std::vector<StudyAssignment>> list_assignments_query(sqlite3* conn, std::string_view workspace_id);

// The bodies, on the caller's locked connection; each opens the one
// transaction it needs. A given `reminders` list is the task's complete
// list. Those that change answer the workspace to mark.
Result<StudyAssignment> create_assignment_body(sqlite3* conn, const date::time_zone* zone,
                                               const NewAssignment& assignment,
                                               const std::optional<std::vector<ReminderInput>>& reminders);
Result<std::string> update_assignment_body(sqlite3* conn, const date::time_zone* zone,
                                           const AssignmentUpdate& update,
                                           const std::optional<std::vector<ReminderInput>>& reminders);
Result<std::string> delete_assignment_body(sqlite3* conn, std::string_view assignment_id);
Result<std::string> set_assignment_status_body(sqlite3* conn, std::string_view assignment_id,
                                               std::string_view status);
Result<std::string> set_assignment_tags_body(sqlite3* conn, std::string_view assignment_id,
                                             const std::vector<std::string>& tag_ids);

// "todo", "in_progress", "done" or "cancelled", exactly; else
// `error.unknown.assignment_status`.
Result<void> check_assignment_status(std::string_view status);

router::Answer list_assignments(router::Call& call);       // A
router::Answer create_assignment(router::Call& call);      // A
router::Answer update_assignment(router::Call& call);      // A
router::Answer delete_assignment(router::Call& call);      // A
router::Answer set_assignment_status(router::Call& call);  // A
router::Answer set_assignment_tags(router::Call& call);    // A

}  // namespace quorvane_lib::commands::study::assignments
