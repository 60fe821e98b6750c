// One pass of the reminder loop over 10 workspaces of 1,000 reminders each
// (400 tasks, 300 one-off events, 100 weekly series with three delays each)
// and one workspace without any, its notices handed to a notifier that does
// nothing:
// - with nothing due, as every 30 s, against the same run's baseline: the
//   pass's own statements stepped bare with every column read (workspaces,
//   the workspace's reminders, the open tasks, the event window's bounds, the
//   settings and exams of the pending-grades check), and the events loaded
//   and expanded over the same windows;
// - marking 1,000 due reminders (100 a workspace: 40 tasks, 30 events, 10
//   occurrences of series about to start), against that baseline plus the
//   same 1,000 UPDATEs in one transaction.
// The `...LockHold` runs time the part of a pass under the database lock
// (the scan and the pending-grades check), which holds off main-thread
// commands.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "commands/recurrence/expand.h"
#include "commands/study/reminders/scan.h"
#include "commands/study/timetable/event_window.h"
#include "core/saturate.h"
#include "db/open.h"
#include "db/statement.h"
#include "reminder_scheduler/reminder_scheduler.h"
#include "workspace_fixture.h"

namespace {

using namespace quorvane_lib;
namespace reminders = commands::study::reminders;
namespace timetable = commands::study::timetable;

constexpr std::int64_t kMinute = 60'000;
constexpr std::int64_t kHour = 60 * kMinute;
constexpr std::int64_t kDay = 24 * kHour;
// The fixture's own workspace 'w' comes on top of these, so a pass walks eleven.
constexpr int kWorkspaces = 10;
// Per workspace 40 task reminders, 30 event reminders and 10 series with three delays each, all
// three already reached: 40 + 30 + 30 = 100, times 10 workspaces. It has to follow the data built
// in `add_workspace`; `fill` aborts when the first pass reports another number.
constexpr std::size_t kDueCount = 1'000;

// For setup statements and transaction bounds whose failure would make the timings meaningless, so
// an error ends the process instead of being returned.
void exec(sqlite3* db, const std::string& sql) {
  char* error = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    std::fprintf(stderr, "bench setup failed: %s\n", error ? error : "?");
    std::abort();
  }
}

const date::time_zone* zone() {
  static const date::time_zone* paris = date::locate_zone("Europe/Paris");
  return paris;
}

// Tuesday 10 March 2026, 12:00 in Paris.
std::int64_t now_ms() {
  // The clock stands still for the whole process. Due times are laid out around this instant and
  // marks are kept with their fire times, so a pass repeated at the same `now` finds nothing new;
  // with the real clock, more reminders would fall due between iterations and the count checks
  // would abort.
  static const std::int64_t now =
      commands::recurrence::local_datetime_to_epoch_ms(
          zone(), date::local_days{date::year{2026} / date::month{3} / date::day{10}}, std::chrono::hours{12})
          .value();
  return now;
}

std::string num(std::int64_t v) { return std::to_string(v); }

// `fill` moves the opened database out of the fixture into `database`, and from then on the runs
// reach the connection through `db::lock_database`. Members go in reverse order, so this share of
// the database is dropped before the fixture whose root folder it uses.
struct Planner {
  qvbench::WorkspaceFixture fixture;
  std::shared_ptr<db::Database> database;
};

