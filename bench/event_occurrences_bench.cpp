// The occurrence list over the dashboard's window (366 days) of a workspace
// with 400 weekly class series (A/B and every week) in one term, 100 series
// of the user's (daily, weekly, monthly) and 40 holidays: the command's body
// and its JSON answer, against the same work done by hand: the event and tag
// SELECTs stepped with every column read, the class rules loaded, each series
// expanded, class starts on holidays dropped, and the same occurrences sorted
// and written with json::Writer.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "commands/recurrence/expand.h"
#include "commands/study/occurrences/occurrences.h"
#include "commands/study/shared/rows.h"
#include "commands/study/timetable/class_dates.h"
#include "db/open.h"
#include "db/statement.h"
#include "json/json.h"
#include "json/write.h"

namespace {

namespace fs = std::filesystem;
using namespace quorvane_lib;
namespace timetable = commands::study::timetable;
namespace rec = commands::recurrence;

// Milliseconds in 24 hours, not a calendar day: when the clocks change, two local midnights lie 23
// or 25 hours apart. The setup therefore steps dates with date::days and converts each through
// local().
constexpr std::int64_t kDay = 86'400'000;
constexpr std::int64_t kWindow = 366 * kDay;

void exec(sqlite3* db, const std::string& sql) {
  char* error = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    std::fprintf(stderr, "bench setup failed: %s\n", error ? error : "?");
    std::abort();
  }
}

// A fixed zone keeps the data and the expected answer the same on machines with other settings,
// and its summer time makes the expansion cross clock changes.
const date::time_zone* zone() {
  static const date::time_zone* paris = date::locate_zone("Europe/Paris");
  return paris;
}

// Turns a wall-clock hour on a local day into UTC milliseconds: hour 8 on 7 September 2026 is
// 06:00 UTC, as Paris is then two hours ahead.
std::int64_t local(date::local_days day, int hour = 0) {
  return rec::local_datetime_to_epoch_ms(zone(), day, std::chrono::hours{hour}).value();
}

date::local_days ymd(int y, unsigned m, unsigned d) {
  return date::local_days{date::year{y} / date::month{m} / date::day{d}};
}

// The first day of the window, a Tuesday. The user's series and the days off are placed relative
// to it.
const date::local_days kFrom = ymd(2026, 9, 1);

struct Planner {
  fs::path folder;
  std::shared_ptr<db::Database> database;
  ~Planner() {
    // The database is let go before its folder is removed, so its files are not deleted under a
    // connection this object still holds.
    database.reset();
    std::error_code ec;
    fs::remove_all(folder, ec);
  }
};

