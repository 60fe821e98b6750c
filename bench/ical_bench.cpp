// The calendar reader on a generated 16 MiB feed of plain VEVENTs (UTC and
// Europe/Paris, a tenth of them weekly series with COUNT), against libical
// doing the same work in the same run: parse, resolve DTSTART and DTEND,
// read SUMMARY, LOCATION and DESCRIPTION, walk each RRULE to its
// occurrences and keep every occurrence as an item. Also the peak memory the
// reader adds, and the time of calendars whose series walk exactly the
// per-calendar total of candidate days. Then the time a calendar source
// holds the database lock for a 10,000-occurrence feed: its first import,
// then a plain refresh that finds every event untouched and rewrites it.
//
// Two ratios, each side timed in turn in every iteration (median and spread
// over three repetitions):
// - CalendarFileImportRatio: the import of the 16 MiB feed from its file
//   (read, parse, synchronise, mark the catalog) against reading and
//   parsing it and inserting the same source, event and item rows in one
//   transaction with prepared statements;
// - CalendarRefreshRatio: the lock a plain refresh of the 10,000-occurrence
//   source holds against the bare writes of the same event and item rows.
// CalendarFileImportPeakMemory and CalendarBareImportPeakMemory give the
// resident growth of each side over the file's size.
//
// Run each memory benchmark alone (--benchmark_filter=ReaderPeakMemory, …)
// for a figure unaffected by the others.
#include <benchmark/benchmark.h>

#include <libical/ical.h>

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "commands/study/calendar_sources/fetch.h"
#include "commands/study/calendar_sources/sync.h"
#include "commands/study/ical/ical.h"
#include "db/open.h"
#include "core/ids.h"
#include "db/statement.h"
#include "db/transaction.h"
#include "json/write.h"
#include "vault/task_catalog.h"
#include "peak_memory.h"