// Ids are built from the workspace id plus a letter and a counter, such as 'w03a17' for a task and
// 'w03a17r' for its reminder, so they stay unique across workspaces. The three statements belong
// to `fill` and are reused for each row; their parameter order must match the lists passed here.
void add_workspace(sqlite3* h, int k, db::Statement& task, db::Statement& event, db::Statement& reminder) {
  const std::string w = "w" + std::string(k < 10 ? "0" : "") + std::to_string(k);
  exec(h, "INSERT INTO workspaces (id, name, vault_path, created_at, updated_at) VALUES ('" + w + "', '" + w +
              "', '/v/" + w + "', 1, 1)");
  for (int s = 0; s < 5; ++s)
    exec(h, "INSERT INTO study_subjects (id, workspace_id, name, created_at, updated_at) VALUES ('" + w + "s" +
                std::to_string(s) + "', '" + w + "', 'Subject " + std::to_string(s) + "', 1, 1)");
  // Adds a reminder relative to its item: exactly one of assignment_id and event_id is set, the
  // other is NULL, and so is remind_at. The amount is in minutes whatever the unit says: a day is
  // passed as 1440 with "days".
  auto delay = [&](const std::string& id, const std::string& item, bool on_task, std::int64_t minutes,
                   const char* unit) {
    db::db_execute(reminder, db::ParamList{{id, on_task ? db::SqlParam(item) : db::SqlParam(),
                                            on_task ? db::SqlParam() : db::SqlParam(item), minutes, unit,
                                            db::SqlParam()}});
  };
  // Tasks: every fourth one a parent of the next three. The first 40 fire
  // within the last day; the next 60 were due more than a day ago; the rest
  // fire later, some under a finished parent.
  for (int i = 0; i < 400; ++i) {
    const std::string id = w + "a" + std::to_string(i);
    // With the reminder 60 minutes ahead, task 0 fires 30 minutes before now and task 39 fires 810
    // minutes (13.5 hours) before now, so the first 40 stay inside the last day. Task 40 is due 88
    // hours ago, and task 100 only in 152 hours.
    std::int64_t due = i < 40    ? now_ms() + 30 * kMinute - i * 20 * kMinute
                       : i < 100 ? now_ms() - 2 * kDay - i * kHour
                                 : now_ms() + 2 * kHour + i * 90 * kMinute;
    // A multiple of 40 is also a multiple of 4, so the finished tasks are parents: 120 is done,
    // and 121 to 123 are open under it. No task below 100 is done, which keeps the 40 due ones
    // from being dropped for a finished ancestor.
    const char* status = i >= 100 && i % 40 == 0 ? "done" : i % 3 == 0 ? "in_progress" : "todo";
    // The parent is the nearest lower multiple of 4, as 123 - 3 = 120, so its row is inserted
    // before its children. Odd tasks get one of the five subjects and even ones none, which covers
    // both sides of the scan's subject condition.
    db::db_execute(task, db::ParamList{{id, w, i % 2 ? db::SqlParam(w + "s" + std::to_string(i % 5)) : db::SqlParam(),
                                        "Task " + std::to_string(i), due, status,
                                        i % 4 ? db::SqlParam(w + "a" + std::to_string(i - i % 4)) : db::SqlParam()}});
    delay(id + "r", id, true, 60, "hours");
  }
  // One-off events: the first 30 start within ten minutes, reminded an hour
  // before; 30 are over; the rest start from tomorrow on, some of them exams.
  for (int j = 0; j < 300; ++j) {
    const std::string id = w + "e" + std::to_string(j);
    // The first 30 start 15 seconds apart, from 10 minutes to 17 minutes 15 seconds ahead, so a
    // reminder 60 minutes before has already been reached. Event 30 began 54 hours ago, and event
    // 60 begins in six days.
    const std::int64_t start = j < 30   ? now_ms() + 10 * kMinute + j * kMinute / 4
                               : j < 60 ? now_ms() - kDay - j * kHour
                                        : now_ms() + kDay + j * 2 * kHour;
    // Exams are events 67, 97 and so on up to 277, all still ahead. The pending-grades query wants
    // exams that have started, so it finds none, which `locked_scan` and `baseline_scan` rely on.
    const bool exam = j >= 60 && j % 30 == 7;
    db::db_execute(event, db::ParamList{{id, w, exam ? db::SqlParam(w + "s" + std::to_string(j % 5)) : db::SqlParam(),
                                         "Event " + std::to_string(j), exam ? "exam" : "other", start, start + kHour,
                                         db::SqlParam()}});
    if (j < 30) {
      delay(id + "r", id, false, 60, "hours");
    } else if (j % 2) {
      delay(id + "r", id, false, 30, "minutes");
    } else {
      // The other kind of reminder: a fixed remind_at with no offset or unit. These rows give the
      // window query's second column something to look at.
      db::db_execute(reminder, db::ParamList{{id + "r", db::SqlParam(), id, db::SqlParam(), db::SqlParam(),
                                              start - 2 * kHour}});
    }
  }
  // Weekly series begun four weeks ago: the first ten have an occurrence
  // starting within ten minutes; the rest fall on Thursday to Monday.
  for (int s = 0; s < 100; ++s) {
    const std::string id = w + "r" + std::to_string(s);
    std::int64_t start;
    int weekday;
    if (s < 10) {
      // Exactly 28 days back is the same weekday at the same local time, as Paris changes its
      // clocks only at the end of March. Series 0 thus has an occurrence 5 minutes from now and
      // series 9 one at 9.5 minutes, inside even the shortest delay of 10 minutes.
      start = now_ms() + 5 * kMinute + s * kMinute / 2 - 28 * kDay;
      weekday = 1;
    } else {
      // Weekdays count from Monday as 0, which is why the Tuesday series above use 1.
      weekday = (3 + s % 5) % 7;  // Thursday, Friday, Saturday, Sunday, Monday
      // 9 February 2026 is a Monday, so adding `weekday` days puts the first start on the weekday
      // its rule names. The next Thursday occurrence is at 08:00 at the earliest, and its one-day
      // delay fires on Wednesday at 08:00, still after the Tuesday noon used as now.
      start = commands::recurrence::local_datetime_to_epoch_ms(
                  zone(), date::local_days{date::year{2026} / date::month{2} / date::day{9}} + date::days{weekday},
                  std::chrono::hours{8 + s % 10})
                  .value();
    }
    const std::string rule =
        "{\"freq\":\"weekly\",\"interval\":1,\"weekdays\":[" + std::to_string(weekday) + "],\"until\":null,\"except\":[]}";
    db::db_execute(event, db::ParamList{{id, w, db::SqlParam(), "Series " + std::to_string(s), "lecture", start,
                                         start + kHour, rule}});
    delay(id + "m", id, false, 10, "minutes");
    delay(id + "h", id, false, 60, "hours");
    delay(id + "d", id, false, 1440, "days");
  }
}

