// The reminder scan of every workspace and the notices of a pass.
#include "commands/study/reminders/scan.h"

#include <algorithm>

#include "commands/study/reminders/reminders.h"
#include "commands/study/timetable/event_window.h"
#include "core/saturate.h"
#include "db/statement.h"
#include "db/transaction.h"

namespace quorvane_lib::commands::study::reminders {

namespace {

constexpr std::int64_t kMinute = 60'000;
// Given in the field order of `DueOptions`: the bound on lateness, then `respect_fired`.
const DueOptions kScanOptions{kLatenessBoundMs, true};

// One row of `kOpenTasksSql`. `subject` is none for a task without a subject, since the query
// joins subjects with a LEFT JOIN.
struct OpenTask {
  std::string id;
  std::string title;
  std::optional<std::int64_t> due_at;
  std::optional<std::string> subject;
};

// The open tasks with reminders whose subject (if any) is live and none of
// whose ancestors is done; the walk up the parents stops at a task already
// seen, so a damaged loop of parents ends too.
constexpr const char* kOpenTasksSql =
    "WITH RECURSIVE up(task, ancestor) AS ("
    " SELECT a.id, a.parent_id FROM study_assignments a"
    " WHERE a.workspace_id = ?1 AND a.parent_id IS NOT NULL AND a.status IN ('todo', 'in_progress')"
    " AND EXISTS (SELECT 1 FROM study_reminders r WHERE r.assignment_id = a.id)"
    " UNION"
    " SELECT up.task, p.parent_id FROM up JOIN study_assignments p ON p.id = up.ancestor"
    " WHERE p.parent_id IS NOT NULL)"
    " SELECT a.id, a.title, a.due_at, s.name FROM study_assignments a"
    " LEFT JOIN study_subjects s ON s.id = a.subject_id"
    " WHERE a.workspace_id = ?1 AND a.status IN ('todo', 'in_progress')"
    " AND (a.subject_id IS NULL OR s.deleted_at IS NULL)"
    " AND EXISTS (SELECT 1 FROM study_reminders r WHERE r.assignment_id = a.id)"
    " AND a.id NOT IN (SELECT up.task FROM up JOIN study_assignments d ON d.id = up.ancestor"
    " WHERE d.status = 'done')";

// Columns are read by position, so the order here must follow the SELECT list of `kOpenTasksSql`.
db::DbResult<OpenTask> read_open_task(const db::Row& row) {
  QV_ASSIGN_OR_RETURN(auto id, db::row_text(row, 0));
  // Titles and names are the user's: a damaged byte must not stop the scan.
  QV_ASSIGN_OR_RETURN(auto title, db::row_user_text(row, 1));
  QV_ASSIGN_OR_RETURN(auto due_at, db::row_opt_int(row, 2));
  QV_ASSIGN_OR_RETURN(auto subject, db::row_opt_user_text(row, 3));
  return OpenTask{std::move(id), std::move(title), due_at, std::move(subject)};
}

// Matches the open tasks to the reminders already loaded, by task id, and appends what is due to
// `due`, which the caller shares between all scans of a pass.
Result<void> scan_tasks(sqlite3* conn, const date::time_zone* zone, const std::string& workspace,
                        const WorkspaceReminders& reminders, std::int64_t now, std::vector<DueReminder>& due) {
  auto tasks = db::query_rows_sql(conn, kOpenTasksSql, db::OneText{workspace}, read_open_task);
  if (!tasks) return db::to_command_error(tasks.error());
  for (OpenTask& task : *tasks) {
    auto rows = reminders.tasks.find(task.id);
    if (rows == reminders.tasks.end()) continue;
    // Only the time is given, so the other flags of `ItemTiming` stay false: a task's reminder can
    // still be due after the task's own due time.
    for (auto& [row, at] : due_item_reminders(zone, {task.due_at}, rows->second, now, kScanOptions))
      due.push_back({row.id, workspace, "assignment", task.id, task.title, task.subject, task.due_at, at});
  }
  return ok();
}

Result<void> scan_events(sqlite3* conn, const date::time_zone* zone, const std::string& workspace,
                         const WorkspaceReminders& reminders, std::int64_t now, std::vector<DueReminder>& due) {
  auto bounds = db::load_event_reminder_window(conn, workspace, now);
  if (!bounds) return db::to_command_error(bounds.error());
  // The window must reach every event whose delay may already have come. With a largest delay of
  // 1440 minutes, 1440 * 60'000 + 172'800'000 puts the end 259'200'000 ms, three days, after
  // `now`; with no delay at all it is two days.
  const auto& [largest_offset, latest_start] = *bounds;
  // Stored values are not checked again here: the sums stop at the bounds.
  std::int64_t end = saturating_add(
      now, saturating_add(saturating_mul(largest_offset.value_or(0), kMinute), kEventHorizonMs));
  // A start later than that pushes the end out further; the added millisecond puts the end just
  // past the start itself.
  if (latest_start) end = std::max(end, saturating_add<std::int64_t>(*latest_start, 1));
  QV_ASSIGN_OR_RETURN(auto window, timetable::load_events_in_window(conn, zone, workspace, end));
  for (const shared::StudyEvent& occurrence : timetable::expand_event_occurrences(zone, window, now, end)) {
    // The occurrences of a series carry the same id and so find the same rows. Each is tested with
    // its own start, and one reminder may enter `due` once per occurrence.
    auto rows = reminders.events.find(occurrence.id);
    if (rows == reminders.events.end()) continue;
    // In order: the start, nothing due once it has come, fixed times left out for a repeating
    // event, and whether this occurrence is cancelled.
    const ItemTiming timing{occurrence.starts_at, true, occurrence.recurrence.has_value(),
                            occurrence.occurrence_status == "cancelled"};
    for (auto& [row, at] : due_item_reminders(zone, timing, rows->second, now, kScanOptions))
      due.push_back({row.id, workspace, "event", occurrence.id, occurrence.title, occurrence.subject_name,
                     occurrence.starts_at, at});
  }
  return ok();
}

// Sets each `fired_at` to the reported time, only upwards; a reminder whose
// row did not change was reported for this time or a later one already.
Result<std::vector<DueReminder>> mark_reported(sqlite3* conn, std::vector<DueReminder> due) {
  return db::in_transaction(conn, [&]() -> Result<std::vector<DueReminder>> {
    auto stmt = db::prepare(conn,
                            "UPDATE study_reminders SET fired_at = ?2 WHERE id = ?1 "
                            "AND (fired_at IS NULL OR fired_at < ?2)");
    if (!stmt) return db::to_command_error(stmt.error());
    std::vector<DueReminder> kept;
    kept.reserve(due.size());
    // The order of `due` matters when a reminder is listed twice. With fire times 1000 and 2000,
    // going upwards changes the row both times and keeps both; going downwards, the update to 1000
    // would change nothing and that entry would be lost.
    for (DueReminder& reminder : due) {
      db::SqlParams params{reminder.reminder_id, reminder.at};
      auto changed = db::db_execute(*stmt, db::ParamList{params});
      if (!changed) return db::to_command_error(changed.error());
      // A reminder deleted since it was loaded also changes no row, so it is left out too.
      if (*changed > 0) kept.push_back(std::move(reminder));
    }
    return kept;
  });
}

}  // namespace

// Collects from all workspaces first and marks last, so an error in any workspace ends the pass
// before a `fired_at` is written, and a later pass can still find the same reminders.
Result<std::vector<DueReminder>> scan_workspace_reminders(sqlite3* conn, const date::time_zone* zone,
                                                          std::int64_t now) {
  auto workspaces = db::query_rows_sql(conn, "SELECT id FROM workspaces ORDER BY id", db::NoParams{},
                                       [](const db::Row& row) { return db::row_text(row, 0); });
  if (!workspaces) return db::to_command_error(workspaces.error());
  std::vector<DueReminder> due;
  for (const std::string& workspace : *workspaces) {
    QV_ASSIGN_OR_RETURN(auto reminders, load_workspace_reminders(conn, workspace));
    // Both scans run only when the workspace has reminders of that kind, which spares the task
    // query and the expansion of events.
    if (!reminders.tasks.empty()) QV_TRY(scan_tasks(conn, zone, workspace, reminders, now, due));
    if (!reminders.events.empty()) QV_TRY(scan_events(conn, zone, workspace, reminders, now, due));
  }
  if (due.empty()) return due;
  // The rising fire times are also what `mark_reported` relies on for a reminder listed more than
  // once; the id settles equal times.
  std::sort(due.begin(), due.end(), [](const DueReminder& a, const DueReminder& b) {
    return a.at != b.at ? a.at < b.at : a.reminder_id < b.reminder_id;
  });
  return mark_reported(conn, std::move(due));
}

// Walks `due` twice with opposite tests, so each reminder lands in exactly one group and both
// groups keep the order of `due`.
std::vector<ReminderNotice> build_reminder_notices(const std::vector<DueReminder>& due, std::int64_t now) {
  std::vector<DueReminder> late;
  std::vector<ReminderNotice> notices;
  // The limit itself still counts as on time: with `now` at 1'000'000, a fire time of 700'000 is
  // on time and 699'999 is late.
  for (const DueReminder& reminder : due)
    if (saturating_sub(now, reminder.at) > kOnTimeWindowMs) late.push_back(reminder);
  // For several late ones, the braces evaluate from left to right, so `late.size()` is read before
  // the list is moved away.
  if (late.size() == 1) notices.emplace_back(DueNotice{std::move(late.front())});
  else if (late.size() > 1) notices.emplace_back(MissedNotice{late.size(), std::move(late)});
  for (const DueReminder& reminder : due)
    if (saturating_sub(now, reminder.at) <= kOnTimeWindowMs) notices.emplace_back(DueNotice{reminder});
  return notices;
}

}  // namespace quorvane_lib::commands::study::reminders
