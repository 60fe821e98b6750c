// The dashboard of a school year's planner: a year term from September to
// June with A/B weeks and a summer term, 25 weekly classes, 15 days off, 10
// subjects with 400 grades, 2,000 tasks (a third of them subtasks down to
// depth 3, some under done tasks, 30 % with 1 to 3 reminders, due from 60
// days back to 120 ahead) and 300 single events, 60 of them exams.
//
// The dashboard (its lock hold) against a baseline doing the work it cannot
// avoid under one lock: the subjects with averages, the events that can
// still take place loaded and expanded over 366 days, the pending exams,
// and the dashboard's own statements of tasks, their ancestors, reminders
// and tags stepped bare.
// p50 and p99 over 50 calls each, interleaved; the JSON writing apart.
//
// BM_DashboardOverHistory: the same command over 1,000 items and over the
// same items with 49,000 more from past years that the summary does not
// show (p50_ratio: large over small, 30 calls each, interleaved).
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
#include "commands/study/events/events.h"
#include "commands/study/grades/grades.h"
#include "commands/study/grades/pending.h"
#include "commands/study/reminders/reminders.h"
#include "commands/study/subjects/subjects.h"
#include "commands/study/tags/tags.h"
#include "commands/study/terms/terms.h"
#include "commands/study/timetable/classes.h"
#include "commands/study/timetable/event_window.h"
#include "core/ids.h"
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

// Setup and sanity checks abort instead of skipping, since figures from a wrong planner would
// mislead.
void check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "bench setup failed: %s\n", what);
  std::abort();
}
// Unwraps a result or ends the process with its message. The requires test lets it take error
// types without a message() method. check(false) does not return, so value() is reached only when
// there is one.
template <class R>
auto must(R&& result, const char* what) {
  if (!result) {
    if constexpr (requires { result.error().message(); })
      std::fprintf(stderr, "%s: %s\n", what, result.error().message().c_str());
    check(false, what);
  }
  return std::move(result).value();
}

// A fixed zone keeps the planner the same on any machine. kNow is initialised at namespace scope
// through this function, and the local static makes sure the zone is loaded by then.
const date::time_zone* zone() {
  static const date::time_zone* paris = date::locate_zone("Europe/Paris");
  return paris;
}
date::local_days ymd(int y, unsigned m, unsigned d) {
  return date::local_days{date::year{y} / date::month{m} / date::day{d}};
}
// The hour and minute are added to the local day before the conversion, so daylight saving is
// settled for that very moment: 10:15 on 10 November becomes 09:15 UTC.
std::int64_t local(date::local_days day, int hour = 0, int minute = 0) {
  return commands::recurrence::local_datetime_to_epoch_ms(zone(), day,
                                                          std::chrono::hours{hour} + std::chrono::minutes{minute})
      .value();
}

// A Tuesday of November, mid-morning.
const std::int64_t kNow = local(ymd(2026, 11, 10), 10, 15);

// The fixture must be declared before the database, because the constructor moves the opened
// connection out of it. The destructor lets go of the database while the fixture still exists.
struct Planner {
  qvbench::WorkspaceFixture fixture;
  std::shared_ptr<db::Database> database;
  Planner() : database(db::make_database_state(std::move(fixture.opened), fixture.root / "vaults")) {}
  ~Planner() { database.reset(); }
};

// Answers the ids in creation order; the other builders pick a subject with i % 10, so they rely
// on there being ten.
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

// Takes the database and not a connection, unlike the other builders, so fill gives up its own
// guard before calling it.
void make_grades(db::Database& database, const std::vector<std::string>& subjects) {
  for (int i = 0; i < 400; ++i) {
    shared::NewGrade g;
    g.subject_id = subjects[i % 10];
    g.label = "Grade " + std::to_string(i);
    // Spreads the values over 0 to 20, the full range of max_value: grade 1 gets 16 and grade 2
    // gets 11. Each subject receives 40 grades.
    g.value = (i * 37) % 21;
    g.max_value = 20;
    g.weight = 1 + i % 2;
    must(study::grades::create_grade_body(database, zone(), g), "grade");
  }
}