// Builds the data, brings it to the state after a first pass, and only then hands the connection
// to `database`. It works on the bare connection without the lock, so it must finish before any
// run starts; `planner` sees to that.
void fill(Planner& made) {
  sqlite3* h = made.fixture.conn();
  // One transaction for all the rows; otherwise each of the thousands of inserts would commit on
  // its own.
  exec(h, "BEGIN");
  auto task = db::prepare(h,
                          "INSERT INTO study_assignments (id, workspace_id, subject_id, title, due_at, status, "
                          "parent_id, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, 1, 1)");
  auto event = db::prepare(h,
                           "INSERT INTO study_events (id, workspace_id, subject_id, title, event_type, starts_at, "
                           "ends_at, recurrence, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, 1, 1)");
  auto reminder = db::prepare(h,
                              "INSERT INTO study_reminders (id, assignment_id, event_id, offset_minutes, offset_unit, "
                              "remind_at, created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, 1)");
  if (!task || !event || !reminder) std::abort();
  for (int k = 0; k < kWorkspaces; ++k) add_workspace(h, k, *task, *event, *reminder);
  // The fixture's workspace 'w' has none, with a few items all the same.
  for (int i = 0; i < 50; ++i)
    exec(h, "INSERT INTO study_assignments (id, workspace_id, title, due_at, created_at, updated_at) VALUES ('wa" +
                std::to_string(i) + "', 'w', 'Task', " + num(now_ms() + i * kHour) + ", 1, 1)");
  for (int j = 0; j < 20; ++j)
    exec(h, "INSERT INTO study_events (id, workspace_id, title, starts_at, created_at, updated_at) VALUES ('we" +
                std::to_string(j) + "', 'w', 'Event', " + num(now_ms() + j * kHour) + ", 1, 1)");
  exec(h, "COMMIT");
  // A first pass reports what is due: the state every later pass meets.
  auto first = reminders::scan_workspace_reminders(h, zone(), now_ms());
  if (!first || first->size() != kDueCount) {
    std::fprintf(stderr, "the first pass reported %zu reminders, not %zu\n", first ? first->size() : 0, kDueCount);
    std::abort();
  }
  // A temporary table belongs to its connection, so it survives the move into `database` below and
  // leaves the real schema alone. It keeps the fire times for `unmark_due` and `due_list`.
  exec(h, "CREATE TEMP TABLE bench_due (id TEXT NOT NULL PRIMARY KEY, at INTEGER NOT NULL)");
  auto keep = db::prepare(h, "INSERT INTO temp.bench_due (id, at) VALUES (?1, ?2)");
  for (const reminders::DueReminder& r : *first) db::db_execute(*keep, db::ParamList{{r.reminder_id, r.at}});
  // Last, because it takes the opened database out of the fixture while `h` is still in use above.
  made.database = db::make_database_state(std::move(made.fixture.opened), made.fixture.root / "vaults");
}

