// The dashboard of a school year's planner: a year term from September to
// June with A/B weeks and a summer term, 25 weekly classes, 15 days off, 10
// subjects with 400 grades, 2,000 tasks (a third of them subtasks down to
// depth 3, some under done tasks, 30 % with 1 to 3 reminders, due from 60
// days back to 120 ahead) and 300 single events, 60 of them exams.
//
// The dashboard (its lock hold) against a baseline doing the work it cannot
// avoid under one lock: the subjects with averages, the events of 366 days
// loaded and expanded, the workspace's reminders, the task tags, the
// pending exams, and the dashboard's own task statements stepped bare.
// p50 and p99 over 50 calls each, interleaved; the JSON writing apart.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "commands/recurrence/expand.h"
#include "commands/study/assignments/assignments.h"
#include "commands/study/dashboard/dashboard.h"
#include "commands/study/days_off/days_off.h"
#include "commands/study/days_off/records.h"
#include "commands/study/events/events.h"
#include "commands/study/grades/grades.h"
#include "commands/study/grades/pending.h"
#include "commands/study/grades/records.h"
#include "commands/study/reminders/reminders.h"
#include "commands/study/subjects/records.h"
#include "commands/study/subjects/subjects.h"
#include "commands/study/tags/tags.h"
#include "commands/study/terms/records.h"
#include "commands/study/terms/terms.h"
#include "commands/study/timetable/classes.h"
#include "commands/study/timetable/event_window.h"
#include "db/open.h"
#include "db/statement.h"
#include "json/json.h"
#include "workspace_fixture.h"

namespace {

using namespace quorvane_lib;
namespace study = commands::study;
namespace shared = commands::study::shared;
namespace dashboard = commands::study::dashboard;

constexpr std::int64_t kMinute = 60'000;
constexpr std::int64_t kHour = 60 * kMinute;
constexpr std::int64_t kDay = 24 * kHour;

void check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "bench setup failed: %s\n", what);
  std::abort();
}
template <class R>
auto must(R&& result, const char* what) {
  if (!result) {
    if constexpr (requires { result.error().message(); })
      std::fprintf(stderr, "%s: %s\n", what, result.error().message().c_str());
    check(false, what);
  }
  return std::move(result).value();
}

const date::time_zone* zone() {
  static const date::time_zone* paris = date::locate_zone("Europe/Paris");
  return paris;
}
date::local_days ymd(int y, unsigned m, unsigned d) {
  return date::local_days{date::year{y} / date::month{m} / date::day{d}};
}
std::int64_t local(date::local_days day, int hour = 0, int minute = 0) {
  return commands::recurrence::local_datetime_to_epoch_ms(zone(), day,
                                                          std::chrono::hours{hour} + std::chrono::minutes{minute})
      .value();
}

// A Tuesday of November, mid-morning.
const std::int64_t kNow = local(ymd(2026, 11, 10), 10, 15);

struct Planner {
  qvbench::WorkspaceFixture fixture;
  std::shared_ptr<db::Database> database;
  Planner() : database(db::make_database_state(std::move(fixture.opened), fixture.root / "vaults")) {}
  ~Planner() { database.reset(); }
};

std::vector<std::string> make_subjects(sqlite3* conn) {
  std::vector<std::string> ids;
  const char* names[] = {"Maths", "French", "English", "History", "Physics",
                         "Biology", "Chemistry", "Music", "Art", "Sport"};
  for (int i = 0; i < 10; ++i) {
    study::subjects::NewSubject s;
    s.workspace_id = "w";
    s.name = names[i];
    s.coefficient = 1 + i % 3;
    s.color = 0x101010 * i;
    ids.push_back(must(study::subjects::create_subject_body(conn, s), "subject").id);
  }
  return ids;
}

void make_grades(db::Database& database, const std::vector<std::string>& subjects) {
  for (int i = 0; i < 400; ++i) {
    study::grades::NewGrade g;
    g.subject_id = subjects[i % 10];
    g.label = "Grade " + std::to_string(i);
    g.value = (i * 37) % 21;
    g.max_value = 20;
    g.weight = 1 + i % 2;
    must(study::grades::create_grade_body(database, zone(), g), "grade");
  }
}

std::string make_event(sqlite3* conn, shared::NewEvent e, const std::vector<shared::ReminderInput>& reminders = {}) {
  e.workspace_id = "w";
  const std::string id = must(study::events::create_event_body(conn, zone(), e), "event");
  if (!reminders.empty())
    must(study::reminders::write_item_reminders(conn, zone(), {shared::ItemKind::Event, id}, reminders), "reminders");
  return id;
}