// The event is taken by value so that the workspace can be filled in here. Reminders need the new
// event's id and are written in a second step.
std::string make_event(sqlite3* conn, shared::NewEvent e, const std::vector<shared::ReminderInput>& reminders = {}) {
  e.workspace_id = "w";
  const std::string id = must(study::events::create_event_body(conn, zone(), e), "event");
  if (!reminders.empty())
    must(study::reminders::write_item_reminders(conn, zone(), {shared::ItemKind::Event, id}, reminders), "reminders");
  return id;
}

// The year term alternates A and B weeks; the summer term does not. `back`
// years earlier gives the timetable of a past school year.
void make_classes(sqlite3* conn, const std::vector<std::string>& subjects, int back = 0) {
  // `back` is part of the names, so the terms of the different school years can be told apart in
  // one workspace.
  const std::string year_name = "Year -" + std::to_string(back), summer_name = "Summer -" + std::to_string(back);
  shared::NewTerm year{"w", year_name, local(ymd(2026 - back, 9, 1)), local(ymd(2027 - back, 6, 30)), std::nullopt,
                       true, 0};
  shared::NewTerm summer{"w", summer_name, local(ymd(2027 - back, 7, 5)), local(ymd(2027 - back, 8, 27)),
                         std::nullopt, false, 0};
  const std::string year_id = must(study::terms::create_term_body(conn, zone(), year), "term").id;
  const std::string summer_id = must(study::terms::create_term_body(conn, zone(), summer), "term").id;
  for (int i = 0; i < 25; ++i) {
    // Classes 0 to 20 belong to the year term and 21 to 24 to the summer term.
    const bool in_summer = i >= 21;
    shared::NewTimetableEntry entry;
    entry.workspace_id = "w";
    entry.term_id = in_summer ? summer_id : year_id;
    entry.subject_id = subjects[i % 10];
    entry.weekday = static_cast<std::uint8_t>(i % 5);
    // Of the 21 year classes, seven fall in A weeks, seven in B weeks and seven have no parity.
    // Summer classes get none, as their term does not alternate.
    if (!in_summer && i % 3 != 2) entry.week_parity = i % 3 == 0 ? "A" : "B";
    // Five classes share each start time, one per weekday, so no two overlap. Class 12 is on
    // weekday 2 from minute 720 (12:00) to 775.
    entry.start_minute = (8 + (i / 5) * 2) * 60;
    entry.end_minute = *entry.start_minute + 55;
    const auto made = must(study::timetable::create_timetable_entry_body(conn, zone(), entry), "class");
    // Only the current year's classes 0, 4, 8 and so on up to 24 get reminders, one on each event
    // the class was stored as. Past timetables have none.
    if (i % 4 != 0 || back != 0) continue;
    for (const std::string& event : made.event_ids)
      must(study::reminders::write_item_reminders(conn, zone(), {shared::ItemKind::Event, event},
                                                  {shared::ReminderInput{10, "minutes", {}}}),
           "class reminders");
  }
}

// Each day off is written in a transaction of its own.
void make_days_off(sqlite3* conn) {
  for (int i = 0; i < 15; ++i) {
    shared::NewDayOff d;
    d.workspace_id = "w";
    d.name = "Off " + std::to_string(i);
    // Days off start every 19 days from 14 September 2026, the last on 7 June 2027. The step is
    // taken in local days before the conversion, so each one starts at local midnight across clock
    // changes.
    const date::local_days first = ymd(2026, 9, 14) + date::days{i * 19};
    d.starts_on = local(first);
    // ends_on is the last day itself, not the day after: a single day off has equal start and end.
    // Numbers 0, 5 and 10 last five days.
    d.ends_on = local(first + date::days{i % 5 == 0 ? 4 : 0});
    must(study::days_off::create_day_off_body(conn, d), "day off");
  }
}