// The first call fills the planner and later calls return it as it stands. Runs call it before
// their loop so that the setup is not timed.
Planner& planner() {
  static Planner p;
  static const bool filled = (fill(p), true);
  (void)filled;
  return p;
}

// The 1,000 reminders as not reported yet.
void unmark_due() {
  // The guard ends with this function, so the lock is free again when the timed part asks for it.
  auto guard = db::lock_database(*planner().database).value();
  exec(guard->get(), "UPDATE study_reminders SET fired_at = NULL WHERE id IN (SELECT id FROM temp.bench_due)");
}

// --- the pass ------------------------------------------------------------------

std::size_t run_pass() {
  // Counts reminders, not notices: a missed notice can carry several, so 40 reminders gathered in
  // one add 40. The total can then be compared with `kDueCount`, and it stays 0 when nothing is
  // handed over.
  std::size_t reminded = 0;
  auto done = reminder_scheduler::scan_due_reminders(
      *planner().database, zone(), now_ms(), [&](std::vector<reminders::ReminderNotice> notices) {
        for (const auto& notice : notices) {
          if (std::holds_alternative<reminders::DueNotice>(notice)) ++reminded;
          else if (auto* missed = std::get_if<reminders::MissedNotice>(&notice)) reminded += missed->reminders.size();
        }
        benchmark::DoNotOptimize(notices);
      });
  if (!done) {
    std::fprintf(stderr, "the pass failed: %s\n", done.error().message().c_str());
    std::abort();
  }
  return reminded;
}

// What the pass does under the lock.
std::size_t locked_scan() {
  // Held until the return, so both checks run under one hold of the lock.
  auto guard = db::lock_database(*planner().database).value();
  auto due = reminders::scan_workspace_reminders(guard->get(), zone(), now_ms());
  auto grades = reminders::check_pending_grade_reminder(guard->get(), zone(), now_ms());
  // A pending-grades reminder here would mean the data no longer matches what the baseline steps,
  // so it counts as a failure too.
  if (!due || !grades || *grades) std::abort();
  return due->size();
}

// --- the baseline -------------------------------------------------------------

std::size_t step_all(sqlite3* h, const char* sql, const std::vector<std::pair<int, std::string>>& texts,
                     const std::vector<std::pair<int, std::int64_t>>& ints = {}) {
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(h, sql, -1, &s, nullptr) != SQLITE_OK) std::abort();
  // SQLITE_STATIC makes SQLite keep the pointer without copying. That holds because `texts`
  // outlives the statement, which is finalized before the return.
  for (const auto& [i, t] : texts) sqlite3_bind_text(s, i, t.c_str(), static_cast<int>(t.size()), SQLITE_STATIC);
  for (const auto& [i, v] : ints) sqlite3_bind_int64(s, i, v);
  std::size_t rows = 0;
  std::int64_t sink = 0;
  while (sqlite3_step(s) == SQLITE_ROW) {
    ++rows;
    const int n = sqlite3_column_count(s);
    for (int c = 0; c < n; ++c) {
      // Reading the length and first byte makes SQLite produce the text; an empty one reads its
      // terminator, 0. NULL columns go to the other branch and read as 0.
      if (sqlite3_column_type(s, c) == SQLITE_TEXT) sink += sqlite3_column_bytes(s, c) + *sqlite3_column_text(s, c);
      else sink += sqlite3_column_int64(s, c);
    }
  }
  sqlite3_finalize(s);
  // Without this the compiler could drop the sums made from the column reads.
  benchmark::DoNotOptimize(sink);
  return rows;
}

// The same statements as the scan's, stepped bare.
constexpr const char* kWorkspacesSql = "SELECT id FROM workspaces ORDER BY id";
// `remind_at IS NULL` is 0 or 1, so fixed times come first in time order, then the delays from
// longest to shortest.
constexpr const char* kRemindersSql =
    "SELECT id, offset_minutes, offset_unit, remind_at, fired_at, assignment_id, event_id FROM study_reminders "
    "WHERE assignment_id IN (SELECT id FROM study_assignments WHERE workspace_id = ?1) "
    "OR event_id IN (SELECT id FROM study_events WHERE workspace_id = ?1) "
    "ORDER BY remind_at IS NULL, remind_at, offset_minutes DESC";
