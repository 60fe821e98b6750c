// The dashboard as it was computed before it read only what it shows: every
// task statement walks all the workspace's tasks, every event, reminder and
// tag of the workspace is loaded, and every series is expanded. The tests
// compare the summary with this one over varied planners.
#pragma once

#include <sqlite3.h>

#include <algorithm>
#include <string>
#include <vector>

#include "commands/study/dashboard/dashboard.h"
#include "commands/study/grades/pending.h"
#include "commands/study/reminders/reminders.h"
#include "commands/study/shared/rows.h"
#include "commands/study/subjects/subjects.h"
#include "commands/study/tags/tags.h"
#include "commands/study/timetable/event_window.h"
#include "core/saturate.h"
#include "db/statement.h"

namespace qvtest::dashboard_reference {

namespace study = quorvane_lib::commands::study;
namespace dashboard = quorvane_lib::commands::study::dashboard;
namespace db = quorvane_lib::db;
using quorvane_lib::Result;
using study::shared::StudyAssignment;
using study::shared::StudyEvent;

inline const std::string kOpenTasks =
    " WHERE a.workspace_id = ?1 AND s.deleted_at IS NULL AND a.status IN ('todo', 'in_progress') "
    "AND NOT EXISTS (WITH RECURSIVE up(id) AS (SELECT a.parent_id UNION "
    "SELECT p.parent_id FROM study_assignments p JOIN up ON p.id = up.id) "
    "SELECT 1 FROM study_assignments d JOIN up ON d.id = up.id WHERE d.status = 'done')";
inline const std::string kOverdue = "(a.due_at + CASE WHEN a.all_day = 1 THEN 86400000 ELSE 0 END) < ?2";
inline const std::string kDueOrder = " ORDER BY a.due_at, a.sort_order, a.created_at, a.id";

inline std::string open_task_sql(const std::string& select, const std::string& more) {
  return "SELECT " + select + std::string(study::shared::study_assignment_from) + kOpenTasks + more;
}

inline Result<std::vector<StudyAssignment>> open_tasks(sqlite3* conn, const std::string& sql,
                                                       const db::SqlParams& params,
                                                       const study::tags::ItemTags& tags) {
  auto rows = db::query_rows_sql(conn, sql, db::ParamList{params}, study::shared::read_study_assignment_row);
  if (!rows) return db::to_command_error(rows.error());
  for (StudyAssignment& task : *rows)
    if (auto found = tags.find(task.id); found != tags.end()) task.tags = found->second;
  return std::move(rows).value();
}

inline bool on_a_day_off(const std::vector<study::timetable::DayOffRange>& ranges, std::int64_t start) {
  auto after = std::upper_bound(ranges.begin(), ranges.end(), start,
                                [](std::int64_t s, const study::timetable::DayOffRange& range) { return s < range.start; });
  return after != ranges.begin() && start < std::prev(after)->end;
}

// Every series walked, whatever its last start.
inline std::vector<StudyEvent> expand(const date::time_zone* zone, const study::timetable::EventWindow& window,
                                      std::int64_t from_ms, std::int64_t to_ms) {
  using quorvane_lib::saturating_add;
  using quorvane_lib::saturating_sub;
  struct Slot {
    std::int64_t start;
    std::uint32_t event;
  };
  const auto& events = window.events;
  std::vector<Slot> slots;
  for (std::uint32_t i = 0; i < events.size(); ++i) {
    const StudyEvent& event = events[i];
    const std::int64_t duration = event.ends_at ? saturating_sub(*event.ends_at, event.starts_at) : 0;
    if (!event.recurrence) {
      if (event.starts_at < to_ms && saturating_add(event.starts_at, duration) >= from_ms)
        slots.push_back({event.starts_at, i});
      continue;
    }
    const bool class_event = !window.rules.rules.empty() && window.rules.rules.contains(event.id);
    for (std::int64_t start : study::timetable::expand_occurrence_dates(zone, window.rules, event.id, event.starts_at,
                                                                         duration, *event.recurrence, from_ms, to_ms)) {
      if (class_event && on_a_day_off(window.rules.day_off_ranges, start)) continue;
      slots.push_back({start, i});
    }
  }
  std::stable_sort(slots.begin(), slots.end(), [&](const Slot& a, const Slot& b) {
    if (a.start != b.start) return a.start < b.start;
    if (int order = events[a.event].title.compare(events[b.event].title); order != 0) return order < 0;
    return events[a.event].id < events[b.event].id;
  });
  std::vector<StudyEvent> out;
  for (const Slot& slot : slots) {
    const StudyEvent& event = events[slot.event];
    StudyEvent& item = out.emplace_back(event);
    if (!event.recurrence) continue;
    item.starts_at = slot.start;
    if (event.ends_at) item.ends_at = saturating_add(slot.start, saturating_sub(*event.ends_at, event.starts_at));
    if (event.remind_at) item.remind_at = saturating_add(slot.start, saturating_sub(*event.remind_at, event.starts_at));
  }
  return out;
}

inline Result<std::vector<dashboard::DashboardReminder>> reminders_of(sqlite3* conn, const date::time_zone* zone,
                                                                      std::string_view workspace_id, std::int64_t now,
                                                                      const std::vector<StudyEvent>& upcoming,
                                                                      const study::tags::ItemTags& tags) {
  using quorvane_lib::saturating_add;
  namespace reminders = study::reminders;
  auto rows = reminders::load_workspace_reminders(conn, workspace_id);
  if (!rows) return std::move(rows).error();
  auto tasks = open_tasks(conn,
                          open_task_sql(std::string(study::shared::study_assignment_columns),
                                        " AND (a.due_at <= ?2 OR EXISTS (SELECT 1 FROM study_reminders r WHERE "
                                        "r.assignment_id = a.id))" + kDueOrder),
                          {workspace_id, now}, tags);
  if (!tasks) return std::move(tasks).error();
  const reminders::DueOptions options{};
  const std::vector<study::shared::StudyReminder> none;
  const auto rows_of = [&none](const auto& map, const std::string& id) -> const std::vector<study::shared::StudyReminder>& {
    auto found = map.find(id);
    return found == map.end() ? none : found->second;
  };
  const auto entry_of = [](std::string kind, const std::string& id, const std::string& title,
                           const std::optional<std::string>& subject_name, std::int64_t color, std::int64_t at) {
    dashboard::DashboardReminder entry;
    entry.kind = std::move(kind);
    entry.id = id;
    entry.title = title;
    entry.subject_name = subject_name;
    entry.subject_color = color;
    entry.at = at;
    return entry;
  };
  std::vector<dashboard::DashboardReminder> entries;
  for (StudyAssignment& task : *tasks) {
    reminders::ItemTiming timing;
    timing.time = task.due_at;
    const auto due = reminders::due_item_reminders(zone, timing, rows_of(rows->tasks, task.id), now, options);
    std::int64_t at = 0;
    if (!due.empty()) at = task.due_at.value_or(due.front().second);
    else if (task.due_at && *task.due_at <= now) at = *task.due_at;
    else continue;
    const std::int64_t deadline =
        task.due_at ? saturating_add(*task.due_at, task.all_day ? dashboard::kDayMs : std::int64_t{0}) : at;
    auto& entry = entries.emplace_back(entry_of("assignment", task.id, task.title, task.subject_name,
                                                task.subject_color, at));
    entry.overdue = deadline < now;
    entry.assignment = std::move(task);
  }
  for (const StudyEvent& e : upcoming) {
    const auto& event_rows = rows_of(rows->events, e.id);
    if (event_rows.empty()) continue;
    reminders::ItemTiming timing;
    timing.time = e.starts_at;
    timing.ends_at_time = true;
    timing.series_occurrence = e.recurrence.has_value();
    timing.cancelled = e.occurrence_status == "cancelled";
    if (reminders::due_item_reminders(zone, timing, event_rows, now, options).empty()) continue;
    entries.emplace_back(entry_of("event", e.id, e.title, e.subject_name, e.subject_color, e.starts_at)).event = e;
  }
  std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
    if (a.overdue != b.overdue) return a.overdue;
    return a.at < b.at;
  });
  if (entries.size() > dashboard::kMaxReminderEntries) entries.resize(dashboard::kMaxReminderEntries);
  return entries;
}