// The year term alternates A and B weeks; the summer term does not.
void make_classes(sqlite3* conn, const std::vector<std::string>& subjects) {
  study::terms::NewTerm year{"w", "Year", local(ymd(2026, 9, 1)), local(ymd(2027, 6, 30)), std::nullopt, true, 0};
  study::terms::NewTerm summer{"w", "Summer", local(ymd(2027, 7, 5)), local(ymd(2027, 8, 27)), std::nullopt, false, 0};
  const std::string year_id = must(study::terms::create_term_body(conn, zone(), year), "term").id;
  const std::string summer_id = must(study::terms::create_term_body(conn, zone(), summer), "term").id;
  for (int i = 0; i < 25; ++i) {
    const bool in_summer = i >= 21;
    shared::NewTimetableEntry entry;
    entry.workspace_id = "w";
    entry.term_id = in_summer ? summer_id : year_id;
    entry.subject_id = subjects[i % 10];
    entry.weekday = static_cast<std::uint8_t>(i % 5);
    if (!in_summer && i % 3 != 2) entry.week_parity = i % 3 == 0 ? "A" : "B";
    entry.start_minute = (8 + (i / 5) * 2) * 60;
    entry.end_minute = *entry.start_minute + 55;
    const auto made = must(study::timetable::create_timetable_entry_body(conn, zone(), entry), "class");
    if (i % 4 != 0) continue;
    for (const std::string& event : made.event_ids)
      must(study::reminders::write_item_reminders(conn, zone(), {shared::ItemKind::Event, event},
                                                  {shared::ReminderInput{10, "minutes", {}}}),
           "class reminders");
  }
}

// Each day off is written in a transaction of its own.
void make_days_off(sqlite3* conn) {
  for (int i = 0; i < 15; ++i) {
    study::days_off::NewDayOff d;
    d.workspace_id = "w";
    d.name = "Off " + std::to_string(i);
    const date::local_days first = ymd(2026, 9, 14) + date::days{i * 19};
    d.starts_on = local(first);
    d.ends_on = local(first + date::days{i % 5 == 0 ? 4 : 0});
    must(study::days_off::create_day_off_body(conn, d), "day off");
  }
}