// `up` pairs each open task that has a reminder with all its ancestors, one level per round; UNION
// drops repeated pairs, so even a loop of parents would end. A task with a finished ancestor at
// any height is then left out: 'w00a121' is open, but its parent 'w00a120' is done.
constexpr const char* kTasksSql =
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
// An aggregate without GROUP BY gives one row even when nothing matches, with NULLs. The CASE has
// no ELSE, so events whose fixed time is still ahead or absent give NULL, which MAX skips.
constexpr const char* kWindowSql =
    "SELECT MAX(r.offset_minutes), MAX(CASE WHEN r.remind_at <= ?2 THEN e.starts_at END) "
    "FROM study_reminders r JOIN study_events e ON e.id = r.event_id WHERE e.workspace_id = ?1";
constexpr const char* kSettingSql = "SELECT value FROM settings WHERE workspace_id IS NULL AND key = ?1";
// IFNULL matters: a NULL status compared with 'cancelled' gives NULL, and the row would drop out.
constexpr const char* kExamsSql =
    "SELECT e.workspace_id, e.title FROM study_events e JOIN study_subjects s ON s.id = e.subject_id "
    "WHERE e.event_type = 'exam' AND e.recurrence IS NULL AND e.grade_id IS NULL "
    "AND IFNULL(e.occurrence_status, '') <> 'cancelled' AND e.starts_at <= ?1 AND s.deleted_at IS NULL "
    "ORDER BY e.starts_at, e.created_at, e.id";

// Follows the order of the pass: workspaces, then per workspace reminders, tasks, window and
// occurrences, then the global checks. The caller holds the lock. Marking is left to
// `baseline_marking`.
std::size_t baseline_scan(sqlite3* h) {
  std::vector<std::string> workspaces;
  {
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(h, kWorkspacesSql, -1, &s, nullptr);
    while (sqlite3_step(s) == SQLITE_ROW)
      workspaces.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)), sqlite3_column_bytes(s, 0));
    sqlite3_finalize(s);
  }
  std::size_t occurrences = 0;
  for (const std::string& w : workspaces) {
    // A workspace without reminders costs this one query, as 'w' does here.
    if (step_all(h, kRemindersSql, {{1, w}}) == 0) continue;
    step_all(h, kTasksSql, {{1, w}});
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(h, kWindowSql, -1, &s, nullptr);
    sqlite3_bind_text(s, 1, w.c_str(), static_cast<int>(w.size()), SQLITE_STATIC);
    sqlite3_bind_int64(s, 2, now_ms());
    std::int64_t largest = 0;
    std::optional<std::int64_t> latest;
    if (sqlite3_step(s) == SQLITE_ROW) {
      largest = sqlite3_column_int64(s, 0);
      if (sqlite3_column_type(s, 1) != SQLITE_NULL) latest = sqlite3_column_int64(s, 1);
    }
    sqlite3_finalize(s);
    // The longest delay is 1440 minutes, so the window reaches one day plus the horizon past now:
    // an occurrence further off cannot have reached its delay. The arithmetic saturates, so a huge
    // stored offset gives the largest value instead of overflowing.
    std::int64_t end = saturating_add(
        now_ms(), saturating_add(saturating_mul(largest, kMinute), reminders::kEventHorizonMs));
    // A fixed reminder may have passed for an event far beyond the delays; the window is stretched
    // to it, and the extra millisecond puts a start exactly at `latest` before `end`.
    if (latest) end = std::max(end, saturating_add<std::int64_t>(*latest, 1));
    auto window = timetable::load_events_in_window(h, zone(), w, end);
    if (!window) std::abort();
    occurrences += timetable::expand_event_occurrences(zone(), *window, now_ms(), end).size();
  }
  step_all(h, kSettingSql, {{1, "study.pendingGradeReminder"}});
  step_all(h, kSettingSql, {{1, "study.pendingGradeRemindedOn"}});
  if (step_all(h, kExamsSql, {}, {{1, now_ms()}}) != 0) std::abort();
  return occurrences;
}

