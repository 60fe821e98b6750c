// The planner's summary of one workspace at one instant: subjects and their
// general average, open and overdue tasks, the next class, what is due soon,
// the exams ahead, the items whose reminders are in effect and the exams
// waiting for a grade. Computed afresh at each call, under one lock.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/study/reminders/reminders.h"
#include "commands/study/shared/results.h"
#include "commands/study/tags/tags.h"
#include "core/result.h"
#include "db/open.h"
#include "json/record.h"
#include "platform/timezone/timezone.h"
#include "router/call.h"

namespace quorvane_lib::commands::study::dashboard {

using shared::PendingEvaluation;
using shared::StudyAssignment;
using shared::StudyEvent;
using shared::StudySubject;

inline constexpr std::int64_t kDayMs = 86'400'000;
inline constexpr std::int64_t kEventWindowMs = 31'622'400'000;  // 366 days
inline constexpr int kDueSoonDays = 2;
inline constexpr int kExamDays = 14;
inline constexpr std::size_t kMaxOverdueDueSoon = 20;
inline constexpr std::size_t kMaxUpcomingExams = 10;
inline constexpr std::size_t kMaxCancelledClasses = 3;
inline constexpr std::size_t kMaxReminderEntries = 20;

// A task or an event occurrence whose reminders are in effect, or an
// overdue task.
struct DashboardReminder {
  std::string kind;  // "assignment" or "event"
  std::string id;
  std::string title;
  std::optional<std::string> subject_name;
  std::int64_t subject_color = 0;
  std::int64_t at = 0;
  bool overdue = false;  // always false for events
  std::optional<StudyAssignment> assignment;
  std::optional<StudyEvent> event;
  bool operator==(const DashboardReminder&) const = default;
};
inline auto json_mapping(json::tag<DashboardReminder>) {
  return json::record<DashboardReminder>(
      "DashboardReminder", json::field("kind", &DashboardReminder::kind), json::field("id", &DashboardReminder::id),
      json::field("title", &DashboardReminder::title),
      json::field("subjectName", &DashboardReminder::subject_name),
      json::field("subjectColor", &DashboardReminder::subject_color), json::field("at", &DashboardReminder::at),
      json::field("overdue", &DashboardReminder::overdue),
      json::field("assignment", &DashboardReminder::assignment), json::field("event", &DashboardReminder::event));
}

struct DashboardSummary {
  std::vector<StudySubject> subjects;
  std::optional<double> general_average_ratio;
  std::int64_t open_count = 0;
  std::int64_t overdue_count = 0;
  std::optional<StudyEvent> next_class;
  std::vector<StudyEvent> cancelled_classes;
  std::vector<StudyAssignment> due_soon;
  std::vector<StudyEvent> upcoming_exams;
  std::vector<DashboardReminder> reminders;
  std::vector<PendingEvaluation> pending_evaluations;
  bool operator==(const DashboardSummary&) const = default;
};
inline auto json_mapping(json::tag<DashboardSummary>) {
  return json::record<DashboardSummary>(
      "DashboardSummary", json::field("subjects", &DashboardSummary::subjects),
      json::field("generalAverageRatio", &DashboardSummary::general_average_ratio),
      json::field("openCount", &DashboardSummary::open_count),
      json::field("overdueCount", &DashboardSummary::overdue_count),
      json::field("nextClass", &DashboardSummary::next_class),
      json::field("cancelledClasses", &DashboardSummary::cancelled_classes),
      json::field("dueSoon", &DashboardSummary::due_soon),
      json::field("upcomingExams", &DashboardSummary::upcoming_exams),
      json::field("reminders", &DashboardSummary::reminders),
      json::field("pendingEvaluations", &DashboardSummary::pending_evaluations));
}

// `n` local days after `t` at the same wall-clock time: the earlier instant
// of a time shown twice; t + n days of 24 hours when that time is skipped
// by the clocks or cannot be placed.
std::int64_t add_local_days(const date::time_zone* zone, std::int64_t t, int n);

// The weighted mean of the subjects' averages, each rounded to four
// decimals; only subjects with a finite average and a finite coefficient
// above 0 count. None when none counts.
std::optional<double> general_average_ratio(const std::vector<StudySubject>& subjects);

struct NextClass {
  std::optional<StudyEvent> next_class;
  std::vector<StudyEvent> cancelled_classes;  // at most 3, before the next class
};
// Over occurrences sorted by start: timed lectures that are not over yet.
// Cancelled ones are listed while the list has room; the first one that is
// not cancelled is the next class.
NextClass find_next_class(const std::vector<StudyEvent>& occurrences, std::int64_t now);

// The first 10 exams among `upcoming` that start before `horizon`.
std::vector<StudyEvent> list_upcoming_exams(const std::vector<StudyEvent>& upcoming, std::int64_t horizon);

// The reminder entries: open tasks (in due order) that are overdue or have
// reminders due, then upcoming occurrences with reminders due (fired ones
// count too); overdue entries first, then by time, at most 20. `rows` holds
// the reminders of those tasks and events. The tasks get no tags here.
std::vector<DashboardReminder> list_dashboard_reminders(const date::time_zone* zone, std::int64_t now,
                                                       const std::vector<StudyAssignment>& open_tasks,
                                                       const std::vector<StudyEvent>& upcoming,
                                                       const reminders::WorkspaceReminders& rows);

// The whole summary on a locked connection; the first failing query ends it.
// A workspace id that names none gives empty lists, zero counts and nulls.
Result<DashboardSummary> compute_study_dashboard(sqlite3* conn, const date::time_zone* zone,
                                                 std::string_view workspace_id, std::int64_t now);

// Locks the database once for the whole computation; the lock is gone when
// this returns.
Result<DashboardSummary> get_study_dashboard_body(db::Database& database, const date::time_zone* zone,
                                                  std::string_view workspace_id, std::int64_t now);

router::Answer get_study_dashboard(router::Call& call);  // A

}  // namespace quorvane_lib::commands::study::dashboard