namespace {

namespace ical = quorvane_lib::commands::study::ical;

// The zone is looked up on the first call and the pointer kept, so calls inside timed loops cost
// only a static check. locate_zone throws when the time zone database has no such zone.
const date::time_zone* paris() {
  static const date::time_zone* const zone = date::locate_zone("Europe/Paris");
  return zone;
}

// Appends events until the next one, with the closing line, would pass kMaxCalendarBytes, so the
// text comes as near the limit as whole events allow without crossing it.
std::string feed() {
  std::string out = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//quorvane bench//EN\r\n";
  char buf[1024];
  for (int i = 0;; ++i) {
    // Days stay within 1 to 28, so each date exists in every month, and the month moves on after
    // 28 events. For i = 30 this gives day 3, month 2, hour 8, in UTC because i is even. Multiples
    // of ten are even too, so the weekly series all fall on UTC events.
    const int day = 1 + i % 28, month = 1 + (i / 28) % 12, hour = 8 + i % 10;
    const bool in_paris = i % 2 == 1;
    const char* zone = in_paris ? ";TZID=Europe/Paris" : "";
    const char* z = in_paris ? "" : "Z";
    // snprintf returns the length the whole event needs, even if it had to cut it. That length is
    // later used to copy from buf, so a longer template must still fit in 1024 bytes.
    int n = std::snprintf(buf, sizeof buf,
                          "BEGIN:VEVENT\r\nUID:evt-%07d@bench.example\r\nDTSTAMP:20250101T000000Z\r\n"
                          "DTSTART%s:2025%02d%02dT%02d0000%s\r\nDTEND%s:2025%02d%02dT%02d3000%s\r\n"
                          "SUMMARY:Cours %d — Analyse et probabilités\r\nLOCATION:Bâtiment A\\, salle %d\r\n"
                          "DESCRIPTION:Chapitre %d : intégrales\\, primitives et changements de variable.\\n"
                          "Apporter le polycopié et une calculatrice.\r\n%s"
                          "END:VEVENT\r\n",
                          i, zone, month, day, hour, z, zone, month, day, hour + 1, z, i, i % 300, i % 12,
                          i % 10 == 0 ? "RRULE:FREQ=WEEKLY;COUNT=8\r\n" : "");
    // The 15 is the length of the closing "END:VCALENDAR" line with its CR and LF. Testing before
    // the append means the loop never has to take an event back out.
    if (out.size() + static_cast<std::size_t>(n) + 15 > ical::kMaxCalendarBytes) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  out.append("END:VCALENDAR\r\n");
  return out;
}

// Built once and shared, so both readers work on the same bytes and no timed loop pays for
// generating them.
const std::string& the_feed() {
  static const std::string text = feed();
  return text;
}

// libical's side: what the reader's items hold.
struct BaselineItem {
  // These strings are copies, because the pointers libical hands out belong to a component tree
  // that is freed before the items are used.
  std::string uid, title;
  std::optional<std::string> location, description;
  // Both times are milliseconds since the Unix epoch; libical's seconds are multiplied by 1000 on
  // the way in.
  std::int64_t starts_at = 0;
  std::optional<std::int64_t> ends_at;
};

// A time without TZID is taken as UTC, which holds for this feed because it writes either a TZID
// or a trailing Z. An unknown zone name gives a null zone, which is why Libical16MiB looks for
// Europe/Paris before it starts.
icaltimezone* zone_of(icalproperty* property) {
  icalparameter* tzid = icalproperty_get_first_parameter(property, ICAL_TZID_PARAMETER);
  if (!tzid) return icaltimezone_get_utc_timezone();
  return icaltimezone_get_builtin_timezone(icalparameter_get_tzid(tzid));
}

// libical returns null for a property the event lacks, and a std::string must not be built from
// null, so absence becomes nullopt.
std::optional<std::string> text_of(const char* text) {
  if (!text) return std::nullopt;
  return std::string(text);
}

// Relies on the feed's shape: each event has UID, SUMMARY, DTSTART and DTEND, and these are used
// without null checks. Only LOCATION and DESCRIPTION may be missing. One item comes out per
// occurrence, in feed order and then in series order.
std::vector<BaselineItem> libical_read(const std::string& text) {
  std::vector<BaselineItem> items;
  icalcomponent* root = icalparser_parse_string(text.c_str());
  for (icalcomponent* c = icalcomponent_get_first_component(root, ICAL_VEVENT_COMPONENT); c;
       c = icalcomponent_get_next_component(root, ICAL_VEVENT_COMPONENT)) {
    icalproperty* start_property = icalcomponent_get_first_property(c, ICAL_DTSTART_PROPERTY);
    icalproperty* end_property = icalcomponent_get_first_property(c, ICAL_DTEND_PROPERTY);
    icaltimezone* zone = zone_of(start_property);
    const icaltimetype start = icalproperty_get_dtstart(start_property);
    const icaltimetype end = icalproperty_get_dtend(end_property);
    // The length is worked out once, in seconds and with each end in its own zone, then added to
    // every occurrence. An event from 08:00 to 09:30 gives 5,400, so each item ends 5,400,000 ms
    // after it starts.
    const std::int64_t span =
        icaltime_as_timet_with_zone(end, zone_of(end_property)) - icaltime_as_timet_with_zone(start, zone);
    BaselineItem base;
    base.uid = icalcomponent_get_uid(c);
    base.title = icalcomponent_get_summary(c);
    base.location = text_of(icalcomponent_get_location(c));
    base.description = text_of(icalcomponent_get_description(c));
    // Each occurrence is a full copy of the event's texts with its own times. The local time is
    // converted with the zone of DTSTART, occurrence by occurrence, so a change of UTC offset
    // within a series would be followed.
    auto keep = [&](icaltimetype at) {
      BaselineItem item = base;
      item.starts_at = static_cast<std::int64_t>(icaltime_as_timet_with_zone(at, zone)) * 1000;
      item.ends_at = item.starts_at + span * 1000;
      items.push_back(std::move(item));
    };
    if (icalproperty* rule = icalcomponent_get_first_property(c, ICAL_RRULE_PROPERTY)) {
      // The iterator starts at DTSTART and counts it as the first occurrence, so COUNT=8 gives
      // eight items. A null time marks the end of the series. The iterator is separate from the
      // component tree and needs its own free.
      icalrecur_iterator* it = icalrecur_iterator_new(icalproperty_get_rrule(rule), start);
      for (icaltimetype at = icalrecur_iterator_next(it); !icaltime_is_null_time(at); at = icalrecur_iterator_next(it))
        keep(at);
      icalrecur_iterator_free(it);
    } else {
      keep(start);
    }
  }
  // Frees the events and properties under the root as well; the items stay valid because they own
  // their strings.
  icalcomponent_free(root);
  return items;
}

// The feed is built before the measurement, so its own 16 MiB is already in the starting figure
// and only what the reader adds counts as growth. The figures are in KiB, hence the 1024: a growth
// of 32,768 KiB over a 16 MiB text gives 2.0.
void ReaderPeakMemory(benchmark::State& state) {
  const std::string& text = the_feed();
  for (auto _ : state) {
    qvbench::reset_peak();
    const long before = qvbench::rss_kib();
    auto items = ical::parse_icalendar(text, paris());
    // SkipWithError marks the run as failed but does not leave the loop body, so the item counter
    // below still has to test items before using it.
    if (!items) state.SkipWithError(items.error().text.c_str());
    state.counters["growth_over_input"] =
        static_cast<double>(qvbench::peak_kib() - before) * 1024.0 / static_cast<double>(text.size());
    state.counters["items"] = static_cast<double>(items ? items->size() : 0);
  }
}
// One iteration only: a second could start with memory the allocator kept from the first and show
// a smaller growth.
BENCHMARK(ReaderPeakMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

// Freeing the items falls inside the timed iteration here and in Libical16MiB, so both sides pay
// for building and for releasing their results.
void Reader16MiB(benchmark::State& state) {
  const std::string& text = the_feed();
  std::size_t count = 0;
  for (auto _ : state) {
    auto items = ical::parse_icalendar(text, paris());
    if (!items) state.SkipWithError(items.error().text.c_str());
    else count = items->size();
    benchmark::DoNotOptimize(items);
  }
  state.counters["items"] = static_cast<double>(count);
  // Both readers report bytes over the same text, so their throughput figures compare directly.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(Reader16MiB)->Unit(benchmark::kMillisecond);

void Libical16MiB(benchmark::State& state) {
  const std::string& text = the_feed();
  // An error set before the loop keeps its body from running, so a libical without the zone
  // reports the error instead of a time for the wrong conversions.
  if (!icaltimezone_get_builtin_timezone("Europe/Paris")) state.SkipWithError("libical has no Europe/Paris");
  std::size_t count = 0;
  for (auto _ : state) {
    auto items = libical_read(text);
    count = items.size();
    benchmark::DoNotOptimize(items);
  }
  state.counters["items"] = static_cast<double>(count);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(Libical16MiB)->Unit(benchmark::kMillisecond);

// 54 series of 366,000 candidate days and one of 236,000: every UNTIL-bound
// walk of the calendar's candidate-day total, in the zone and frequency
// given (a month or year rule works out each day's date, a day rule not).
std::string candidate_total_calendar(const char* start, const char* freq) {
  std::string out = "BEGIN:VCALENDAR\r\n";
  // Adds one series whose UNTIL depends on days. With days = 3 the limit is 6 January 09:00 plus
  // two days less a second, that is 8 January 2025 08:59:59 UTC.
  auto add = [&](int n, int days) {
    // UNTIL a second before the first day left out, 6 January 2025 09:00 + days.
    const auto until = date::sys_days{date::year{2025} / 1 / 6} + std::chrono::hours{9} +
                       date::days{days - 1} - std::chrono::seconds{1};
    // Splits the instant into a calendar date and the time left within that day, as the UNTIL text
    // needs them apart. The longest series ends in the year 3027, which still fits the four-digit
    // year.
    const auto day = date::floor<date::days>(until);
    const date::year_month_day ymd{day};
    const date::hh_mm_ss tod{until - day};
    char buf[512];
    // The huge INTERVAL keeps the results few while the span to UNTIL stays long. A daily rule of
    // 366,000 days meets only days 0, 100,000, 200,000 and 300,000, while 100,000 months or years
    // reach past UNTIL at the first step. The casts match the argument types to the printf
    // formats.
    std::snprintf(buf, sizeof buf,
                  "BEGIN:VEVENT\r\nUID:walk-%02d\r\n%s\r\n"
                  "RRULE:FREQ=%s;INTERVAL=100000;UNTIL=%04d%02u%02uT%02lld%02lld%02lldZ\r\nEND:VEVENT\r\n",
                  n, start, freq, static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                  static_cast<unsigned>(ymd.day()), static_cast<long long>(tod.hours().count()),
                  static_cast<long long>(tod.minutes().count()), static_cast<long long>(tod.seconds().count()));
    out.append(buf);
  };
  // 54 times 366,000 is 19,764,000, and the last 236,000 bring the sum to exactly 20,000,000.
  // Changing either number or the count of series moves the calendar off that total.
  for (int i = 0; i < 54; ++i) add(i, 366'000);
  add(54, 236'000);
  out.append("END:VCALENDAR\r\n");
  return out;
}

// start is a whole DTSTART line, with its TZID parameter if it has one, and freq the bare FREQ
// value. The calendar text is made before the loop, so only the parse is timed.
void CandidateDayTotal(benchmark::State& state, const char* start, const char* freq) {
  const std::string text = candidate_total_calendar(start, freq);
  for (auto _ : state) {
    auto items = ical::parse_icalendar(text, paris());
    if (!items) state.SkipWithError(items.error().text.c_str());
    benchmark::DoNotOptimize(items);
  }
}
// This start and the Paris one at 10:00 are the same instant, since Paris is an hour ahead of UTC
// in January, so the shared UNTIL bounds both in the same way.
BENCHMARK_CAPTURE(CandidateDayTotal, utc, "DTSTART:20250106T090000Z", "DAILY")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(CandidateDayTotal, paris, "DTSTART;TZID=Europe/Paris:20250106T100000", "DAILY")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(CandidateDayTotal, floating, "DTSTART:20250106T100000", "DAILY")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(CandidateDayTotal, utc_monthly, "DTSTART:20250106T090000Z", "MONTHLY")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(CandidateDayTotal, paris_yearly, "DTSTART;TZID=Europe/Paris:20250106T100000", "YEARLY")
    ->Unit(benchmark::kMillisecond);


// --- the lock held by a calendar source's synchronisation ------------------

namespace cs = quorvane_lib::commands::study::calendar_sources;
namespace db = quorvane_lib::db;
namespace fs = std::filesystem;

// 9,000 single events and 100 weekly series of ten, half of them in
// Europe/Paris: 10,000 occurrences.
std::string source_feed() {
  std::string out = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\n";
  char buf[1024];
  // The first 100 events carry the rule: 100 times 10 occurrences plus 9,000 single ones makes the
  // 10,000 that SourceDb insists on. Changing the counts here means changing that check too.
  for (int i = 0; i < 9'100; ++i) {
    const bool series = i < 100;
    const int day = 1 + i % 28, month = 1 + (i / 28) % 12, hour = 8 + i % 10;
    const char* zone = i % 2 ? ";TZID=Europe/Paris" : "";
    const char* z = i % 2 ? "" : "Z";
    std::snprintf(buf, sizeof buf,
                  "BEGIN:VEVENT\r\nUID:src-%05d@bench.example\r\nDTSTART%s:2025%02d%02dT%02d0000%s\r\n"
                  "DTEND%s:2025%02d%02dT%02d3000%s\r\nSUMMARY:Cours %d\r\nLOCATION:Salle %d\r\n%sEND:VEVENT\r\n",
                  i, zone, month, day, hour, z, zone, month, day, hour + 1, z, i % 40, i % 300,
                  series ? "RRULE:FREQ=WEEKLY;COUNT=10\r\n" : "");
    out.append(buf);
  }
  out.append("END:VCALENDAR\r\n");
  return out;
}

// One open database in a temporary folder, with workspace 'w' and the parsed items ready for
// reuse. Benchmarks pass on copies of items and must leave the original intact, since later ones
// read it as well.
struct SourceDb {
  fs::path folder;
  db::Connection connection;
  std::vector<ical::ParsedCalendarItem> items;
  SourceDb() {
    // mkdtemp writes the final name over the six X characters in place, so it needs a mutable
    // buffer.
    std::string templ = (fs::temp_directory_path() / "qv-bench-XXXXXX").string();
    folder = ::mkdtemp(templ.data());
    auto opened = db::open_database(folder / "quorvane.db");
    if (!opened) std::abort();
    connection = std::move(opened->connection);
    if (!db::execute_batch(connection.get(), "INSERT INTO workspaces (id, name, vault_path, created_at, updated_at)"
                                             " VALUES ('w', 'W', '/v', 1, 1)"))
      std::abort();
    auto parsed = ical::parse_icalendar(source_feed(), paris());
    // A feed that fails to parse or yields another number of occurrences stops the program, so no
    // lock time is reported for a different amount of work.
    if (!parsed || parsed->size() != 10'000) std::abort();
    items = std::move(parsed).value();
  }
  ~SourceDb() {
    // The connection is closed before its folder is removed, so SQLite no longer has the database
    // files open when they are deleted.
    connection.reset();
    std::error_code ec;
    fs::remove_all(folder, ec);
  }
  // The lock hold: the synchronisation and the catalog mark.
  void sync(benchmark::State& state, std::vector<ical::ParsedCalendarItem> taken) {
    // taken is received by value and moved on. The caller makes the copy, and the timed loops do
    // so while the clock is paused or not yet started, so the hold does not include copying 10,000
    // items.
    auto result = cs::sync_calendar_source(connection.get(), "w", "Feed", "https://example.com/feed.ics", std::nullopt,
                                           false, std::move(taken));
    if (!result) state.SkipWithError(result.error().text.c_str());
    quorvane_lib::vault::task_catalog::mark_catalog_changed("w");
    benchmark::DoNotOptimize(result);
  }
  // Empties the sources and events but keeps workspace 'w', which the rows written afterwards
  // refer to.
  void clear() {
    if (!db::execute_batch(connection.get(), "DELETE FROM study_calendar_sources; DELETE FROM study_events"))
      std::abort();
  }
};

// Created on first use and shared until the program exits. The benchmarks call it before their
// loops, which keeps the setup out of their times.
SourceDb& source_db() {
  static SourceDb made;
  return made;
}

// Clearing before each iteration makes every synchronisation a first import; without it, the
// second iteration would find the source already there and measure a refresh.
void CalendarImportLockHold(benchmark::State& state) {
  SourceDb& s = source_db();
  for (auto _ : state) {
    state.PauseTiming();
    s.clear();
    auto taken = s.items;
    state.ResumeTiming();
    s.sync(state, std::move(taken));
  }
  state.counters["occurrences"] = static_cast<double>(s.items.size());
}
BENCHMARK(CalendarImportLockHold)->Unit(benchmark::kMillisecond);

// The synchronisation before the loop stores the source, and every timed one then brings the same
// items again, so each iteration is a refresh with nothing changed.
void CalendarRefreshLockHold(benchmark::State& state) {
  SourceDb& s = source_db();
  s.clear();
  s.sync(state, s.items);
  for (auto _ : state) {
    state.PauseTiming();
    auto taken = s.items;
    state.ResumeTiming();
    s.sync(state, std::move(taken));
  }
  state.counters["occurrences"] = static_cast<double>(s.items.size());
}
BENCHMARK(CalendarRefreshLockHold)->Unit(benchmark::kMillisecond);

// --- the ratios of the import and the refresh ------------------------------

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point from) {
  return std::chrono::duration<double, std::milli>(Clock::now() - from).count();
}

// Spread over the repetitions, beside the library's mean, median and stddev.
void with_spread(benchmark::internal::Benchmark* b) {
  // Each function gets one value per repetition and dereferences the result, so it needs at least
  // one value; the benchmarks that apply this ask for three.
  b->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });
  b->ComputeStatistics("max", [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); });
}

// The snapshot the synchronisation stores for a new event, written directly.
std::string new_event_baseline(std::string_view id, std::string_view workspace_id, const ical::ParsedCalendarItem& item,
                               std::int64_t now) {
  // The keys of the event object are in alphabetical order. CalendarFileImportRatio compares this
  // text with what the synchronisation stored, so a different order, or a key left out instead of
  // written as null, stops the benchmark.
  std::string out;
  quorvane_lib::json::Writer w(out);
  auto opt_text = [&](const std::optional<std::string>& text) {
    if (text) w.string(*text);
    else w.null();
  };
  w.begin_object();
  w.key("event");
  w.begin_object();
  // Written as the number 0 or 1, like the all_day column, and not as a JSON boolean, which would
  // differ in the comparison.
  w.key("all_day"); w.i64(item.all_day ? 1 : 0);
  w.key("assignment_id"); w.null();
  w.key("cancellation_reason"); w.null();
  w.key("created_at"); w.i64(now);
  w.key("ends_at");
  if (item.ends_at) w.i64(*item.ends_at);
  else w.null();
  w.key("event_type"); w.string("lecture");
  w.key("grade_id"); w.null();
  w.key("id"); w.string(id);
  w.key("location"); opt_text(item.location);
  w.key("notes"); opt_text(item.description);
  w.key("occurrence_status"); w.null();
  w.key("original_event_id"); w.null();
  w.key("original_occurrence_start"); w.null();
  w.key("recurrence"); w.null();
  w.key("remind_at"); w.null();
  w.key("starts_at"); w.i64(item.starts_at);
  w.key("subject_id"); w.null();
  w.key("title"); w.string(item.title);
  w.key("workspace_id"); w.string(workspace_id);
  w.end_object();
  w.key("tags");
  w.begin_array();
  w.end_array();
  w.end_object();
  return out;
}

// For steps whose failure would make the figures meaningless: it ends the whole program, and also
// serves helpers that have no benchmark state to report to.
void must(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "ical_bench: %s\n", what);
    std::abort();
  }
}

// The baseline's required work after the parse: the same source, event and
// item rows in one transaction, each table through one prepared statement.
void bare_insert(sqlite3* conn, std::string_view location, const std::vector<ical::ParsedCalendarItem>& items) {
  // A failed step returns an error from the transaction body, and the check after it turns that
  // into an abort, so a partial insert is never timed as a full one.
  auto done = db::in_transaction(conn, [&]() -> quorvane_lib::Result<void> {
    const std::string source_id = quorvane_lib::new_id();
    const std::int64_t now = quorvane_lib::now_millis();
    db::SqlParams source{source_id, "w", "Feed", location, "file", std::nullopt, now};
    if (!db::execute_sql(conn,
                         "INSERT INTO study_calendar_sources (id, workspace_id, name, location, kind, subject_id,"
                         " updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
                         db::ParamList{source}))
      return quorvane_lib::CommandError::invalid("source");
    // ?9 fills both created_at and updated_at. The fixed 'lecture' and the NULL subject must agree
    // with the values new_event_baseline writes.
    auto event = db::prepare(conn,
                             "INSERT INTO study_events (id, workspace_id, subject_id, title, event_type, starts_at,"
                             " ends_at, all_day, location, notes, created_at, updated_at)"
                             " VALUES (?1, ?2, NULL, ?3, 'lecture', ?4, ?5, ?6, ?7, ?8, ?9, ?9)");
    auto item_row = db::prepare(conn,
                                "INSERT INTO study_calendar_items (source_id, uid, recurrence_id, event_id, baseline)"
                                " VALUES (?1, ?2, ?3, ?4, ?5)");
    if (!event || !item_row) return quorvane_lib::CommandError::invalid("prepare");
    for (const ical::ParsedCalendarItem& item : items) {
      // The same id and time go into the event row and into its snapshot, so the two describe one
      // event. The event is inserted first because the item row refers to it by this id.
      const std::string id = quorvane_lib::new_id();
      const std::int64_t at = quorvane_lib::now_millis();
      db::SqlParams row{id, "w", item.title, item.starts_at, item.ends_at, item.all_day ? 1 : 0,
                        item.location, item.description, at};
      if (!db::db_execute_params(*event, row)) return quorvane_lib::CommandError::invalid("event");
      db::SqlParams kept{source_id, item.uid, item.recurrence_id, id, new_event_baseline(id, "w", item, at)};
      if (!db::db_execute_params(*item_row, kept)) return quorvane_lib::CommandError::invalid("item");
    }
    return quorvane_lib::ok();
  });
  must(static_cast<bool>(done), "the bare insert failed");
}

struct FeedFile {
  fs::path folder, path;
  FeedFile() {
    std::string templ = (fs::temp_directory_path() / "qv-bench-feed-XXXXXX").string();
    folder = ::mkdtemp(templ.data());
    path = folder / "feed.ics";
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // file is complete before anyone reads it.
    std::ofstream(path, std::ios::binary) << the_feed();
  }
  ~FeedFile() {
    std::error_code ec;
    fs::remove_all(folder, ec);
  }
  std::string location() const { return path.string(); }
};

// The first call writes the file. Callers fetch it before they start a clock or reset the peak, so
// the writing stays out of their figures.
const FeedFile& feed_file() {
  static const FeedFile made;
  return made;
}

// The file's text is released on return and only the items live on, so on both sides it is gone
// before any row is written. The feed fits the size limit because feed() stops below it.
std::vector<ical::ParsedCalendarItem> read_and_parse(const std::string& path) {
  auto text = cs::read_calendar_file(path, ical::kMaxCalendarBytes);
  must(static_cast<bool>(text), "the feed file does not read");
  auto items = ical::parse_icalendar(*text, paris());
  must(static_cast<bool>(items), "the feed does not parse");
  return std::move(items).value();
}

// The import command's work once the location is known: the text from the
// file, the parse (after which the command lets the text go), then under the
// lock the synchronisation and the mark.
void import_by_file(sqlite3* conn, const std::string& path) {
  auto items = read_and_parse(path);
  auto result = cs::sync_calendar_source(conn, "w", "Feed", path, std::nullopt, false, std::move(items));
  must(static_cast<bool>(result), "the import failed");
  quorvane_lib::vault::task_catalog::mark_catalog_changed("w");
}

// The item rows as both sides store them, but for the ids and times each
// side makes.
std::vector<std::string> stored_rows(sqlite3* conn) {
  // Removes the id and creation time from the snapshot, as they differ on each run, and sorts by
  // uid and recurrence so that insertion order does not matter. The event's columns go through
  // json_object because joining a NULL with || would turn the whole row NULL. The join leaves out
  // an item without an event.
  auto rows = db::query_rows_sql(
      conn,
      "SELECT i.uid || ' ' || i.recurrence_id || ' ' || json_remove(i.baseline, '$.event.id', '$.event.created_at')"
      " || ' ' || json_object('t', e.title, 'l', e.location, 'n', e.notes, 's', e.starts_at,"
      " 'e', e.ends_at, 'a', e.all_day, 'k', e.event_type, 'w', e.workspace_id)"
      " FROM study_calendar_items i JOIN study_events e ON e.id = i.event_id ORDER BY i.uid, i.recurrence_id",
      db::NoParams{}, [](const db::Row& r) { return db::row_text(r, 0); });
  must(static_cast<bool>(rows), "the stored rows do not read");
  return std::move(rows).value();
}

// Runs both sides once without timing to prove they store equal rows, then times them one after
// the other in each iteration. Only the import is reported as the benchmark's time; the baseline
// appears in the counters.
void CalendarFileImportRatio(benchmark::State& state) {
  SourceDb& s = source_db();
  const std::string path = feed_file().location();
  {
    // Both sides store the same rows.
    s.clear();
    bare_insert(s.connection.get(), path, read_and_parse(path));
    const auto bare = stored_rows(s.connection.get());
    s.clear();
    import_by_file(s.connection.get(), path);
    must(bare == stored_rows(s.connection.get()), "the bare insert stores other rows than the import");
  }
  double base_ms = 0, import_ms = 0;
  for (auto _ : state) {
    // Each side starts from empty tables, and each clear runs while neither clock is counting.
    s.clear();
    auto start = Clock::now();
    // The parsed items are a temporary destroyed at the end of this statement, so the baseline's
    // time includes freeing them, as the import's does.
    bare_insert(s.connection.get(), path, read_and_parse(path));
    base_ms += ms_since(start);
    s.clear();
    start = Clock::now();
    import_by_file(s.connection.get(), path);
    const double took = ms_since(start);
    import_ms += took;
    // Manual time is given in seconds, while took is in milliseconds.
    state.SetIterationTime(took / 1000.0);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["baseline_ms"] = base_ms / n;
  state.counters["import_ms"] = import_ms / n;
  // The quotient of the sums equals that of the averages, since both sides ran equally often: 500
  // ms against 400 ms gives 1.25.
  state.counters["ratio"] = import_ms / base_ms;
}
BENCHMARK(CalendarFileImportRatio)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)->Repetitions(3)
    ->Apply(with_spread);

// kBare chooses the side, so both are measured by the same steps and against the same file size.
template <bool kBare>
void ImportPeakMemory(benchmark::State& state) {
  SourceDb& s = source_db();
  const FeedFile& file = feed_file();
  const std::string path = file.location();
  const double file_bytes = static_cast<double>(fs::file_size(file.path));
  for (auto _ : state) {
    state.PauseTiming();
    s.clear();
    state.ResumeTiming();
    // The peak is reset after the clear, so memory used by the deletes does not count. The cached
    // feed is already resident by then, but the copy read from the file is part of the growth.
    qvbench::reset_peak();
    const long before = qvbench::rss_kib();
    if (kBare) bare_insert(s.connection.get(), path, read_and_parse(path));
    else import_by_file(s.connection.get(), path);
    state.counters["growth_over_file"] = static_cast<double>(qvbench::peak_kib() - before) * 1024.0 / file_bytes;
  }
}
void CalendarFileImportPeakMemory(benchmark::State& state) { ImportPeakMemory<false>(state); }
void CalendarBareImportPeakMemory(benchmark::State& state) { ImportPeakMemory<true>(state); }
BENCHMARK(CalendarFileImportPeakMemory)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(CalendarBareImportPeakMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

// The bare writes of a plain refresh: every event and item row rewritten
// with the values the refresh gives them, in one transaction.
struct RefreshRows {
  // event_ids and baselines run parallel to the items they were read for: index i in each belongs
  // to items[i].
  std::string source_id;
  std::vector<std::string> event_ids, baselines;
};

// Expects a single source in the table, as a clear followed by one synchronisation leaves, because
// the query picks it without a condition. One prepared statement then serves the lookup of every
// item.
RefreshRows refresh_rows(sqlite3* conn, const std::vector<ical::ParsedCalendarItem>& items) {
  RefreshRows out;
  auto source = db::query_one_sql<db::TextColumn>(conn, "SELECT id FROM study_calendar_sources", db::NoParams{});
  must(static_cast<bool>(source), "no source");
  out.source_id = *source;
  auto stmt = db::prepare(conn,
                          "SELECT event_id, baseline FROM study_calendar_items"
                          " WHERE source_id = ?1 AND uid = ?2 AND recurrence_id = ?3");
  must(static_cast<bool>(stmt), "prepare");
  for (const ical::ParsedCalendarItem& item : items) {
    auto row = db::load_calendar_item_baseline(*stmt, out.source_id, item.uid, item.recurrence_id);
    // The row must exist and its event id must not be null, since the next line dereferences it.
    must(row && row->first, "an item row is missing");
    out.event_ids.push_back(*row->first);
    out.baselines.push_back(row->second);
  }
  return out;
}

// items must be the same list, in the same order, that rows was made from, because ids and
// snapshots are matched by index alone.
void bare_refresh_writes(sqlite3* conn, const RefreshRows& rows, const std::vector<ical::ParsedCalendarItem>& items) {
  auto done = db::in_transaction(conn, [&]() -> quorvane_lib::Result<void> {
    auto event = db::prepare(conn,
                             "UPDATE study_events SET subject_id = ?2, title = ?3, event_type = 'lecture',"
                             " starts_at = ?4, ends_at = ?5, all_day = ?6, location = ?7, notes = ?8,"
                             " updated_at = ?9, remind_at = NULL, recurrence = NULL, occurrence_status = NULL,"
                             " cancellation_reason = NULL, original_event_id = NULL,"
                             " original_occurrence_start = NULL, assignment_id = NULL, grade_id = NULL WHERE id = ?1");
    auto item_row = db::prepare(conn,
                                "UPDATE study_calendar_items SET event_id = ?4, baseline = ?5"
                                " WHERE source_id = ?1 AND uid = ?2 AND recurrence_id = ?3");
    if (!event || !item_row) return quorvane_lib::CommandError::invalid("prepare");
    if (!db::execute_sql(conn, "UPDATE study_calendar_sources SET updated_at = ?2 WHERE id = ?1",
                         db::ParamList{db::SqlParams{rows.source_id, quorvane_lib::now_millis()}}))
      return quorvane_lib::CommandError::invalid("source");
    for (std::size_t i = 0; i < items.size(); ++i) {
      const ical::ParsedCalendarItem& item = items[i];
      // Values are bound by number and not by their place in the SQL: the event id comes first as
      // ?1, although the UPDATE names it last. The nullopt sets subject_id to NULL.
      db::SqlParams row{rows.event_ids[i], std::nullopt,  item.title,       item.starts_at,          item.ends_at,
                        item.all_day ? 1 : 0, item.location, item.description, quorvane_lib::now_millis()};
      if (!db::db_execute_params(*event, row)) return quorvane_lib::CommandError::invalid("event");
      // The snapshot is written back as it was read, so the row is rewritten without a change of
      // content.
      db::SqlParams kept{rows.source_id, item.uid, item.recurrence_id, rows.event_ids[i], rows.baselines[i]};
      if (!db::db_execute_params(*item_row, kept)) return quorvane_lib::CommandError::invalid("item");
    }
    return quorvane_lib::ok();
  });
  must(static_cast<bool>(done), "the bare writes failed");
}

void CalendarRefreshRatio(benchmark::State& state) {
  SourceDb& s = source_db();
  s.clear();
  s.sync(state, s.items);
  // The ids are read once, so the loop depends on a refresh keeping the same source and event
  // rows. An UPDATE that matches no row still succeeds and would not reveal a mismatch.
  const RefreshRows rows = refresh_rows(s.connection.get(), s.items);
  double base_ms = 0, refresh_ms = 0;
  for (auto _ : state) {
    // Copied before either clock starts, so neither side is charged for it. No clear is needed
    // between the two, as both only rewrite rows that exist.
    auto taken = s.items;
    auto start = Clock::now();
    bare_refresh_writes(s.connection.get(), rows, s.items);
    base_ms += ms_since(start);
    start = Clock::now();
    s.sync(state, std::move(taken));
    const double took = ms_since(start);
    refresh_ms += took;
    state.SetIterationTime(took / 1000.0);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["baseline_ms"] = base_ms / n;
  state.counters["refresh_ms"] = refresh_ms / n;
  state.counters["ratio"] = refresh_ms / base_ms;
}
// Each repetition runs the function afresh, setup included, and averages three refreshes, so the
// spread is taken over three averages and not over nine single times.
BENCHMARK(CalendarRefreshRatio)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3)->Repetitions(3)
    ->Apply(with_spread);

}  // namespace
