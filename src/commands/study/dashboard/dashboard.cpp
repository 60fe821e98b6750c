#include "commands/study/dashboard/dashboard.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "commands/study/grades/pending.h"
#include "commands/study/reminders/reminders.h"
#include "commands/study/shared/rows.h"
#include "commands/study/subjects/subjects.h"
#include "commands/study/timetable/event_window.h"
#include "core/ids.h"
#include "core/saturate.h"
#include "db/statement.h"
#include "json/json.h"
#include "router/args.h"

namespace quorvane_lib::commands::study::dashboard {

namespace tz = platform::timezone;

namespace {

// The open tasks of workspace ?1: a live subject or none, todo or in
// progress, and no ancestor done. The ancestor walk is a UNION, so that a
// damaged parent loop ends.
constexpr std::string_view kOpenTasks =
    " WHERE a.workspace_id = ?1 AND s.deleted_at IS NULL AND a.status IN ('todo', 'in_progress') "
    "AND NOT EXISTS (WITH RECURSIVE up(id) AS (SELECT a.parent_id UNION "
    "SELECT p.parent_id FROM study_assignments p JOIN up ON p.id = up.id) "
    "SELECT 1 FROM study_assignments d JOIN up ON d.id = up.id WHERE d.status = 'done')";

// Past its due time at ?2; an all-day task only once its whole day is over.
constexpr std::string_view kOverdue = "(a.due_at + CASE WHEN a.all_day = 1 THEN 86400000 ELSE 0 END) < ?2";

constexpr std::string_view kDueOrder = " ORDER BY a.due_at, a.sort_order, a.created_at, a.id";

std::string open_task_sql(std::string_view select, std::string_view more) {
  std::string sql = "SELECT ";
  sql.append(select).append(shared::study_assignment_from).append(kOpenTasks).append(more);
  return sql;
}

const std::string& counts_sql() {
  static const std::string sql = open_task_sql(
      "COUNT(*), COUNT(CASE WHEN a.due_at IS NOT NULL AND " + std::string(kOverdue) + " THEN 1 END)", "");
  return sql;
}
const std::string& overdue_sql() {
  static const std::string sql = open_task_sql(
      shared::study_assignment_columns,
      " AND a.due_at IS NOT NULL AND " + std::string(kOverdue) + std::string(kDueOrder) + " LIMIT 20");
  return sql;
}
const std::string& due_next_sql() {
  static const std::string sql = open_task_sql(
      shared::study_assignment_columns,
      " AND a.due_at IS NOT NULL AND NOT " + std::string(kOverdue) + " AND a.due_at < ?3" + std::string(kDueOrder));
  return sql;
}
const std::string& reminder_tasks_sql() {
  static const std::string sql = open_task_sql(
      shared::study_assignment_columns,
      " AND (a.due_at <= ?2 OR EXISTS (SELECT 1 FROM study_reminders r WHERE r.assignment_id = a.id))" +
          std::string(kDueOrder));
  return sql;
}

void attach_tags(StudyAssignment& task, const tags::ItemTags& tags) {
  if (auto found = tags.find(task.id); found != tags.end()) task.tags = found->second;
}

Result<std::vector<StudyAssignment>> open_tasks(sqlite3* conn, const std::string& sql, const db::SqlParams& params,
                                                const tags::ItemTags& tags) {
  auto rows = db::query_rows_sql(conn, sql, db::ParamList{params}, shared::read_study_assignment_row);
  if (!rows) return db::to_command_error(rows.error());
  for (StudyAssignment& task : *rows) attach_tags(task, tags);
  return std::move(rows).value();
}

DashboardReminder entry_of(std::string kind, const std::string& id, const std::string& title,
                           const std::optional<std::string>& subject_name, std::int64_t subject_color,
                           std::int64_t at) {
  DashboardReminder entry;
  entry.kind = std::move(kind);
  entry.id = id;
  entry.title = title;
  entry.subject_name = subject_name;
  entry.subject_color = subject_color;
  entry.at = at;
  return entry;
}

reminders::ItemTiming task_timing(const StudyAssignment& task) {
  reminders::ItemTiming timing;
  timing.time = task.due_at;
  return timing;
}

bool is_class(const StudyEvent& e) { return e.event_type == "lecture" && !e.all_day; }
bool is_cancelled(const StudyEvent& e) { return e.occurrence_status == "cancelled"; }

}  // namespace

std::int64_t add_local_days(const date::time_zone* zone, std::int64_t t, int n) {
  const std::int64_t plain = saturating_add(t, saturating_mul<std::int64_t>(n, kDayMs));
  auto local = tz::to_local(zone, t);
  if (!local) return plain;
  const tz::LocalMs wall = *local + date::days{n};
  const date::local_days day = date::floor<date::days>(wall);
  if (day < tz::kFirstDay || day > tz::kLastDay) return plain;
  const date::local_seconds whole = date::floor<std::chrono::seconds>(wall);
  const tz::WallClockOffsets found = tz::wall_clock_offsets(zone, whole);
  // The first offset is the earlier instant of a time shown twice.
  if (found.count == 0) return plain;
  return (whole.time_since_epoch() - found.offsets[0]).count() * 1000 + (wall - whole).count();
}

std::optional<double> general_average_ratio(const std::vector<StudySubject>& subjects) {
  double sum = 0, weights = 0;
  for (const StudySubject& subject : subjects) {
    if (!subject.average_ratio) continue;
    const double v = std::round(*subject.average_ratio * 10'000) / 10'000;
    const double w = subject.coefficient;
    if (!std::isfinite(v) || !std::isfinite(w) || !(w > 0)) continue;
    sum += v * w;
    weights += w;
  }
  if (!(weights > 0)) return std::nullopt;
  return sum / weights;
}

NextClass find_next_class(const std::vector<StudyEvent>& occurrences, std::int64_t now) {
  NextClass found;
  for (const StudyEvent& e : occurrences) {
    if (!is_class(e)) continue;
    const std::int64_t end = e.ends_at.value_or(e.starts_at);
    if (!(end > now || e.starts_at >= now)) continue;
    if (!is_cancelled(e)) {
      found.next_class = e;
      break;
    }
    if (found.cancelled_classes.size() < kMaxCancelledClasses) found.cancelled_classes.push_back(e);
  }
  return found;
}

std::vector<StudyEvent> list_upcoming_exams(const std::vector<StudyEvent>& upcoming, std::int64_t horizon) {
  std::vector<StudyEvent> exams;
  for (const StudyEvent& e : upcoming) {
    if (exams.size() == kMaxUpcomingExams) break;
    if (e.event_type == "exam" && e.starts_at < horizon) exams.push_back(e);
  }
  return exams;
}

Result<std::vector<DashboardReminder>> list_dashboard_reminders(sqlite3* conn, const date::time_zone* zone,
                                                                std::string_view workspace_id, std::int64_t now,
                                                                const std::vector<StudyEvent>& upcoming,
                                                                const tags::ItemTags& assignment_tags) {
  QV_ASSIGN_OR_RETURN(auto rows, reminders::load_workspace_reminders(conn, workspace_id));
  QV_ASSIGN_OR_RETURN(auto tasks, open_tasks(conn, reminder_tasks_sql(), {workspace_id, now}, assignment_tags));

  // Reminders already reported still count, however late.
  const reminders::DueOptions options{};
  const std::vector<shared::StudyReminder> none;
  const auto rows_of = [&none](const auto& map, const std::string& id) -> const std::vector<shared::StudyReminder>& {
    auto found = map.find(id);
    return found == map.end() ? none : found->second;
  };

  std::vector<DashboardReminder> entries;
  for (StudyAssignment& task : tasks) {
    const auto due = reminders::due_item_reminders(zone, task_timing(task), rows_of(rows.tasks, task.id),
                                                   now, options);
    std::int64_t at = 0;
    if (!due.empty()) at = task.due_at.value_or(due.front().second);
    else if (task.due_at && *task.due_at <= now) at = *task.due_at;
    else continue;
    const std::int64_t deadline =
        task.due_at ? saturating_add(*task.due_at, task.all_day ? kDayMs : std::int64_t{0}) : at;
    DashboardReminder& entry = entries.emplace_back(
        entry_of("assignment", task.id, task.title, task.subject_name, task.subject_color, at));
    entry.overdue = deadline < now;
    entry.assignment = std::move(task);
  }
  for (const StudyEvent& e : upcoming) {
    const auto& event_rows = rows_of(rows.events, e.id);
    if (event_rows.empty()) continue;
    reminders::ItemTiming timing;
    timing.time = e.starts_at;
    timing.ends_at_time = true;
    timing.series_occurrence = e.recurrence.has_value();
    timing.cancelled = is_cancelled(e);
    if (reminders::due_item_reminders(zone, timing, event_rows, now, options).empty()) continue;
    entries.emplace_back(entry_of("event", e.id, e.title, e.subject_name, e.subject_color, e.starts_at)).event = e;
  }
  std::stable_sort(entries.begin(), entries.end(), [](const DashboardReminder& a, const DashboardReminder& b) {
    if (a.overdue != b.overdue) return a.overdue;
    return a.at < b.at;
  });
  if (entries.size() > kMaxReminderEntries) entries.resize(kMaxReminderEntries);
  return entries;
}

Result<DashboardSummary> compute_study_dashboard(sqlite3* conn, const date::time_zone* zone,
                                                 std::string_view workspace_id, std::int64_t now) {
  DashboardSummary summary;
  QV_ASSIGN_OR_RETURN(auto subjects, subjects::list_subjects_with_averages(conn, workspace_id));
  summary.subjects = std::move(subjects);
  summary.general_average_ratio = general_average_ratio(summary.subjects);

  const db::SqlParams at_now{workspace_id, now};
  // Both counts in one statement.
  auto counts = [&]() -> db::DbResult<std::tuple<std::int64_t, std::int64_t>> {
    QV_ASSIGN_OR_RETURN(auto stmt, db::prepare(conn, counts_sql()));
    return db::db_query_tuple<db::IntColumn, db::IntColumn>(stmt, db::ParamList{at_now});
  }();
  if (!counts) return db::to_command_error(counts.error());
  std::tie(summary.open_count, summary.overdue_count) = *counts;

  QV_ASSIGN_OR_RETURN(auto tags, tags::load_item_tags(conn, tags::TagLinkTable::Assignments, workspace_id));
  QV_ASSIGN_OR_RETURN(auto overdue, open_tasks(conn, overdue_sql(), at_now, tags));
  QV_ASSIGN_OR_RETURN(auto due_next, open_tasks(conn, due_next_sql(),
                                                {workspace_id, now, add_local_days(zone, now, kDueSoonDays)}, tags));
  summary.due_soon = std::move(overdue);
  summary.due_soon.insert(summary.due_soon.end(), std::make_move_iterator(due_next.begin()),
                          std::make_move_iterator(due_next.end()));

  const std::int64_t window_end = saturating_add(now, kEventWindowMs);
  QV_ASSIGN_OR_RETURN(auto window, timetable::load_events_in_window(conn, zone, workspace_id, window_end));
  std::vector<StudyEvent> occurrences = timetable::expand_event_occurrences(zone, window, now, window_end);
  auto next = find_next_class(occurrences, now);
  summary.next_class = std::move(next.next_class);
  summary.cancelled_classes = std::move(next.cancelled_classes);
  // What is left are the upcoming occurrences.
  std::erase_if(occurrences, [now](const StudyEvent& e) { return e.starts_at < now || is_cancelled(e); });
  summary.upcoming_exams = list_upcoming_exams(occurrences, add_local_days(zone, now, kExamDays));

  QV_ASSIGN_OR_RETURN(auto entries, list_dashboard_reminders(conn, zone, workspace_id, now, occurrences, tags));
  summary.reminders = std::move(entries);

  QV_ASSIGN_OR_RETURN(auto pending, grades::list_pending_evaluations(conn, workspace_id, now));
  summary.pending_evaluations = std::move(pending);
  return summary;
}

Result<DashboardSummary> get_study_dashboard_body(db::Database& database, const date::time_zone* zone,
                                                  std::string_view workspace_id, std::int64_t now) {
  QV_ASSIGN_OR_RETURN(auto guard, db::lock_database(database));
  return compute_study_dashboard(guard->get(), zone, workspace_id, now);
}

router::Answer get_study_dashboard(router::Call& call) {
  QV_ASSIGN_OR_RETURN(auto workspace, router::read_arg<std::string>(call, "workspaceId"));
  auto database = call.app()->states.get<db::Database>();
  if (!database) return CommandError::shell("the database state is not registered");
  const std::int64_t now = now_millis();
  QV_ASSIGN_OR_RETURN(auto summary,
                      get_study_dashboard_body(*database, platform::timezone::local_zone(), workspace, now));
  // Written after the lock is gone.
  return router::Answer::json(json::to_compact_string(summary));
}

}  // namespace quorvane_lib::commands::study::dashboard
