// The due test and the loading of a workspace's reminders.
#include <algorithm>

#include "commands/study/reminders/reminders.h"
#include "core/saturate.h"
#include "db/statement.h"

namespace quorvane_lib::commands::study::reminders {

// Pairs each due reminder with its fire time, earliest first. The item's own state is tested once,
// and then each row on its own.
std::vector<std::pair<StudyReminder, std::int64_t>> due_item_reminders(const date::time_zone* zone,
                                                                       const ItemTiming& timing,
                                                                       const std::vector<StudyReminder>& rows,
                                                                       std::int64_t now, const DueOptions& options) {
  std::vector<std::pair<StudyReminder, std::int64_t>> due;
  if (timing.cancelled) return due;
  // With `ends_at_time` set, reminders stop at the item's time, the exact moment included, and an
  // item without a time has none.
  if (timing.ends_at_time && (!timing.time || *timing.time <= now)) return due;
  for (const StudyReminder& row : rows) {
    // A fixed time does not depend on the item's time, so it would otherwise be due alike for each
    // occurrence of a series.
    if (timing.series_occurrence && row.remind_at) continue;
    const auto fire = reminder_fire_time(zone, row, timing.time);
    if (!fire || *fire > now) continue;
    // A report counts only if it is no older than the current fire time. Fired at 1000 and now
    // firing at 2000, after the item moved, the row is due again.
    if (options.respect_fired && row.fired_at && *row.fired_at >= *fire) continue;
    // Saturated: a fixed time far in the past is simply too late.
    if (options.max_lateness_ms && saturating_sub(now, *fire) > *options.max_lateness_ms) continue;
    due.emplace_back(row, *fire);
  }
  // Stable, so reminders with equal fire times keep the order of `rows`.
  std::stable_sort(due.begin(), due.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
  return due;
}

namespace {

// Fixed times come first, earliest first; then offsets, the longest first, as that one fires
// earliest for a given item. The leading space separates it from the condition it is appended to.
constexpr std::string_view kReminderOrder = " ORDER BY remind_at IS NULL, remind_at, offset_minutes DESC";

// `where` goes into the statement as text, so callers pass only fixed conditions and bind their
// values through `params`.
Result<WorkspaceReminders> load_reminders_where(sqlite3* conn, std::string_view where, const db::SqlParams& params) {
  std::string sql =
      "SELECT id, offset_minutes, offset_unit, remind_at, fired_at, assignment_id, event_id FROM study_reminders "
      "WHERE ";
  auto stmt = db::prepare(conn, sql.append(where).append(kReminderOrder));
  if (!stmt) return db::to_command_error(stmt.error());
  auto rows = db::db_query_rows(*stmt, db::ParamList{params});
  if (!rows) return db::to_command_error(rows.error());
  WorkspaceReminders found;
  for (;;) {
    auto next = rows->next();
    if (!next) return db::to_command_error(next.error());
    // `next` answers in two layers: the outer one holds an error, the inner one is empty after the
    // last row.
    if (!*next) return found;
    auto cells = db::read_columns<db::TextColumn, db::OptIntColumn, db::OptTextColumn, db::OptIntColumn,
                                  db::OptIntColumn, db::OptTextColumn, db::OptTextColumn>(**next);
    if (!cells) return db::to_command_error(cells.error());
    auto& [id, offset, unit, at, fired, task, event] = *cells;
    StudyReminder reminder{std::move(id), offset, std::move(unit), at, fired};
    // Each reminder is filed under one item, the task first; a row with neither id is left out.
    if (task) found.tasks[*task].push_back(std::move(reminder));
    else if (event) found.events[*event].push_back(std::move(reminder));
  }
}

}  // namespace

Result<WorkspaceReminders> load_workspace_reminders(sqlite3* conn, std::string_view workspace_id) {
  return load_reminders_where(conn,
                              "assignment_id IN (SELECT id FROM study_assignments WHERE workspace_id = ?1) "
                              "OR event_id IN (SELECT id FROM study_events WHERE workspace_id = ?1)",
                              {workspace_id});
}

// Both lists are JSON array texts such as ["a","b"], so one statement serves any number of ids and
// an empty array matches nothing.
Result<WorkspaceReminders> load_item_reminders(sqlite3* conn, std::string_view task_ids, std::string_view event_ids) {
  return load_reminders_where(conn,
                              "assignment_id IN (SELECT value FROM json_each(?1)) "
                              "OR event_id IN (SELECT value FROM json_each(?2))",
                              {task_ids, event_ids});
}

}  // namespace quorvane_lib::commands::study::reminders
