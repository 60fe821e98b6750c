/*
 * Checks, stores, lists and deletes the periods of a workspace and answers the router's commands
 * for them. Each command reads its arguments, then runs a body function on the connection that the
 * study road hands it; changes return the workspace together with the text to answer. Creating and
 * updating validate the input first, then look for overlaps and write inside one transaction. A
 * change of hours also reaches into the timetable, where classes on the period are checked before
 * the write and moved after it.
 */
#include "commands/study/time_slots/time_slots.h"

#include "commands/study/shared/road.h"
#include "commands/study/shared/text.h"
#include "commands/study/timetable/class_follow.h"
#include "core/ids.h"
#include "core/refusal.h"
#include "db/transaction.h"
#include "router/args.h"

namespace quorvane_lib::commands::study::time_slots {

Result<std::string> validate_time_slot_input(std::string_view name, std::int64_t start_minute,
                                             std::int64_t end_minute) {
  // The trimmed text is what gets stored and answered; a name that trimming leaves without a value
  // is refused.
  auto trimmed = shared::trim_optional_text(std::string(name));
  if (!trimmed) return refused("error.period_needs_name");
  // Read unsigned, so that a negative start is refused as a start.
  if (static_cast<std::uint64_t>(start_minute) > 1439) return refused("error.period_start");
  // Because the start is below 1440 and the end at most 1440, a period lies within one day and
  // lasts at least a minute: 1380 to 1440 passes, 600 to 600 does not.
  if (end_minute <= start_minute || end_minute > 1440) return refused("error.period_end");
  return std::move(*trimmed);
}

// Both comparisons are strict, so periods may touch: with 480 to 525 stored, a new 525 to 570
// passes, since the stored end 525 is not greater than 525. A new 520 to 570 is refused. `IS NOT`
// matters when own_id is empty: compared with NULL it still holds for each stored id, while `<>`
// would match no row and hide overlaps.
Result<void> find_overlapping_time_slot(sqlite3* conn, std::string_view workspace_id,
                                        const std::optional<std::string>& own_id, std::int64_t start_minute,
                                        std::int64_t end_minute) {
  db::SqlParams params{workspace_id, own_id, start_minute, end_minute};
  auto name = db::query_one_sql<db::UserTextColumn>(
      conn,
      "SELECT name FROM study_time_slots WHERE workspace_id = ?1 AND id IS NOT ?2 "
      "AND start_minute < ?4 AND end_minute > ?3 ORDER BY start_minute LIMIT 1",
      db::ParamList{params});
  if (!name) {
    // No row is the good outcome here: nothing overlaps. Other errors are real database failures.
    if (db::is_no_row(name.error())) return ok();
    return db::to_command_error(name.error());
  }
  return refused("error.period_overlap", {{"name", *name}});
}

Result<std::string> load_time_slot_workspace(sqlite3* conn, std::string_view slot_id) {
  auto workspace = db::query_one_sql<db::TextColumn>(conn, "SELECT workspace_id FROM study_time_slots WHERE id = ?1",
                                                     db::OneText{slot_id});
  if (!workspace) {
    if (db::is_no_row(workspace.error())) return refused("error.period_gone");
    return db::to_command_error(workspace.error());
  }
  return std::move(workspace).value();
}

Result<std::pair<std::int64_t, std::int64_t>> read_time_slot_minutes(sqlite3* conn, std::string_view slot_id) {
  auto stmt = db::prepare(conn, "SELECT start_minute, end_minute FROM study_time_slots WHERE id = ?1");
  if (!stmt) return db::to_command_error(stmt.error());
  auto row = db::db_query_tuple<db::IntColumn, db::IntColumn>(*stmt, db::OneText{slot_id});
  // A missing row is not turned into `error.period_gone` here; update_time_slot_body has already
  // ruled that out through load_time_slot_workspace in the same transaction.
  if (!row) return db::to_command_error(row.error());
  return std::pair(std::get<0>(*row), std::get<1>(*row));
}

db::DbResult<TimeSlot> read_time_slot_row(const db::Row& row) {
  // Cells are taken by position, so the column types, the names below and time_slot_columns must
  // keep one order. The three integers share a type, so swapping two of them would still compile.
  QV_ASSIGN_OR_RETURN(
      auto cells,
      db::read_columns<db::TextColumn, db::TextColumn, db::UserTextColumn, db::IntColumn, db::IntColumn, db::IntColumn>(
          row));
  auto& [id, workspace, name, start, end, updated] = cells;
  return TimeSlot{std::move(id), std::move(workspace), std::move(name), start, end, updated};
}

Result<std::vector<TimeSlot>> list_time_slots_body(sqlite3* conn, std::string_view workspace_id) {
  std::string sql = "SELECT ";
  sql.append(time_slot_columns).append(" FROM study_time_slots WHERE workspace_id = ?1 ORDER BY start_minute, id");
  return db::to_command_result(db::query_rows_sql(conn, sql, db::OneText{workspace_id}, read_time_slot_row));
}

Result<TimeSlot> create_time_slot_body(sqlite3* conn, const NewTimeSlot& slot) {
  QV_ASSIGN_OR_RETURN(auto name, validate_time_slot_input(slot.name, slot.start_minute, slot.end_minute));
  // The overlap check and the insert share a transaction, so the check and the row it allows
  // belong to one unit. Validation stays outside because it needs no database.
  return db::in_transaction(conn, [&]() -> Result<TimeSlot> {
    QV_TRY(find_overlapping_time_slot(conn, slot.workspace_id, std::nullopt, slot.start_minute, slot.end_minute));
    TimeSlot created{new_id(), slot.workspace_id, name, slot.start_minute, slot.end_minute, now_millis()};
    db::SqlParams params{created.id,           created.workspace_id, created.name,
                         created.start_minute, created.end_minute,   created.updated_at};
    // ?6 is used twice, so created_at and updated_at start out equal.
    QV_TRY_DB(db::execute_sql(conn,
                              "INSERT INTO study_time_slots (id, workspace_id, name, start_minute, end_minute, "
                              "created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?6)",
                              db::ParamList{params}));
    return created;
  });
}

Result<TimeSlot> update_time_slot_body(sqlite3* conn, const date::time_zone* zone, const TimeSlotUpdate& slot) {
  QV_ASSIGN_OR_RETURN(auto name, validate_time_slot_input(slot.name, slot.start_minute, slot.end_minute));
  return db::in_transaction(conn, [&]() -> Result<TimeSlot> {
    QV_ASSIGN_OR_RETURN(auto workspace, load_time_slot_workspace(conn, slot.id));
    // Passing the period's own id keeps its stored span from counting as an overlap, for example
    // when 480 to 525 becomes 480 to 530.
    QV_TRY(find_overlapping_time_slot(conn, workspace, slot.id, slot.start_minute, slot.end_minute));
    // Must be read before the UPDATE; afterwards the stored minutes would equal the new ones and
    // hours_change would always be false.
    QV_ASSIGN_OR_RETURN(auto stored, read_time_slot_minutes(conn, slot.id));
    bool hours_change = stored.first != slot.start_minute || stored.second != slot.end_minute;
    // Runs before the write, so a refusal ends the transaction with the period and its classes as
    // they were.
    if (hours_change) QV_TRY(timetable::ensure_slot_course_events_unedited(conn, slot.id));
    // The workspace can be moved from here because the overlap check above was its last use.
    TimeSlot updated{slot.id, std::move(workspace), name, slot.start_minute, slot.end_minute, now_millis()};
    db::SqlParams params{updated.id, updated.name, updated.start_minute, updated.end_minute, updated.updated_at};
    QV_TRY_DB(db::execute_sql(
        conn, "UPDATE study_time_slots SET name = ?2, start_minute = ?3, end_minute = ?4, updated_at = ?5 WHERE id = ?1",
        db::ParamList{params}));
    // Gets the period's id but not its new minutes, so it has to come after the UPDATE has stored
    // them.
    if (hours_change) QV_TRY(timetable::classes_follow_time_slot(conn, zone, slot.id));
    return updated;
  });
}

Result<std::string> delete_time_slot_body(sqlite3* conn, std::string_view slot_id) {
  // Read before the delete, since the answer needs the workspace and the row that names it will be
  // gone. This also refuses an unknown id.
  QV_ASSIGN_OR_RETURN(auto workspace, load_time_slot_workspace(conn, slot_id));
  // EXISTS yields one row in either case, so an error here is a database failure and not a sign
  // that the period is unused.
  auto used = db::query_one_sql<db::BoolColumn>(
      conn, "SELECT EXISTS (SELECT 1 FROM study_timetable_entry_slots WHERE slot_id = ?1)", db::OneText{slot_id});
  if (!used) return db::to_command_error(used.error());
  if (*used) return refused("error.period_in_use");
  QV_TRY_DB(db::execute_sql(conn, "DELETE FROM study_time_slots WHERE id = ?1", db::OneText{slot_id}));
  return workspace;
}

std::string serialize_time_slot(const TimeSlot& slot) { return json::to_compact_string(slot); }

router::Answer list_time_slots(router::Call& call) {
  QV_ASSIGN_OR_RETURN(auto workspace, router::read_arg<std::string>(call, "workspaceId"));
  return shared::read_on_study_road(call, [&](sqlite3* conn) -> Result<std::string> {
    QV_ASSIGN_OR_RETURN(auto slots, list_time_slots_body(conn, workspace));
    return json::to_compact_string(slots);
  });
}

namespace {

shared::StudyChange slot_change(const TimeSlot& slot) { return {slot.workspace_id, serialize_time_slot(slot)}; }

}  // namespace

// The period commands let the lock go before the mark and the event, which
// need none.

router::Answer create_time_slot(router::Call& call) {
  QV_ASSIGN_OR_RETURN(auto slot, router::read_arg<NewTimeSlot>(call, "slot"));
  return shared::change_on_study_road(
      call,
      [&](sqlite3* conn) -> Result<shared::StudyChange> {
        QV_ASSIGN_OR_RETURN(auto created, create_time_slot_body(conn, slot));
        return slot_change(created);
      },
      shared::LockRelease::BeforeMark);
}

router::Answer update_time_slot(router::Call& call) {
  QV_ASSIGN_OR_RETURN(auto slot, router::read_arg<TimeSlotUpdate>(call, "slot"));
  return shared::change_on_study_road(
      call,
      [&](sqlite3* conn) -> Result<shared::StudyChange> {
        // The local zone is needed because changed hours are minutes of a local day, which the
        // classes' events must follow.
        QV_ASSIGN_OR_RETURN(auto updated, update_time_slot_body(conn, platform::timezone::local_zone(), slot));
        return slot_change(updated);
      },
      shared::LockRelease::BeforeMark);
}

router::Answer delete_time_slot(router::Call& call) {
  QV_ASSIGN_OR_RETURN(auto id, router::read_arg<std::string>(call, "id"));
  return shared::change_on_study_road(
      call,
      [&](sqlite3* conn) -> Result<shared::StudyChange> {
        QV_ASSIGN_OR_RETURN(auto workspace, delete_time_slot_body(conn, id));
        // Carries the workspace alone, as no record is left to serialize.
        return shared::StudyChange{std::move(workspace)};
      },
      shared::LockRelease::BeforeMark);
}

}  // namespace quorvane_lib::commands::study::time_slots
