/*
 * Rebuilds the events of stored classes once the term or period they depend on has new values.
 * Both entry points list the affected classes, turn each stored row back into a ClassInput and
 * pass it to validate_class, which reads the dates or hours from the database, so the new row must
 * be stored first. The planned series then go to replan, which swaps the old events for new ones.
 * Classes are handled one after the other with no transaction opened here, so a failure midway
 * leaves earlier classes rewritten until the caller rolls back.
 */
#include "commands/study/timetable/class_follow.h"

#include "core/i18n.h"
#include "core/ids.h"
#include "core/refusal.h"
#include "db/statement.h"

namespace quorvane_lib::commands::study::timetable {

namespace {

// Empty for a class with hours of its own. The order of the ids does not matter, because
// slot_ranges walks the workspace's periods and not this list.
Result<std::vector<std::string>> stored_slot_ids(sqlite3* conn, std::string_view entry_id) {
  return db::to_command_result(
      db::query_rows_sql(conn, "SELECT slot_id FROM study_timetable_entry_slots WHERE entry_id = ?1",
                         db::OneText{entry_id}, [](const db::Row& row) { return db::row_text(row, 0); }));
}

// Deletes the class's events and makes them again from `series`.
Result<void> replan(sqlite3* conn, const date::time_zone* zone, std::string_view entry_id, const ClassInput& input,
                    const std::vector<ClassSeries>& series) {
  // The old events go first: they are found by their links to the entry, so after the creation
  // step the same call would delete the new ones too.
  QV_TRY(delete_entry_events(conn, entry_id));
  QV_TRY(create_class_events(conn, zone, entry_id, input, series));
  // The class's own fields stay as they were; only its update time shows that its events were
  // replaced.
  db::SqlParams params{entry_id, now_millis()};
  QV_TRY_DB(
      db::execute_sql(conn, "UPDATE study_timetable_entries SET updated_at = ?2 WHERE id = ?1", db::ParamList{params}));
  return ok();
}

// A class of a term whose dates change, as the follow step selects it.
struct TermClass {
  std::string id;
  std::string workspace_id;
  std::string subject_id;
  std::string subject_name;
  std::uint8_t weekday = 0;
  std::optional<std::string> week_parity;
  // Both minutes are null for a class that takes its hours from periods.
  std::optional<std::int64_t> start_minute;
  std::optional<std::int64_t> end_minute;
};

db::DbResult<TermClass> read_term_class_row(const db::Row& row) {
  // Cells are read by position, so this type list must keep the column order of the SELECT in
  // classes_follow_term.
  QV_ASSIGN_OR_RETURN(auto cells,
                      db::read_columns<db::TextColumn, db::TextColumn, db::TextColumn, db::UserTextColumn, db::U8Column,
                                       db::OptTextColumn, db::OptIntColumn, db::OptIntColumn>(row));
  auto& [id, workspace, subject, name, weekday, parity, start, end] = cells;
  return TermClass{
      std::move(id), std::move(workspace), std::move(subject), std::move(name), weekday, std::move(parity), start, end};
}

// A class on a period whose hours change.
struct SlotClass {
  std::string id;
  std::string workspace_id;
  std::string term_id;
  std::string subject_id;
  std::uint8_t weekday = 0;
  std::optional<std::string> week_parity;
};

db::DbResult<SlotClass> read_slot_class_row(const db::Row& row) {
  // Same rule as above, for the SELECT in classes_follow_time_slot.
  QV_ASSIGN_OR_RETURN(
      auto cells,
      db::read_columns<db::TextColumn, db::TextColumn, db::TextColumn, db::TextColumn, db::U8Column, db::OptTextColumn>(
          row));
  auto& [id, workspace, term, subject, weekday, parity] = cells;
  return SlotClass{std::move(id), std::move(workspace), std::move(term), std::move(subject),
                   weekday,       std::move(parity)};
}

}  // namespace

CommandError cannot_follow_error(std::string_view course_label, CommandError error) {
  // A failure of another kind keeps its kind and text; wrapped, it would look like a refusal of
  // this class.
  if (error.kind != CommandError::Kind::Invalid) return error;
  return refused("error.term_course_cannot_follow", {{"course", course_label}, {"reason", error.text}});
}

Result<void> classes_follow_term(sqlite3* conn, const date::time_zone* zone, std::string_view term_id,
                                 bool parity_only) {
  // Every class runs the same statements: compiled once for the whole step.
  db::StatementReuse reuse(conn);
  // With 0 the first half of the OR lets every class of the term through; with 1 only rows that
  // have a week letter pass.
  db::SqlParams params{term_id, parity_only ? 1 : 0};
  auto classes = db::query_rows_sql(conn,
                                    "SELECT e.id, e.workspace_id, e.subject_id, s.name, e.weekday, e.week_parity, "
                                    "e.start_minute, e.end_minute FROM study_timetable_entries e "
                                    "JOIN study_subjects s ON s.id = e.subject_id "
                                    "WHERE e.term_id = ?1 AND (?2 = 0 OR e.week_parity IS NOT NULL) "
                                    "ORDER BY e.weekday, e.created_at, e.id",
                                    db::ParamList{params}, read_term_class_row);
  if (!classes) return db::to_command_error(classes.error());
  // The rows were collected before this loop, so the updates in replan do not disturb a query that
  // is still reading the same table.
  for (const TermClass& one : *classes) {
    const std::string label =
        translate("error.course_on_weekday", {{"subject", one.subject_name}, {"weekday", weekday_label(one.weekday)}});
    // Before any planning: an edited class is refused even when it would fit.
    QV_ASSIGN_OR_RETURN(auto state, load_class_event_edit_states(conn, ClassEventsOf::Entry, one.id));
    // Same order as in ensure_unedited: a class with both flags set gets the message about single
    // lessons.
    if (state.single_changes)
      return refused("error.term_course_single_changes", {{"course", label}});
    if (state.edited) return refused("error.term_course_edited", {{"course", label}});
    QV_ASSIGN_OR_RETURN(auto slot_ids, stored_slot_ids(conn, one.id));
    QV_ASSIGN_OR_RETURN(auto hours, validate_class_hours(one.start_minute, one.end_minute));
    ClassInput input{hours,          one.workspace_id, std::string(term_id), one.subject_id, std::move(slot_ids),
                     one.week_parity, one.weekday};
    // The input carries only the term's id; its dates and week offset are read again inside.
    auto series = validate_class(conn, zone, input);
    if (!series) return cannot_follow_error(label, std::move(series).error());
    QV_TRY(replan(conn, zone, one.id, input, *series));
  }
  return ok();
}

Result<std::int64_t> classes_follow_time_slot(sqlite3* conn, const date::time_zone* zone, std::string_view slot_id) {
  db::StatementReuse reuse(conn);
  auto classes = db::query_rows_sql(conn,
                                    "SELECT e.id, e.workspace_id, e.term_id, e.subject_id, e.weekday, e.week_parity "
                                    "FROM study_timetable_entries e "
                                    "JOIN study_timetable_entry_slots es ON es.entry_id = e.id WHERE es.slot_id = ?1",
                                    db::OneText{slot_id}, read_slot_class_row);
  if (!classes) return db::to_command_error(classes.error());
  for (const SlotClass& one : *classes) {
    // All periods of the class are needed, not just the changed one. With periods 480–525 and
    // 525–570 the class has one event; if the second moves to 535–580, the blocks no longer touch
    // and it gets two.
    QV_ASSIGN_OR_RETURN(auto slot_ids, stored_slot_ids(conn, one.id));
    // Default hours mean periods. A class linked to a period has no own hours, since
    // validate_class refuses the two together.
    ClassInput input{ClassHours{},         one.workspace_id, one.term_id, one.subject_id,
                     std::move(slot_ids), one.week_parity,  one.weekday};
    QV_ASSIGN_OR_RETURN(auto series, validate_class(conn, zone, input));
    QV_TRY(replan(conn, zone, one.id, input, series));
  }
  // The loop returns at the first failure, so here each listed class has been planned again.
  return static_cast<std::int64_t>(classes->size());
}

}  // namespace quorvane_lib::commands::study::timetable
