/*
 * Stores timetable classes and keeps the lecture events that show them in step. A write first runs
 * validate_class, which checks the input and plans one series for each block of time without
 * changing anything; then the entry row, its period links and its events are written, each event
 * tied to the entry by a link row. Those links are the only path used later to find, check or
 * delete the events. Create, update and delete run in one transaction, and create and update read
 * their answer back through get_timetable_entry before the commit. The router functions at the end
 * read the arguments and hand these bodies to the shared study helpers.
 */
#include "commands/study/timetable/classes.h"

#include <algorithm>
#include <tuple>
#include <unordered_map>

#include "commands/study/events/events.h"
#include "commands/study/shared/road.h"
#include "commands/study/shared/rows.h"
#include "commands/study/time_slots/time_slots.h"
#include "core/ids.h"
#include "core/refusal.h"
#include "db/statement.h"
#include "db/transaction.h"
#include "router/args.h"

namespace quorvane_lib::commands::study::timetable {

namespace {

// Gives id lists one form, for storing and for comparing: b, a, b becomes a, b. Order and repeats
// in a request therefore neither add link rows nor count as a change.
std::vector<std::string> sorted_unique(std::vector<std::string> ids) {
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  return ids;
}

bool contains(const std::vector<std::string>& ids, std::string_view id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// The term's dates and first-week letter, as a class of the workspace sees it.
struct TermDates {
  // Either date may be missing in a stored term; validate_class refuses such a term.
  std::optional<std::int64_t> starts_on;
  std::optional<std::int64_t> ends_on;
  std::int64_t week_a_offset = 0;
};

// The workspace is part of the lookup, so a term of another workspace is answered like one that no
// longer exists.
Result<TermDates> read_class_term(sqlite3* conn, std::string_view term_id, std::string_view workspace_id) {
  auto stmt = db::prepare(conn,
                          "SELECT starts_on, ends_on, week_a_offset FROM study_terms "
                          "WHERE id = ?1 AND workspace_id = ?2");
  if (!stmt) return db::to_command_error(stmt.error());
  auto row =
      db::db_query_tuple<db::OptIntColumn, db::OptIntColumn, db::IntColumn>(*stmt, db::TwoTexts{term_id, workspace_id});
  if (!row) {
    // Only a missing row becomes a refusal; other database errors keep their own meaning.
    if (db::is_no_row(row.error())) return refused("error.term_gone");
    return db::to_command_error(row.error());
  }
  auto& [starts_on, ends_on, offset] = *row;
  return TermDates{starts_on, ends_on, offset};
}

// A subject marked as deleted cannot take a new or changed class, though load_timetable_entries
// does not test the mark and still lists the classes it has.
Result<std::string> read_class_subject_name(sqlite3* conn, std::string_view subject_id, std::string_view workspace_id) {
  auto name = db::query_one_sql<db::UserTextColumn>(
      conn, "SELECT name FROM study_subjects WHERE id = ?1 AND workspace_id = ?2 AND deleted_at IS NULL",
      db::TwoTexts{subject_id, workspace_id});
  if (!name) {
    if (db::is_no_row(name.error())) return refused("error.subject_gone");
    return db::to_command_error(name.error());
  }
  return std::move(name).value();
}

// The blocks of time of a class on periods.
Result<std::vector<SlotMinuteRange>> slot_ranges(sqlite3* conn, const ClassInput& input) {
  QV_ASSIGN_OR_RETURN(auto slots, time_slots::list_time_slots_body(conn, input.workspace_id));
  if (input.slot_ids.empty()) return refused("error.course_needs_period");
  // Each id is checked first, because the filter below would silently drop an unknown one and plan
  // the class with fewer hours.
  for (const std::string& id : input.slot_ids) {
    const bool known = std::any_of(slots.begin(), slots.end(), [&](const auto& slot) { return slot.id == id; });
    if (!known) return refused("error.unknown.period", {{"value", id}});
  }
  std::vector<SlotMinuteRange> chosen;
  // Walks the workspace's periods and not the requested ids. A repeated id is thus taken once, and
  // the blocks follow the list's order, which collect_slot_minute_ranges needs to be ascending by
  // start.
  for (const auto& slot : slots) {
    if (contains(input.slot_ids, slot.id)) chosen.push_back({slot.start_minute, slot.end_minute});
  }
  return collect_slot_minute_ranges(chosen);
}

// The query of each set of classes whose event edit states are read: fixed
// texts, one parameter each.
std::string_view edit_state_sql(ClassEventsOf which) {
  switch (which) {
    case ClassEventsOf::Entry:
      // The second column is true when the event was updated after its creation or when another
      // event names it as its original. Equal times count as untouched.
      return "SELECT ev.recurrence, ev.updated_at > ev.created_at OR EXISTS "
             "(SELECT 1 FROM study_events child WHERE child.original_event_id = ev.id) "
             "FROM study_timetable_entry_events ee JOIN study_events ev ON ev.id = ee.event_id "
             "WHERE ee.entry_id = ?1";
    // Goes from the period to its classes and on to all their events, including events that come
    // from other periods of the same class.
    case ClassEventsOf::Slot:
      return "SELECT ev.recurrence, ev.updated_at > ev.created_at OR EXISTS "
             "(SELECT 1 FROM study_events child WHERE child.original_event_id = ev.id) "
             "FROM study_timetable_entry_slots es "
             "JOIN study_timetable_entry_events ee ON ee.entry_id = es.entry_id "
             "JOIN study_events ev ON ev.id = ee.event_id WHERE es.slot_id = ?1";
  }
  return {};
}

// The caller supplies both message keys, so one check can speak of a single class or of a period
// with classes on it.
Result<void> ensure_unedited(sqlite3* conn, ClassEventsOf which, std::string_view id, std::string_view single_key,
                             std::string_view edited_key) {
  QV_ASSIGN_OR_RETURN(auto state, load_class_event_edit_states(conn, which, id));
  // Moving or cancelling a lesson also rewrites its series: that message wins.
  if (state.single_changes) return refused(single_key);
  if (state.edited) return refused(edited_key);
  return ok();
}

// The start key of the list order: the earliest period's start, or the own
// start; none sorts first.
std::optional<std::int64_t> start_key(const TimetableEntry& entry,
                                      const std::unordered_map<std::string, std::int64_t>& first_slot_start) {
  // A class on periods has no start minute of its own, so its key has to come from the map.
  if (auto found = first_slot_start.find(entry.id); found != first_slot_start.end()) return found->second;
  return entry.start_minute;
}

}  // namespace

// Only reads and plans, so callers run it before they delete or write anything. On success there
// is at least one series: own hours give one block, and a class without periods is refused. The
// order of the checks decides which message is shown when several things are wrong.
Result<std::vector<ClassSeries>> validate_class(sqlite3* conn, const date::time_zone* zone, const ClassInput& input) {
  // plan_class_series relies on this range and does not test it again.
  if (input.weekday > 6) return refused("error.validation.course_day");
  // Without this test another letter would be planned as week B, since the planner only compares
  // with A.
  if (input.week_parity && *input.week_parity != "A" && *input.week_parity != "B")
    return refused("error.validation.course_week");
  QV_ASSIGN_OR_RETURN(auto term, read_class_term(conn, input.term_id, input.workspace_id));
  // A series needs a first day to start from and a last day to end on.
  if (!term.starts_on || !term.ends_on) return refused("error.term_needs_dates");
  // The name read here becomes the title of each event.
  QV_ASSIGN_OR_RETURN(auto title, read_class_subject_name(conn, input.subject_id, input.workspace_id));

  std::vector<SlotMinuteRange> ranges;
  if (input.hours.own) {
    // A class has a single source of hours. With both, the events would follow the own hours while
    // the list sorted by the period's start.
    if (!input.slot_ids.empty()) return refused("error.course_hours_or_periods");
    ranges.push_back(*input.hours.own);
  } else {
    QV_ASSIGN_OR_RETURN(auto found, slot_ranges(conn, input));
    ranges = std::move(found);
  }

  std::vector<ClassSeries> series;
  series.reserve(ranges.size());
  // Periods 480–525, 525–570 and 580–625 give two series. If one block cannot be planned, the
  // whole class is refused.
  for (const SlotMinuteRange& range : ranges) {
    QV_ASSIGN_OR_RETURN(auto plan, plan_class_series(zone, *term.starts_on, *term.ends_on, input.weekday, range,
                                                     input.week_parity, term.week_a_offset));
    series.push_back({title, plan});
  }
  return series;
}

// Adds links and removes none, so an update has to delete the old ones before it calls this.
Result<void> insert_entry_slots(sqlite3* conn, std::string_view entry_id, const std::vector<std::string>& slot_ids) {
  for (const std::string& slot_id : sorted_unique(slot_ids)) {
    QV_TRY_DB(db::execute_sql(conn, "INSERT INTO study_timetable_entry_slots (entry_id, slot_id) VALUES (?1, ?2)",
                              db::TwoTexts{entry_id, slot_id}));
  }
  return ok();
}

// Takes the series that validate_class made from the same input; both go into the event, the days
// and hours from the plan and the weekday from the input. An event that fails ends the step with
// earlier ones already stored, so it belongs inside a transaction.
Result<void> create_class_events(sqlite3* conn, const date::time_zone* zone, std::string_view entry_id,
                                 const ClassInput& input, const std::vector<ClassSeries>& series) {
  for (const ClassSeries& one : series) {
    shared::NewEvent event;
    event.workspace_id = input.workspace_id;
    event.subject_id = input.subject_id;
    event.title = one.title;
    event.event_type = "lecture";
    event.starts_at = one.plan.first_start;
    event.ends_at = one.plan.first_end;
    // The rule names the weekday outright and ends with the term's last day. The interval is 2 for
    // a class with a week letter, otherwise 1.
    event.recurrence = shared::Recurrence{"weekly", one.plan.interval, {input.weekday}, one.plan.until, {}};
    QV_ASSIGN_OR_RETURN(auto id, events::create_event_body(conn, zone, event));
    // An event without this row would stay behind when the class is changed or deleted, as nothing
    // else ties it to the entry.
    QV_TRY_DB(db::execute_sql(conn, "INSERT INTO study_timetable_entry_events (event_id, entry_id) VALUES (?1, ?2)",
                              db::TwoTexts{id, entry_id}));
  }
  return ok();
}

// Called after a class is stored. A class that meets every week leaves the term as it is, and
// nothing here takes the mark away again.
Result<void> mark_term_alternating(sqlite3* conn, std::string_view term_id,
                                   const std::optional<std::string>& week_parity) {
  if (!week_parity) return ok();
  // The test on the old value means a term that is already marked is not written again.
  QV_TRY_DB(db::execute_sql(conn, "UPDATE study_terms SET alternates_weeks = 1 WHERE id = ?1 AND alternates_weeks = 0",
                            db::OneText{term_id}));
  return ok();
}

// Joins the states of all events in the set: one changed event is enough to set a flag for the
// whole set. A set with no events counts as unedited.
Result<ClassEditState> load_class_event_edit_states(sqlite3* conn, ClassEventsOf which, std::string_view id) {
  auto rows = db::query_rows_sql(conn, edit_state_sql(which), db::OneText{id},
                                 [](const db::Row& row) -> db::DbResult<ClassEditState> {
                                   QV_ASSIGN_OR_RETURN(auto rule, shared::row_opt_raw_text(row, 0));
                                   QV_ASSIGN_OR_RETURN(auto edited, db::row_bool(row, 1));
                                   // A rule that does not read has no exclusions.
                                   auto parsed = recurrence::parse_stored_recurrence(rule);
                                   // Excluded dates in the rule are the sign that single lessons
                                   // were changed.
                                   return ClassEditState{parsed && !parsed->except.empty(), edited};
                                 });
  if (!rows) return db::to_command_error(rows.error());
  ClassEditState state;
  for (const ClassEditState& row : *rows) {
    state.single_changes = state.single_changes || row.single_changes;
    state.edited = state.edited || row.edited;
  }
  return state;
}

Result<void> ensure_course_events_unedited(sqlite3* conn, std::string_view entry_id) {
  return ensure_unedited(conn, ClassEventsOf::Entry, entry_id, "error.course_single_changes", "error.course_edited");
}

// One changed class refuses the change for the whole period. It has to run before the events are
// replaced, because the signs of an edit are stored in those events.
Result<void> ensure_slot_course_events_unedited(sqlite3* conn, std::string_view slot_id) {
  return ensure_unedited(conn, ClassEventsOf::Slot, slot_id, "error.period_course_single_changes",
                         "error.period_course_edited");
}

// Finds the events through their links, so it must run while the links still exist and before new
// events are linked to the entry.
Result<void> delete_entry_events(sqlite3* conn, std::string_view entry_id) {
  QV_TRY_DB(db::execute_sql(conn,
                            "DELETE FROM study_events WHERE id IN "
                            "(SELECT event_id FROM study_timetable_entry_events WHERE entry_id = ?1)",
                            db::OneText{entry_id}));
  return ok();
}

// For callers that know only the class id; the stored row, not the request, says which workspace
// the class belongs to.
Result<std::string> timetable_entry_workspace(sqlite3* conn, std::string_view entry_id) {
  auto workspace = db::query_one_sql<db::TextColumn>(
      conn, "SELECT workspace_id FROM study_timetable_entries WHERE id = ?1", db::OneText{entry_id});
  if (!workspace) {
    if (db::is_no_row(workspace.error())) return refused("error.course_gone");
    return db::to_command_error(workspace.error());
  }
  return std::move(workspace).value();
}

// Runs three queries whatever the number of classes and joins their rows in memory by entry id.
// The links are sorted in SQL, so each class gets its periods by start minute and its events by
// start time.
Result<std::vector<TimetableEntry>> load_timetable_entries(sqlite3* conn, std::string_view workspace_id) {
  auto slot_links =
      db::query_rows_sql(conn,
                         "SELECT es.entry_id, es.slot_id, sl.start_minute "
                         "FROM study_timetable_entry_slots es "
                         "JOIN study_timetable_entries e ON e.id = es.entry_id "
                         "JOIN study_time_slots sl ON sl.id = es.slot_id "
                         "WHERE e.workspace_id = ?1 ORDER BY sl.start_minute, sl.id",
                         db::OneText{workspace_id}, db::read_columns<db::TextColumn, db::TextColumn, db::IntColumn>);
  if (!slot_links) return db::to_command_error(slot_links.error());
  auto event_links = db::query_rows_sql(conn,
                                        "SELECT ee.entry_id, ee.event_id FROM study_timetable_entry_events ee "
                                        "JOIN study_timetable_entries e ON e.id = ee.entry_id "
                                        "JOIN study_events ev ON ev.id = ee.event_id "
                                        "WHERE e.workspace_id = ?1 ORDER BY ev.starts_at, ev.id",
                                        db::OneText{workspace_id}, db::read_columns<db::TextColumn, db::TextColumn>);
  if (!event_links) return db::to_command_error(event_links.error());
  auto entries = db::query_rows_sql(
      conn,
      "SELECT e.id, e.workspace_id, e.term_id, e.subject_id, s.name, s.color, e.weekday, "
      "e.updated_at, e.week_parity, e.start_minute, e.end_minute "
      "FROM study_timetable_entries e JOIN study_subjects s ON s.id = e.subject_id WHERE e.workspace_id = ?1",
      db::OneText{workspace_id}, [](const db::Row& row) -> db::DbResult<TimetableEntry> {
        // The type list follows the column order of the SELECT, and the names below follow the
        // type list.
        QV_ASSIGN_OR_RETURN(auto cells, db::read_columns<db::TextColumn, db::TextColumn, db::TextColumn, db::TextColumn,
                                                         db::UserTextColumn, db::IntColumn, db::U8Column, db::IntColumn,
                                                         db::OptTextColumn, db::OptIntColumn, db::OptIntColumn>(row));
        auto& [id, workspace, term, subject, name, color, weekday, updated, parity, start, end] = cells;
        TimetableEntry entry;
        entry.id = std::move(id);
        entry.workspace_id = std::move(workspace);
        entry.term_id = std::move(term);
        entry.subject_id = std::move(subject);
        entry.subject_name = std::move(name);
        entry.subject_color = color;
        entry.weekday = weekday;
        entry.start_minute = start;
        entry.end_minute = end;
        entry.week_parity = std::move(parity);
        entry.updated_at = updated;
        return entry;
      });
  if (!entries) return db::to_command_error(entries.error());

  // Maps an entry id to its place in the list. The places hold only until the sort, so both link
  // loops have to finish first.
  std::unordered_map<std::string, std::size_t> at;
  for (std::size_t i = 0; i < entries->size(); ++i) at.emplace((*entries)[i].id, i);
  std::unordered_map<std::string, std::int64_t> first_slot_start;
  for (auto& [entry_id, slot_id, start] : *slot_links) {
    auto found = at.find(entry_id);
    // The entries are joined to their subjects and the links are not, so a link may name a class
    // that is not in the list.
    if (found == at.end()) continue;
    // Only the first insert for a class counts. As the rows ascend by start, periods at 480 and
    // 600 leave 480 as the sort key.
    first_slot_start.emplace(entry_id, start);
    (*entries)[found->second].slot_ids.push_back(std::move(slot_id));
  }
  for (auto& [entry_id, event_id] : *event_links) {
    if (auto found = at.find(entry_id); found != at.end())
      (*entries)[found->second].event_ids.push_back(std::move(event_id));
  }
  // Sorts by weekday, start, subject name and id; the id at the end gives classes that match in
  // the rest a fixed order. The tuples refer to the temporary start keys, which live until the
  // comparison is done.
  std::sort(entries->begin(), entries->end(), [&](const TimetableEntry& a, const TimetableEntry& b) {
    return std::forward_as_tuple(a.weekday, start_key(a, first_slot_start), a.subject_name, a.id) <
           std::forward_as_tuple(b.weekday, start_key(b, first_slot_start), b.subject_name, b.id);
  });
  return std::move(entries).value();
}

// Loads the whole workspace and picks one class, so a single answer has the same fields and the
// same order of links as the list.
Result<TimetableEntry> get_timetable_entry(sqlite3* conn, std::string_view entry_id) {
  QV_ASSIGN_OR_RETURN(auto workspace, timetable_entry_workspace(conn, entry_id));
  QV_ASSIGN_OR_RETURN(auto entries, load_timetable_entries(conn, workspace));
  for (TimetableEntry& entry : entries) {
    if (entry.id == entry_id) return std::move(entry);
  }
  // Reached when the row exists but the join to its subject leaves it out of the list.
  return refused("error.course_gone");
}

// Opens no transaction of its own, so the caller must hold one: a failure after the first insert
// would otherwise leave a class without its links or events.
Result<std::string> insert_timetable_entry(sqlite3* conn, const date::time_zone* zone, const NewTimetableEntry& entry) {
  std::string id = new_id();
  const std::int64_t now = now_millis();
  QV_ASSIGN_OR_RETURN(auto hours, validate_class_hours(entry.start_minute, entry.end_minute));
  ClassInput input{hours,         entry.workspace_id, entry.term_id, entry.subject_id,
                   entry.slot_ids, entry.week_parity,  entry.weekday};
  // Planned before the first write, so refused input leaves the database untouched.
  QV_ASSIGN_OR_RETURN(auto series, validate_class(conn, zone, input));
  db::SqlParams row{id,
                    entry.workspace_id,
                    entry.term_id,
                    entry.subject_id,
                    entry.weekday,
                    entry.week_parity,
                    entry.start_minute,
                    entry.end_minute,
                    now};
  // The entry comes first because the link rows below refer to its id. One value, ?9, fills both
  // times, so a new class shows equal creation and update times.
  QV_TRY_DB(db::execute_sql(conn,
                            "INSERT INTO study_timetable_entries (id, workspace_id, term_id, subject_id, weekday, "
                            "week_parity, start_minute, end_minute, created_at, updated_at) "
                            "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?9)",
                            db::ParamList{row}));
  QV_TRY(insert_entry_slots(conn, id, entry.slot_ids));
  QV_TRY(create_class_events(conn, zone, id, input, series));
  QV_TRY(mark_term_alternating(conn, entry.term_id, entry.week_parity));
  return id;
}

Result<TimetableEntry> create_timetable_entry_body(sqlite3* conn, const date::time_zone* zone,
                                                   const NewTimetableEntry& entry) {
  return db::in_transaction(conn, [&]() -> Result<TimetableEntry> {
    QV_ASSIGN_OR_RETURN(auto id, insert_timetable_entry(conn, zone, entry));
    // Read before the commit: a reported failure leaves no class.
    return get_timetable_entry(conn, id);
  });
}

// A changed class does not keep its events: they are deleted and made again from the new plan, so
// their ids change.
Result<TimetableEntry> update_timetable_entry_body(sqlite3* conn, const date::time_zone* zone,
                                                   const TimetableEntryUpdate& update) {
  return db::in_transaction(conn, [&]() -> Result<TimetableEntry> {
    // The workspace comes from the stored class, so an update cannot move it, and the new term and
    // subject are looked up in that same workspace.
    QV_ASSIGN_OR_RETURN(auto workspace, timetable_entry_workspace(conn, update.id));
    QV_ASSIGN_OR_RETURN(auto hours, validate_class_hours(update.start_minute, update.end_minute));
    ClassInput input{hours,          workspace,         update.term_id, update.subject_id,
                     update.slot_ids, update.week_parity, update.weekday};
    // Before the unchanged test: a class that no longer validates refuses
    // even an update that changes nothing.
    QV_ASSIGN_OR_RETURN(auto series, validate_class(conn, zone, input));
    QV_ASSIGN_OR_RETURN(auto current, get_timetable_entry(conn, update.id));
    // Sorted in a copy, because the loaded ids are in order of start minute and the answer for an
    // unchanged class should keep that order.
    std::vector<std::string> stored_slots = current.slot_ids;
    std::sort(stored_slots.begin(), stored_slots.end());
    // An unchanged class returns here, before the check for edited events. Saving it again is
    // therefore not refused after a lesson was moved, and its events, their ids and its update
    // time stay as they are.
    if (std::tie(current.term_id, current.subject_id, current.weekday, current.week_parity, current.start_minute,
                 current.end_minute) == std::tie(update.term_id, update.subject_id, update.weekday, update.week_parity,
                                                  update.start_minute, update.end_minute) &&
        stored_slots == sorted_unique(update.slot_ids))
      return current;

    // Up to this point nothing has been written. The check reads the very events that the next
    // step deletes, so the two cannot change places.
    QV_TRY(ensure_course_events_unedited(conn, update.id));
    QV_TRY(delete_entry_events(conn, update.id));
    // delete_entry_events removes events only; old period links would otherwise remain beside the
    // new ones.
    QV_TRY_DB(
        db::execute_sql(conn, "DELETE FROM study_timetable_entry_slots WHERE entry_id = ?1", db::OneText{update.id}));
    db::SqlParams row{update.id,          update.term_id,      update.subject_id, update.weekday,
                      update.week_parity, update.start_minute, update.end_minute, now_millis()};
    // The workspace and the creation time are left out on purpose of the column list: they stay
    // with the class for its whole life.
    QV_TRY_DB(db::execute_sql(conn,
                              "UPDATE study_timetable_entries SET term_id = ?2, subject_id = ?3, weekday = ?4, "
                              "week_parity = ?5, start_minute = ?6, end_minute = ?7, updated_at = ?8 WHERE id = ?1",
                              db::ParamList{row}));
    QV_TRY(insert_entry_slots(conn, update.id, update.slot_ids));
    QV_TRY(create_class_events(conn, zone, update.id, input, series));
    // Marks the term the class is in now. A term it has just left keeps its own mark.
    QV_TRY(mark_term_alternating(conn, update.term_id, update.week_parity));
    return get_timetable_entry(conn, update.id);
  });
}

Result<std::string> delete_timetable_entry_body(sqlite3* conn, std::string_view entry_id) {
  return db::in_transaction(conn, [&]() -> Result<std::string> {
    // Read first, since the caller needs the workspace for its answer and the row is gone
    // afterwards. It also refuses an unknown id before anything is deleted.
    QV_ASSIGN_OR_RETURN(auto workspace, timetable_entry_workspace(conn, entry_id));
    // Before the entry row, while the links that lead to the events are sure to be there.
    QV_TRY(delete_entry_events(conn, entry_id));
    QV_TRY_DB(db::execute_sql(conn, "DELETE FROM study_timetable_entries WHERE id = ?1", db::OneText{entry_id}));
    return workspace;
  });
}

std::string timetable_entry_to_json(const TimetableEntry& entry) { return json::to_compact_string(entry); }

router::Answer list_timetable_entries(router::Call& call) {
  QV_ASSIGN_OR_RETURN(auto workspace, router::read_arg<std::string>(call, "workspaceId"));
  // An argument that does not read has already returned its error above, before the database is
  // used.
  return shared::read_on_study_road(call, [&](sqlite3* conn) -> Result<std::string> {
    QV_ASSIGN_OR_RETURN(auto entries, load_timetable_entries(conn, workspace));
    return json::to_compact_string(entries);
  });
}

namespace {

// Turns the result of a write into what the study helper expects: the workspace that changed and
// the class as JSON. A failed write passes its error on and reports no change.
Result<shared::StudyChange> entry_change(Result<TimetableEntry>&& written) {
  QV_ASSIGN_OR_RETURN(auto entry, std::move(written));
  return shared::StudyChange{entry.workspace_id, timetable_entry_to_json(entry)};
}

}  // namespace

router::Answer create_timetable_entry(router::Call& call) {
  QV_ASSIGN_OR_RETURN(auto entry, router::read_arg<NewTimetableEntry>(call, "entry"));
  return shared::change_on_study_road(call, [&](sqlite3* conn) {
    // The zone is chosen here and handed down, so the bodies work for whatever zone they are
    // given.
    return entry_change(create_timetable_entry_body(conn, platform::timezone::local_zone(), entry));
  });
}

router::Answer update_timetable_entry(router::Call& call) {
  // The argument is called "entry" here too, but it is read as an update, which carries the
  // class's id.
  QV_ASSIGN_OR_RETURN(auto update, router::read_arg<TimetableEntryUpdate>(call, "entry"));
  return shared::change_on_study_road(call, [&](sqlite3* conn) {
    return entry_change(update_timetable_entry_body(conn, platform::timezone::local_zone(), update));
  });
}

router::Answer delete_timetable_entry(router::Call& call) {
  QV_ASSIGN_OR_RETURN(auto id, router::read_arg<std::string>(call, "id"));
  return shared::change_on_study_road(call, [&](sqlite3* conn) -> Result<shared::StudyChange> {
    QV_ASSIGN_OR_RETURN(auto workspace, delete_timetable_entry_body(conn, id));
    // Only the workspace is reported: after a delete there is no class left to send back.
    return shared::StudyChange{std::move(workspace)};
  });
}

}  // namespace quorvane_lib::commands::study::timetable