// Returns how many rows really changed. A reminder already marked with the same or a later time
// fails the WHERE and adds 0, so the total reaches `kDueCount` only after `unmark_due`.
std::size_t baseline_marking(sqlite3* h, const std::vector<std::pair<std::string, std::int64_t>>& due) {
  exec(h, "BEGIN");
  sqlite3_stmt* s = nullptr;
  sqlite3_prepare_v2(h, "UPDATE study_reminders SET fired_at = ?2 WHERE id = ?1 AND (fired_at IS NULL OR fired_at < ?2)",
                     -1, &s, nullptr);
  std::size_t changed = 0;
  for (const auto& [id, at] : due) {
    sqlite3_bind_text(s, 1, id.c_str(), static_cast<int>(id.size()), SQLITE_STATIC);
    sqlite3_bind_int64(s, 2, at);
    if (sqlite3_step(s) != SQLITE_DONE) std::abort();
    changed += static_cast<std::size_t>(sqlite3_changes(h));
    // A stepped statement must be reset before new values can be bound to it.
    sqlite3_reset(s);
  }
  sqlite3_finalize(s);
  exec(h, "COMMIT");
  return changed;
}

// The 1,000 reminders and fire times the first pass reported, by fire time
// then id, as the pass marks them.
const std::vector<std::pair<std::string, std::int64_t>>& due_list() {
  // Built once, on first use. The lambda's guard is released when it returns, so callers can take
  // the lock afterwards.
  static const std::vector<std::pair<std::string, std::int64_t>> list = [] {
    std::vector<std::pair<std::string, std::int64_t>> made;
    auto guard = db::lock_database(*planner().database).value();
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(guard->get(), "SELECT id, at FROM temp.bench_due ORDER BY at, id", -1, &s, nullptr);
    while (sqlite3_step(s) == SQLITE_ROW)
      made.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)), sqlite3_column_int64(s, 1));
    sqlite3_finalize(s);
    return made;
  }();
  return list;
}

// --- the runs -----------------------------------------------------------------

void BM_PassNothingDue(benchmark::State& state) {
  planner();
  for (auto _ : state)
    if (run_pass() != 0) std::abort();
}
BENCHMARK(BM_PassNothingDue)->Unit(benchmark::kMillisecond);

void BM_PassNothingDueLockHold(benchmark::State& state) {
  planner();
  for (auto _ : state)
    if (locked_scan() != 0) std::abort();
}
BENCHMARK(BM_PassNothingDueLockHold)->Unit(benchmark::kMillisecond);

void BM_BaselineNothingDue(benchmark::State& state) {
  planner();
  std::size_t occurrences = 0;
  for (auto _ : state) {
    auto guard = db::lock_database(*planner().database).value();
    // Overwritten, not summed: data and clock are fixed, so each iteration gives the same number.
    occurrences = baseline_scan(guard->get());
  }
  state.counters["occurrences"] = static_cast<double>(occurrences);
}
BENCHMARK(BM_BaselineNothingDue)->Unit(benchmark::kMillisecond);

// Each iteration clears the marks untimed and its pass sets them again, so it ends in the state
// the nothing-due runs need.
void BM_PassMarking1000(benchmark::State& state) {
  planner();
  for (auto _ : state) {
    state.PauseTiming();
    unmark_due();
    state.ResumeTiming();
    if (run_pass() != kDueCount) std::abort();
  }
  state.counters["reminders"] = static_cast<double>(kDueCount);
}
BENCHMARK(BM_PassMarking1000)->Unit(benchmark::kMillisecond);

void BM_PassMarking1000LockHold(benchmark::State& state) {
  planner();
  for (auto _ : state) {
    state.PauseTiming();
    unmark_due();
    state.ResumeTiming();
    if (locked_scan() != kDueCount) std::abort();
  }
}
BENCHMARK(BM_PassMarking1000LockHold)->Unit(benchmark::kMillisecond);

void BM_BaselineMarking1000(benchmark::State& state) {
  // Also triggers the setup, before timing starts.
  const auto& due = due_list();
  for (auto _ : state) {
    state.PauseTiming();
    unmark_due();
    state.ResumeTiming();
    // Taken after `unmark_due` has let go of the lock, and dropped at the end of the iteration so
    // that the next one can take it.
    auto guard = db::lock_database(*planner().database).value();
    baseline_scan(guard->get());
    if (baseline_marking(guard->get(), due) != kDueCount) std::abort();
  }
}
BENCHMARK(BM_BaselineMarking1000)->Unit(benchmark::kMillisecond);

}  // namespace
