// Where a task stands: its place among its siblings (the tasks of its
// workspace with the same subject and parent) and its parent.
//
// Renumbering a sibling set writes only the rows whose order changes, with
// one time value. Nesting keeps a tree in one workspace, free of loops, and
// at most `assignments::kMaxSubtaskDepth` levels below its top.
#pragma once

#include <sqlite3.h>

#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "router/call.h"

namespace quorvane_lib::commands::study::placement {

// Nests the task under `parent_id`, or makes it a top-level task: checks the
// parent's workspace, a loop, then the depth of the whole moved subtree; the
// task and everything below it take the new subject and kind, and the task
// goes last in its new set. Runs inside the caller's transaction.
Result<void> set_assignment_parent_body(sqlite3* conn, std::string_view assignment_id,
                                        const std::optional<std::string>& parent_id);

// The bodies, on the caller's locked connection; each opens its own
// transaction and answers nothing. An end of the set, or placing a task
// before itself, writes nothing.
Result<void> move_assignment_body(sqlite3* conn, std::string_view assignment_id, std::string_view direction);
Result<void> place_assignment_body(sqlite3* conn, std::string_view assignment_id,
                                   const std::optional<std::string>& parent_id,
                                   const std::optional<std::string>& before_id);
Result<void> set_assignment_parent_transaction(sqlite3* conn, std::string_view assignment_id,
                                               const std::optional<std::string>& parent_id);

router::Answer move_assignment(router::Call& call);        // A
router::Answer place_assignment(router::Call& call);       // A
router::Answer set_assignment_parent(router::Call& call);  // A

}  // namespace quorvane_lib::commands::study::placement
