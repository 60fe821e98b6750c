/*
 * Writes, reads and deletes study events together with their tags, reminders and exam grades.
 * Create and update share the same field checks, then run the checks that need the database, and
 * only then write the row, the grade and the reminders inside one transaction. The functions that
 * change events hold the database lock throughout and mark the workspace's task catalog once the
 * change is stored. The command functions above them send the study-changed signal last, so a
 * failed change sends none. Listing takes the shared read road and neither marks nor signals.
 */
#include "commands/study/events/events.h"

#include "commands/recurrence/validate.h"
#include "commands/study/grades/grade_rows.h"
#include "commands/study/reminders/reminders.h"
#include "commands/study/shared/queries.h"
#include "commands/study/shared/road.h"
#include "commands/study/shared/rows.h"
#include "commands/study/shared/study_changed.h"
#include "commands/study/shared/text.h"
#include "core/ids.h"
#include "core/refusal.h"
#include "db/statement.h"
#include "db/transaction.h"
#include "router/args.h"
#include "vault/task_catalog.h"

namespace quorvane_lib::commands::study::events {

using reminders::PreviousReminderState;
using shared::ItemKind;
using shared::PlanningItemRef;

namespace {

CommandError unknown_event(std::string_view id) { return refused("error.unknown.event", {{"value", id}}); }

PlanningItemRef event_item(std::string_view id) { return {ItemKind::Event, std::string(id)}; }

// The condition is placed in the SQL as it stands, so callers pass fixed text and bind their
// values as parameters. It may run on into an ORDER BY, as in list_events_query. Columns are named
// through the alias e.
std::string event_select(std::string_view where) {
  std::string sql = "SELECT ";
  sql.append(shared::study_event_columns).append(shared::study_event_from).append(" WHERE ").append(where);
  return sql;
}

// An unknown event id would match no row and still answer ok, so callers must have inserted or
// read the event first.
Result<void> set_grade_link(sqlite3* conn, std::string_view event_id, std::string_view grade_id) {
  QV_TRY_DB(db::execute_sql(conn, "UPDATE study_events SET grade_id = ?2 WHERE id = ?1",
                            db::TwoTexts{event_id, grade_id}));
  return ok();
}

// What update reads of the stored row before it writes.
struct StoredEvent {
  std::string workspace_id;
  // None when the event has no linked grade. A set one holds the event to the type "exam".
  std::optional<std::string> grade_id;
  std::int64_t starts_at = 0;
  std::optional<std::int64_t> ends_at;
  bool all_day = false;
  std::optional<Recurrence> recurrence;
};

Result<StoredEvent> read_stored_event(sqlite3* conn, std::string_view id) {
  auto stmt = db::prepare(
      conn, "SELECT workspace_id, grade_id, starts_at, ends_at, all_day, recurrence FROM study_events WHERE id = ?1");
  if (!stmt) return db::to_command_error(stmt.error());
  auto row = db::db_query_row(*stmt, db::OneText{id}, [](const db::Row& r) -> db::DbResult<StoredEvent> {
    QV_ASSIGN_OR_RETURN(
        auto cells,
        db::read_columns<db::TextColumn, db::OptTextColumn, db::IntColumn, db::OptIntColumn, db::BoolColumn>(r));
    // The rule is fetched apart from the five typed cells, by its zero-based index: 5 is the sixth
    // selected column. Reordering the SELECT means changing both the type list and this index.
    QV_ASSIGN_OR_RETURN(auto rule, shared::row_opt_raw_text(r, 5));
    auto& [workspace, grade, starts, ends, all_day] = cells;
    return StoredEvent{std::move(workspace), std::move(grade), starts, ends, all_day,
                       recurrence::parse_stored_recurrence(rule)};
  });
  if (!row) {
    if (db::is_no_row(row.error())) return unknown_event(id);
    return db::to_command_error(row.error());
  }
  return std::move(row).value();
}

// stored.recurrence must hold a rule here; update_event_body calls this only when it does.
// Exceptions live in two places: rows of their own that point back through original_event_id, and
// the rule's except list. One of either is enough to refuse, so a series with an empty except list
// but one changed occurrence keeps its timing too.
Result<void> ensure_series_timing_free(sqlite3* conn, std::string_view id, const StoredEvent& stored) {
  auto children = db::query_one_sql<db::BoolColumn>(
      conn, "SELECT EXISTS(SELECT 1 FROM study_events WHERE original_event_id = ?1)", db::OneText{id});
  if (!children) return db::to_command_error(children.error());
  if (*children || !stored.recurrence->except.empty()) return refused("error.series_has_session_changes");
  return ok();
}

}  // namespace

Result<EventFields> validate_event_fields(EventFields fields) {
  // The argument is a copy, so the cleaned values reach the caller only through the result. Later
  // steps must use that result and not the raw input.
  auto title = shared::trim_optional_text(fields.title);
  if (!title) return refused("error.event_title_empty");
  fields.title = std::move(*title);
  const std::string& type = fields.event_type;
  if (type != "exam" && type != "lecture" && type != "other")
    return refused("error.unknown.event_type", {{"value", type}});
  // An end equal to the start is accepted: with a start of 1000, an end of 1000 passes and 999 is
  // refused. An event without an end skips the check.
  if (fields.ends_at && *fields.ends_at < fields.starts_at) return refused("error.event_end_before_start");
  if (fields.recurrence) {
    // The rule is checked against this event's own start, and the checked form replaces the given
    // one, so that is what gets compared and stored.
    QV_ASSIGN_OR_RETURN(auto rule, recurrence::validate_recurrence(*fields.recurrence, fields.starts_at));
    fields.recurrence = std::move(rule);
  }
  // A subject of only spaces becomes none here, which check_subject_live then accepts as an event
  // without a subject.
  fields.subject_id = shared::trim_optional_text(fields.subject_id);
  fields.location = shared::trim_optional_text(fields.location);
  fields.notes = shared::trim_optional_text(fields.notes);
  return fields;
}

Result<void> check_subject_live(sqlite3* conn, const std::optional<std::string>& subject_id) {
  if (!subject_id) return ok();
  auto live = db::query_one_sql<db::BoolColumn>(
      conn, "SELECT EXISTS (SELECT 1 FROM study_subjects WHERE id = ?1 AND deleted_at IS NULL)",
      db::OneText{*subject_id});
  if (!live) return db::to_command_error(live.error());
  // A deleted subject and one that never existed get the same refusal.
  if (!*live) return refused("error.unknown.subject", {{"value", *subject_id}});
  return ok();
}

Result<void> check_event_grade(sqlite3* conn, const EventFields& fields, const ExamGradeInput& grade,
                               std::string_view workspace_id) {
  QV_TRY(grades::validate_grade_values(grade.value, grade.max_value, grade.weight));
  // Expects fields that have been through validate_event_fields, since it relies on the checked
  // type and on a blank subject having become none.
  if (fields.event_type != "exam") return refused("error.grade_needs_exam");
  if (fields.recurrence) return refused("error.grade_needs_single_exam");
  // Create and update dereference fields.subject_id when they write a grade; this refusal is what
  // guarantees that it is set.
  if (!fields.subject_id) return refused("error.grade_needs_subject");
  // check_subject_live accepts a subject from any workspace. A grade needs more, so the subject is
  // looked up again together with the event's workspace.
  auto here = db::query_one_sql<db::BoolColumn>(
      conn,
      "SELECT EXISTS (SELECT 1 FROM study_subjects WHERE id = ?1 AND workspace_id = ?2 AND deleted_at IS NULL)",
      db::TwoTexts{*fields.subject_id, workspace_id});
  if (!here) return db::to_command_error(here.error());
  if (!*here) return refused("error.unknown.subject_in_event_workspace", {{"value", *fields.subject_id}});
  return ok();
}

Result<std::string> create_event_body(sqlite3* conn, const date::time_zone* zone, const NewEvent& event) {
  QV_ASSIGN_OR_RETURN(
      auto fields, validate_event_fields({event.title, event.event_type, event.starts_at, event.ends_at, event.all_day,
                                          event.subject_id, event.location, event.notes, event.recurrence}));
  QV_TRY(check_subject_live(conn, fields.subject_id));
  // All refusals over subject and grade come before the first write.
  if (event.grade) QV_TRY(check_event_grade(conn, fields, *event.grade, event.workspace_id));

  std::string id = new_id();
  const std::int64_t now = now_millis();
  // Trimmed like the other optional texts, with no lookup of its own here. The update statement
  // leaves this column out, so the value given at creation stays.
  const std::optional<std::string> assignment = shared::trim_optional_text(event.assignment_id);
  std::optional<std::string> rule;
  if (fields.recurrence) rule = recurrence::recurrence_to_json(*fields.recurrence);
  // Fourteen values fill fifteen columns in the order of the INSERT: now is ?14 and serves as both
  // created_at and updated_at. A new column shifts the numbers after it.
  db::SqlParams params{id,          event.workspace_id, fields.subject_id, assignment,       fields.title,
                       fields.event_type, fields.starts_at, fields.ends_at, fields.all_day ? 1 : 0,
                       fields.location, fields.notes,     event.remind_at,   rule,             now};
  QV_TRY_DB(db::execute_sql(conn,
                            "INSERT INTO study_events (id, workspace_id, subject_id, assignment_id, title, event_type, "
                            "starts_at, ends_at, all_day, location, notes, remind_at, recurrence, created_at, "
                            "updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?14)",
                            db::ParamList{params}));
  if (event.grade) {
    // The grade takes its title and date from the event. No earlier grade id exists, hence
    // nullopt. The link is set afterwards because the grade's id is known only once it is written,
    // and it needs the event row to be there already.
    QV_ASSIGN_OR_RETURN(auto grade,
                        grades::write_grade_row(conn, std::nullopt, *fields.subject_id, fields.title, fields.starts_at,
                                                event.grade->value, event.grade->max_value, event.grade->weight, now));
    QV_TRY(set_grade_link(conn, id, grade));
  }
  QV_TRY(tags::replace_item_tags(conn, tags::TagLinkTable::Events, id, event.workspace_id, event.tag_ids));
  // There is no previous reminder state for a new event, so none is passed.
  QV_TRY(reminders::replace_item_reminders(conn, zone, event_item(id), event.remind_at, std::nullopt));
  return id;
}

Result<StudyEvent> update_event_body(sqlite3* conn, const date::time_zone* zone, const EventUpdate& update) {
  QV_ASSIGN_OR_RETURN(auto fields, validate_event_fields({update.title, update.event_type, update.starts_at,
                                                          update.ends_at, update.all_day, update.subject_id,
                                                          update.location, update.notes, update.recurrence}));
  QV_TRY(check_subject_live(conn, fields.subject_id));
  // Read before the UPDATE, because the timing, grade and workspace checks below compare the new
  // fields with the row as it stood.
  QV_ASSIGN_OR_RETURN(auto stored, read_stored_event(conn, update.event_id));

  // Only a series' timing is guarded: its exceptions were cut from it.
  const bool timing_changed = stored.recurrence &&
                              (fields.starts_at != stored.starts_at || fields.ends_at != stored.ends_at ||
                               fields.all_day != stored.all_day || fields.recurrence != stored.recurrence);
  // On a series with exceptions, a new title or location passes, while moving starts_at from 1000
  // to 2000 or dropping the rule is refused. A stored single event never gets here, even when the
  // update gives it a rule.
  if (timing_changed) QV_TRY(ensure_series_timing_free(conn, update.event_id, stored));
  if (update.grade) QV_TRY(check_event_grade(conn, fields, *update.grade, stored.workspace_id));
  // Applies even when the update carries no grade, because the stored link would otherwise stay on
  // an event that is not an exam.
  if (stored.grade_id && fields.event_type != "exam") return refused("error.graded_exam_stays_exam");

  // The UPDATE overwrites remind_at and starts_at, so the old values must be fetched now for the
  // reminder step further down.
  QV_ASSIGN_OR_RETURN(auto previous, shared::read_event_previous_times(conn, update.event_id));
  const std::int64_t now = now_millis();
  std::optional<std::string> rule;
  if (fields.recurrence) rule = recurrence::recurrence_to_json(*fields.recurrence);
  // The order follows ?1 to ?12 in the statement below. Absent optionals are bound too, which is
  // how an update clears a column.
  db::SqlParams params{update.event_id,  fields.subject_id, fields.title,    fields.event_type,
                       fields.starts_at, fields.ends_at,   fields.all_day ? 1 : 0, fields.location,
                       fields.notes,     update.remind_at,  rule,             now};
  QV_TRY_DB(db::execute_sql(conn,
                            "UPDATE study_events SET subject_id = ?2, title = ?3, event_type = ?4, starts_at = ?5, "
                            "ends_at = ?6, all_day = ?7, location = ?8, notes = ?9, remind_at = ?10, "
                            "recurrence = ?11, updated_at = ?12 WHERE id = ?1",
                            db::ParamList{params}));
  if (update.grade) {
    // stored.grade_id tells write_grade_row which grade the event already has, or that it has
    // none. The id it answers is linked in either case.
    QV_ASSIGN_OR_RETURN(
        auto grade, grades::write_grade_row(conn, stored.grade_id, *fields.subject_id, fields.title, fields.starts_at,
                                            update.grade->value, update.grade->max_value, update.grade->weight, now));
    QV_TRY(set_grade_link(conn, update.event_id, grade));
  }
  // Needs the times from before the update as well as the new remind_at, so it gets the pair read
  // above.
  QV_TRY(reminders::replace_item_reminders(conn, zone, event_item(update.event_id), update.remind_at,
                                           PreviousReminderState{previous.remind_at, previous.starts_at}));
  // Reads on the same connection, so it sees the writes above although they are not yet committed.
  return get_event_item(conn, update.event_id);
}

Result<StudyEvent> get_event_item(sqlite3* conn, std::string_view event_id) {
  auto stmt = db::prepare(conn, event_select("e.id = ?1"));
  if (!stmt) return db::to_command_error(stmt.error());
  auto event = db::db_query_row(*stmt, db::OneText{event_id}, shared::read_study_event_row);
  if (!event) {
    if (db::is_no_row(event.error())) return unknown_event(event_id);
    return db::to_command_error(event.error());
  }
  // Tags are loaded for the event's whole workspace, which is known only from the row, so the row
  // has to be read first. An event without an entry in the map keeps the tags it came with.
  QV_ASSIGN_OR_RETURN(auto tag_map, tags::load_item_tags(conn, tags::TagLinkTable::Events, event->workspace_id));
  if (auto found = tag_map.find(event->id); found != tag_map.end()) event->tags = std::move(found->second);
  return std::move(event).value();
}

void attach_tags_to_events(std::vector<StudyEvent>& events, const tags::ItemTags& tags) {
  for (StudyEvent& event : events) {
    auto found = tags.find(event.id);
    // Cleared and not skipped, so that no earlier tags survive on an event that has none in the
    // map.
    if (found == tags.end()) event.tags.clear();
    else event.tags = found->second;
  }
}

Result<StudyEvent> create_event_transaction(db::Database& database, const date::time_zone* zone,
                                            const NewEvent& event,
                                            const std::optional<std::vector<ReminderInput>>& reminders) {
  // The guard lives until the function returns, so the transaction and the catalog mark both
  // happen under one lock.
  QV_ASSIGN_OR_RETURN(auto guard, db::lock_database(database));
  sqlite3* conn = guard->get();
  auto created = db::in_transaction(conn, [&]() -> Result<StudyEvent> {
    QV_ASSIGN_OR_RETURN(auto id, create_event_body(conn, zone, event));
    // Must follow create_event_body, which has already written the reminder that remind_at
    // describes; a given list is the complete one and so has the last word. An empty list still
    // counts as given, unlike an absent one.
    if (reminders) QV_TRY(reminders::write_item_reminders(conn, zone, event_item(id), *reminders));
    // Read before the commit: a reported failure leaves nothing behind.
    return get_event_item(conn, id);
  });
  // Reached after the transaction has ended, and skipped when it failed, so the catalog is not
  // marked for a change that was not kept.
  if (created) vault::task_catalog::mark_catalog_changed(created->workspace_id);
  return created;
}

Result<StudyEvent> update_event_transaction(db::Database& database, const date::time_zone* zone,
                                            const EventUpdate& update,
                                            const std::optional<std::vector<ReminderInput>>& reminders) {
  QV_ASSIGN_OR_RETURN(auto guard, db::lock_database(database));
  sqlite3* conn = guard->get();
  auto updated = db::in_transaction(conn, [&]() -> Result<StudyEvent> {
    auto event = update_event_body(conn, zone, update);
    // Without a reminder list the event read by the body is already the final answer, and a
    // failure is passed on as it is.
    if (!event || !reminders) return event;
    QV_TRY(reminders::write_item_reminders(conn, zone, event_item(update.event_id), *reminders));
    // The body read the event before this list was written, so it is read again for the answer.
    return get_event_item(conn, update.event_id);
  });
  if (updated) vault::task_catalog::mark_catalog_changed(updated->workspace_id);
  return updated;
}

Result<std::string> delete_event_body(db::Database& database, std::string_view event_id) {
  QV_ASSIGN_OR_RETURN(auto guard, db::lock_database(database));
  // RETURNING finds, deletes and names the workspace in one statement, so neither a read
  // beforehand nor a wider transaction is needed. No returned row means that the id was unknown.
  auto workspace = db::query_one_sql<db::TextColumn>(
      guard->get(), "DELETE FROM study_events WHERE id = ?1 RETURNING workspace_id", db::OneText{event_id});
  if (!workspace) {
    if (db::is_no_row(workspace.error())) return unknown_event(event_id);
    return db::to_command_error(workspace.error());
  }
  vault::task_catalog::mark_catalog_changed(*workspace);
  return std::move(workspace).value();
}

Result<std::string> set_event_tags_body(db::Database& database, std::string_view event_id,
                                        const std::vector<std::string>& tag_ids) {
  QV_ASSIGN_OR_RETURN(auto guard, db::lock_database(database));
  sqlite3* conn = guard->get();
  // The tag links and the catalog mark both need the workspace, and an unknown event is refused
  // here before a transaction is opened.
  auto workspace = db::query_one_sql<db::TextColumn>(conn, "SELECT workspace_id FROM study_events WHERE id = ?1",
                                                     db::OneText{event_id});
  if (!workspace) {
    if (db::is_no_row(workspace.error())) return unknown_event(event_id);
    return db::to_command_error(workspace.error());
  }
  // Replacing the tags takes effect as a whole or not at all; on failure the function returns
  // before the catalog is marked.
  QV_TRY(db::in_transaction(conn, [&]() -> Result<void> {
    QV_TRY(tags::replace_item_tags(conn, tags::TagLinkTable::Events, event_id, *workspace, tag_ids));
    return ok();
  }));
  vault::task_catalog::mark_catalog_changed(*workspace);
  return std::move(workspace).value();
}

Result<std::vector<StudyEvent>> list_events_query(sqlite3* conn, std::string_view workspace_id,
                                                  std::optional<std::int64_t> from_ms,
                                                  std::optional<std::int64_t> to_ms) {
  // An absent bound is bound as NULL, which switches off its half of the condition. With bounds
  // 1000 and 2000, an event starting at 2000 is listed, but one running from 900 to 1500 is not,
  // since only the start is compared.
  db::SqlParams params{workspace_id, from_ms, to_ms};
  auto events = db::query_rows_sql(conn,
                                   event_select("e.workspace_id = ?1 AND (?2 IS NULL OR e.starts_at >= ?2) "
                                                "AND (?3 IS NULL OR e.starts_at <= ?3) "
                                                "ORDER BY e.starts_at, e.title, e.id"),
                                   db::ParamList{params}, shared::read_study_event_row);
  if (!events) return db::to_command_error(events.error());
  // One load covers the whole list, so there is no tag query per event.
  QV_ASSIGN_OR_RETURN(auto tag_map, tags::load_item_tags(conn, tags::TagLinkTable::Events, workspace_id));
  attach_tags_to_events(*events, tag_map);
  return std::move(events).value();
}

router::Answer create_event(router::Call& call) {
  QV_ASSIGN_OR_RETURN(auto database, call.state<db::Database>("database"));
  QV_ASSIGN_OR_RETURN(auto event, router::read_arg<NewEvent>(call, "event"));
  QV_ASSIGN_OR_RETURN(auto reminders, router::read_optional_arg<std::vector<ReminderInput>>(call, "reminders"));
  QV_ASSIGN_OR_RETURN(auto created,
                      create_event_transaction(*database, platform::timezone::local_zone(), event, reminders));
  // The transaction function has returned by now, so the change is committed and the lock released
  // before listeners hear of it. A failure has already left through the macro above.
  shared::emit_study_changed(call.app());
  return router::Answer::json(shared::study_event_to_json(created));
}

router::Answer update_event(router::Call& call) {
  QV_ASSIGN_OR_RETURN(auto database, call.state<db::Database>("database"));
  QV_ASSIGN_OR_RETURN(auto update, router::read_arg<EventUpdate>(call, "event"));
  QV_ASSIGN_OR_RETURN(auto reminders, router::read_optional_arg<std::vector<ReminderInput>>(call, "reminders"));
  QV_ASSIGN_OR_RETURN(auto updated,
                      update_event_transaction(*database, platform::timezone::local_zone(), update, reminders));
  shared::emit_study_changed(call.app());
  return router::Answer::json(shared::study_event_to_json(updated));
}

router::Answer delete_event(router::Call& call) {
  QV_ASSIGN_OR_RETURN(auto database, call.state<db::Database>("database"));
  QV_ASSIGN_OR_RETURN(auto id, router::read_arg<std::string>(call, "eventId"));
  // The workspace it answers is not needed here; the caller only learns that the deletion
  // succeeded.
  QV_TRY(delete_event_body(*database, id));
  shared::emit_study_changed(call.app());
  return router::Answer::null();
}

router::Answer set_event_tags(router::Call& call) {
  QV_ASSIGN_OR_RETURN(auto database, call.state<db::Database>("database"));
  QV_ASSIGN_OR_RETURN(auto id, router::read_arg<std::string>(call, "eventId"));
  QV_ASSIGN_OR_RETURN(auto tag_ids, router::read_arg<std::vector<std::string>>(call, "tagIds"));
  QV_TRY(set_event_tags_body(*database, id, tag_ids));
  shared::emit_study_changed(call.app());
  return router::Answer::null();
}

router::Answer list_events(router::Call& call) {
  QV_ASSIGN_OR_RETURN(auto workspace, router::read_arg<std::string>(call, "workspaceId"));
  // Both bounds may be left out, which lists every stored event of the workspace.
  QV_ASSIGN_OR_RETURN(auto from, router::read_optional_arg<std::int64_t>(call, "fromMs"));
  QV_ASSIGN_OR_RETURN(auto to, router::read_optional_arg<std::int64_t>(call, "toMs"));
  return shared::read_on_study_road(call, [&](sqlite3* conn) -> Result<std::string> {
    QV_ASSIGN_OR_RETURN(auto events, list_events_query(conn, workspace, from, to));
    return json::to_compact_string(events);
  });
}

}  // namespace quorvane_lib::commands::study::events
