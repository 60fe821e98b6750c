/*
 * Lists the occurrences of repeating events and changes one occurrence at a time by turning it
 * into a row of its own. The command handlers at the end read arguments and hand them to the body
 * functions, which take the database lock. The three changing bodies go through
 * find_or_create_occurrence_exception inside one transaction, so the series rule and the exception
 * row are written together. Listing writes nothing: it loads rows under the lock and expands them
 * after releasing it. Change events are emitted after a body has succeeded.
 */
#include "commands/study/occurrences/occurrences.h"

#include <algorithm>

#include "commands/recurrence/expand.h"
#include "commands/study/events/events.h"
#include "commands/study/reminders/reminders.h"
#include "commands/study/shared/rows.h"
#include "commands/study/shared/study_changed.h"
#include "commands/study/tags/tags.h"
#include "commands/study/timetable/class_dates.h"
#include "commands/study/timetable/event_window.h"
#include "core/ids.h"
#include "core/refusal.h"
#include "core/saturate.h"
#include "db/statement.h"
#include "db/transaction.h"
#include "router/args.h"
#include "vault/task_catalog.h"

namespace quorvane_lib::commands::study::occurrences {

using shared::ItemKind;
using shared::NewEvent;

namespace {

// Reads the recurrence column by itself and tells three failures apart: a database error, no row
// with this id, and a row that yields no rule.
Result<recurrence::Recurrence> read_series_rule(sqlite3* conn, const std::string& series_id) {
  auto stored = db::query_rows_sql(conn, "SELECT recurrence FROM study_events WHERE id = ?1", db::OneText{series_id},
                                   [](const db::Row& row) { return shared::row_opt_raw_text(row, 0); });
  if (!stored) return db::to_command_error(stored.error());
  if (stored->empty()) return refused("error.unknown.event", {{"value", series_id}});
  // Taken as stored: the rule is not validated again.
  auto rule = recurrence::parse_stored_recurrence(stored->front());
  // The row exists but its column gives no rule, so the id belongs to a single event, which has no
  // occurrences to change.
  if (!rule) return refused("error.validation.not_recurring", {{"value", series_id}});
  return std::move(*rule);
}

// Looks an exception up by its series and the start the series scheduled, not by its present
// start. An occurrence scheduled at 1000 and moved to 5000 is still found under 1000. Finding none
// is a success holding an empty optional, which keeps it distinct from a failed query.
Result<std::optional<std::string>> find_exception(sqlite3* conn, const std::string& series_id,
                                                  std::int64_t scheduled_start) {
  db::SqlParams params{series_id, scheduled_start};
  auto found = db::query_rows_sql(conn,
                                  "SELECT id FROM study_events WHERE original_event_id = ?1 "
                                  "AND original_occurrence_start = ?2",
                                  db::ParamList{params}, [](const db::Row& row) { return db::row_text(row, 0); });
  if (!found) return db::to_command_error(found.error());
  if (found->empty()) return std::optional<std::string>();
  return std::optional<std::string>(std::move(found->front()));
}

bool holds(const std::vector<std::int64_t>& starts, std::int64_t start) {
  return std::find(starts.begin(), starts.end(), start) != starts.end();
}

// Whether the series schedules an occurrence at `start`: as its class dates
// give it, or else by its bare rule (a class start in a week off still
// counts).
Result<bool> is_occurrence(sqlite3* conn, const date::time_zone* zone, const StudyEvent& series,
                           const recurrence::Recurrence& rule, std::int64_t start) {
  // A series without an end expands with duration 0.
  const std::int64_t duration = series.ends_at ? saturating_sub(*series.ends_at, series.starts_at) : 0;
  // The window is one millisecond wide, so a long series is not expanded just to test one start.
  // Saturation keeps the sum from overflowing at the largest 64-bit value.
  const std::int64_t past = saturating_add<std::int64_t>(start, 1);
  QV_ASSIGN_OR_RETURN(auto rules, timetable::load_day_off_and_class_week_rules(conn, zone, series.workspace_id));
  // The exact start is looked for in the result, so an occurrence that merely overlaps the window
  // would not count as a match.
  if (holds(timetable::expand_occurrence_dates(zone, rules, series.id, series.starts_at, duration, rule, start, past),
            start))
    return true;
  return holds(recurrence::expand_recurrence(zone, series.starts_at, duration, rule, start, past), start);
}

// Keeps a time's distance from its old start when the start changes: with from 1000, at 1500 and
// to 8000, the result is 8500. A time before the start keeps its negative distance, so a reminder
// at 900 becomes 7900. A missing time stays missing, and extreme values saturate instead of
// overflowing.
std::optional<std::int64_t> shifted(std::optional<std::int64_t> at, std::int64_t from, std::int64_t to) {
  if (!at) return std::nullopt;
  return saturating_add(to, saturating_sub(*at, from));
}

// Inserts a single event copied from the series, with its end and reminder shifted to the
// scheduled start. The row is not yet tied to the series here: the caller's later UPDATE writes
// the series id, the scheduled start and the status, so both steps belong in the same transaction.
Result<std::string> create_exception(sqlite3* conn, const date::time_zone* zone, const StudyEvent& series,
                                     std::int64_t start) {
  NewEvent exception;
  exception.workspace_id = series.workspace_id;
  exception.subject_id = series.subject_id;
  exception.assignment_id = series.assignment_id;
  exception.title = series.title;
  exception.event_type = series.event_type;
  exception.starts_at = start;
  exception.ends_at = shifted(series.ends_at, series.starts_at, start);
  exception.all_day = series.all_day;
  exception.location = series.location;
  exception.notes = series.notes;
  exception.remind_at = shifted(series.remind_at, series.starts_at, start);
  for (const auto& tag : series.tags) exception.tag_ids.push_back(tag.id);
  QV_ASSIGN_OR_RETURN(auto id, events::create_event_body(conn, zone, exception));
  // Needs the id of the new row, so it can only follow the insert. A failure here is passed up and
  // fails the whole change.
  QV_TRY(reminders::copy_series_reminder_state(conn, zone, series.id, id, start));
  return id;
}

using DatabasePtr = std::shared_ptr<db::Database>;

// Answers an error instead of a null pointer when no database is registered. The shared pointer
// also keeps the database alive while the handler uses it.
Result<DatabasePtr> database_of(router::Call& call) {
  if (auto database = call.app()->states.get<db::Database>()) return database;
  return CommandError::shell("the database state is not registered");
}

}  // namespace

Result<StudyEvent> find_or_create_occurrence_exception(sqlite3* conn, const date::time_zone* zone,
                                                       std::string_view event_id, std::int64_t scheduled_start,
                                                       const OccurrenceTimes& times) {
  QV_ASSIGN_OR_RETURN(auto named, events::get_event_item(conn, event_id));
  // The caller may name the series or one of its exceptions. An exception leads back to its series
  // through original_event_id, and the rule is always read from the series row.
  const std::string series_id = named.original_event_id.value_or(named.id);
  QV_ASSIGN_OR_RETURN(auto series, events::get_event_item(conn, series_id));
  QV_ASSIGN_OR_RETURN(auto rule, read_series_rule(conn, series_id));
  QV_ASSIGN_OR_RETURN(auto existing, find_exception(conn, series_id, scheduled_start));
  // An exception stands for exactly one scheduled start. Naming one made for 1000 together with a
  // scheduled start of 2000 is refused, since the change would otherwise land on a different
  // occurrence than the one named.
  if (named.original_event_id && named.original_occurrence_start != scheduled_start)
    return refused("error.validation.occurrence_provenance");
  // Membership is tested only for a first change. Once an exception exists, its start is in the
  // rule's except list, so expanding the series could no longer confirm it.
  if (!existing) {
    QV_ASSIGN_OR_RETURN(auto member, is_occurrence(conn, zone, series, rule, scheduled_start));
    if (!member) return refused("error.validation.not_an_occurrence");
  }

  // The scheduled start is inserted at its sorted place, and only once: 200 put into {100, 300}
  // gives {100, 200, 300}. lower_bound relies on the list being in ascending order already.
  // Without this entry the series would still produce the occurrence next to its exception.
  auto& except = rule.except;
  if (std::find(except.begin(), except.end(), scheduled_start) == except.end())
    except.insert(std::lower_bound(except.begin(), except.end(), scheduled_start), scheduled_start);
  // The series row is written even when the start was already in the list, so its updated_at
  // advances with each change to an occurrence. A refusal further down relies on the caller's
  // transaction to undo this write.
  db::SqlParams series_params{series_id, recurrence::recurrence_to_json(rule), now_millis()};
  QV_TRY_DB(db::execute_sql(conn, "UPDATE study_events SET recurrence = ?2, updated_at = ?3 WHERE id = ?1",
                            db::ParamList{series_params}));

  std::string exception_id;
  if (existing) {
    exception_id = std::move(*existing);
  } else {
    QV_ASSIGN_OR_RETURN(auto created, create_exception(conn, zone, series, scheduled_start));
    exception_id = std::move(created);
  }
  // Read back from the table, so that new and existing exceptions go through the same steps below
  // with their stored times and status.
  QV_ASSIGN_OR_RETURN(auto exception, events::get_event_item(conn, exception_id));

  // Kept times are the exception's current ones, not the scheduled ones: an occurrence already
  // moved from 1000 to 5000 stays at 5000 when it is skipped. A new exception still has the
  // scheduled start at this point.
  const std::int64_t starts_at = times.keep ? exception.starts_at : times.starts_at;
  const std::optional<std::int64_t> ends_at = times.keep ? exception.ends_at : times.ends_at;
  if (ends_at && *ends_at < starts_at) return refused("error.event_must_end_after_start");
  // The reminder keeps its lead time: a start going from 1000 to 5000 takes a reminder at 900 to
  // 4900. With kept times both starts are equal and the reminder does not change.
  const std::optional<std::int64_t> remind_at = shifted(exception.remind_at, exception.starts_at, starts_at);
  // A cancelled occurrence stays cancelled whatever times it is given.
  const bool cancelled = times.keep || exception.occurrence_status == "cancelled";
  db::SqlParams params{exception_id, starts_at,        ends_at, remind_at, cancelled ? "cancelled" : "moved",
                       series_id,    scheduled_start, now_millis()};
  // Ties the row to its series and its scheduled start, which is how find_exception recognises it
  // next time. For an existing exception these two columns receive the values they already hold.
  QV_TRY_DB(db::execute_sql(conn,
                            "UPDATE study_events SET starts_at = ?2, ends_at = ?3, remind_at = ?4, "
                            "occurrence_status = ?5, original_event_id = ?6, original_occurrence_start = ?7, "
                            "updated_at = ?8 WHERE id = ?1",
                            db::ParamList{params}));
  // Runs after the UPDATE because the start, reminder time and status it may depend on have just
  // changed.
  QV_TRY(reminders::reschedule_item_reminders(conn, zone, {ItemKind::Event, exception_id}));
  return events::get_event_item(conn, exception_id);
}

// Cancels one occurrence by keeping its times. The guard lives until the function returns, so the
// lock covers the transaction and the marking of the workspace.
Result<std::string> skip_occurrence_body(db::Database& database, const date::time_zone* zone,
                                         std::string_view event_id, std::int64_t occurrence_start,
                                         const std::optional<std::string>& cancellation_reason) {
  QV_ASSIGN_OR_RETURN(auto guard, db::lock_database(database));
  sqlite3* conn = guard->get();
  auto workspace = db::in_transaction(conn, [&]() -> Result<std::string> {
    QV_ASSIGN_OR_RETURN(auto exception, find_or_create_occurrence_exception(conn, zone, event_id, occurrence_start,
                                                                            OccurrenceTimes::kept()));
    // Without a reason, one stored by an earlier skip stays in place.
    if (cancellation_reason) {
      QV_TRY_DB(db::execute_sql(conn, "UPDATE study_events SET cancellation_reason = ?2 WHERE id = ?1",
                                db::TwoTexts{exception.id, *cancellation_reason}));
    }
    return std::move(exception.workspace_id);
  });
  // A failed transaction marks nothing.
  if (workspace) vault::task_catalog::mark_catalog_changed(*workspace);
  return workspace;
}

// Moves one occurrence to new times. A missing ends_at is stored as no end; it does not mean that
// the present end is kept.
Result<StudyEvent> detach_occurrence_body(db::Database& database, const date::time_zone* zone,
                                          std::string_view event_id, std::int64_t occurrence_start,
                                          std::int64_t starts_at, std::optional<std::int64_t> ends_at) {
  QV_ASSIGN_OR_RETURN(auto guard, db::lock_database(database));
  sqlite3* conn = guard->get();
  auto exception = db::in_transaction(conn, [&]() -> Result<StudyEvent> {
    return find_or_create_occurrence_exception(conn, zone, event_id, occurrence_start,
                                               OccurrenceTimes::moved(starts_at, ends_at));
  });
  if (exception) vault::task_catalog::mark_catalog_changed(exception->workspace_id);
  return exception;
}

// Applies a full edit to one occurrence: times first, then the event's fields, the reason, the
// tags and the reminders, all in one transaction, so a failure in any step fails the edit as a
// whole.
Result<StudyEvent> update_occurrence_body(db::Database& database, const date::time_zone* zone, EventUpdate update,
                                          std::int64_t occurrence_start, const std::vector<std::string>& tag_ids,
                                          const std::optional<std::vector<ReminderInput>>& reminders,
                                          const std::optional<std::string>& cancellation_reason,
                                          bool cancellation_reason_provided) {
  QV_ASSIGN_OR_RETURN(auto guard, db::lock_database(database));
  sqlite3* conn = guard->get();
  // An exception is a single event, so an edit carrying a rule of its own is refused before
  // anything is written.
  if (update.recurrence) return refused("error.session_cannot_recur");
  auto exception = db::in_transaction(conn, [&]() -> Result<StudyEvent> {
    QV_ASSIGN_OR_RETURN(auto found,
                        find_or_create_occurrence_exception(conn, zone, update.event_id, occurrence_start,
                                                            OccurrenceTimes::moved(update.starts_at, update.ends_at)));
    // The edit may arrive naming the series. Pointing it at the exception is what keeps
    // update_event_body from rewriting the series itself.
    update.event_id = found.id;
    QV_TRY(events::update_event_body(conn, zone, update));
    // The flag separates leaving the reason alone from clearing it: provided with no reason stores
    // NULL, not provided leaves the column as it is.
    if (cancellation_reason_provided) {
      db::SqlParams params{found.id, cancellation_reason};
      // A moved occurrence has no reason to keep.
      QV_TRY_DB(db::execute_sql(conn,
                                "UPDATE study_events SET cancellation_reason = ?2 "
                                "WHERE id = ?1 AND occurrence_status = 'cancelled'",
                                db::ParamList{params}));
    }
    QV_TRY(tags::replace_item_tags(conn, tags::TagLinkTable::Events, found.id, found.workspace_id, tag_ids));
    // Missing reminders leave the present ones alone, while an empty list is still passed on to be
    // written.
    if (reminders) QV_TRY(reminders::write_item_reminders(conn, zone, {ItemKind::Event, found.id}, *reminders));
    // Read again because found was taken before the edits above and would answer old fields.
    return events::get_event_item(conn, found.id);
  });
  if (exception) vault::task_catalog::mark_catalog_changed(exception->workspace_id);
  return exception;
}

Result<std::vector<StudyEvent>> list_event_occurrences_body(db::Database& database, const date::time_zone* zone,
                                                            std::string_view workspace_id, std::int64_t from_ms,
                                                            std::int64_t to_ms) {
  // An empty window is refused as well as a reversed one: from 1000 to 1000 fails.
  if (to_ms <= from_ms) return refused("error.validation.window_order");
  // The lambda exists for its scope: the guard is released when it returns, and only the loaded
  // window is carried out.
  QV_ASSIGN_OR_RETURN(auto window, [&]() -> Result<timetable::EventWindow> {
    QV_ASSIGN_OR_RETURN(auto guard, db::lock_database(database));
    // Only the upper bound goes into loading, since a series that began long before from_ms can
    // still have occurrences inside the window. The lower bound is applied during expansion.
    return timetable::load_events_in_window(guard->get(), zone, workspace_id, to_ms);
  }());
  // Without the lock: a long expansion holds up no other command.
  return timetable::expand_event_occurrences(zone, window, from_ms, to_ms);
}

router::Answer list_event_occurrences(router::Call& call) {
  QV_ASSIGN_OR_RETURN(auto workspace, router::read_arg<std::string>(call, "workspaceId"));
  QV_ASSIGN_OR_RETURN(auto from, router::read_arg<std::int64_t>(call, "fromMs"));
  QV_ASSIGN_OR_RETURN(auto to, router::read_arg<std::int64_t>(call, "toMs"));
  QV_ASSIGN_OR_RETURN(auto database, database_of(call));
  QV_ASSIGN_OR_RETURN(auto listed,
                      list_event_occurrences_body(*database, platform::timezone::local_zone(), workspace, from, to));
  return router::Answer::json(json::to_compact_string(listed));
}

// The body's lock is released by the time the change is emitted, and a failed body returns before
// that line. The workspace id the body answers is not passed on to the caller.
router::Answer skip_occurrence(router::Call& call) {
  QV_ASSIGN_OR_RETURN(auto database, call.state<db::Database>("database"));
  QV_ASSIGN_OR_RETURN(auto event_id, router::read_arg<std::string>(call, "eventId"));
  QV_ASSIGN_OR_RETURN(auto start, router::read_arg<std::int64_t>(call, "occurrenceStart"));
  QV_ASSIGN_OR_RETURN(auto reason, router::read_optional_arg<std::string>(call, "cancellationReason"));
  QV_TRY(skip_occurrence_body(*database, platform::timezone::local_zone(), event_id, start, reason));
  shared::emit_study_changed(call.app());
  return router::Answer::null();
}

router::Answer detach_occurrence(router::Call& call) {
  QV_ASSIGN_OR_RETURN(auto database, call.state<db::Database>("database"));
  QV_ASSIGN_OR_RETURN(auto event_id, router::read_arg<std::string>(call, "eventId"));
  QV_ASSIGN_OR_RETURN(auto start, router::read_arg<std::int64_t>(call, "occurrenceStart"));
  QV_ASSIGN_OR_RETURN(auto starts_at, router::read_arg<std::int64_t>(call, "startsAt"));
  QV_ASSIGN_OR_RETURN(auto ends_at, router::read_optional_arg<std::int64_t>(call, "endsAt"));
  QV_ASSIGN_OR_RETURN(auto detached, detach_occurrence_body(*database, platform::timezone::local_zone(), event_id,
                                                            start, starts_at, ends_at));
  shared::emit_study_changed(call.app());
  return router::Answer::json(shared::study_event_to_json(detached));
}

router::Answer update_occurrence(router::Call& call) {
  QV_ASSIGN_OR_RETURN(auto database, call.state<db::Database>("database"));
  QV_ASSIGN_OR_RETURN(auto update, router::read_arg<EventUpdate>(call, "event"));
  QV_ASSIGN_OR_RETURN(auto start, router::read_arg<std::int64_t>(call, "occurrenceStart"));
  QV_ASSIGN_OR_RETURN(auto tag_ids, router::read_arg<std::vector<std::string>>(call, "tagIds"));
  QV_ASSIGN_OR_RETURN(auto reminders, router::read_optional_arg<std::vector<ReminderInput>>(call, "reminders"));
  QV_ASSIGN_OR_RETURN(auto reason, router::read_optional_arg<std::string>(call, "cancellationReason"));
  QV_ASSIGN_OR_RETURN(auto provided, router::read_optional_arg<bool>(call, "cancellationReasonProvided"));
  // A call without cancellationReasonProvided counts as not provided, so a cancellationReason sent
  // without the flag has no effect.
  QV_ASSIGN_OR_RETURN(auto updated,
                      update_occurrence_body(*database, platform::timezone::local_zone(), std::move(update), start,
                                             tag_ids, reminders, reason, provided.value_or(false)));
  shared::emit_study_changed(call.app());
  return router::Answer::json(shared::study_event_to_json(updated));
}

}  // namespace quorvane_lib::commands::study::occurrences
