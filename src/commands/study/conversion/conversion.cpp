/*
 * Turns a study assignment into an event, or an event into an assignment, by creating the new row,
 * carrying the reminders over and deleting the old row. Each command handler reads its arguments
 * and runs its conversion body on the connection that the study road hands it. The body opens a
 * transaction, loads facts about the old row and refuses the conversion when those facts or the
 * new item's own links rule it out, and only then writes. The order of the writes matters: the old
 * row's times are read and its reminders moved while it still exists, and its deletion is the last
 * write.
 */
#include "commands/study/conversion/conversion.h"

#include "commands/study/assignments/assignments.h"
#include "commands/study/events/events.h"
#include "commands/study/shared/queries.h"
#include "commands/study/shared/road.h"
#include "commands/study/shared/text.h"
#include "core/refusal.h"
#include "db/statement.h"
#include "db/transaction.h"
#include "router/args.h"

namespace quorvane_lib::commands::study::conversion {

using reminders::PreviousReminderState;
using shared::ItemKind;

// One query gathers everything that can block the conversion: the two links become 0 or 1 through
// IS NOT NULL, and each dependent table is counted by its own subquery, so the counts don't
// multiply each other as they would in a join. An unknown id gives an empty optional, not an
// error; the caller chooses the refusal.
Result<std::optional<AssignmentDeleteFacts>> load_assignment_delete_facts(sqlite3* conn,
                                                                         std::string_view assignment_id) {
  auto rows = db::query_rows_sql(
      conn,
      "SELECT a.workspace_id, a.parent_id IS NOT NULL, a.page_id IS NOT NULL, "
      "(SELECT COUNT(*) FROM study_assignments c WHERE c.parent_id = a.id), "
      "(SELECT COUNT(*) FROM task_document_links l WHERE l.assignment_id = a.id), "
      "(SELECT COUNT(*) FROM study_events e WHERE e.assignment_id = a.id) "
      "FROM study_assignments a WHERE a.id = ?1",
      db::OneText{assignment_id},
      db::read_columns<db::TextColumn, db::BoolColumn, db::BoolColumn, db::IntColumn, db::IntColumn, db::IntColumn>);
  if (!rows) return db::to_command_error(rows.error());
  if (rows->empty()) return std::optional<AssignmentDeleteFacts>();
  auto& [workspace, subtask, page, children, links, events] = rows->front();
  return std::optional(AssignmentDeleteFacts{std::move(workspace), subtask, page, children, links, events});
}

// Either repeat column is enough to mark the event as repeating: with recurrence null and
// occurrence_status set, the expression is 0 OR 1, so `repeats` is true. As with assignments, an
// unknown id gives an empty optional.
Result<std::optional<EventDeleteFacts>> load_event_delete_facts(sqlite3* conn, std::string_view event_id) {
  auto rows = db::query_rows_sql(conn,
                                 "SELECT workspace_id, recurrence IS NOT NULL OR occurrence_status IS NOT NULL, "
                                 "grade_id IS NOT NULL, assignment_id IS NOT NULL FROM study_events WHERE id = ?1",
                                 db::OneText{event_id},
                                 db::read_columns<db::TextColumn, db::BoolColumn, db::BoolColumn, db::BoolColumn>);
  if (!rows) return db::to_command_error(rows.error());
  if (rows->empty()) return std::optional<EventDeleteFacts>();
  auto& [workspace, repeats, graded, bound] = rows->front();
  return std::optional(EventDeleteFacts{std::move(workspace), repeats, graded, bound});
}

// Must run while both items exist and before the source is deleted. The move comes first, and the
// write that follows then works on the target alone.
Result<void> carry_converted_reminders(sqlite3* conn, const date::time_zone* zone, const PlanningItemRef& source,
                                       const PlanningItemRef& target,
                                       const std::optional<std::vector<ReminderInput>>& list,
                                       std::optional<std::int64_t> remind_at, const PreviousReminderState& previous) {
  QV_TRY(reminders::move_item_reminders(conn, zone, source, target));
  // An explicit list wins over `remind_at`, even when it is empty, because the test is for
  // presence and not for content. Without a list, the single `remind_at` is applied together with
  // the source's former times.
  if (list) {
    QV_TRY(reminders::write_item_reminders(conn, zone, target, *list));
  } else {
    QV_TRY(reminders::replace_item_reminders(conn, zone, target, remind_at, previous));
  }
  return ok();
}

Result<StudyEvent> convert_assignment_to_event_body(sqlite3* conn, const date::time_zone* zone,
                                                    std::string_view assignment_id, const NewEvent& event,
                                                    const std::optional<std::vector<ReminderInput>>& list) {
  // The checks share the transaction with the writes, so the facts they rest on are those of the
  // rows being changed.
  return db::in_transaction(conn, [&]() -> Result<StudyEvent> {
    QV_ASSIGN_OR_RETURN(auto facts, load_assignment_delete_facts(conn, assignment_id));
    // An assignment of another workspace gets the same answer as one that doesn't exist.
    if (!facts || facts->workspace_id != event.workspace_id)
      return assignments::unknown_assignment_error(assignment_id);
    const AssignmentDeleteFacts& task = *facts;
    // The first matching refusal is the one reported: a task with no parent, 2 subtasks and a page
    // is refused for its subtasks, and the page is never mentioned.
    if (task.is_subtask) return refused("error.subtask_to_event");
    if (task.subtasks > 0) return refused("error.task_with_subtasks_to_event");
    if (task.document_links > 0 || task.has_page) return refused("error.task_with_documents_to_event");
    if (task.bound_events > 0) return refused("error.task_bound_calendar");
    // The new event may not arrive already tied to an assignment.
    if (shared::trim_optional_text(event.assignment_id)) return refused("error.validation.converted_event_bound");

    // Read before any write, since these times describe the assignment as it was and its row is
    // gone by the end.
    auto times = db::query_rows_sql(conn, "SELECT remind_at, due_at FROM study_assignments WHERE id = ?1",
                                    db::OneText{assignment_id}, db::read_columns<db::OptIntColumn, db::OptIntColumn>);
    if (!times) return db::to_command_error(times.error());
    if (times->empty()) return assignments::unknown_assignment_error(assignment_id);
    const auto [previous_remind_at, previous_due_at] = times->front();

    // The event has to be created first because its id is the target of the reminder move.
    QV_ASSIGN_OR_RETURN(auto event_id, events::create_event_body(conn, zone, event));
    QV_TRY(carry_converted_reminders(conn, zone, {ItemKind::Assignment, std::string(assignment_id)},
                                     {ItemKind::Event, event_id}, list, event.remind_at,
                                     PreviousReminderState{previous_remind_at, previous_due_at}));
    QV_TRY_DB(db::execute_sql(conn, "DELETE FROM study_assignments WHERE id = ?1", db::OneText{assignment_id}));
    // Read back after all the writes, so the answer reflects the stored event and not the request.
    return events::get_event_item(conn, event_id);
  });
}

Result<StudyAssignment> convert_event_to_assignment_body(sqlite3* conn, const date::time_zone* zone,
                                                         std::string_view event_id, const NewAssignment& assignment,
                                                         const std::optional<std::vector<ReminderInput>>& list) {
  return db::in_transaction(conn, [&]() -> Result<StudyAssignment> {
    QV_ASSIGN_OR_RETURN(auto facts, load_event_delete_facts(conn, event_id));
    // As in the other direction, a workspace mismatch is reported as an unknown event.
    if (!facts || facts->workspace_id != assignment.workspace_id)
      return refused("error.unknown.event", {{"value", event_id}});
    const EventDeleteFacts& event = *facts;
    if (event.repeats) return refused("error.repeating_event_to_task");
    if (event.graded) return refused("error.graded_exam_to_task");
    if (event.bound_to_task) return refused("error.event_bound_task");
    if (shared::trim_optional_text(assignment.parent_id)) return refused("error.validation.converted_event_top_level");

    // The request is const, so a copy is split: the subtasks are taken out and the parent is
    // inserted without them. The explicit clear is needed because a moved-from vector has no
    // guaranteed content.
    NewAssignment top = assignment;
    std::vector<shared::NewSubtask> subtasks = std::move(top.subtasks);
    top.subtasks.clear();
    // The event's start takes the place that the due time has in the other direction.
    QV_ASSIGN_OR_RETURN(auto previous, shared::read_event_previous_times(conn, event_id));

    auto created = assignments::insert_assignment(conn, zone, top);
    if (!created) return created;
    QV_TRY(carry_converted_reminders(conn, zone, {ItemKind::Event, std::string(event_id)},
                                     {ItemKind::Assignment, created->id}, list, top.remind_at,
                                     PreviousReminderState{previous.remind_at, previous.starts_at}));
    // The answer shows the reminders as they moved.
    auto answer = assignments::load_assignment(conn, created->id);
    // The answer is loaded before the subtasks are created and the event is deleted, so it holds
    // the assignment as it stood at that point.
    if (!answer) return answer;
    // Subtasks need the parent's row, so they wait until it has been inserted.
    QV_TRY(assignments::create_subtasks(conn, zone, *created, subtasks));
    // A calendar item that pointed at the event keeps its row, unlinked.
    QV_TRY_DB(db::execute_sql(conn, "DELETE FROM study_events WHERE id = ?1", db::OneText{event_id}));
    return answer;
  });
}

router::Answer convert_assignment_to_event(router::Call& call) {
  QV_ASSIGN_OR_RETURN(auto assignment_id, router::read_arg<std::string>(call, "assignmentId"));
  QV_ASSIGN_OR_RETURN(auto event, router::read_arg<NewEvent>(call, "event"));
  // When "reminders" is absent, `list` stays empty and the event's own `remind_at` decides.
  QV_ASSIGN_OR_RETURN(auto list, router::read_optional_arg<std::vector<ReminderInput>>(call, "reminders"));
  return shared::change_on_study_road(call, [&](sqlite3* conn) -> Result<shared::StudyChange> {
    QV_ASSIGN_OR_RETURN(auto converted, convert_assignment_to_event_body(conn, platform::timezone::local_zone(),
                                                                         assignment_id, event, list));
    // The workspace id goes back beside the JSON, taken from the stored event.
    return shared::StudyChange{converted.workspace_id, shared::study_event_to_json(converted)};
  });
}

router::Answer convert_event_to_assignment(router::Call& call) {
  QV_ASSIGN_OR_RETURN(auto event_id, router::read_arg<std::string>(call, "eventId"));
  QV_ASSIGN_OR_RETURN(auto assignment, router::read_arg<NewAssignment>(call, "assignment"));
  QV_ASSIGN_OR_RETURN(auto list, router::read_optional_arg<std::vector<ReminderInput>>(call, "reminders"));
  return shared::change_on_study_road(call, [&](sqlite3* conn) -> Result<shared::StudyChange> {
    QV_ASSIGN_OR_RETURN(auto converted, convert_event_to_assignment_body(conn, platform::timezone::local_zone(),
                                                                         event_id, assignment, list));
    return shared::StudyChange{converted.workspace_id, shared::assignment_to_json(converted)};
  });
}

}  // namespace quorvane_lib::commands::study::conversion
