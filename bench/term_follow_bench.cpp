// update_term moving the last day of a term whose 40 classes each sit on two
// periods with a break between them (two weekly events a class): the
// command's body against the statements it runs, done by hand in one
// transaction through statements prepared once, with the times and rule
// texts worked out beforehand. Each run moves the last day between two
// Fridays, so every run re-plans every class. Grade and event commands wait
// for this lock on the main thread.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "commands/recurrence/expand.h"
#include "commands/recurrence/recurrence.h"
#include "commands/study/terms/terms.h"
#include "commands/study/timetable/class_plan.h"
#include "commands/study/timetable/classes.h"
#include "core/ids.h"
#include "db/open.h"
#include "db/statement.h"
#include "db/transaction.h"

namespace {

namespace fs = std::filesystem;
using namespace quorvane_lib;
namespace study = commands::study;
namespace rec = commands::recurrence;

constexpr int kClasses = 40;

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

date::local_days ymd(int y, unsigned m, unsigned d) {
  return date::local_days{date::year{y} / date::month{m} / date::day{d}};
}
std::int64_t midnight(date::local_days day) {
  return rec::local_datetime_to_epoch_ms(zone(), day, std::chrono::milliseconds{0}).value();
}

const std::int64_t kFirst = midnight(ymd(2026, 9, 7));
// The two last days a run moves between.
const std::array<std::int64_t, 2> kLast = {midnight(ymd(2026, 12, 18)), midnight(ymd(2026, 12, 11))};

struct Planner {
  fs::path folder;
  std::shared_ptr<db::Database> database;
  int runs = 0;
  ~Planner() {
    database.reset();
    std::error_code ec;
    fs::remove_all(folder, ec);
  }
};

// Ten subjects, periods 08:00–09:00 and 10:00–11:00, and the term's classes
// placed by the class-creation step, every week, Monday to Friday.
std::unique_ptr<Planner> make_planner() {
  auto made = std::make_unique<Planner>();
  std::string templ = (fs::temp_directory_path() / "qv-bench-XXXXXX").string();
  made->folder = ::mkdtemp(templ.data());
  auto opened = db::open_database(made->folder / "quorvane.db");
  if (!opened) std::abort();
  sqlite3* h = opened->connection.get();
  exec(h, "BEGIN");
  exec(h, "INSERT INTO workspaces (id, name, vault_path, created_at, updated_at) VALUES ('w', 'W', '/v', 1, 1)");
  for (int s = 0; s < 10; ++s)
    exec(h, "INSERT INTO study_subjects (id, workspace_id, name, created_at, updated_at) VALUES ('s" +
                std::to_string(s) + "', 'w', 'Subject " + std::to_string(s) + "', 1, 1)");
  exec(h,
       "INSERT INTO study_time_slots (id, workspace_id, name, start_minute, end_minute, created_at, updated_at) "
       "VALUES ('p1', 'w', 'First', 480, 540, 1, 1), ('p2', 'w', 'Second', 600, 660, 1, 1)");
  exec(h, "INSERT INTO study_terms (id, workspace_id, name, starts_on, ends_on, created_at, updated_at) VALUES "
          "('t', 'w', 'Year', " + std::to_string(kFirst) + ", " + std::to_string(kLast[0]) + ", 1, 1)");
  for (int i = 0; i < kClasses; ++i) {
    study::shared::NewTimetableEntry entry{"w", "t", "s" + std::to_string(i % 10), static_cast<std::uint8_t>(i % 5),
                                           {"p1", "p2"}, std::nullopt, std::nullopt, std::nullopt};
    if (!study::timetable::insert_timetable_entry(h, zone(), entry)) std::abort();
  }
  exec(h, "COMMIT");
  made->database = db::make_database_state(std::move(opened).value(), made->folder / "vaults");
  return made;
}

// --- the command ------------------------------------------------------------

void BM_UpdateTermMovingTheLastDay(benchmark::State& state) {
  static auto planner = make_planner();
  for (auto _ : state) {
    auto guard = db::lock_database(*planner->database).value();
    const std::int64_t last = kLast[++planner->runs % 2];
    auto updated =
        study::terms::update_term_body(guard->get(), zone(), {"t", "Year", kFirst, last, false, 0});
    if (!updated) {
      std::fprintf(stderr, "update_term failed: %s\n", updated.error().text.c_str());
      std::abort();
    }
  }
  state.counters["classes"] = kClasses;
}
BENCHMARK(BM_UpdateTermMovingTheLastDay)->Unit(benchmark::kMillisecond);

// --- the same statements by hand ---------------------------------------------

struct Stmt {
  sqlite3_stmt* s = nullptr;
  Stmt(sqlite3* h, const char* sql) {
    if (sqlite3_prepare_v2(h, sql, -1, &s, nullptr) != SQLITE_OK) {
      std::fprintf(stderr, "bench prepare failed: %s\n", sqlite3_errmsg(h));
      std::abort();
    }
  }
  ~Stmt() { sqlite3_finalize(s); }
  Stmt& text(int i, const std::string& v) {
    sqlite3_bind_text(s, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    return *this;
  }
  Stmt& i64(int i, std::int64_t v) {
    sqlite3_bind_int64(s, i, v);
    return *this;
  }
  Stmt& null(int i) {
    sqlite3_bind_null(s, i);
    return *this;
  }
  // Steps to the end, reading every column of every row as the command's
  // readers do; answers the rows.
  std::vector<std::vector<std::string>> run() {
    std::vector<std::vector<std::string>> rows;
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
      auto& row = rows.emplace_back();
      for (int c = 0; c < sqlite3_column_count(s); ++c) {
        const unsigned char* t = sqlite3_column_text(s, c);
        row.emplace_back(t ? reinterpret_cast<const char*>(t) : "");
      }
    }
    if (rc != SQLITE_DONE) std::abort();
    sqlite3_reset(s);
    sqlite3_clear_bindings(s);
    return rows;
  }
};

// The statements a re-planned class runs, as the statement trace shows them.
struct ByHand {
  Stmt term_row, overlap, parity, term_update, classes, edit_states, slot_ids, class_term, subject, periods,
      delete_events, subject_live, insert_event, delete_tags, read_tags, event_times, reminders, clear_remind,
      link_event, touch_class;
  explicit ByHand(sqlite3* h)
      : term_row(h, "SELECT workspace_id, starts_on, ends_on, week_a_offset FROM study_terms WHERE id = ?1"),
        overlap(h,
                "SELECT name FROM study_terms WHERE workspace_id = ?1 AND starts_on <= ?3 AND ends_on >= ?2 "
                "AND id IS NOT ?4 ORDER BY starts_on, id LIMIT 1"),
        parity(h,
               "SELECT EXISTS (SELECT 1 FROM study_timetable_entries WHERE term_id = ?1 AND week_parity IS NOT NULL)"),
        term_update(h,
                    "UPDATE study_terms SET name = ?2, starts_on = ?3, ends_on = ?4, alternates_weeks = ?5, "
                    "week_a_offset = ?6, updated_at = ?7 WHERE id = ?1"),
        classes(h,
                "SELECT e.id, e.workspace_id, e.subject_id, s.name, e.weekday, e.week_parity, e.start_minute, "
                "e.end_minute FROM study_timetable_entries e JOIN study_subjects s ON s.id = e.subject_id "
                "WHERE e.term_id = ?1 AND (?2 = 0 OR e.week_parity IS NOT NULL) ORDER BY e.weekday, e.created_at, e.id"),
        edit_states(h,
                    "SELECT ev.recurrence, ev.updated_at > ev.created_at OR EXISTS "
                    "(SELECT 1 FROM study_events child WHERE child.original_event_id = ev.id) "
                    "FROM study_timetable_entry_events ee JOIN study_events ev ON ev.id = ee.event_id "
                    "WHERE ee.entry_id = ?1"),
        slot_ids(h, "SELECT slot_id FROM study_timetable_entry_slots WHERE entry_id = ?1"),
        class_term(h, "SELECT starts_on, ends_on, week_a_offset FROM study_terms WHERE id = ?1 AND workspace_id = ?2"),
        subject(h, "SELECT name FROM study_subjects WHERE id = ?1 AND workspace_id = ?2 AND deleted_at IS NULL"),
        periods(h,
                "SELECT id, workspace_id, name, start_minute, end_minute, updated_at FROM study_time_slots "
                "WHERE workspace_id = ?1 ORDER BY start_minute, id"),
        delete_events(h,
                      "DELETE FROM study_events WHERE id IN "
                      "(SELECT event_id FROM study_timetable_entry_events WHERE entry_id = ?1)"),
        subject_live(h, "SELECT EXISTS (SELECT 1 FROM study_subjects WHERE id = ?1 AND deleted_at IS NULL)"),
        insert_event(h,
                     "INSERT INTO study_events (id, workspace_id, subject_id, assignment_id, title, event_type, "
                     "starts_at, ends_at, all_day, location, notes, remind_at, recurrence, created_at, updated_at) "
                     "VALUES (?1, ?2, ?3, NULL, ?4, 'lecture', ?5, ?6, 0, NULL, NULL, NULL, ?7, ?8, ?8)"),
        delete_tags(h, "DELETE FROM study_event_tags WHERE event_id = ?1"),
        read_tags(h,
                  "SELECT j.event_id, t.id, t.workspace_id, t.name, t.color FROM study_event_tags j "
                  "JOIN study_tags t ON t.id = j.tag_id WHERE j.event_id = ?1 ORDER BY t.name"),
        event_times(h, "SELECT starts_at, remind_at FROM study_events WHERE id = ?1"),
        reminders(h,
                  "SELECT id, offset_minutes, offset_unit, remind_at, fired_at FROM study_reminders "
                  "WHERE event_id = ?1 ORDER BY remind_at IS NULL, remind_at, offset_minutes DESC"),
        clear_remind(h, "UPDATE study_events SET remind_at = ?2 WHERE id = ?1"),
        link_event(h, "INSERT INTO study_timetable_entry_events (event_id, entry_id) VALUES (?1, ?2)"),
        touch_class(h, "UPDATE study_timetable_entries SET updated_at = ?2 WHERE id = ?1") {}
};

// One planned event, worked out beforehand for each last day and weekday.
struct Planned {
  std::int64_t start = 0, end = 0;
  std::string rule;
};
using Plans = std::array<std::array<std::array<Planned, 2>, 5>, 2>;  // [last day][weekday][period]

Plans plan_everything() {
  Plans plans;
  for (int l = 0; l < 2; ++l)
    for (std::uint8_t w = 0; w < 5; ++w) {
      const study::timetable::SlotMinuteRange ranges[2] = {{480, 540}, {600, 660}};
      for (int p = 0; p < 2; ++p) {
        auto s = study::timetable::plan_class_series(zone(), kFirst, kLast[l], w, ranges[p], std::nullopt, 0).value();
        plans[l][w][p] = {s.first_start, s.first_end,
                          rec::recurrence_to_json({"weekly", s.interval, {w}, s.until, {}})};
      }
    }
  return plans;
}

void BM_BaselineByHand(benchmark::State& state) {
  static auto planner = make_planner();
  static const Plans plans = plan_everything();
  auto guard = db::lock_database(*planner->database).value();
  sqlite3* h = guard->get();
  ByHand st(h);
  for (auto _ : state) {
    const int l = ++planner->runs % 2;
    const std::int64_t now = now_millis();
    exec(h, "BEGIN");
    st.term_row.text(1, "t").run();
    st.overlap.text(1, "w").i64(2, kFirst).i64(3, kLast[l]).text(4, "t").run();
    st.parity.text(1, "t").run();
    st.term_update.text(1, "t").text(2, "Year").i64(3, kFirst).i64(4, kLast[l]).i64(5, 0).i64(6, 0).i64(7, now).run();
    for (const auto& c : st.classes.text(1, "t").i64(2, 0).run()) {
      const std::string& id = c[0];
      const std::string& subject = c[2];
      const int weekday = std::stoi(c[4]);
      for (const auto& row : st.edit_states.text(1, id).run())
        benchmark::DoNotOptimize(rec::parse_stored_recurrence(row[0]));
      st.slot_ids.text(1, id).run();
      st.class_term.text(1, "t").text(2, "w").run();
      st.subject.text(1, subject).text(2, "w").run();
      st.periods.text(1, "w").run();
      st.delete_events.text(1, id).run();
      for (const Planned& p : plans[l][weekday]) {
        const std::string event = new_id();
        st.subject_live.text(1, subject).run();
        st.insert_event.text(1, event).text(2, "w").text(3, subject).text(4, c[3]).i64(5, p.start).i64(6, p.end)
            .text(7, p.rule).i64(8, now).run();
        st.delete_tags.text(1, event).run();
        st.read_tags.text(1, event).run();
        for (int twice = 0; twice < 2; ++twice) {
          st.event_times.text(1, event).run();
          st.reminders.text(1, event).run();
        }
        st.clear_remind.text(1, event).null(2).run();
        st.link_event.text(1, event).text(2, id).run();
      }
      st.touch_class.text(1, id).i64(2, now).run();
    }
    exec(h, "COMMIT");
  }
  state.counters["classes"] = kClasses;
}
BENCHMARK(BM_BaselineByHand)->Unit(benchmark::kMillisecond);

}  // namespace
