/*
 * Answers the list of reminders of one task or event. The command reads its two arguments, then
 * the loader takes the database lock, turns the kind text into an `ItemKind`, confirms that the
 * item exists and reads its rows on the same connection. The functions that take a `sqlite3*` do
 * not lock, so their caller must already hold the connection. A failure at any step returns at
 * once as an error.
 */
#include "commands/study/reminders/reminders.h"

#include <string>

#include "core/refusal.h"
#include "db/statement.h"
#include "router/args.h"

namespace quorvane_lib::commands::study::reminders {

Result<ItemKind> parse_item_kind(std::string_view text) {
  for (ItemKind kind : {ItemKind::Assignment, ItemKind::Event})
    if (shared::item_kind_names(kind).text == text) return kind;
  return refused("error.unknown.item_kind", {{"value", text}});
}

Result<ItemTimes> lookup_planning_item(sqlite3* conn, const PlanningItemRef& item) {
  auto names = shared::item_kind_names(item.kind);
  std::string sql = "SELECT ";
  // Table and column names cannot be bound as parameters, so they are joined into the text from
  // the kind's fixed names; the id is bound as ?1.
  sql.append(names.time_column).append(", remind_at FROM ").append(names.table).append(" WHERE id = ?1");
  auto stmt = db::prepare(conn, sql);
  if (!stmt) return db::to_command_error(stmt.error());
  auto row = db::db_query_tuple<db::OptIntColumn, db::OptIntColumn>(*stmt, db::OneText{item.id});
  if (!row) {
    if (db::is_no_row(row.error()))
      return refused("error.unknown.planning_item", {{"value", item.id}});
    return db::to_command_error(row.error());
  }
  return ItemTimes{std::get<0>(*row), std::get<1>(*row)};
}

Result<std::vector<StudyReminder>> load_item_reminder_rows(sqlite3* conn, const PlanningItemRef& item) {
  std::string sql = "SELECT id, offset_minutes, offset_unit, remind_at, fired_at FROM study_reminders WHERE ";
  // `remind_at IS NULL` is 0 for a fixed time and 1 for a delay, which puts fixed times first;
  // delays of 10 and 1440 minutes then come as 1440, 10.
  sql.append(shared::item_kind_names(item.kind).reminder_column)
      .append(" = ?1 ORDER BY remind_at IS NULL, remind_at, offset_minutes DESC");
  return db::to_command_result(
      db::query_rows_sql(conn, sql, db::OneText{item.id}, [](const db::Row& row) -> db::DbResult<StudyReminder> {
        QV_ASSIGN_OR_RETURN(
            auto cells,
            db::read_columns<db::TextColumn, db::OptIntColumn, db::OptTextColumn, db::OptIntColumn, db::OptIntColumn>(
                row));
        auto& [id, offset, unit, at, fired] = cells;
        return StudyReminder{std::move(id), offset, std::move(unit), at, fired};
      }));
}

Result<std::vector<StudyReminder>> load_item_reminders(db::Database& database, std::string_view item_kind,
                                                       std::string_view item_id) {
  QV_ASSIGN_OR_RETURN(auto guard, db::lock_database(database));
  sqlite3* conn = guard->get();
  QV_ASSIGN_OR_RETURN(auto kind, parse_item_kind(item_kind));
  PlanningItemRef item{kind, std::string(item_id)};
  // Without this lookup an unknown id would give an empty list, just like an item with no
  // reminders. The times it answers are not needed here.
  QV_TRY(lookup_planning_item(conn, item));
  return load_item_reminder_rows(conn, item);
}

router::Answer list_item_reminders(router::Call& call) {
  QV_ASSIGN_OR_RETURN(auto database, call.state<db::Database>("database"));
  QV_ASSIGN_OR_RETURN(auto kind, router::read_arg<std::string>(call, "itemKind"));
  QV_ASSIGN_OR_RETURN(auto id, router::read_arg<std::string>(call, "itemId"));
  QV_ASSIGN_OR_RETURN(auto rows, load_item_reminders(*database, kind, id));
  return router::Answer::json(json::to_compact_string(rows));
}

}  // namespace quorvane_lib::commands::study::reminders