void make_events(sqlite3* conn, const std::vector<std::string>& subjects, int count = 300) {
  for (int i = 0; i < count; ++i) {
    shared::NewEvent e;
    const bool exam = i % 5 == 0;
    // Exams always have a subject; of the other events only the even ones do, so events without a
    // subject are covered too.
    e.subject_id = exam || i % 2 == 0 ? std::optional(subjects[i % 10]) : std::nullopt;
    e.title = (exam ? "Exam " : "Event ") + std::to_string(i);
    e.event_type = exam ? "exam" : "other";
    // Scatters the starts from 30 days back to 334 days ahead. Since 28,771 and 365 share no
    // factor, up to 365 events fall on different days; event 1 lands 271 days and one hour from
    // now.
    e.starts_at = kNow - 30 * kDay + (i * 28'771 % 365) * kDay + (i % 9) * kHour;
    if (i % 3 != 0) e.ends_at = e.starts_at + kHour;
    std::vector<shared::ReminderInput> reminders;
    // The offset is in minutes whatever the unit says, so one day before is 1440 with "days".
    if (i % 10 < 3) reminders.push_back({i % 2 == 0 ? 1440 : 30, i % 2 == 0 ? "days" : "minutes", {}});
    make_event(conn, e, reminders);
  }
}

void make_tasks(sqlite3* conn, const std::vector<std::string>& subjects, int count = 2000) {
  std::vector<std::string> tags;
  for (const char* name : {"reading", "writing", "group", "revision"})
    tags.push_back(must(study::tags::create_study_tag_body(conn, "w", name, 1 + tags.size()), "tag").tag.id);
  const char* statuses[] = {"todo", "todo", "in_progress", "todo", "done", "todo", "cancelled", "todo", "in_progress",
                            "todo"};
  // Holds the task created just before, which is what turns consecutive tasks into a chain.
  std::string last_id;
  for (int i = 0; i < count; ++i) {
    shared::NewAssignment task;
    task.workspace_id = "w";
    task.title = "Task " + std::to_string(i);
    task.kind = i % 2 == 0 ? "homework" : "task";
    task.marker = "checkbox";
    task.priority = i % 5;
    // Chains of four: a task and its subtasks to depth 3; a subtask takes
    // its parent's subject.
    const int place = i % 9;
    // In each run of nine, place 0 is a root, places 1 to 3 each hang under the task before them,
    // and 4 to 8 stand alone. Task 10 is a child of 9, 11 of 10, and 12 of 11.
    if (place >= 1 && place <= 3) task.parent_id = last_id;
    else if (i % 5 != 4) task.subject_id = subjects[i % 10];
    // Every eleventh task has no due date. The others are spread by whole hours over 180 days
    // starting 60 days back; task 1 gets 3,599 hours, which puts it almost 90 days ahead.
    if (i % 11 != 0) task.due_at = kNow - 60 * kDay + (static_cast<std::int64_t>(i) * 7'919 % (180 * 24)) * kHour;
    // Tests whether there is a due date, not its value, so a task without one is not marked as
    // all-day.
    task.all_day = i % 5 == 0 && task.due_at;
    // An all-day task is due at local midnight. Task 5 first falls on 11 October at 06:15 in Paris
    // and is moved back to 00:00 that day.
    if (task.all_day)
      task.due_at = local(date::floor<date::days>(platform::timezone::to_local(zone(), *task.due_at).value()));
    if (i % 3 == 0) task.tag_ids = {tags[i % 4]};
    // Stays empty for seven tasks in ten, which hands over no list at all instead of an empty one.
    std::optional<std::vector<shared::ReminderInput>> reminders;
    if (i % 10 < 3) {
      reminders.emplace();
      // Writes i % 3 + 1 reminders, so r stays within the three offsets below. Task 2 gets 30
      // minutes, one day and three hours before.
      for (int r = 0; r <= i % 3; ++r) {
        // An offset needs a due date to count from. Tasks without one get fixed moments instead:
        // two days ago, then one and four days ahead.
        if (task.due_at) reminders->push_back({std::vector<std::int64_t>{30, 1440, 180}[r],
                                               std::vector<std::string>{"minutes", "days", "hours"}[r], {}});
        else reminders->push_back({{}, {}, kNow - 2 * kDay + r * 3 * kDay});
      }
    }
    last_id = must(study::assignments::create_assignment_body(conn, zone(), task, reminders), "task").id;
    // Some chains hang under a done task.
    std::string status = statuses[i % 10];
    // Every third chain has a done root. Task 27 is marked done before its subtasks are created;
    // 28 is then set in progress, while 29 and 30 stay to do.
    if (place == 0 && i % 27 == 0) status = "done";
    if (status != "todo") must(study::assignments::set_assignment_status_body(conn, last_id, status), "status");
  }
}

// Declared here because fill calls it; the definition stands with the history benchmark.
void add_history(sqlite3* conn, const std::vector<std::string>& subjects);

// `history`: the rows of past years of BM_DashboardOverHistory on top.
void fill(Planner& made, int events = 300, int tasks = 2000, bool history = false) {
  std::vector<std::string> subjects;
  {
    // This guard lives only in the inner block, so the lock is free again when make_grades works
    // on the database.
    auto guard = must(db::lock_database(*made.database), "lock");
    subjects = make_subjects(guard->get());
  }
  make_grades(*made.database, subjects);
  auto guard = must(db::lock_database(*made.database), "lock");
  sqlite3* conn = guard->get();
  make_days_off(conn);
  make_classes(conn, subjects);
  make_events(conn, subjects, events);
  make_tasks(conn, subjects, tasks);
  // Must come last: add_history reads a grade that make_grades has stored and uses the subjects'
  // ids.
  if (history) add_history(conn, subjects);
}

Planner& planner() {
  static Planner p;
  // The static initialiser runs fill exactly once, on the first call.
  static const bool filled = (fill(p), true);
  (void)filled;
  return p;
}

// The dashboard's own statements of tasks, ancestors, reminders and tags, as
// one call runs them, values and all.
std::vector<std::string> task_statements() {
  static const std::vector<std::string> found = [] {
    struct Seen {
      // SQLite calls this as each statement starts; for this event the third argument is the
      // statement itself.
      static int record(unsigned, void* self, void* stmt, void*) {
        // The text comes with the bound values written in, so the baseline can prepare it without
        // binding anything. SQLite allocates the string, which must go back through sqlite3_free.
        char* text = sqlite3_expanded_sql(static_cast<sqlite3_stmt*>(stmt));
        // "study_assignment" also matches the plural table and the tag table, which catches the
        // task, ancestor and tag statements; the second test adds the reminders.
        if (text && (std::string_view(text).find("study_assignment") != std::string_view::npos ||
                     std::string_view(text).find("FROM study_reminders") != std::string_view::npos))
          static_cast<std::vector<std::string>*>(self)->emplace_back(text);
        sqlite3_free(text);
        return 0;
      }
    };
    std::vector<std::string> seen;
    auto guard = must(db::lock_database(*planner().database), "lock");
    sqlite3_trace_v2(guard->get(), SQLITE_TRACE_STMT, &Seen::record, &seen);
    must(dashboard::compute_study_dashboard(guard->get(), zone(), "w", kNow), "dashboard");
    // The callback points at the local `seen`, so it has to be removed before this function
    // returns.
    sqlite3_trace_v2(guard->get(), 0, nullptr, nullptr);
    // If the dashboard gains, loses or merges such a statement, this stops the run instead of
    // letting the baseline quietly do different work.
    check(seen.size() == 4, "the task, ancestor, reminder and tag statements");
    return seen;
  }();
  return found;
}

// Holds the lock from start to end, as one dashboard call would, so the two times can be compared.
void baseline() {
  auto guard = must(db::lock_database(*planner().database), "lock");
  sqlite3* conn = guard->get();
  benchmark::DoNotOptimize(must(study::subjects::list_subjects_with_averages(conn, "w"), "subjects"));
  // Uses the dashboard's own window constant, so both sides load and expand the same span of
  // events.
  auto window = must(
      study::timetable::load_events_reaching(conn, zone(), "w", kNow, kNow + dashboard::kEventWindowMs), "window");
  benchmark::DoNotOptimize(
      study::timetable::expand_event_occurrences(zone(), window, kNow, kNow + dashboard::kEventWindowMs));
  benchmark::DoNotOptimize(must(study::grades::list_pending_evaluations(conn, "w", kNow), "pending"));
  for (const std::string& text : task_statements()) {
    auto stmt = must(db::prepare(conn, text), "prepare");
    // Rows are stepped without reading a column, which leaves only SQLite's own work in the
    // baseline.
    while (sqlite3_step(stmt.get()) == SQLITE_ROW) {
    }
  }
}

double ms_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Sorts its own copy and needs at least one sample. With 50 samples p50 is index 25 and p99 is
// index 49, which is the slowest call.
void percentiles(benchmark::State& state, const char* name, std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  state.counters[std::string(name) + "_p50_ms"] = ms[ms.size() / 2];
  state.counters[std::string(name) + "_p99_ms"] = ms[ms.size() * 99 / 100];
}

void BM_DashboardAgainstBaseline(benchmark::State& state) {
  // Has to run before the loop. The first call fills the planner, takes the lock and traces a
  // dashboard call, whereas baseline asks for the statements while already holding the lock.
  task_statements();
  std::vector<double> lock_hold, base, writing;
  dashboard::DashboardSummary summary;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    summary = must(dashboard::get_study_dashboard_body(*planner().database, zone(), "w", kNow), "dashboard");
    // The time covers the whole command, including taking the lock; turning the answer into JSON
    // is timed separately below.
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
  // percentiles sorted copies, so these vectors are still in call order and must be sorted before
  // the middle is taken.
  std::sort(lock_hold.begin(), lock_hold.end());
  std::sort(base.begin(), base.end());
  state.counters["p50_ratio"] = lock_hold[lock_hold.size() / 2] / base[base.size() / 2];
  state.counters["open"] = static_cast<double>(summary.open_count);
  state.counters["overdue"] = static_cast<double>(summary.overdue_count);
  state.counters["due_soon"] = static_cast<double>(summary.due_soon.size());
  state.counters["entries"] = static_cast<double>(summary.reminders.size());
  state.counters["exams"] = static_cast<double>(summary.upcoming_exams.size());
  state.counters["answer_kb"] = static_cast<double>(json::to_compact_string(summary).size()) / 1024;
  // Makes sure the measured case is a heavy one: there is a next class and the reminder list has
  // reached its cap.
  check(summary.next_class.has_value() && summary.reminders.size() == dashboard::kMaxReminderEntries,
        "a full summary");
}
// The fixed count sets the number of samples behind the percentiles. The benchmark's own time adds
// dashboard, JSON and baseline together, so the counters are the figures to read.
BENCHMARK(BM_DashboardAgainstBaseline)->Iterations(50)->Unit(benchmark::kMillisecond)->UseRealTime();

// --- years of history --------------------------------------------------------
//
// A planner of 1,000 items (the 25 weekly classes, 275 events, 700 tasks)
// against the same planner with 49,000 more items from four past school
// years (70 % tasks, all done or cancelled, 30 % events, all over, the exams
// graded, and the four years' timetables), which the summary shows none of.

// Rows written straight, in one transaction: the bodies would take minutes.
void add_history(sqlite3* conn, const std::vector<std::string>& subjects) {
  // The past timetables and the tags still go through the normal bodies, before BEGIN; only the
  // rows written directly below share the transaction.
  for (int back = 1; back <= 4; ++back) make_classes(conn, subjects, back);
  std::vector<std::string> tags;
  for (const char* name : {"old-reading", "old-writing", "old-group"})
    tags.push_back(must(study::tags::create_study_tag_body(conn, "w", name, 1 + tags.size()), "tag").tag.id);
  check(db::execute_batch(conn, "BEGIN").has_value(), "begin");
  // One existing grade serves every old exam; pointing at it is what makes them count as graded.
  const std::string grade = must(db::query_one_sql<db::TextColumn>(conn, "SELECT id FROM study_grades LIMIT 1",
                                                                   db::NoParams{}),
                                 "a grade");
  // ?4 is used three times: the due date is also the creation and update time, so the whole row
  // lies in the past.
  auto task = must(db::prepare(conn,
                               "INSERT INTO study_assignments (id, workspace_id, subject_id, title, kind, due_at, "
                               "all_day, status, completed_at, created_at, updated_at, parent_id) "
                               "VALUES (?1, 'w', ?2, ?3, 'task', ?4, ?5, ?6, ?7, ?4, ?4, ?8)"),
                   "task statement");
  auto event = must(db::prepare(conn,
                                "INSERT INTO study_events (id, workspace_id, subject_id, title, event_type, starts_at, "
                                "ends_at, grade_id, created_at, updated_at) VALUES (?1, 'w', ?2, ?3, ?4, ?5, ?6, ?7, "
                                "?5, ?5)"),
                    "event statement");
  auto tag = must(db::prepare(conn, "INSERT INTO study_assignment_tags (assignment_id, tag_id) VALUES (?1, ?2)"), "tag");
  auto event_tag = must(db::prepare(conn, "INSERT INTO study_event_tags (event_id, tag_id) VALUES (?1, ?2)"), "tag");
  // The last parameter fills fired_at, so the old reminders are stored as already fired.
  auto reminder = must(db::prepare(conn,
                                   "INSERT INTO study_reminders (id, assignment_id, event_id, offset_minutes, "
                                   "offset_unit, created_at, fired_at) VALUES (?1, ?2, ?3, 1440, 'days', 0, ?4)"),
                       "reminder statement");
  const auto run = [](db::Statement& stmt, const db::SqlParams& params) {
    check(db::db_execute(stmt, db::ParamList{params}).has_value(), "history row");
  };
  constexpr std::int64_t kYears = 4 * 365 * kDay;
  std::string parent;
  // 34,300 tasks and 14,600 events, with four timetables of 25 classes, make the 49,000 extra
  // items.
  for (int i = 0; i < 34'300; ++i) {
    const std::string id = new_id();
    // The latest old task is due 70 days back, before the earliest current one at 60 days. Task 1
    // goes back another 7,919 hours, to almost 400 days ago.
    const std::int64_t due = kNow - 70 * kDay - (static_cast<std::int64_t>(i) * 7'919 % (kYears / kHour)) * kHour;
    const int place = i % 9;
    // A few subtasks of done tasks were never ticked.
    const std::string status = place != 0 && i % 90 == 1 ? "todo" : i % 5 == 4 ? "cancelled" : "done";
    db::SqlParams row{id,
                      place >= 1 && place <= 3 ? db::SqlParam() : db::SqlParam(subjects[i % 10]),
                      "Old task " + std::to_string(i),
                      due,
                      std::int64_t{i % 7 == 0},
                      status,
                      status == "done" ? db::SqlParam(due) : db::SqlParam(),
                      place >= 1 && place <= 3 ? db::SqlParam(parent) : db::SqlParam()};
    run(task, row);
    // Only roots are remembered, so the three subtasks sit side by side under one root, not in a
    // chain as in make_tasks. Task 0 is a root, so `parent` is set before its first use.
    if (place == 0) parent = id;
    if (i % 3 == 0) run(tag, {id, tags[i % 3]});
    // Fired exactly one day before the due date, which agrees with the stored offset of 1440
    // minutes.
    if (i % 10 < 3) run(reminder, {new_id(), id, db::SqlParam(), due - kDay});
  }
  for (int i = 0; i < 14'600; ++i) {
    const std::string id = new_id();
    // The latest old event starts 40 days back and lasts an hour at most, so all of them are over
    // by kNow.
    const std::int64_t start = kNow - 40 * kDay - (static_cast<std::int64_t>(i) * 28'771 % 1460) * kDay - (i % 9) * kHour;
    const char* type = i % 5 == 0 ? "exam" : i % 5 == 1 ? "lecture" : "other";
    db::SqlParams row{id,
                      i % 2 == 0 ? db::SqlParam(subjects[i % 10]) : db::SqlParam(),
                      std::string(i % 5 == 0 ? "Old exam " : "Old event ") + std::to_string(i),
                      type,
                      start,
                      i % 3 != 0 ? db::SqlParam(start + kHour) : db::SqlParam(),
                      i % 5 == 0 ? db::SqlParam(grade) : db::SqlParam()};
    run(event, row);
    if (i % 4 == 0) run(event_tag, {id, tags[i % 3]});
    if (i % 10 < 3) run(reminder, {new_id(), db::SqlParam(), id, start - kDay});
  }
  check(db::execute_batch(conn, "COMMIT").has_value(), "commit");
}

struct HistoryPlanners {
  Planner small, large;
};

HistoryPlanners& history_planners() {
  static HistoryPlanners p;
  // Both planners get the same 275 events, 700 tasks and 25 classes, 1,000 items in all; only the
  // large one has the history added.
  static const bool filled = (fill(p.small, 275, 700), fill(p.large, 275, 700, true), true);
  (void)filled;
  return p;
}

std::int64_t count_rows(Planner& made, const char* table) {
  auto guard = must(db::lock_database(*made.database), "lock");
  return must(db::query_one_sql<db::IntColumn>(guard->get(), std::string("SELECT COUNT(*) FROM ") + table,
                                               db::NoParams{}),
              "count");
}

// Each statement of one dashboard call, by its time (SQLite's clock, in whole
// milliseconds), with QV_BENCH_PROFILE set; QV_BENCH_PLANS adds their plans.
void profile_statements(Planner& made) {
  struct Seen {
    std::vector<std::pair<double, std::string>> rows;
    std::vector<std::string> full;
    // For the profile event the fourth argument points to the elapsed time in nanoseconds;
    // dividing by 1e6 gives milliseconds.
    static int record(unsigned, void* self, void* stmt, void* nanos) {
      // This text belongs to the statement and keeps its placeholders, so it is copied and not
      // freed, unlike the expanded text in task_statements.
      const char* text = sqlite3_sql(static_cast<sqlite3_stmt*>(stmt));
      static_cast<Seen*>(self)->full.emplace_back(text ? text : "");
      static_cast<Seen*>(self)->rows.emplace_back(static_cast<double>(*static_cast<sqlite3_int64*>(nanos)) / 1e6,
                                                  std::string(text ? text : "").substr(0, 150));
      return 0;
    }
  } seen;
  auto guard = must(db::lock_database(*made.database), "lock");
  sqlite3_trace_v2(guard->get(), SQLITE_TRACE_PROFILE, &Seen::record, &seen);
  const auto start = std::chrono::steady_clock::now();
  must(dashboard::compute_study_dashboard(guard->get(), zone(), "w", kNow), "dashboard");
  const double total = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  // Tracing stops before the plans are read. The EXPLAIN statements run on the same connection and
  // would otherwise be added to `seen.full` while it is being looped over.
  sqlite3_trace_v2(guard->get(), 0, nullptr, nullptr);
  double statements = 0;
  for (const auto& [ms, text] : seen.rows) {
    statements += ms;
    std::fprintf(stderr, "  %8.3f ms  %s\n", ms, text.c_str());
  }
  // The gap between the two figures is time spent outside the statements, such as the expansion of
  // events.
  std::fprintf(stderr, "  statements %.3f ms of %.3f ms\n", statements, total);
  if (!std::getenv("QV_BENCH_PLANS")) return;
  for (const auto& full : seen.full) {
    std::fprintf(stderr, "PLAN %s\n", full.substr(0, 100).c_str());
    sqlite3_stmt* stmt = nullptr;
    // The placeholders stay unbound, which is enough to get a plan. A text that cannot be prepared
    // this way is passed over.
    if (sqlite3_prepare_v2(guard->get(), ("EXPLAIN QUERY PLAN " + full).c_str(), -1, &stmt, nullptr) != SQLITE_OK) continue;
    while (sqlite3_step(stmt) == SQLITE_ROW)
      std::fprintf(stderr, "    %s\n", reinterpret_cast<const char*>(sqlite3_column_text(stmt, 3)));
    sqlite3_finalize(stmt);
  }
}

void BM_DashboardOverHistory(benchmark::State& state) {
  HistoryPlanners& p = history_planners();
  const std::int64_t small_items = count_rows(p.small, "study_assignments") + count_rows(p.small, "study_events");
  const std::int64_t large_items = count_rows(p.large, "study_assignments") + count_rows(p.large, "study_events");
  // Google Benchmark may call this function more than once, and the profile should be printed a
  // single time.
  static bool profiled = false;
  if (!profiled && std::getenv("QV_BENCH_PROFILE")) {
    profiled = true;
    std::fprintf(stderr, "small planner:\n");
    profile_statements(p.small);
    std::fprintf(stderr, "large planner:\n");
    profile_statements(p.large);
  }
  std::vector<double> small_ms, large_ms;
  dashboard::DashboardSummary small, large;
  for (auto _ : state) {
    // Small and large take turns within each iteration, so a slow spell of the machine touches
    // both.
    auto start = std::chrono::steady_clock::now();
    small = must(dashboard::get_study_dashboard_body(*p.small.database, zone(), "w", kNow), "small");
    small_ms.push_back(ms_since(start));
    start = std::chrono::steady_clock::now();
    large = must(dashboard::get_study_dashboard_body(*p.large.database, zone(), "w", kNow), "large");
    large_ms.push_back(ms_since(start));
  }
  // The same lists: only the ids differ between the two planners.
  const auto shape = [](const dashboard::DashboardSummary& d) {
    // Joins counts, titles and times into one string and leaves out the ids. An old item reaching
    // a list would show up as a title such as "Old task 91", and the unticked old subtasks must
    // not raise the open or overdue count.
    std::string out = std::to_string(d.open_count) + "/" + std::to_string(d.overdue_count);
    for (const auto& t : d.due_soon) out += "|" + t.title;
    for (const auto& e : d.upcoming_exams) out += "|" + e.title;
    for (const auto& r : d.reminders) out += "|" + r.title + "@" + std::to_string(r.at);
    for (const auto& e : d.cancelled_classes) out += "|" + e.title;
    for (const auto& e : d.pending_evaluations) out += "|" + e.title;
    for (const auto& s : d.subjects) out += "|" + s.name + std::to_string(s.grade_count);
    return out + "|" + (d.next_class ? d.next_class->title + std::to_string(d.next_class->starts_at) : "none");
  };
  // Prints both summaries before stopping, so the entry that differs can be found.
  if (shape(small) != shape(large)) {
    std::fprintf(stderr, "small: %s\nlarge: %s\n", shape(small).c_str(), shape(large).c_str());
    check(false, "the same summary over both planners");
  }
  percentiles(state, "small", small_ms);
  percentiles(state, "large", large_ms);
  std::sort(small_ms.begin(), small_ms.end());
  std::sort(large_ms.begin(), large_ms.end());
  // A ratio near 1 means the 49,000 past items add almost nothing to the time of a call.
  state.counters["p50_ratio"] = large_ms[large_ms.size() / 2] / small_ms[small_ms.size() / 2];
  state.counters["small_items"] = static_cast<double>(small_items);
  state.counters["large_items"] = static_cast<double>(large_items);
  state.counters["due_soon"] = static_cast<double>(large.due_soon.size());
  state.counters["entries"] = static_cast<double>(large.reminders.size());
}
BENCHMARK(BM_DashboardOverHistory)->Iterations(30)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