// Fills the database on the first call. Later calls return the same one, so both benchmarks and
// the check read identical rows.
Planner& planner() {
  static Planner p = [] {
    Planner made;
    std::string templ = (fs::temp_directory_path() / "qv-bench-XXXXXX").string();
    made.folder = ::mkdtemp(templ.data());
    auto opened = db::open_database(made.folder / "quorvane.db");
    if (!opened) std::abort();
    sqlite3* h = opened->connection.get();
    // One transaction around the whole fill, committed at the end, spares a commit for each
    // inserted row.
    exec(h, "BEGIN");
    exec(h, "INSERT INTO workspaces (id, name, vault_path, created_at, updated_at) VALUES ('w', 'W', '/v', 1, 1)");
    // 7 September 2026 is a Monday and 2 July 2027 a Friday, so the term runs over whole school
    // weeks.
    const std::int64_t term_first = local(ymd(2026, 9, 7));
    const std::int64_t term_last = local(ymd(2027, 7, 2), 12);
    exec(h, "INSERT INTO study_terms (id, workspace_id, name, starts_on, ends_on, alternates_weeks, created_at, "
            "updated_at) VALUES ('t', 'w', 'Year', " + std::to_string(term_first) + ", " + std::to_string(term_last) +
            ", 1, 1, 1)");
    for (int s = 0; s < 20; ++s)
      exec(h, "INSERT INTO study_subjects (id, workspace_id, name, color, created_at, updated_at) VALUES ('s" +
                  std::to_string(s) + "', 'w', 'Subject " + std::to_string(s) + "', " + std::to_string(s * 1000) +
                  ", 1, 1)");
    for (int g = 0; g < 8; ++g)
      exec(h, "INSERT INTO study_tags (id, workspace_id, name, color, created_at, updated_at) VALUES ('g" +
                  std::to_string(g) + "', 'w', 'tag " + std::to_string(g) + "', 1, 1, 1)");
    auto event = db::prepare(h,
                             "INSERT INTO study_events (id, workspace_id, subject_id, title, event_type, starts_at, "
                             "ends_at, location, remind_at, recurrence, created_at, updated_at) "
                             "VALUES (?1, 'w', ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, 1, 1)");
    auto entry = db::prepare(h,
                             "INSERT INTO study_timetable_entries (id, workspace_id, term_id, subject_id, weekday, "
                             "week_parity, created_at, updated_at) VALUES (?1, 'w', 't', ?2, ?3, ?4, 1, 1)");
    // ?1 is used twice because a class's event and its timetable entry are given the same id.
    auto link = db::prepare(h, "INSERT INTO study_timetable_entry_events (event_id, entry_id) VALUES (?1, ?1)");
    auto tag = db::prepare(h, "INSERT INTO study_event_tags (event_id, tag_id) VALUES (?1, ?2)");
    // One millisecond before midnight of 3 July, so the rule still allows classes on the last
    // Friday, 2 July.
    const std::string until = std::to_string(local(ymd(2027, 7, 3)) - 1);
    for (int i = 0; i < 400; ++i) {
      const std::string id = "c" + std::to_string(i);
      // Class 7, for example, gets weekday 2 and hour 9, and so first meets on Wednesday 9
      // September 2026 at 9:00. Its remainder by 3 is 1, which makes it a B class with interval 2.
      const int weekday = i % 5;
      const int hour = 8 + (i / 5) % 9;
      // 134 classes get A, 133 get B and 133 have no parity and meet weekly. The letter is stored
      // only in the entry; the rule just says every second week, and A and B classes alike are
      // given a start in the term's first week.
      const char* parity = i % 3 == 0 ? "A" : i % 3 == 1 ? "B" : nullptr;
      const std::int64_t start = local(ymd(2026, 9, 7) + date::days{weekday}, hour);
      const std::string rule = std::string("{\"freq\":\"weekly\",\"interval\":") + (parity ? "2" : "1") +
                               ",\"weekdays\":[" + std::to_string(weekday) + "],\"until\":" + until +
                               ",\"except\":[]}";
      const std::string subject = "s" + std::to_string(i % 20);
      // Entry and event are inserted before the link, which names both. An empty SqlParam stores
      // NULL for a class without parity.
      db::db_execute(entry.value(), db::ParamList{{id, subject, weekday, parity ? db::SqlParam(parity) : db::SqlParam()}});
      // 3,300,000 ms makes each class 55 minutes long.
      db::db_execute(event.value(), db::ParamList{{id, subject, "Subject " + std::to_string(i % 20), "lecture", start,
                                                   start + 3'300'000, "Room " + std::to_string(i % 30),
                                                   db::SqlParam(), rule}});
      db::db_execute(link.value(), db::OneText{id});
    }
    for (int i = 0; i < 100; ++i) {
      const std::string id = "u" + std::to_string(i);
      // Started up to a year before the window, so the walks begin early.
      const std::int64_t start = local(kFrom - date::days{(i * 37) % 365}, 7 + i % 12);
      // Of each ten series three are daily, five weekly and two monthly, which makes 30, 50 and
      // 20.
      const char* freq = i % 10 < 3 ? "daily" : i % 10 < 8 ? "weekly" : "monthly";
      // Even series have interval 1 and odd ones 2. There is no end date, and the exception list
      // holds the series' own first start, so expansion also has an exclusion to apply.
      const std::string rule = std::string("{\"freq\":\"") + freq + "\",\"interval\":" +
                               std::to_string(1 + i % 2) + ",\"weekdays\":[" + std::to_string(i % 7) +
                               "],\"until\":null,\"except\":[" + std::to_string(start) + "]}";
      // Each lasts 30 minutes with a reminder 15 minutes before the start. The subject and the
      // location are NULL.
      db::db_execute(event.value(), db::ParamList{{id, db::SqlParam(), "Routine " + std::to_string(i), "other", start,
                                                   start + 1'800'000, db::SqlParam(), start - 900'000, rule}});
      db::db_execute(tag.value(), db::TwoTexts{id, "g" + std::to_string(i % 8)});
      // Each fourth series gets a second tag. Adding 3 before taking the remainder by 8 never
      // gives the first tag again, so no pair is inserted twice.
      if (i % 4 == 0) db::db_execute(tag.value(), db::TwoTexts{id, "g" + std::to_string((i + 3) % 8)});
    }
    for (int i = 0; i < 40; ++i) {
      // Every ninth day or so, some a whole week: Monday to Friday.
      const date::local_days first = kFrom + date::days{i * 9};
      const date::local_days last = first + date::days{i % 4 == 0 ? 4 : 0};
      exec(h, "INSERT INTO study_days_off (id, workspace_id, name, starts_on, ends_on, created_at, updated_at) VALUES "
              "('d" + std::to_string(i) + "', 'w', 'Off', " + std::to_string(local(first)) + ", " +
              std::to_string(local(last)) + ", 1, 1)");
    }
    exec(h, "COMMIT");
    // The opened database moves into the shared state here, so the fill has to be finished and
    // committed by this point.
    made.database = db::make_database_state(std::move(opened).value(), made.folder / "vaults");
    return made;
  }();
  return p;
}

// Computed during program start. It must stay below kFrom, because such constants in one file are
// initialised in the order they are written.
const std::int64_t kFromMs = local(kFrom);

// The command's body and its answer.
std::string command_answer(std::size_t& items) {
  auto listed = commands::study::occurrences::list_event_occurrences_body(*planner().database, zone(), "w", kFromMs,
                                                                          kFromMs + kWindow);
  if (!listed) std::abort();
  // The count goes out through the parameter so that the returned text can be compared as it is.
  items = listed->size();
  return json::to_compact_string(*listed);
}

// --- the same work by hand --------------------------------------------------

struct Tag {
  std::string id, workspace, name;
  std::int64_t color;
};

// One event as read from the SELECT, in column order. An empty optional stands for NULL and is
// written as JSON null.
struct Row {
  std::string id, workspace;
  std::optional<std::string> subject, subject_name;
  std::int64_t subject_color = 0;
  std::optional<std::string> assignment, grade;
  std::string title, type;
  std::int64_t starts_at = 0;
  std::optional<std::int64_t> ends_at;
  bool all_day = false;
  std::optional<std::string> location, notes;
  std::optional<std::int64_t> remind_at;
  std::optional<rec::Recurrence> rule;
  std::optional<std::string> status, original;
  std::optional<std::int64_t> original_start;
  std::optional<std::string> reason;
};

// The type is tested first so that NULL stays apart from empty text. The text is copied because
// SQLite's pointer ends with the next step or finalize.
std::optional<std::string> opt_text(sqlite3_stmt* s, int i) {
  if (sqlite3_column_type(s, i) == SQLITE_NULL) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(sqlite3_column_text(s, i)), sqlite3_column_bytes(s, i));
}
std::optional<std::int64_t> opt_int(sqlite3_stmt* s, int i) {
  // sqlite3_column_int64 returns 0 for NULL, so without this test a missing time would look like
  // the time 0.
  if (sqlite3_column_type(s, i) == SQLITE_NULL) return std::nullopt;
  return sqlite3_column_int64(s, i);
}

void write_text(json::Writer& w, const std::optional<std::string>& t) {
  if (t) w.string(*t);
  else w.null();
}
void write_int(json::Writer& w, std::optional<std::int64_t> v) {
  if (v) w.i64(*v);
  else w.null();
}

// Key names and their order must match the command's JSON exactly, because check_same_answers
// compares the two texts byte for byte.
void write_item(json::Writer& w, const Row& r, std::int64_t start, const std::vector<Tag>* tags) {
  w.begin_object();
  w.key("id"); w.string(r.id);
  w.key("workspaceId"); w.string(r.workspace);
  w.key("subjectId"); write_text(w, r.subject);
  w.key("subjectName"); write_text(w, r.subject_name);
  w.key("subjectColor"); w.i64(r.subject_color);
  w.key("assignmentId"); write_text(w, r.assignment);
  w.key("gradeId"); write_text(w, r.grade);
  w.key("title"); w.string(r.title);
  w.key("eventType"); w.string(r.type);
  w.key("startsAt"); w.i64(start);
  // The stored end belongs to the first occurrence, so its distance from the stored start is
  // carried over: a 55-minute class ends 3,300,000 ms after whichever start is written.
  w.key("endsAt"); write_int(w, r.ends_at ? std::optional(start + (*r.ends_at - r.starts_at)) : std::nullopt);
  w.key("allDay"); w.boolean(r.all_day);
  w.key("location"); write_text(w, r.location);
  w.key("notes"); write_text(w, r.notes);
  // The same shift for the reminder. One stored 900,000 ms before the series start comes out 15
  // minutes before this occurrence.
  w.key("remindAt"); write_int(w, r.remind_at ? std::optional(start + (*r.remind_at - r.starts_at)) : std::nullopt);
  w.key("recurrence");
  if (r.rule) {
    w.begin_object();
    w.key("freq"); w.string(r.rule->freq);
    w.key("interval"); w.u64(r.rule->interval);
    w.key("weekdays"); w.begin_array();
    for (auto d : r.rule->weekdays) w.u64(d);
    w.end_array();
    w.key("until"); write_int(w, r.rule->until);
    w.key("except"); w.begin_array();
    for (auto e : r.rule->except) w.i64(e);
    w.end_array();
    w.end_object();
  } else {
    w.null();
  }
  w.key("occurrence_status"); write_text(w, r.status);
  w.key("original_event_id"); write_text(w, r.original);
  w.key("original_occurrence_start"); write_int(w, r.original_start);
  w.key("cancellationReason"); write_text(w, r.reason);
  w.key("tags"); w.begin_array();
  // An event without tags still gets an empty array, not null.
  if (tags) {
    for (const Tag& t : *tags) {
      w.begin_object();
      w.key("id"); w.string(t.id);
      w.key("workspaceId"); w.string(t.workspace);
      w.key("name"); w.string(t.name);
      w.key("color"); w.i64(t.color);
      w.end_object();
    }
  }
  w.end_array();
  w.end_object();
}

std::string baseline_answer(std::size_t& items) {
  auto& database = *planner().database;
  const std::int64_t from = kFromMs, to = kFromMs + kWindow;
  {
    std::vector<Row> rows;
    std::map<std::string, std::vector<Tag>> tags;
    timetable::ClassWeekRules rules;
    {
      // The lock covers the reads only. Its block closes before the series are expanded and the
      // answer is written.
      auto guard = db::lock_database(database).value();
      sqlite3* h = guard->get();
      std::string sql = "SELECT ";
      // The column list comes from the shared header, and the numbers 0 to 19 below depend on its
      // order. A column added or moved there has to be followed here.
      sql.append(commands::study::shared::study_event_columns)
          .append(commands::study::shared::study_event_from)
          .append(" WHERE e.workspace_id = ?1 AND (e.starts_at < ?2 OR EXISTS (SELECT 1 FROM "
                  "study_timetable_entry_events pe JOIN study_timetable_entries en ON en.id = pe.entry_id "
                  "JOIN study_terms t ON t.id = en.term_id WHERE pe.event_id = e.id AND t.starts_on < ?2))");
      sqlite3_stmt* s = nullptr;
      sqlite3_prepare_v2(h, sql.c_str(), -1, &s, nullptr);
      sqlite3_bind_text(s, 1, "w", -1, SQLITE_STATIC);
      // ?2 stands twice in the text and is bound once. The window's start is not part of the
      // query, because a series begun long before can still reach into the window.
      sqlite3_bind_int64(s, 2, to);
      while (sqlite3_step(s) == SQLITE_ROW) {
        Row r;
        r.id = *opt_text(s, 0);
        r.workspace = *opt_text(s, 1);
        r.subject = opt_text(s, 2);
        r.subject_name = opt_text(s, 3);
        r.subject_color = sqlite3_column_int64(s, 4);
        r.assignment = opt_text(s, 5);
        r.grade = opt_text(s, 6);
        r.title = *opt_text(s, 7);
        r.type = *opt_text(s, 8);
        r.starts_at = sqlite3_column_int64(s, 9);
        r.ends_at = opt_int(s, 10);
        r.all_day = sqlite3_column_int64(s, 11) != 0;
        r.location = opt_text(s, 12);
        r.notes = opt_text(s, 13);
        r.remind_at = opt_int(s, 14);
        // A row whose rule comes back empty is treated as a single event further down.
        r.rule = rec::parse_stored_recurrence(opt_text(s, 15));
        r.status = opt_text(s, 16);
        r.original = opt_text(s, 17);
        r.original_start = opt_int(s, 18);
        r.reason = opt_text(s, 19);
        rows.push_back(std::move(r));
      }
      sqlite3_finalize(s);
      // Reads the tags of all events in one pass instead of one query per event. The order by name
      // carries over into each event's list.
      sqlite3_prepare_v2(h,
                         "SELECT j.event_id, t.id, t.workspace_id, t.name, t.color FROM study_event_tags j "
                         "JOIN study_tags t ON t.id = j.tag_id WHERE t.workspace_id = ?1 ORDER BY t.name",
                         -1, &s, nullptr);
      sqlite3_bind_text(s, 1, "w", -1, SQLITE_STATIC);
      while (sqlite3_step(s) == SQLITE_ROW)
        tags[*opt_text(s, 0)].push_back({*opt_text(s, 1), *opt_text(s, 2), *opt_text(s, 3), sqlite3_column_int64(s, 4)});
      sqlite3_finalize(s);
      // Loaded while the lock is held, since it reads through the same connection.
      rules = timetable::load_day_off_and_class_week_rules(h, zone(), "w").value();
    }
    // Points into rows instead of copying the event for each occurrence. This holds because rows
    // is complete before the first item is made and does not change afterwards.
    struct Item {
      std::int64_t start;
      const Row* row;
    };
    std::vector<Item> list;
    for (const Row& r : rows) {
      const std::int64_t duration = r.ends_at ? *r.ends_at - r.starts_at : 0;
      if (!r.rule) {
        // Kept when it starts before the window ends and does not end before the window starts. An
        // event ending exactly at from still counts; one starting exactly at to does not.
        if (r.starts_at < to && r.starts_at + duration >= from) list.push_back({r.starts_at, &r});
        continue;
      }
      // Days off cancel classes only. The user's own series go on through holidays.
      const bool is_class = rules.rules.contains(r.id);
      for (std::int64_t start :
           timetable::expand_occurrence_dates(zone(), rules, r.id, r.starts_at, duration, *r.rule, from, to)) {
        if (is_class) {
          const auto& ranges = rules.day_off_ranges;
          // Finds the first range that starts after the class, so the one before it is the only
          // one that can contain it. This needs ranges sorted by start and not overlapping. For 10
          // September 2026 at 8:00 the next range starts on 19 September, so the one from 10
          // September is tested.
          auto after = std::upper_bound(ranges.begin(), ranges.end(), start,
                                        [](std::int64_t s, const timetable::DayOffRange& d) { return s < d.start; });
          if (after != ranges.begin() && start < std::prev(after)->end) continue;
        }
        list.push_back({start, &r});
      }
    }
    // Start, title and id together leave no ties between different events. The id is needed: c0
    // and c180 share weekday, hour, parity and the title Subject 0.
    std::stable_sort(list.begin(), list.end(), [](const Item& a, const Item& b) {
      if (a.start != b.start) return a.start < b.start;
      if (a.row->title != b.row->title) return a.row->title < b.row->title;
      return a.row->id < b.row->id;
    });
    std::string answer;
    json::Writer w(answer);
    w.begin_array();
    for (const Item& item : list) {
      auto found = tags.find(item.row->id);
      write_item(w, *item.row, item.start, found == tags.end() ? nullptr : &found->second);
    }
    w.end_array();
    items = list.size();
    return answer;
  }
}

// Both give the same answer, or the comparison means nothing.
void check_same_answers() {
  // Runs once per process, before either benchmark's timed loop, so the first-use setup is not
  // measured either. The test a > 0 rules out two answers that agree only because both are empty.
  static const bool same = [] {
    std::size_t a = 0, b = 0;
    return command_answer(a) == baseline_answer(b) && a == b && a > 0;
  }();
  if (!same) {
    std::fprintf(stderr, "the baseline's answer differs from the command's\n");
    std::abort();
  }
}

void BM_ListEventOccurrences(benchmark::State& state) {
  check_same_answers();
  std::size_t items = 0;
  for (auto _ : state) benchmark::DoNotOptimize(command_answer(items));
  // The count is the same in each round, so the last one is reported.
  state.counters["occurrences"] = static_cast<double>(items);
}
BENCHMARK(BM_ListEventOccurrences)->Unit(benchmark::kMillisecond);

void BM_BaselineByHand(benchmark::State& state) {
  check_same_answers();
  std::size_t items = 0;
  // Each round prepares its statements, reads the rows and builds the JSON afresh, as the
  // command's side also starts from the database each time.
  for (auto _ : state) benchmark::DoNotOptimize(baseline_answer(items));
  state.counters["occurrences"] = static_cast<double>(items);
}
BENCHMARK(BM_BaselineByHand)->Unit(benchmark::kMillisecond);

}  // namespace
