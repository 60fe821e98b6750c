/*
 * Changes where a task stands: one step up or down, right before a given sibling, or under another
 * parent. The three commands at the end read their arguments and hand a body to `placed`, which
 * looks up the task's workspace and runs the body on the study road's connection. Moving and
 * placing work alike: load the sibling set in its shown order, rearrange the list in memory, then
 * let `renumber` write the positions that differ. Nesting makes its checks first and then writes
 * the subtree and the task. Placing under a new parent nests first and then reloads the set, since
 * the task must already be in it.
 */
#include "commands/study/placement/placement.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "commands/study/assignments/assignments.h"
#include "commands/study/shared/queries.h"
#include "commands/study/shared/road.h"
#include "commands/study/shared/text.h"
#include "core/ids.h"
#include "core/refusal.h"
#include "db/statement.h"
#include "db/transaction.h"
#include "router/args.h"

namespace quorvane_lib::commands::study::placement {

namespace {

// Keeps the stored order beside the id, so that after a rearrangement `renumber` can tell which
// rows no longer match their position.
struct Sibling {
  std::string id;
  std::int64_t sort_order = 0;
};

// The set is the tasks sharing workspace, subject and parent. `IS` rather than `=` lets a null
// subject or parent match null, so top-level tasks find each other. Equal sort orders are settled
// by `created_at` and then `id`, so the same rows load in the same sequence each time.
Result<std::vector<Sibling>> load_sibling_set(sqlite3* conn, const shared::AssignmentParentage& place) {
  db::SqlParams params{place.workspace_id, place.subject_id, place.parent_id};
  auto rows = db::query_rows_sql(conn,
                                 "SELECT id, sort_order FROM study_assignments WHERE workspace_id = ?1 AND "
                                 "subject_id IS ?2 AND parent_id IS ?3 ORDER BY sort_order, created_at, id",
                                 db::ParamList{params}, db::read_columns<db::TextColumn, db::IntColumn>);
  if (!rows) return db::to_command_error(rows.error());
  std::vector<Sibling> set;
  set.reserve(rows->size());
  for (auto& [id, order] : *rows) set.push_back({std::move(id), order});
  return set;
}

// Position i gets order i; rows already there are not written.
Result<void> renumber(sqlite3* conn, const std::vector<Sibling>& set) {
  // Taken once before the loop, so all rows written by one rearrangement carry the same
  // `updated_at`.
  const std::int64_t now = now_millis();
  auto stmt = db::prepare(conn, "UPDATE study_assignments SET sort_order = ?2, updated_at = ?3 WHERE id = ?1");
  if (!stmt) return db::to_command_error(stmt.error());
  for (std::size_t i = 0; i < set.size(); ++i) {
    const auto position = static_cast<std::int64_t>(i);
    // The stored order travels with its entry. Orders 0, 1, 5 write just the third row, as 2;
    // swapping the first two of 0, 1, 2 writes those two and leaves the third.
    if (set[i].sort_order == position) continue;
    db::SqlParams params{set[i].id, position, now};
    QV_TRY_DB(db::db_execute(*stmt, db::ParamList{params}));
  }
  return ok();
}

// Gives a signed position, with -1 for an id that is not in the set; callers must test for that
// before casting to an unsigned index.
std::ptrdiff_t index_of(const std::vector<Sibling>& set, std::string_view id) {
  auto found = std::find_if(set.begin(), set.end(), [&](const Sibling& s) { return s.id == id; });
  return found == set.end() ? -1 : found - set.begin();
}

// The parent and all its ancestors, each once, so that even a stored loop
// ends the walk.
Result<bool> is_parent_or_above(sqlite3* conn, std::string_view parent_id, std::string_view assignment_id) {
  // The walk starts with the parent itself, so nesting a task under itself counts as a loop too.
  // With A above B above C, putting A under C walks C, B, A, finds A and answers true.
  return db::to_command_result(db::query_one_sql<db::BoolColumn>(
      conn,
      "WITH RECURSIVE up(id) AS ("
      " SELECT ?1"
      " UNION"
      " SELECT a.parent_id FROM study_assignments a JOIN up ON a.id = up.id WHERE a.parent_id IS NOT NULL)"
      " SELECT EXISTS(SELECT 1 FROM up WHERE id = ?2)",
      db::TwoTexts{parent_id, assignment_id}));
}

}  // namespace

// All checks come before the first write, so a refusal leaves the rows untouched. It opens no
// transaction itself, which lets `place_assignment_body` call it inside its own.
Result<void> set_assignment_parent_body(sqlite3* conn, std::string_view assignment_id,
                                        const std::optional<std::string>& parent_id) {
  QV_ASSIGN_OR_RETURN(auto stored, shared::get_assignment_parentage(conn, assignment_id));
  // These two are the defaults for a task that becomes top-level: it keeps its subject, and its
  // kind is loaded from itself. With a parent, both are taken from the parent instead.
  std::optional<std::string> subject_id = stored.subject_id;
  std::string_view kind_of = assignment_id;
  if (parent_id) {
    QV_ASSIGN_OR_RETURN(auto parent, shared::get_assignment_parentage(conn, *parent_id));
    if (parent.workspace_id != stored.workspace_id)
      return refused("error.task_nest_other_workspace");
    QV_ASSIGN_OR_RETURN(auto loop, is_parent_or_above(conn, *parent_id, assignment_id));
    if (loop) return refused("error.task_nest_cycle");
    QV_ASSIGN_OR_RETURN(auto above, shared::count_assignment_ancestors(conn, *parent_id));
    QV_ASSIGN_OR_RETURN(auto below, shared::count_assignment_levels_below(conn, assignment_id));
    // Counts the depth at which the deepest task of the moved subtree would stand. A parent with 2
    // ancestors and a task with 1 level below it give 2 + 1 + 1 = 4, the 1 being the step from the
    // parent to the task.
    if (above + 1 + below > assignments::kMaxSubtaskDepth) return assignments::subtask_depth_error();
    subject_id = parent.subject_id;
    kind_of = *parent_id;
  }
  QV_ASSIGN_OR_RETURN(auto kind, assignments::load_assignment_kind(conn, kind_of));
  // Asked for with the new subject and parent, because the order has to fit the set the task is
  // about to join, not the one it leaves.
  QV_ASSIGN_OR_RETURN(auto order, shared::next_assignment_sort_order(conn, stored.workspace_id, subject_id, parent_id));

  QV_TRY(shared::set_descendants_subject_and_kind(conn, assignment_id, subject_id, kind));
  db::SqlParams row{assignment_id, parent_id, subject_id, order, kind, now_millis()};
  QV_TRY_DB(db::execute_sql(conn,
                            "UPDATE study_assignments SET parent_id = ?2, subject_id = ?3, sort_order = ?4, "
                            "kind = ?5, updated_at = ?6 WHERE id = ?1",
                            db::ParamList{row}));
  return ok();
}

Result<void> move_assignment_body(sqlite3* conn, std::string_view assignment_id, std::string_view direction) {
  // An unknown direction is refused before a transaction is opened or the task is looked up.
  if (direction != "up" && direction != "down")
    return refused("error.unknown.move_direction", {{"value", direction}});
  return db::in_transaction(conn, [&]() -> Result<void> {
    QV_ASSIGN_OR_RETURN(auto place, shared::get_assignment_parentage(conn, assignment_id));
    QV_ASSIGN_OR_RETURN(auto set, load_sibling_set(conn, place));
    const std::ptrdiff_t k = index_of(set, assignment_id);
    if (k < 0) return assignments::unknown_assignment_error(assignment_id);
    const std::ptrdiff_t neighbour = direction == "up" ? k - 1 : k + 1;
    // The first task moved up gives -1 and the last moved down gives the set's size; both end here
    // as success, without renumbering even if the stored orders have gaps.
    if (neighbour < 0 || neighbour >= static_cast<std::ptrdiff_t>(set.size())) return ok();
    std::swap(set[static_cast<std::size_t>(k)], set[static_cast<std::size_t>(neighbour)]);
    return renumber(conn, set);
  });
}

Result<void> place_assignment_body(sqlite3* conn, std::string_view assignment_id,
                                   const std::optional<std::string>& parent_id,
                                   const std::optional<std::string>& before_id) {
  // A missing `before_id` is unequal to any id and goes on. Without this test a task placed before
  // itself would be taken out of the list and then not found as its own target.
  if (before_id == assignment_id) return ok();
  return db::in_transaction(conn, [&]() -> Result<void> {
    QV_ASSIGN_OR_RETURN(auto place, shared::get_assignment_parentage(conn, assignment_id));
    // Runs only for a real change of parent, as nesting rewrites the subtree and sends the task to
    // the end of its set.
    if (parent_id != place.parent_id) QV_TRY(set_assignment_parent_body(conn, assignment_id, parent_id));
    // Read again because nesting may have changed both subject and parent, and these decide which
    // sibling set is loaded.
    QV_ASSIGN_OR_RETURN(auto moved, shared::get_assignment_parentage(conn, assignment_id));
    QV_ASSIGN_OR_RETURN(auto set, load_sibling_set(conn, moved));
    const std::ptrdiff_t k = index_of(set, assignment_id);
    if (k < 0) return assignments::unknown_assignment_error(assignment_id);
    Sibling self = std::move(set[static_cast<std::size_t>(k)]);
    // Taken out before the target is looked up, so positions refer to the list without it. In A,
    // B, C, D, placing A before C leaves B, C, D, finds C at 1 and gives B, A, C, D.
    set.erase(set.begin() + k);
    // Set after the erase, which invalidates earlier end iterators. Without a `before_id` it
    // stays, and the task goes last.
    auto target = set.end();
    if (before_id) {
      const std::ptrdiff_t at = index_of(set, *before_id);
      // This refusal can come after the nesting has been written, so it relies on the surrounding
      // transaction to take that back.
      if (at < 0) return assignments::not_a_sibling_error(*before_id);
      target = set.begin() + at;
    }
    set.insert(target, std::move(self));
    return renumber(conn, set);
  });
}

// Gives the nesting body a transaction of its own, for the command that does nothing else.
Result<void> set_assignment_parent_transaction(sqlite3* conn, std::string_view assignment_id,
                                               const std::optional<std::string>& parent_id) {
  return db::in_transaction(conn, [&] { return set_assignment_parent_body(conn, assignment_id, parent_id); });
}

// --- the commands ------------------------------------------------------------

namespace {

// Looks the task up first (its workspace is the one marked), then runs the
// body; an unchanged set is marked and announced too.
router::Answer placed(router::Call& call, std::string_view assignment_id,
                      const std::function<Result<void>(sqlite3*)>& body) {
  return shared::change_on_study_road(call, [&](sqlite3* conn) -> Result<shared::StudyChange> {
    QV_ASSIGN_OR_RETURN(auto place, shared::get_assignment_parentage(conn, assignment_id));
    QV_TRY(body(conn));
    // The workspace read before the body is still right afterwards, because nesting refuses a
    // parent from another workspace.
    return shared::StudyChange{std::move(place.workspace_id), "null"};
  });
}

}  // namespace

router::Answer move_assignment(router::Call& call) {
  QV_ASSIGN_OR_RETURN(auto id, router::read_arg<std::string>(call, "assignmentId"));
  QV_ASSIGN_OR_RETURN(auto direction, router::read_arg<std::string>(call, "direction"));
  return placed(call, id, [&](sqlite3* conn) { return move_assignment_body(conn, id, direction); });
}

router::Answer place_assignment(router::Call& call) {
  QV_ASSIGN_OR_RETURN(auto id, router::read_arg<std::string>(call, "assignmentId"));
  QV_ASSIGN_OR_RETURN(auto parent, router::read_optional_arg<std::string>(call, "parentId"));
  QV_ASSIGN_OR_RETURN(auto before, router::read_optional_arg<std::string>(call, "beforeId"));
  // Trimmed before the body compares them with stored ids. No parent means top level, and no
  // `beforeId` means last in the set.
  const auto parent_id = shared::trim_optional_text(parent);
  const auto before_id = shared::trim_optional_text(before);
  return placed(call, id, [&](sqlite3* conn) { return place_assignment_body(conn, id, parent_id, before_id); });
}

router::Answer set_assignment_parent(router::Call& call) {
  QV_ASSIGN_OR_RETURN(auto id, router::read_arg<std::string>(call, "assignmentId"));
  QV_ASSIGN_OR_RETURN(auto parent, router::read_optional_arg<std::string>(call, "parentId"));
  const auto parent_id = shared::trim_optional_text(parent);
  return placed(call, id,
                [&](sqlite3* conn) { return set_assignment_parent_transaction(conn, id, parent_id); });
}

}  // namespace quorvane_lib::commands::study::placement
