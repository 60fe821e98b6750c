/*
 * Stores study tasks and their trees of subtasks in SQLite and answers the commands on them.
 * Commands read their arguments, then pass a body to a shared runner, one for reads and one for
 * changes; a change body hands back the workspace it touched. The bodies take a plain connection,
 * and those that write several tables open a transaction themselves. A subtask takes its
 * workspace, subject and kind from its parent: creation copies them down, and an update pushes
 * subject and kind to the whole subtree.
 */
#include "commands/study/assignments/assignments.h"

#include "commands/page/page_record.h"
#include "commands/study/reminders/reminders.h"
#include "commands/study/shared/queries.h"
#include "commands/study/shared/road.h"
#include "commands/study/shared/rows.h"
#include "commands/study/shared/text.h"
#include "commands/study/tags/tags.h"
#include "core/ids.h"
#include "core/refusal.h"
#include "db/statement.h"
#include "db/transaction.h"
#include "router/args.h"

namespace quorvane_lib::commands::study::assignments {

using reminders::PreviousReminderState;
using shared::ItemKind;
using shared::PlanningItemRef;

namespace {

PlanningItemRef task_item(std::string_view id) { return {ItemKind::Assignment, std::string(id)}; }

// `where` is pasted into the SQL, so it must be fixed text with placeholders, never a value. It
// may carry an ORDER BY, as the listing does, and relies on the aliases `a` and `s` of the shared
// FROM text.
std::string assignment_select(std::string_view where) {
  std::string sql = "SELECT ";
  sql.append(shared::study_assignment_columns).append(shared::study_assignment_from).append(" WHERE ").append(where);
  return sql;
}

// Moves the tags out of the map, so one map serves each task once; asking again for the same id
// would find them gone. A task without an entry keeps the tags it has.
void attach_tags(StudyAssignment& assignment, tags::ItemTags& tag_map) {
  if (auto found = tag_map.find(assignment.id); found != tag_map.end()) assignment.tags = std::move(found->second);
}

// Loads the links of the whole workspace in one call, which spares the listing a lookup per task.
// load_assignment pays the same price for a single task.
Result<tags::ItemTags> task_tags(sqlite3* conn, std::string_view workspace_id) {
  return tags::load_item_tags(conn, tags::TagLinkTable::Assignments, workspace_id);
}

}  // namespace

CommandError unknown_assignment_error(std::string_view id) { return refused("error.unknown.assignment", {{"value", id}}); }

CommandError not_a_sibling_error(std::string_view id) {
  return refused("error.validation.not_a_sibling", {{"value", id}});
}

CommandError subtask_depth_error() {
  const std::string levels = std::to_string(kMaxSubtaskDepth);
  return refused("error.subtask_depth", {{"levels", levels}});
}

// A missing row goes through the general database conversion here and is not turned into
// unknown_assignment_error, as load_assignment does.
Result<std::string> load_assignment_kind(sqlite3* conn, std::string_view assignment_id) {
  return db::to_command_result(db::query_one_sql<db::TextColumn>(
      conn, "SELECT kind FROM study_assignments WHERE id = ?1", db::OneText{assignment_id}));
}

// Gives back the trimmed title, the form to be stored, or the first refusal in the order title,
// kind, marker, priority. Priorities run from 0 to 4, and a title with nothing left after trimming
// is refused.
Result<std::string> validate_assignment_fields(std::string_view title, std::string_view kind,
                                               std::string_view marker, std::int64_t priority) {
  auto trimmed = shared::trim_optional_text(std::string(title));
  if (!trimmed) return refused("error.task_text_empty");
  QV_TRY(shared::check_assignment_field_value(kind, {"homework", "task"}, "kind"));
  QV_TRY(shared::check_assignment_field_value(marker, {"checkbox", "bullet"}, "marker"));
  if (priority < 0 || priority > 4) {
    const std::string value = std::to_string(priority);
    return refused("error.validation.priority", {{"value", value}});
  }
  return std::move(*trimmed);
}

// The workspace is part of the lookup, so a subject of another workspace is refused in the same
// words as a missing or deleted one.
Result<LiveSubject> load_live_subject(sqlite3* conn, std::string_view workspace_id, std::string_view subject_id) {
  auto stmt = db::prepare(conn,
                          "SELECT name, color, root_page_id FROM study_subjects "
                          "WHERE id = ?1 AND workspace_id = ?2 AND deleted_at IS NULL");
  if (!stmt) return db::to_command_error(stmt.error());
  auto row = db::db_query_row(*stmt, db::TwoTexts{subject_id, workspace_id}, [](const db::Row& r) -> db::DbResult<LiveSubject> {
    QV_ASSIGN_OR_RETURN(auto name, db::row_user_text(r, 0));
    QV_ASSIGN_OR_RETURN(auto color, db::row_int(r, 1));
    QV_ASSIGN_OR_RETURN(auto root, db::row_opt_text(r, 2));
    return LiveSubject{std::move(name), color, std::move(root)};
  });
  if (!row) {
    if (db::is_no_row(row.error())) return refused("error.unknown.subject", {{"value", subject_id}});
    return db::to_command_error(row.error());
  }
  return std::move(row).value();
}

// Writes one task and does not look at `input.subtasks`. It may write a page, the row, tag links
// and reminders without opening a transaction, so it counts on the one create_assignment_body has
// open.
Result<StudyAssignment> insert_assignment(sqlite3* conn, const date::time_zone* zone, const NewAssignment& input) {
  QV_ASSIGN_OR_RETURN(auto title, validate_assignment_fields(input.title, input.kind, input.marker, input.priority));

  const std::optional<std::string> parent_id = shared::trim_optional_text(input.parent_id);
  std::optional<std::string> subject_id;
  std::string kind = input.kind;
  if (parent_id) {
    QV_ASSIGN_OR_RETURN(auto parent, shared::get_assignment_parentage(conn, *parent_id));
    // A parent in another workspace is reported as unknown, so the answer does not tell that it
    // exists elsewhere.
    if (parent.workspace_id != input.workspace_id) return unknown_assignment_error(*parent_id);
    // Depth counts from the parent: the new task would have one more.
    QV_ASSIGN_OR_RETURN(auto above, shared::count_assignment_ancestors(conn, *parent_id));
    // A top-level parent has 0 above it, so its child counts as 1 and fits if the limit is at
    // least 1. A parent that already has kMaxSubtaskDepth ancestors can take no child.
    if (above + 1 > kMaxSubtaskDepth) return subtask_depth_error();
    QV_ASSIGN_OR_RETURN(auto parent_kind, load_assignment_kind(conn, *parent_id));
    // Replaces the kind the input asked for, which was still checked above. The input's subject is
    // likewise ignored under a parent.
    kind = std::move(parent_kind);
    subject_id = parent.subject_id;
  } else {
    subject_id = shared::trim_optional_text(input.subject_id);
  }

  LiveSubject subject;
  if (subject_id) {
    // An inherited subject is checked too, so no subtask can be added once the parent's subject is
    // deleted.
    QV_ASSIGN_OR_RETURN(auto live, load_live_subject(conn, input.workspace_id, *subject_id));
    subject = std::move(live);
  }

  StudyAssignment created;
  created.id = new_id();
  created.workspace_id = input.workspace_id;
  created.subject_id = subject_id;
  created.subject_name = subject.name;
  created.subject_color = subject.color;
  created.title = std::move(title);
  created.description = shared::trim_optional_text(input.description);
  created.kind = kind;
  created.marker = input.marker;
  created.due_at = input.due_at;
  // The flag has no meaning without a due date and falls to false when there is none; updates
  // apply the same rule.
  created.all_day = input.all_day && input.due_at.has_value();
  created.remind_at = input.remind_at;
  created.status = "todo";
  created.priority = input.priority;
  created.created_at = now_millis();
  created.parent_id = parent_id;

  // The page comes first because the task's row stores its id. It is given the subject's root
  // page, which is none for a task without a subject.
  if (input.with_page) {
    QV_ASSIGN_OR_RETURN(auto page, page::create_page_body(conn, input.workspace_id, subject.root_page_id, created.title,
                                                          "markdown", std::nullopt, std::nullopt));
    created.page_id = page.id;
  }
  QV_ASSIGN_OR_RETURN(auto order, shared::next_assignment_sort_order(conn, input.workspace_id, subject_id, parent_id));
  created.sort_order = order;

  db::SqlParams row{created.id,          created.workspace_id, created.subject_id, created.page_id,
                    created.title,       created.description,  created.kind,       created.marker,
                    created.sort_order,  created.due_at,       created.all_day ? 1 : 0, created.remind_at,
                    created.priority,    created.created_at,   created.parent_id};
  QV_TRY_DB(db::execute_sql(conn,
                            "INSERT INTO study_assignments (id, workspace_id, subject_id, page_id, title, "
                            "description, kind, marker, sort_order, due_at, all_day, remind_at, status, priority, "
                            "created_at, updated_at, parent_id) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, "
                            "?11, ?12, 'todo', ?13, ?14, ?14, ?15)",
                            db::ParamList{row}));
  // Tag links and reminders refer to the task, so they follow its insert. The answer takes the
  // tags handed back here, not the ids of the input.
  QV_ASSIGN_OR_RETURN(auto linked, tags::replace_item_tags(conn, tags::TagLinkTable::Assignments, created.id,
                                                           created.workspace_id, input.tag_ids));
  created.tags = std::move(linked);
  // A new task has no earlier reminder state, hence the empty last argument; an update passes the
  // old times.
  QV_TRY(reminders::replace_item_reminders(conn, zone, task_item(created.id), input.remind_at, std::nullopt));
  return created;
}

// Walks the tree depth first: a child is inserted, then its own subtasks, then the next sibling,
// so each parent's row exists before its children need it. A blank title is skipped, not refused,
// and takes everything nested below it along.
Result<void> create_subtasks(sqlite3* conn, const date::time_zone* zone, const StudyAssignment& parent,
                             const std::vector<NewSubtask>& subtasks) {
  for (const NewSubtask& element : subtasks) {
    if (!shared::trim_optional_text(element.title)) continue;
    NewAssignment child;
    child.workspace_id = parent.workspace_id;
    child.parent_id = parent.id;
    child.title = element.title;
    // Only has to pass the field check: insert_assignment puts the parent's kind in its place, so
    // a subtask of homework is stored as homework.
    child.kind = "task";
    child.marker = "checkbox";
    child.priority = 2;
    QV_ASSIGN_OR_RETURN(auto created, insert_assignment(conn, zone, child));
    QV_TRY(create_subtasks(conn, zone, created, element.subtasks));
    // The status alone: no completion time, and the creation time stays.
    if (element.done)
      QV_TRY_DB(db::execute_sql(conn, "UPDATE study_assignments SET status = 'done' WHERE id = ?1",
                                db::OneText{created.id}));
  }
  return ok();
}

// Looks at the id alone, so a task whose subject is deleted still loads here although the listing
// leaves it out.
Result<StudyAssignment> load_assignment(sqlite3* conn, std::string_view assignment_id) {
  auto stmt = db::prepare(conn, assignment_select("a.id = ?1"));
  if (!stmt) return db::to_command_error(stmt.error());
  auto assignment = db::db_query_row(*stmt, db::OneText{assignment_id}, shared::read_study_assignment_row);
  if (!assignment) {
    if (db::is_no_row(assignment.error())) return unknown_assignment_error(assignment_id);
    return db::to_command_error(assignment.error());
  }
  QV_ASSIGN_OR_RETURN(auto tag_map, task_tags(conn, assignment->workspace_id));
  attach_tags(*assignment, tag_map);
  return std::move(assignment).value();
}

// Leaves out tasks of deleted subjects. Creation time and then id settle equal sort orders, so
// repeated listings keep one order.
Result<std::vector<StudyAssignment>> list_assignments_query(sqlite3* conn, std::string_view workspace_id) {
  auto rows = db::query_rows_sql(conn,
                                 assignment_select("a.workspace_id = ?1 AND s.deleted_at IS NULL "
                                                   "ORDER BY a.sort_order, a.created_at, a.id"),
                                 db::OneText{workspace_id}, shared::read_study_assignment_row);
  if (!rows) return db::to_command_error(rows.error());
  QV_ASSIGN_OR_RETURN(auto tag_map, task_tags(conn, workspace_id));
  for (StudyAssignment& assignment : *rows) attach_tags(assignment, tag_map);
  return std::move(rows).value();
}

Result<StudyAssignment> create_assignment_body(sqlite3* conn, const date::time_zone* zone,
                                               const NewAssignment& assignment,
                                               const std::optional<std::vector<ReminderInput>>& reminders) {
  return db::in_transaction(conn, [&]() -> Result<StudyAssignment> {
    NewAssignment top = assignment;
    // The copy goes in without its subtasks; the tree is read from the untouched argument further
    // down.
    top.subtasks.clear();
    auto created = insert_assignment(conn, zone, top);
    if (!created) return created;
    // A given list, even an empty one, is written after the reminder that insert_assignment set
    // from `remind_at`, and the time it returns replaces that one in the answer. Without a list,
    // `remind_at` stands.
    if (reminders) {
      QV_ASSIGN_OR_RETURN(auto remind_at,
                          reminders::write_item_reminders(conn, zone, task_item(created->id), *reminders));
      created->remind_at = remind_at;
    }
    // Runs last because it needs the parent's id and row. It takes the parent as const, so the
    // answer describes the top task without the subtasks just written.
    QV_TRY(create_subtasks(conn, zone, *created, assignment.subtasks));
    return created;
  });
}

Result<std::string> update_assignment_body(sqlite3* conn, const date::time_zone* zone,
                                           const AssignmentUpdate& update,
                                           const std::optional<std::vector<ReminderInput>>& reminders) {
  // An unknown task is named before any field is looked at.
  QV_TRY(shared::get_assignment_parentage(conn, update.assignment_id));
  QV_ASSIGN_OR_RETURN(auto title,
                      validate_assignment_fields(update.title, update.kind, update.marker, update.priority));

  return db::in_transaction(conn, [&]() -> Result<std::string> {
    // Read again inside the transaction, so that the parent and subject used from here on belong
    // to the same unit of work as the writes.
    QV_ASSIGN_OR_RETURN(auto stored, shared::get_assignment_parentage(conn, update.assignment_id));
    std::optional<std::string> subject_id;
    std::string kind = update.kind;
    if (stored.parent_id) {
      // A subtask keeps its subject and follows its parent's kind.
      subject_id = stored.subject_id;
      QV_ASSIGN_OR_RETURN(auto parent_kind, load_assignment_kind(conn, *stored.parent_id));
      kind = std::move(parent_kind);
    } else {
      subject_id = shared::trim_optional_text(update.subject_id);
    }

    // Stays empty unless the subject changes, and IFNULL(?3, sort_order) then keeps the stored
    // position. A task that moves takes the next position under its new subject. A subtask's
    // subject always equals the stored one here, so only top-level tasks move, hence the empty
    // parent in the call.
    std::optional<std::int64_t> sort_order;
    if (subject_id != stored.subject_id) {
      // Removing the subject needs no lookup. An unchanged subject is not looked up either, so a
      // task can still be edited after its subject was deleted.
      if (subject_id) QV_TRY(load_live_subject(conn, stored.workspace_id, *subject_id));
      QV_ASSIGN_OR_RETURN(auto last,
                          shared::next_assignment_sort_order(conn, stored.workspace_id, subject_id, std::nullopt));
      sort_order = last;
    }

    // Must precede the UPDATE, which overwrites both times; the reminder step at the end needs the
    // old ones.
    auto before = db::query_rows_sql(conn, "SELECT remind_at, due_at FROM study_assignments WHERE id = ?1",
                                     db::OneText{update.assignment_id},
                                     db::read_columns<db::OptIntColumn, db::OptIntColumn>);
    if (!before) return db::to_command_error(before.error());
    if (before->empty()) return unknown_assignment_error(update.assignment_id);
    const auto [previous_remind_at, previous_due_at] = before->front();

    // Keeps the subtree in step with the task itself, at every depth. It runs on every update,
    // even when neither value changed.
    QV_TRY(shared::set_descendants_subject_and_kind(conn, update.assignment_id, subject_id, kind));
    const bool all_day = update.all_day && update.due_at.has_value();
    // The order here matches ?1 to ?12. Status, completion time, page and parent are not in the
    // statement, so an edit leaves them as they are.
    db::SqlParams row{update.assignment_id, subject_id,       sort_order,  title,
                      shared::trim_optional_text(update.description), kind, update.marker, update.due_at,
                      all_day ? 1 : 0,      update.remind_at, update.priority, now_millis()};
    QV_TRY_DB(db::execute_sql(conn,
                              "UPDATE study_assignments SET subject_id = ?2, sort_order = IFNULL(?3, sort_order), "
                              "title = ?4, description = ?5, kind = ?6, marker = ?7, due_at = ?8, all_day = ?9, "
                              "remind_at = ?10, priority = ?11, updated_at = ?12 WHERE id = ?1",
                              db::ParamList{row}));
    const PlanningItemRef item = task_item(update.assignment_id);
    // An empty list counts as given and takes the first branch. Only without a list do the single
    // `remind_at` and the old times decide.
    if (reminders) {
      QV_TRY(reminders::write_item_reminders(conn, zone, item, *reminders));
    } else {
      QV_TRY(reminders::replace_item_reminders(conn, zone, item, update.remind_at,
                                               PreviousReminderState{previous_remind_at, previous_due_at}));
    }
    return stored.workspace_id;
  });
}

Result<std::string> delete_assignment_body(sqlite3* conn, std::string_view assignment_id) {
  // Read first, since the workspace handed back can no longer be looked up once the row is gone.
  QV_ASSIGN_OR_RETURN(auto stored, shared::get_assignment_parentage(conn, assignment_id));
  // The cascades take the subtree, its tag links, reminders, document links
  // and bound events; pages, stored files and tags stay.
  auto deleted = db::execute_sql(conn, "DELETE FROM study_assignments WHERE id = ?1", db::OneText{assignment_id});
  if (!deleted) return db::to_command_error(deleted.error());
  // Reached when the row vanished between the lookup and the delete.
  if (*deleted == 0) return unknown_assignment_error(assignment_id);
  return std::move(stored.workspace_id);
}

// The match is exact, case included. set_assignment_status_body does not repeat this check, so
// whoever calls it must have run it.
Result<void> check_assignment_status(std::string_view status) {
  for (std::string_view known : {"todo", "in_progress", "done", "cancelled"})
    if (status == known) return ok();
  return refused("error.unknown.assignment_status", {{"value", status}});
}

Result<std::string> set_assignment_status_body(sqlite3* conn, std::string_view assignment_id,
                                               std::string_view status) {
  QV_ASSIGN_OR_RETURN(auto stored, shared::get_assignment_parentage(conn, assignment_id));
  const std::int64_t now = now_millis();
  const std::optional<std::int64_t> completed_at = status == "done" ? std::optional(now) : std::nullopt;
  db::SqlParams row{assignment_id, status, completed_at, now};
  auto changed = db::execute_sql(
      conn, "UPDATE study_assignments SET status = ?2, completed_at = ?3, updated_at = ?4 WHERE id = ?1",
      db::ParamList{row});
  if (!changed) return db::to_command_error(changed.error());
  if (*changed == 0) return unknown_assignment_error(assignment_id);
  return std::move(stored.workspace_id);
}

Result<std::string> set_assignment_tags_body(sqlite3* conn, std::string_view assignment_id,
                                             const std::vector<std::string>& tag_ids) {
  QV_ASSIGN_OR_RETURN(auto stored, shared::get_assignment_parentage(conn, assignment_id));
  // The tag list handed back is dropped, as the command answers null. This body itself writes no
  // column of the task's row, updated_at included.
  QV_TRY(db::in_transaction(conn, [&]() -> Result<void> {
    QV_TRY(tags::replace_item_tags(conn, tags::TagLinkTable::Assignments, assignment_id, stored.workspace_id, tag_ids));
    return ok();
  }));
  return std::move(stored.workspace_id);
}

// --- the commands ------------------------------------------------------------

namespace {

// A change that answers null and marks the workspace its body hands back.
router::Answer change_answering_null(router::Call& call, const std::function<Result<std::string>(sqlite3*)>& body) {
  return shared::change_on_study_road(call, [&](sqlite3* conn) -> Result<shared::StudyChange> {
    QV_ASSIGN_OR_RETURN(auto workspace, body(conn));
    // The second member is the answer as JSON text, hence the quoted null.
    return shared::StudyChange{std::move(workspace), "null"};
  });
}

}  // namespace

router::Answer list_assignments(router::Call& call) {
  QV_ASSIGN_OR_RETURN(auto workspace, router::read_arg<std::string>(call, "workspaceId"));
  return shared::read_on_study_road(call, [&](sqlite3* conn) -> Result<std::string> {
    QV_ASSIGN_OR_RETURN(auto listed, list_assignments_query(conn, workspace));
    return json::to_compact_string(listed);
  });
}

router::Answer create_assignment(router::Call& call) {
  // Arguments are read before the shared runner starts, so a malformed one ends the command
  // without a change begun.
  QV_ASSIGN_OR_RETURN(auto assignment, router::read_arg<NewAssignment>(call, "assignment"));
  // An absent list stays apart from an empty one all the way down to the body, where the two take
  // different branches.
  QV_ASSIGN_OR_RETURN(auto reminders, router::read_optional_arg<std::vector<ReminderInput>>(call, "reminders"));
  return shared::change_on_study_road(call, [&](sqlite3* conn) -> Result<shared::StudyChange> {
    QV_ASSIGN_OR_RETURN(auto created,
                        create_assignment_body(conn, platform::timezone::local_zone(), assignment, reminders));
    // Answers with the whole new task, unlike the other changes, because the caller cannot know
    // the id and position chosen here.
    return shared::StudyChange{created.workspace_id, shared::assignment_to_json(created)};
  });
}

router::Answer update_assignment(router::Call& call) {
  QV_ASSIGN_OR_RETURN(auto update, router::read_arg<AssignmentUpdate>(call, "assignment"));
  QV_ASSIGN_OR_RETURN(auto reminders, router::read_optional_arg<std::vector<ReminderInput>>(call, "reminders"));
  return change_answering_null(call, [&](sqlite3* conn) {
    return update_assignment_body(conn, platform::timezone::local_zone(), update, reminders);
  });
}

router::Answer delete_assignment(router::Call& call) {
  QV_ASSIGN_OR_RETURN(auto id, router::read_arg<std::string>(call, "assignmentId"));
  return change_answering_null(call, [&](sqlite3* conn) { return delete_assignment_body(conn, id); });
}

router::Answer set_assignment_status(router::Call& call) {
  QV_ASSIGN_OR_RETURN(auto id, router::read_arg<std::string>(call, "assignmentId"));
  QV_ASSIGN_OR_RETURN(auto status, router::read_arg<std::string>(call, "status"));
  // Comes before any database work, so a wrong status is refused even when the task is unknown
  // too.
  QV_TRY(check_assignment_status(status));
  return change_answering_null(call, [&](sqlite3* conn) { return set_assignment_status_body(conn, id, status); });
}

router::Answer set_assignment_tags(router::Call& call) {
  QV_ASSIGN_OR_RETURN(auto id, router::read_arg<std::string>(call, "assignmentId"));
  // Read as a required argument, unlike the reminders above: an empty list must be sent as such to
  // leave the task without tags.
  QV_ASSIGN_OR_RETURN(auto tag_ids, router::read_arg<std::vector<std::string>>(call, "tagIds"));
  return change_answering_null(call, [&](sqlite3* conn) { return set_assignment_tags_body(conn, id, tag_ids); });
}

}  // namespace quorvane_lib::commands::study::assignments
