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
#include "commands/study/dashboard/dashboard.h"
#include "commands/study/days_off/days_off.h"
#include "commands/study/events/events.h"
#include "commands/study/grades/grades.h"
#include "commands/study/grades/pending.h"
#include "commands/study/reminders/reminders.h"
#include "commands/study/subjects/subjects.h"
#include "commands/study/tags/tags.h"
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

void sql(sqlite3* conn, const std::string& text) {
  check(static_cast<bool>(db::execute_batch(conn, text)), text.c_str());
}

std::vector<std::string> make_subjects(sqlite3* conn) {
  std::vector<std::string> ids;
  const char* names[] = {"Maths", "French", "English", "History", "Physics",
                         "Biology", "Chemistry", "Music", "Art", "Sport"};
  for (int i = 0; i < 10; ++i) {
    shared::NewSubject s;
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
    shared::NewGrade g;
    g.subject_id = subjects[i % 10];
    g.label = "Grade " + std::to_string(i);
    g.value = (i * 37) % 21;
    g.max_value = 20;
    g.weight = 1 + i % 2;
    must(study::grades::create_grade_body(database, g), "grade");
  }
}

std::string make_event(sqlite3* conn, shared::NewEvent e, const std::vector<shared::ReminderInput>& reminders = {}) {
  e.workspace_id = "w";
  const std::string id = must(study::events::create_event_body(conn, zone(), e), "event");
  if (!reminders.empty())
    must(study::reminders::write_item_reminders(conn, zone(), {shared::ItemKind::Event, id}, reminders), "reminders");
  return id;
}

void make_classes(sqlite3* conn, const std::vector<std::string>& subjects) {
  // Terms and class links are rows of their own tables here.
  const std::int64_t year_first = local(ymd(2026, 9, 1)), year_last = local(ymd(2027, 6, 30));
  const std::int64_t summer_first = local(ymd(2027, 7, 5)), summer_last = local(ymd(2027, 8, 27));
  sql(conn, "INSERT INTO study_terms (id, workspace_id, name, starts_on, ends_on, is_active, alternates_weeks, "
            "created_at, updated_at) VALUES ('year', 'w', 'Year', " + std::to_string(year_first) + ", " +
                std::to_string(year_last) + ", 1, 1, 0, 0), ('summer', 'w', 'Summer', " +
                std::to_string(summer_first) + ", " + std::to_string(summer_last) + ", 0, 0, 0, 0)");
  for (int i = 0; i < 25; ++i) {
    const bool summer = i >= 21;
    const int weekday = i % 5;
    const date::local_days first = (summer ? ymd(2027, 7, 5) : ymd(2026, 8, 31)) + date::days{weekday};
    const std::int64_t start = local(first, 8 + (i / 5) * 2);
    shared::NewEvent e;
    e.subject_id = subjects[i % 10];
    e.title = "Class " + std::to_string(i);
    e.event_type = "lecture";
    e.starts_at = start;
    e.ends_at = start + 55 * kMinute;
    e.location = "Room " + std::to_string(i % 7);
    e.recurrence = shared::Recurrence{"weekly", 1, {static_cast<std::uint8_t>(weekday)}, std::nullopt, {}};
    const std::string event = make_event(conn, e, i % 4 == 0 ? std::vector{shared::ReminderInput{10, "minutes", {}}}
                                                             : std::vector<shared::ReminderInput>{});
    const std::string entry = "entry" + std::to_string(i);
    const char* parity = summer ? "NULL" : i % 3 == 0 ? "'A'" : i % 3 == 1 ? "'B'" : "NULL";
    sql(conn, "INSERT INTO study_timetable_entries (id, workspace_id, term_id, subject_id, weekday, week_parity, "
              "created_at, updated_at) VALUES ('" + entry + "', 'w', '" + (summer ? "summer" : "year") + "', '" +
                  subjects[i % 10] + "', " + std::to_string(weekday) + ", " + parity + ", 0, 0);"
              "INSERT INTO study_timetable_entry_events (event_id, entry_id) VALUES ('" + event + "', '" + entry +
                  "')");
  }
}

// Each day off is written in a transaction of its own.
void make_days_off(sqlite3* conn) {
  for (int i = 0; i < 15; ++i) {
    shared::NewDayOff d;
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
  sql(conn, "INSERT INTO study_tags (id, workspace_id, name, color, created_at, updated_at) VALUES "
            "('g0', 'w', 'reading', 1, 0, 0), ('g1', 'w', 'writing', 2, 0, 0), ('g2', 'w', 'group', 3, 0, 0), "
            "('g3', 'w', 'revision', 4, 0, 0)");
  // Tasks are rows of their own table here; their reminders go through the
  // reminder writes.
  auto insert = must(db::prepare(conn,
                                 "INSERT INTO study_assignments (id, workspace_id, subject_id, title, kind, "
                                 "sort_order, due_at, all_day, status, priority, parent_id, created_at, updated_at) "
                                 "VALUES (?1, 'w', ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?11)"),
                     "prepare");
  auto tag = must(db::prepare(conn, "INSERT INTO study_assignment_tags (assignment_id, tag_id) VALUES (?1, ?2)"),
                  "prepare");
  const char* statuses[] = {"todo", "todo", "in_progress", "todo", "done", "todo", "cancelled", "todo", "in_progress",
                            "todo"};
  for (int i = 0; i < 2000; ++i) {
    char id[16];
    std::snprintf(id, sizeof id, "t%04d", i);
    // Chains of four: a task and its subtasks to depth 3.
    const int place = i % 9;
    std::optional<std::string> parent;
    if (place >= 1 && place <= 3) {
      char up[16];
      std::snprintf(up, sizeof up, "t%04d", i - 1);
      parent = up;
    }
    // Some chains hang under a done task.
    std::string status = statuses[i % 10];
    if (place == 0 && i % 27 == 0) status = "done";
    std::optional<std::int64_t> due;
    if (i % 11 != 0) due = kNow - 60 * kDay + (static_cast<std::int64_t>(i) * 7'919 % (180 * 24)) * kHour;
    const bool all_day = i % 5 == 0;
    if (due && all_day) due = local(date::floor<date::days>(platform::timezone::to_local(zone(), *due).value()));
    const db::SqlParams values{id,
                               i % 5 == 4 ? db::SqlParam() : db::SqlParam(subjects[i % 10]),
                               "Task " + std::to_string(i),
                               i % 2 == 0 ? "homework" : "task",
                               i % 13,
                               due,
                               all_day ? 1 : 0,
                               status,
                               i % 5,
                               parent,
                               i * 1000};
    check(static_cast<bool>(db::db_execute(insert, db::ParamList{values})), "task");
    if (i % 3 == 0) check(static_cast<bool>(db::db_execute(tag, db::TwoTexts{id, "g" + std::to_string(i % 4)})), "tag");
    if (i % 10 < 3) {
      std::vector<shared::ReminderInput> reminders;
      for (int r = 0; r <= i % 3; ++r) {
        if (due) reminders.push_back({std::vector<std::int64_t>{30, 1440, 180}[r],
                                      std::vector<std::string>{"minutes", "days", "hours"}[r], {}});
        else reminders.push_back({{}, {}, kNow - 2 * kDay + r * 3 * kDay});
      }
      must(study::reminders::write_item_reminders(conn, zone(), {shared::ItemKind::Assignment, id}, reminders),
           "task reminders");
    }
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
  sql(conn, "BEGIN");
  make_classes(conn, subjects);
  make_events(conn, subjects);
  make_tasks(conn, subjects);
  sql(conn, "COMMIT");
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
