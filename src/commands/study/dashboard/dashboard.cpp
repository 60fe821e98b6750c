#include "commands/study/dashboard/dashboard.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <unordered_set>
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

// The open tasks of workspace ?1 are the ones with a live subject or none,
// todo or in progress, and no ancestor done. This query gives the first
// three; the ancestors come from kAncestors, so that their walk is not
// made once for every task. The counts, both due-soon lists and the
// reminder entries are all taken from that one list, so the cost follows
// the open tasks, not the done ones. Sorted in memory rather than by ORDER
// BY, so that the index of open tasks serves the query.
const std::string& candidate_tasks_sql() {
  static const std::string sql = "SELECT " + std::string(shared::study_assignment_columns) +
                                 std::string(shared::study_assignment_from) +
                                 " WHERE a.workspace_id = ?1 AND s.deleted_at IS NULL AND a.status IN ('todo', "
                                 "'in_progress')";
  return sql;
}

// The tasks above the parents listed in ?1 (a JSON array), of any
// workspace, up to the first done one of each line: its parent and whether
// it is done. A UNION, so that a damaged parent loop ends.
constexpr std::string_view kAncestors =
    "WITH RECURSIVE up(id, parent, done) AS (SELECT p.id, p.parent_id, p.status = 'done' FROM study_assignments p "
    "WHERE p.id IN (SELECT value FROM json_each(?1)) UNION "
    "SELECT p.id, p.parent_id, p.status = 'done' FROM up JOIN study_assignments p ON p.id = up.parent "
    "WHERE NOT up.done) SELECT id, parent, done FROM up";

struct Ancestor {
  std::optional<std::string> parent;
  bool done = false;
};

// Leaves out the tasks under a done task, at any depth.
Result<void> drop_tasks_under_done(sqlite3* conn, std::vector<StudyAssignment>& tasks) {
  std::string parents = "[";
  for (const StudyAssignment& task : tasks) {
    if (!task.parent_id) continue;
    if (parents.size() > 1) parents.push_back(',');
    json::append_string(parents, *task.parent_id);
  }
  parents.push_back(']');
  auto rows = db::query_rows_sql(conn, kAncestors, db::OneText{parents},
                                 db::read_columns<db::TextColumn, db::OptTextColumn, db::BoolColumn>);
  if (!rows) return db::to_command_error(rows.error());
  std::unordered_map<std::string, Ancestor> above;
  for (auto& [id, parent, done] : *rows) above.emplace(std::move(id), Ancestor{std::move(parent), done});
  std::erase_if(tasks, [&above](const StudyAssignment& task) {
    std::unordered_set<std::string> seen;
    for (std::optional<std::string> at = task.parent_id; at && seen.insert(*at).second;) {
      auto found = above.find(*at);
      if (found == above.end()) return false;
      if (found->second.done) return true;
      at = found->second.parent;
    }
    return false;
  });
  return ok();
}

// ORDER BY a.due_at, a.sort_order, a.created_at, a.id: no due time first,
// then by due time, sort order, creation time and id (bytes).
bool in_due_order(const StudyAssignment& a, const StudyAssignment& b) {
  if (a.due_at != b.due_at) return !a.due_at || (b.due_at && *a.due_at < *b.due_at);
  if (a.sort_order != b.sort_order) return a.sort_order < b.sort_order;
  if (a.created_at != b.created_at) return a.created_at < b.created_at;
  return a.id < b.id;
}

// Past its due time at `now`, for a task with one; an all-day task only once
// its whole day is over.
bool is_overdue(const StudyAssignment& task, std::int64_t now) {
  return saturating_add(*task.due_at, task.all_day ? kDayMs : std::int64_t{0}) < now;
}

// A JSON array of the ids, for `json_each`.
template <class Items, class Id>
std::string id_array(const Items& items, Id id) {
  std::string out = "[";
  for (const auto& item : items) {
    if (out.size() > 1) out.push_back(',');
    json::append_string(out, id(item));
  }
  out.push_back(']');
  return out;
}