void make_events(sqlite3* conn, const std::vector<std::string>& subjects) {
  for (int i = 0; i < 300; ++i) {
    shared::NewEvent e;
    const bool exam = i % 5 == 0;
    e.subject_id = exam || i % 2 == 0 ? std::optional(subjects[i % 10]) : std::nullopt;
    e.title = (exam ? "Exam " : "Event ") + std::to_string(i);
    e.event_type = exam ? "exam" : "other";
    e.starts_at = kNow - 30 * kDay + (i * 28'771 % 365) * kDay + (i % 9) * kHour;
    if (i % 3 != 0) e.ends_at = e.starts_at + kHour;
    std::vector<shared::ReminderInput> reminders;
    if (i % 10 < 3) reminders.push_back({i % 2 == 0 ? 1440 : 30, i % 2 == 0 ? "days" : "minutes", {}});
    make_event(conn, e, reminders);
  }
}

void make_tasks(sqlite3* conn, const std::vector<std::string>& subjects) {
  std::vector<std::string> tags;
  for (const char* name : {"reading", "writing", "group", "revision"})
    tags.push_back(must(study::tags::create_study_tag_body(conn, "w", name, 1 + tags.size()), "tag").tag.id);
  const char* statuses[] = {"todo", "todo", "in_progress", "todo", "done", "todo", "cancelled", "todo", "in_progress",
                            "todo"};
  std::string last_id;
  for (int i = 0; i < 2000; ++i) {
    shared::NewAssignment task;
    task.workspace_id = "w";
    task.title = "Task " + std::to_string(i);
    task.kind = i % 2 == 0 ? "homework" : "task";
    task.marker = "checkbox";
    task.priority = i % 5;
    // Chains of four: a task and its subtasks to depth 3; a subtask takes
    // its parent's subject.
    const int place = i % 9;
    if (place >= 1 && place <= 3) task.parent_id = last_id;
    else if (i % 5 != 4) task.subject_id = subjects[i % 10];
    if (i % 11 != 0) task.due_at = kNow - 60 * kDay + (static_cast<std::int64_t>(i) * 7'919 % (180 * 24)) * kHour;
    task.all_day = i % 5 == 0 && task.due_at;
    if (task.all_day)
      task.due_at = local(date::floor<date::days>(platform::timezone::to_local(zone(), *task.due_at).value()));
    if (i % 3 == 0) task.tag_ids = {tags[i % 4]};
    std::optional<std::vector<shared::ReminderInput>> reminders;
    if (i % 10 < 3) {
      reminders.emplace();
      for (int r = 0; r <= i % 3; ++r) {
        if (task.due_at) reminders->push_back({std::vector<std::int64_t>{30, 1440, 180}[r],
                                               std::vector<std::string>{"minutes", "days", "hours"}[r], {}});
        else reminders->push_back({{}, {}, kNow - 2 * kDay + r * 3 * kDay});
      }
    }
    last_id = must(study::assignments::create_assignment_body(conn, zone(), task, reminders), "task").id;
    // Some chains hang under a done task.
    std::string status = statuses[i % 10];
    if (place == 0 && i % 27 == 0) status = "done";
    if (status != "todo") must(study::assignments::set_assignment_status_body(conn, last_id, status), "status");
  }
}

void fill(Planner& made) {
  std::vector<std::string> subjects;
  {
    auto guard = must(db::lock_database(*made.database), "lock");
    subjects = make_subjects(guard->get());
  }
  make_grades(*made.database, subjects);
  auto guard = must(db::lock_database(*made.database), "lock");
  sqlite3* conn = guard->get();
  make_days_off(conn);
  make_classes(conn, subjects);
  make_events(conn, subjects);
  make_tasks(conn, subjects);
}

Planner& planner() {
  static Planner p;
  static const bool filled = (fill(p), true);
  (void)filled;
  return p;
}

// The dashboard's own task statements, as one call runs them, values and all.
std::vector<std::string> task_statements() {
  static const std::vector<std::string> found = [] {
    struct Seen {
      static int record(unsigned, void* self, void* stmt, void*) {
        char* text = sqlite3_expanded_sql(static_cast<sqlite3_stmt*>(stmt));
        if (text && std::string_view(text).find(" FROM study_assignments a LEFT JOIN") != std::string_view::npos)
          static_cast<std::vector<std::string>*>(self)->emplace_back(text);
        sqlite3_free(text);
        return 0;
      }
    };
    std::vector<std::string> seen;
    auto guard = must(db::lock_database(*planner().database), "lock");
    sqlite3_trace_v2(guard->get(), SQLITE_TRACE_STMT, &Seen::record, &seen);
    must(dashboard::compute_study_dashboard(guard->get(), zone(), "w", kNow), "dashboard");
    sqlite3_trace_v2(guard->get(), 0, nullptr, nullptr);
    check(seen.size() == 4, "the four task statements");
    return seen;
  }();
  return found;
}

void baseline() {
  auto guard = must(db::lock_database(*planner().database), "lock");
  sqlite3* conn = guard->get();
  benchmark::DoNotOptimize(must(study::subjects::list_subjects_with_averages(conn, "w"), "subjects"));
  auto window = must(study::timetable::load_events_in_window(conn, zone(), "w", kNow + dashboard::kEventWindowMs),
                     "window");
  benchmark::DoNotOptimize(
      study::timetable::expand_event_occurrences(zone(), window, kNow, kNow + dashboard::kEventWindowMs));
  benchmark::DoNotOptimize(must(study::reminders::load_workspace_reminders(conn, "w"), "reminders"));
  benchmark::DoNotOptimize(
      must(study::tags::load_item_tags(conn, study::tags::TagLinkTable::Assignments, "w"), "tags"));
  benchmark::DoNotOptimize(must(study::grades::list_pending_evaluations(conn, "w", kNow), "pending"));
  for (const std::string& text : task_statements()) {
    auto stmt = must(db::prepare(conn, text), "prepare");
    while (sqlite3_step(stmt.get()) == SQLITE_ROW) {
    }
  }
}

double ms_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void percentiles(benchmark::State& state, const char* name, std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  state.counters[std::string(name) + "_p50_ms"] = ms[ms.size() / 2];
  state.counters[std::string(name) + "_p99_ms"] = ms[ms.size() * 99 / 100];
}

void BM_DashboardAgainstBaseline(benchmark::State& state) {
  task_statements();
  std::vector<double> lock_hold, base, writing;
  dashboard::DashboardSummary summary;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    summary = must(dashboard::get_study_dashboard_body(*planner().database, zone(), "w", kNow), "dashboard");
    lock_hold.push_back(ms_since(start));
    start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(json::to_compact_string(summary));
    writing.push_back(ms_since(start));
    start = std::chrono::steady_clock::now();
    baseline();
    base.push_back(ms_since(start));
  }
  percentiles(state, "dashboard", lock_hold);
  percentiles(state, "baseline", base);
  percentiles(state, "json", writing);
  std::sort(lock_hold.begin(), lock_hold.end());
  std::sort(base.begin(), base.end());
  state.counters["p50_ratio"] = lock_hold[lock_hold.size() / 2] / base[base.size() / 2];
  state.counters["open"] = static_cast<double>(summary.open_count);
  state.counters["overdue"] = static_cast<double>(summary.overdue_count);
  state.counters["due_soon"] = static_cast<double>(summary.due_soon.size());
  state.counters["entries"] = static_cast<double>(summary.reminders.size());
  state.counters["exams"] = static_cast<double>(summary.upcoming_exams.size());
  state.counters["answer_kb"] = static_cast<double>(json::to_compact_string(summary).size()) / 1024;
  check(summary.next_class.has_value() && summary.reminders.size() == dashboard::kMaxReminderEntries,
        "a full summary");
}
BENCHMARK(BM_DashboardAgainstBaseline)->Iterations(50)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
