/*
 * Keeps a workspace's days off in the study_days_off table and answers the commands that list,
 * create, change and delete them. Each command function reads its argument first, then hands a
 * lambda to a shared road helper, which supplies the connection; the lambda calls the matching
 * body function. Create and update run their input through one validator, write, and read the row
 * back, so their answer is the stored row. Delete goes the other way and reads before it writes,
 * since the workspace must be known after the row is gone.
 */
#include "commands/study/days_off/days_off.h"

#include "commands/study/shared/road.h"
#include "commands/study/shared/text.h"
#include "core/ids.h"
#include "core/refusal.h"
#include "db/transaction.h"
#include "router/args.h"

namespace quorvane_lib::commands::study::days_off {

namespace {

CommandError gone() { return refused("error.holiday_gone"); }

}  // namespace

// A blank name is refused before the dates are looked at. Equal dates pass, so a single day may be
// given as the same instant twice; starts_on 200 with ends_on 100 answers error.holiday_dates.
Result<std::string> validate_day_off(std::string_view name, std::int64_t starts_on, std::int64_t ends_on) {
  auto trimmed = shared::trim_optional_text(std::string(name));
  if (!trimmed) return refused("error.holiday_needs_name");
  if (ends_on < starts_on) return refused("error.holiday_dates");
  return std::move(*trimmed);
}

db::DbResult<DayOff> read_day_off_row(const db::Row& row) {
  // Cells are matched by position, so these column types must keep the order of day_off_columns.
  QV_ASSIGN_OR_RETURN(auto cells, db::read_columns<db::TextColumn, db::TextColumn, db::UserTextColumn, db::IntColumn,
                                                   db::IntColumn, db::OptTextColumn, db::IntColumn>(row));
  auto& [id, workspace, name, starts, ends, source, updated] = cells;
  return DayOff{std::move(id), std::move(workspace), std::move(name), starts, ends, std::move(source), updated};
}

Result<DayOff> get_day_off(sqlite3* conn, std::string_view id) {
  std::string sql = "SELECT ";
  sql.append(day_off_columns).append(" FROM study_days_off WHERE id = ?1");
  auto stmt = db::prepare(conn, sql);
  if (!stmt) return db::to_command_error(stmt.error());
  auto day_off = db::db_query_row(*stmt, db::OneText{id}, read_day_off_row);
  if (!day_off) {
    // No row is a refusal the user can understand; other database errors keep their own message.
    if (db::is_no_row(day_off.error())) return gone();
    return db::to_command_error(day_off.error());
  }
  return std::move(day_off).value();
}

Result<std::vector<DayOff>> list_days_off_body(sqlite3* conn, std::string_view workspace_id) {
  std::string sql = "SELECT ";
  sql.append(day_off_columns)
      .append(" FROM study_days_off WHERE workspace_id = ?1 ORDER BY starts_on, ends_on, name, id");
  // The id as last sort key settles ties between equal dates and names, so the order does not vary
  // from call to call.
  return db::to_command_result(db::query_rows_sql(conn, sql, db::OneText{workspace_id}, read_day_off_row));
}

// The write and its read-back share one transaction, so a failure that is
// reported leaves no row behind.
Result<DayOff> create_day_off_body(sqlite3* conn, const NewDayOff& day_off, const std::optional<std::string>& source) {
  QV_ASSIGN_OR_RETURN(auto name, validate_day_off(day_off.name, day_off.starts_on, day_off.ends_on));
  std::string id = new_id();
  // Seven values fill eight columns: the time is bound once as ?7 and goes to both created_at and
  // updated_at.
  db::SqlParams params{id, day_off.workspace_id, name, day_off.starts_on, day_off.ends_on, source, now_millis()};
  return db::in_transaction(conn, [&]() -> Result<DayOff> {
    QV_TRY_DB(db::execute_sql(conn,
                              "INSERT INTO study_days_off (id, workspace_id, name, starts_on, ends_on, source, "
                              "created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?7)",
                              db::ParamList{params}));
    return get_day_off(conn, id);
  });
}

Result<DayOff> update_day_off_body(sqlite3* conn, const DayOffUpdate& day_off) {
  QV_ASSIGN_OR_RETURN(auto name, validate_day_off(day_off.name, day_off.starts_on, day_off.ends_on));
  db::SqlParams params{day_off.id, name, day_off.starts_on, day_off.ends_on, now_millis()};
  return db::in_transaction(conn, [&]() -> Result<DayOff> {
    auto changed = db::execute_sql(
        conn, "UPDATE study_days_off SET name = ?2, starts_on = ?3, ends_on = ?4, updated_at = ?5 WHERE id = ?1",
        db::ParamList{params});
    if (!changed) return db::to_command_error(changed.error());
    // SQLite counts matched rows, even when the new values equal the old ones, so zero means that
    // the id is unknown.
    if (*changed == 0) return gone();
    return get_day_off(conn, day_off.id);
  });
}

Result<std::string> delete_day_off_body(sqlite3* conn, std::string_view id) {
  // This read supplies the workspace and also refuses an unknown id; the DELETE alone would match
  // nothing and still succeed.
  QV_ASSIGN_OR_RETURN(auto day_off, get_day_off(conn, id));
  QV_TRY_DB(db::execute_sql(conn, "DELETE FROM study_days_off WHERE id = ?1", db::OneText{id}));
  return std::move(day_off.workspace_id);
}

std::string day_off_to_json(const DayOff& day_off) { return json::to_compact_string(day_off); }

router::Answer list_days_off(router::Call& call) {
  QV_ASSIGN_OR_RETURN(auto workspace, router::read_arg<std::string>(call, "workspaceId"));
  return shared::read_on_study_road(call, [&](sqlite3* conn) -> Result<std::string> {
    QV_ASSIGN_OR_RETURN(auto days, list_days_off_body(conn, workspace));
    return json::to_compact_string(days);
  });
}

router::Answer create_day_off(router::Call& call) {
  QV_ASSIGN_OR_RETURN(auto day_off, router::read_arg<NewDayOff>(call, "dayOff"));
  return shared::change_on_study_road(call, [&](sqlite3* conn) -> Result<shared::StudyChange> {
    QV_ASSIGN_OR_RETURN(auto created, create_day_off_body(conn, day_off));
    return shared::StudyChange{created.workspace_id, day_off_to_json(created)};
  });
}

router::Answer update_day_off(router::Call& call) {
  QV_ASSIGN_OR_RETURN(auto day_off, router::read_arg<DayOffUpdate>(call, "dayOff"));
  return shared::change_on_study_road(call, [&](sqlite3* conn) -> Result<shared::StudyChange> {
    QV_ASSIGN_OR_RETURN(auto updated, update_day_off_body(conn, day_off));
    // DayOffUpdate carries no workspace, so it is taken from the row that was read back.
    return shared::StudyChange{updated.workspace_id, day_off_to_json(updated)};
  });
}

router::Answer delete_day_off(router::Call& call) {
  QV_ASSIGN_OR_RETURN(auto id, router::read_arg<std::string>(call, "id"));
  return shared::change_on_study_road(call, [&](sqlite3* conn) -> Result<shared::StudyChange> {
    QV_ASSIGN_OR_RETURN(auto workspace, delete_day_off_body(conn, id));
    // Only the workspace is passed on, as no row is left to answer with.
    return shared::StudyChange{std::move(workspace)};
  });
}

}  // namespace quorvane_lib::commands::study::days_off