void attach_tags(StudyAssignment& task, const tags::ItemTags& tags) {
  if (auto found = tags.find(task.id); found != tags.end()) task.tags = found->second;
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

std::vector<DashboardReminder> list_dashboard_reminders(const date::time_zone* zone, std::int64_t now,
                                                       const std::vector<StudyAssignment>& open_tasks,
                                                       const std::vector<StudyEvent>& upcoming,
                                                       const reminders::WorkspaceReminders& rows) {
  // Reminders already reported still count, however late.
  const reminders::DueOptions options{};
  const std::vector<shared::StudyReminder> none;
  const auto rows_of = [&none](const auto& map, const std::string& id) -> const std::vector<shared::StudyReminder>& {
    auto found = map.find(id);
    return found == map.end() ? none : found->second;
  };

  std::vector<DashboardReminder> entries;
  for (const StudyAssignment& task : open_tasks) {
    const auto found = rows.tasks.find(task.id);
    // Neither due yet nor with a reminder: no entry, as the query had it.
    if (!(task.due_at && *task.due_at <= now) && found == rows.tasks.end()) continue;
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
    entry.assignment = task;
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
  auto subjects = subjects::list_subjects_with_averages(conn, workspace_id);
  if (!subjects) return std::move(subjects).error();
  summary.subjects = std::move(subjects).value();
  summary.general_average_ratio = general_average_ratio(summary.subjects);

  auto open = db::query_rows_sql(conn, candidate_tasks_sql(), db::OneText{workspace_id},
                                 shared::read_study_assignment_row);
  if (!open) return db::to_command_error(open.error());
  QV_TRY(drop_tasks_under_done(conn, *open));
  std::sort(open->begin(), open->end(), in_due_order);
  summary.open_count = static_cast<std::int64_t>(open->size());
  const std::int64_t due_soon_end = add_local_days(zone, now, kDueSoonDays);
  std::vector<StudyAssignment> due_next;
  for (const StudyAssignment& task : *open) {
    if (!task.due_at) continue;
    if (is_overdue(task, now)) {
      ++summary.overdue_count;
      if (summary.due_soon.size() < kMaxOverdueDueSoon) summary.due_soon.push_back(task);
    } else if (*task.due_at < due_soon_end) {
      due_next.push_back(task);
    }
  }
  summary.due_soon.insert(summary.due_soon.end(), std::make_move_iterator(due_next.begin()),
                          std::make_move_iterator(due_next.end()));

  // Only events that can still take place are loaded: the occurrences of
  // [now, now + 366 days) are the same.
  const std::int64_t window_end = saturating_add(now, kEventWindowMs);
  auto window = timetable::load_events_reaching(conn, zone, workspace_id, now, window_end);
  if (!window) return std::move(window).error();
  std::vector<StudyEvent> occurrences = timetable::expand_event_occurrences(zone, *window, now, window_end);
  auto next = find_next_class(occurrences, now);
  summary.next_class = std::move(next.next_class);
  summary.cancelled_classes = std::move(next.cancelled_classes);
  // What is left are the upcoming occurrences.
  std::erase_if(occurrences, [now](const StudyEvent& e) { return e.starts_at < now || is_cancelled(e); });
  summary.upcoming_exams = list_upcoming_exams(occurrences, add_local_days(zone, now, kExamDays));

  // The reminder rows of the open tasks and of the events to come.
  auto rows = reminders::load_item_reminders(conn, id_array(*open, [](const StudyAssignment& t) { return t.id; }),
                                             id_array(window->events, [](const StudyEvent& e) { return e.id; }));
  if (!rows) return std::move(rows).error();
  summary.reminders = list_dashboard_reminders(zone, now, *open, occurrences, *rows);

  // Tags for the tasks shown.
  std::vector<std::string> shown;
  for (const StudyAssignment& task : summary.due_soon) shown.push_back(task.id);
  for (const DashboardReminder& entry : summary.reminders)
    if (entry.assignment) shown.push_back(entry.assignment->id);
  auto tags = tags::load_item_tags(conn, tags::TagLinkTable::Assignments, workspace_id,
                                   id_array(shown, [](const std::string& id) { return id; }));
  if (!tags) return std::move(tags).error();
  for (StudyAssignment& task : summary.due_soon) attach_tags(task, *tags);
  for (DashboardReminder& entry : summary.reminders)
    if (entry.assignment) attach_tags(*entry.assignment, *tags);

  auto pending = grades::list_pending_evaluations(conn, workspace_id, now);
  if (!pending) return std::move(pending).error();
  summary.pending_evaluations = std::move(pending).value();
  return summary;
}

Result<DashboardSummary> get_study_dashboard_body(db::Database& database, const date::time_zone* zone,
                                                  std::string_view workspace_id, std::int64_t now) {
  auto guard = db::lock_database(database);
  if (!guard) return std::move(guard).error();
  return compute_study_dashboard((*guard)->get(), zone, workspace_id, now);
}

router::Answer get_study_dashboard(router::Call& call) {
  auto workspace = router::read_arg<std::string>(call, "workspaceId");
  if (!workspace) return std::move(workspace).error();
  auto database = call.app()->states.get<db::Database>();
  if (!database) return CommandError::shell("the database state is not registered");
  const std::int64_t now = now_millis();
  auto summary = get_study_dashboard_body(*database, platform::timezone::local_zone(), *workspace, now);
  if (!summary) return std::move(summary).error();
  // Written after the lock is gone.
  return router::Answer::json(json::to_compact_string(*summary));
}

}  // namespace quorvane_lib::commands::study::dashboard
