/*
 * Creates, changes, lists and deletes the terms of a workspace and takes their classes along.
 * Create and update check the plain input first, then open a transaction in which they look for an
 * overlapping term and write. Create can insert another term's classes again under the new id;
 * update has the classes follow when the dates or the week offset change; delete removes the
 * classes' events before the term's row. The router functions wrap the result in a StudyChange
 * that names the workspace.
 */
#include "commands/study/terms/terms.h"

#include <algorithm>

#include "commands/study/shared/road.h"
#include "commands/study/shared/text.h"
#include "commands/study/timetable/class_follow.h"
#include "commands/study/timetable/classes.h"
#include "core/ids.h"
#include "core/refusal.h"
#include "db/transaction.h"
#include "router/args.h"

namespace quorvane_lib::commands::study::terms {

namespace {

// What an update reads of the stored term before it writes.
struct StoredTerm {
  std::string workspace_id;
  // Both dates can be NULL in the table, though create and update write them both.
  std::optional<std::int64_t> starts_on;
  std::optional<std::int64_t> ends_on;
  std::int64_t week_a_offset = 0;
};

// Tells a missing row, refused as a term that is gone, from a real database error, which is passed
// on.
Result<StoredTerm> read_stored_term(sqlite3* conn, std::string_view term_id) {
  auto stmt =
      db::prepare(conn, "SELECT workspace_id, starts_on, ends_on, week_a_offset FROM study_terms WHERE id = ?1");
  if (!stmt) return db::to_command_error(stmt.error());
  auto row = db::db_query_tuple<db::TextColumn, db::OptIntColumn, db::OptIntColumn, db::IntColumn>(
      *stmt, db::OneText{term_id});
  if (!row) {
    if (db::is_no_row(row.error())) return refused("error.term_gone");
    return db::to_command_error(row.error());
  }
  auto& [workspace, starts_on, ends_on, offset] = *row;
  return StoredTerm{std::move(workspace), starts_on, ends_on, offset};
}

// Reads by position: the column types must stay in the order of the SELECT in
// load_term_classes_for_copy.
db::DbResult<SourceEntry> read_source_entry_row(const db::Row& row) {
  QV_ASSIGN_OR_RETURN(auto cells, db::read_columns<db::TextColumn, db::TextColumn, db::U8Column, db::OptTextColumn,
                                                   db::OptIntColumn, db::OptIntColumn>(row));
  auto& [id, subject, weekday, parity, start, end] = cells;
  return SourceEntry{std::move(id), std::move(subject), weekday, std::move(parity), start, end};
}

}  // namespace

std::string serialize_study_term(const StudyTerm& term) { return json::to_compact_string(term); }

// Expects the eight columns in the order list_terms_body selects them. The name is read as user
// text, and the two dates may be NULL.
db::DbResult<StudyTerm> read_study_term_row(const db::Row& row) {
  QV_ASSIGN_OR_RETURN(auto cells, db::read_columns<db::TextColumn, db::TextColumn, db::UserTextColumn, db::OptIntColumn,
                                                   db::OptIntColumn, db::BoolColumn, db::U8Column, db::IntColumn>(row));
  auto& [id, workspace, name, starts_on, ends_on, alternates, offset, updated] = cells;
  return StudyTerm{std::move(id), std::move(workspace), std::move(name), starts_on,
                   ends_on,       alternates,           offset,          updated};
}

// Returns the trimmed name, which callers must store in place of the raw one. A term of a single
// day, with equal dates, passes; the week offset can only be 0 or 1.
Result<std::string> validate_term_input(std::string_view name, std::int64_t starts_on, std::int64_t ends_on,
                                        std::uint8_t week_a_offset) {
  auto trimmed = shared::trim_optional_text(std::string(name));
  if (!trimmed) return refused("error.term_needs_name");
  if (ends_on < starts_on) return refused("error.term_dates");
  if (week_a_offset >= 2) return refused("error.term_week_a");
  return std::move(*trimmed);
}

// Both ends belong to a term. Against a stored term of 10 to 20, a new one of 20 to 30 is refused,
// since 10 <= 30 and 20 >= 20, while 21 to 30 passes. Terms without dates never match, as
// comparing with NULL is not true. Of several overlapping terms, the one that starts first is
// named in the error.
Result<void> find_overlapping_term(sqlite3* conn, std::string_view workspace_id,
                                   const std::optional<std::string>& own_id, std::int64_t starts_on,
                                   std::int64_t ends_on) {
  // An empty `own_id` is bound as NULL, and `IS NOT` then holds for every id. With `<>` the
  // comparison would yield NULL and no overlap would be found for a new term.
  db::SqlParams params{workspace_id, starts_on, ends_on, own_id};
  auto name = db::query_one_sql<db::UserTextColumn>(
      conn,
      "SELECT name FROM study_terms WHERE workspace_id = ?1 AND starts_on <= ?3 AND ends_on >= ?2 "
      "AND id IS NOT ?4 ORDER BY starts_on, id LIMIT 1",
      db::ParamList{params});
  if (!name) {
    if (db::is_no_row(name.error())) return ok();
    return db::to_command_error(name.error());
  }
  return refused("error.term_overlap", {{"other", *name}});
}

// EXISTS yields one row in either case, so a term without classes, or an unknown id, gives false
// and not an error.
Result<bool> term_has_parity_classes(sqlite3* conn, std::string_view term_id) {
  return db::to_command_result(db::query_one_sql<db::BoolColumn>(
      conn, "SELECT EXISTS (SELECT 1 FROM study_timetable_entries WHERE term_id = ?1 AND week_parity IS NOT NULL)",
      db::OneText{term_id}));
}

// Runs the one prepared statement once per class and collects its rows before the next run.
// `entry.id` is needed for that query only and is not copied: the new classes get ids of their
// own.
db::DbResult<std::vector<EntryCopy>> collect_entry_slot_ids(std::vector<SourceEntry> entries,
                                                            db::Statement& slot_statement) {
  std::vector<EntryCopy> copies;
  copies.reserve(entries.size());
  for (SourceEntry& entry : entries) {
    QV_ASSIGN_OR_RETURN(auto rows, db::db_query_rows_string_ref(slot_statement, entry.id));
    QV_ASSIGN_OR_RETURN(auto slot_ids, db::collect_rows(rows, [](const db::Row& row) { return db::row_text(row, 0); }));
    copies.push_back(EntryCopy{std::move(entry.subject_id), entry.weekday, std::move(entry.week_parity),
                               entry.start_minute, entry.end_minute, std::move(slot_ids)});
  }
  return copies;
}

// The source must belong to the same workspace; a term of another one is refused just like a
// missing one.
Result<std::vector<EntryCopy>> load_term_classes_for_copy(sqlite3* conn, std::string_view workspace_id,
                                                          std::string_view source_term_id) {
  auto present = db::query_one_sql<db::BoolColumn>(
      conn, "SELECT EXISTS (SELECT 1 FROM study_terms WHERE id = ?1 AND workspace_id = ?2)",
      db::TwoTexts{source_term_id, workspace_id});
  if (!present) return db::to_command_error(present.error());
  if (!*present) return refused("error.term_copy_source_gone");
  auto entries = db::query_rows_sql(conn,
                                    "SELECT id, subject_id, weekday, week_parity, start_minute, end_minute "
                                    "FROM study_timetable_entries WHERE term_id = ?1 ORDER BY weekday, created_at, id",
                                    db::OneText{source_term_id}, read_source_entry_row);
  if (!entries) return db::to_command_error(entries.error());
  // A source without classes is no error; the slot statement is not even prepared.
  if (entries->empty()) return std::vector<EntryCopy>{};
  auto slot_statement = db::prepare(conn, entry_slot_ids_sql);
  if (!slot_statement) return db::to_command_error(slot_statement.error());
  return db::to_command_result(collect_entry_slot_ids(std::move(entries).value(), *slot_statement));
}

// SQLite sorts NULL first, so `starts_on IS NULL`, 0 for dated terms and 1 for the others, comes
// ahead in the ordering and puts undated terms last.
Result<std::vector<StudyTerm>> list_terms_body(sqlite3* conn, std::string_view workspace_id) {
  return db::to_command_result(
      db::query_rows_sql(conn,
                         "SELECT id, workspace_id, name, starts_on, ends_on, alternates_weeks, week_a_offset, "
                         "updated_at FROM study_terms WHERE workspace_id = ?1 "
                         "ORDER BY starts_on IS NULL, starts_on, name, id",
                         db::OneText{workspace_id}, read_study_term_row));
}

// The new term, its copied classes and their links stand or fall together: an error in any step
// leaves the transaction without effect.
Result<StudyTerm> create_term_body(sqlite3* conn, const date::time_zone* zone, const NewTerm& term) {
  QV_ASSIGN_OR_RETURN(auto name, validate_term_input(term.name, term.starts_on, term.ends_on, term.week_a_offset));
  return db::in_transaction(conn, [&]() -> Result<StudyTerm> {
    // Every copied class runs the same statements: compiled once for the copy.
    db::StatementReuse reuse(conn);
    // Done before the source is loaded, with no id to leave out because the term does not exist
    // yet.
    QV_TRY(find_overlapping_term(conn, term.workspace_id, std::nullopt, term.starts_on, term.ends_on));
    std::vector<EntryCopy> copies;
    if (term.copy_from_term_id) {
      QV_ASSIGN_OR_RETURN(auto loaded, load_term_classes_for_copy(conn, term.workspace_id, *term.copy_from_term_id));
      copies = std::move(loaded);
    }
    // A class with a week parity needs a term that alternates, the rule update_term_body also
    // keeps. If `alternates_weeks` is false but one copied class has a parity, the term is stored
    // as alternating.
    const bool alternates = term.alternates_weeks || std::any_of(copies.begin(), copies.end(), [](const auto& copy) {
                              return copy.week_parity.has_value();
                            });
    StudyTerm created{new_id(),   term.workspace_id,  name,       term.starts_on, term.ends_on,
                      alternates, term.week_a_offset, now_millis()};
    // The dates are optional in StudyTerm but were set from the input just above, so they can be
    // dereferenced.
    db::SqlParams row{created.id,
                      created.workspace_id,
                      created.name,
                      *created.starts_on,
                      *created.ends_on,
                      created.alternates_weeks ? 1 : 0,
                      created.week_a_offset,
                      created.updated_at};
    QV_TRY_DB(db::execute_sql(conn,
                              "INSERT INTO study_terms (id, workspace_id, name, starts_on, ends_on, alternates_weeks, "
                              "week_a_offset, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?8)",
                              db::ParamList{row}));
    // The classes come after the term's row because they refer to its id. They are inserted in the
    // order loaded: by weekday, then by age.
    for (EntryCopy& copy : copies) {
      shared::NewTimetableEntry entry{created.workspace_id,       created.id,
                                      std::move(copy.subject_id), copy.weekday,
                                      std::move(copy.slot_ids),   std::move(copy.week_parity),
                                      copy.start_minute,          copy.end_minute};
      QV_TRY(timetable::insert_timetable_entry(conn, zone, entry));
    }
    return created;
  });
}

// The workspace comes from the stored row, and the old dates and offset are kept to decide
// afterwards whether the classes must follow.
Result<StudyTerm> update_term_body(sqlite3* conn, const date::time_zone* zone, const TermUpdate& term) {
  QV_ASSIGN_OR_RETURN(auto name, validate_term_input(term.name, term.starts_on, term.ends_on, term.week_a_offset));
  return db::in_transaction(conn, [&]() -> Result<StudyTerm> {
    QV_ASSIGN_OR_RETURN(auto stored, read_stored_term(conn, term.id));
    // The term's own id is left out, or its stored dates would count as an overlap with its new
    // ones.
    QV_TRY(find_overlapping_term(conn, stored.workspace_id, term.id, term.starts_on, term.ends_on));
    // Switching alternation off is refused while a class still has a week parity, which would mean
    // nothing in a term whose weeks are all alike.
    if (!term.alternates_weeks) {
      QV_ASSIGN_OR_RETURN(auto parity, term_has_parity_classes(conn, term.id));
      if (parity) return refused("error.term_alternating_courses");
    }
    StudyTerm updated{term.id,
                      stored.workspace_id,
                      name,
                      term.starts_on,
                      term.ends_on,
                      term.alternates_weeks,
                      term.week_a_offset,
                      now_millis()};
    db::SqlParams row{
        updated.id,         updated.name,      term.starts_on, term.ends_on, term.alternates_weeks ? 1 : 0,
        term.week_a_offset, updated.updated_at};
    QV_TRY_DB(db::execute_sql(conn,
                              "UPDATE study_terms SET name = ?2, starts_on = ?3, ends_on = ?4, alternates_weeks = ?5, "
                              "week_a_offset = ?6, updated_at = ?7 WHERE id = ?1",
                              db::ParamList{row}));
    // A stored NULL date equals no number, so giving an undated term its dates counts as a change.
    // If dates and offset both change, only the first branch runs, with false; true is passed when
    // the offset alone differs.
    const bool same_dates = stored.starts_on == term.starts_on && stored.ends_on == term.ends_on;
    if (!same_dates) {
      // Must come after the UPDATE: the call receives the term's id but not its new dates.
      QV_TRY(timetable::classes_follow_term(conn, zone, term.id, false));
    } else if (stored.week_a_offset != term.week_a_offset) {
      QV_TRY(timetable::classes_follow_term(conn, zone, term.id, true));
    }
    return updated;
  });
}

// The workspace is read first, since it is the answer and cannot be read once the row is gone.
Result<std::string> delete_term_body(sqlite3* conn, std::string_view term_id) {
  return db::in_transaction(conn, [&]() -> Result<std::string> {
    auto workspace = db::query_one_sql<db::TextColumn>(conn, "SELECT workspace_id FROM study_terms WHERE id = ?1",
                                                       db::OneText{term_id});
    if (!workspace) {
      if (db::is_no_row(workspace.error())) return refused("error.term_gone");
      return db::to_command_error(workspace.error());
    }
    // The ids are gathered while the classes still exist. The cascades remove only the links to
    // the events, so the events have to be deleted one class at a time before the term.
    auto classes = db::query_rows_sql(conn, "SELECT id FROM study_timetable_entries WHERE term_id = ?1",
                                      db::OneText{term_id}, [](const db::Row& row) { return db::row_text(row, 0); });
    if (!classes) return db::to_command_error(classes.error());
    for (const std::string& entry_id : *classes) QV_TRY(timetable::delete_entry_events(conn, entry_id));
    // The classes with their period and event links go by the cascades.
    QV_TRY_DB(db::execute_sql(conn, "DELETE FROM study_terms WHERE id = ?1", db::OneText{term_id}));
    return std::move(workspace).value();
  });
}

router::Answer list_terms(router::Call& call) {
  QV_ASSIGN_OR_RETURN(auto workspace, router::read_arg<std::string>(call, "workspaceId"));
  return shared::read_on_study_road(call, [&](sqlite3* conn) -> Result<std::string> {
    QV_ASSIGN_OR_RETURN(auto terms, list_terms_body(conn, workspace));
    return json::to_compact_string(terms);
  });
}

namespace {

// Shared by create and update: an error passes through unchanged, a written term becomes its
// workspace and its JSON. Neither body marks the catalog here, so the workspace goes along.
Result<shared::StudyChange> term_change(Result<StudyTerm>&& written) {
  QV_ASSIGN_OR_RETURN(auto term, std::move(written));
  return shared::StudyChange{term.workspace_id, serialize_study_term(term)};
}

}  // namespace

// The local time zone is looked up when the change runs and passed down, so create_term_body
// itself does not depend on the machine's setting.
router::Answer create_term(router::Call& call) {
  QV_ASSIGN_OR_RETURN(auto term, router::read_arg<NewTerm>(call, "term"));
  return shared::change_on_study_road(call, [&](sqlite3* conn) {
    return term_change(create_term_body(conn, platform::timezone::local_zone(), term));
  });
}

router::Answer update_term(router::Call& call) {
  QV_ASSIGN_OR_RETURN(auto term, router::read_arg<TermUpdate>(call, "term"));
  return shared::change_on_study_road(call, [&](sqlite3* conn) {
    return term_change(update_term_body(conn, platform::timezone::local_zone(), term));
  });
}

// Passes on the workspace delete_term_body read before the row went; a deleted term has no JSON to
// send.
router::Answer delete_term(router::Call& call) {
  QV_ASSIGN_OR_RETURN(auto id, router::read_arg<std::string>(call, "id"));
  return shared::change_on_study_road(call, [&](sqlite3* conn) -> Result<shared::StudyChange> {
    QV_ASSIGN_OR_RETURN(auto workspace, delete_term_body(conn, id));
    return shared::StudyChange{std::move(workspace)};
  });
}

}  // namespace quorvane_lib::commands::study::terms