inline Result<dashboard::DashboardSummary> compute(sqlite3* conn, const date::time_zone* zone,
                                                   std::string_view workspace_id, std::int64_t now) {
  using quorvane_lib::saturating_add;
  dashboard::DashboardSummary summary;
  auto subjects = study::subjects::list_subjects_with_averages(conn, workspace_id);
  if (!subjects) return std::move(subjects).error();
  summary.subjects = std::move(subjects).value();
  summary.general_average_ratio = dashboard::general_average_ratio(summary.subjects);

  const db::SqlParams at_now{workspace_id, now};
  auto counts = db::query_one_sql<db::IntColumn>(
      conn, open_task_sql("COUNT(*)", ""), db::OneText{workspace_id});
  auto overdue_count = db::query_rows_sql(
      conn, open_task_sql("COUNT(CASE WHEN a.due_at IS NOT NULL AND " + kOverdue + " THEN 1 END)", ""),
      db::ParamList{at_now}, db::read_columns<db::IntColumn>);
  if (!counts || !overdue_count) return quorvane_lib::CommandError::invalid("counts");
  summary.open_count = *counts;
  summary.overdue_count = std::get<0>(overdue_count->front());

  auto tags = study::tags::load_item_tags(conn, study::tags::TagLinkTable::Assignments, workspace_id);
  if (!tags) return std::move(tags).error();
  auto overdue = open_tasks(conn,
                            open_task_sql(std::string(study::shared::study_assignment_columns),
                                          " AND a.due_at IS NOT NULL AND " + kOverdue + kDueOrder + " LIMIT 20"),
                            at_now, *tags);
  if (!overdue) return std::move(overdue).error();
  auto due_next = open_tasks(
      conn,
      open_task_sql(std::string(study::shared::study_assignment_columns),
                    " AND a.due_at IS NOT NULL AND NOT " + kOverdue + " AND a.due_at < ?3" + kDueOrder),
      {workspace_id, now, dashboard::add_local_days(zone, now, dashboard::kDueSoonDays)}, *tags);
  if (!due_next) return std::move(due_next).error();
  summary.due_soon = std::move(overdue).value();
  summary.due_soon.insert(summary.due_soon.end(), due_next->begin(), due_next->end());

  const std::int64_t window_end = saturating_add(now, dashboard::kEventWindowMs);
  auto window = study::timetable::load_events_in_window(conn, zone, workspace_id, window_end);
  if (!window) return std::move(window).error();
  std::vector<StudyEvent> occurrences = expand(zone, *window, now, window_end);
  auto next = dashboard::find_next_class(occurrences, now);
  summary.next_class = std::move(next.next_class);
  summary.cancelled_classes = std::move(next.cancelled_classes);
  std::erase_if(occurrences,
                [now](const StudyEvent& e) { return e.starts_at < now || e.occurrence_status == "cancelled"; });
  summary.upcoming_exams =
      dashboard::list_upcoming_exams(occurrences, dashboard::add_local_days(zone, now, dashboard::kExamDays));
  auto entries = reminders_of(conn, zone, workspace_id, now, occurrences, *tags);
  if (!entries) return std::move(entries).error();
  summary.reminders = std::move(entries).value();
  auto pending = study::grades::list_pending_evaluations(conn, workspace_id, now);
  if (!pending) return std::move(pending).error();
  summary.pending_evaluations = std::move(pending).value();
  return summary;
}

}  // namespace qvtest::dashboard_reference
