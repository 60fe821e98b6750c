// The calendar reader on a generated 16 MiB feed of plain VEVENTs (UTC and
// Europe/Paris, a tenth of them weekly series with COUNT), against libical
// doing the same work in the same run: parse, resolve DTSTART and DTEND,
// read SUMMARY, LOCATION and DESCRIPTION, walk each RRULE to its
// occurrences and keep every occurrence as an item. Also the peak memory the
// reader adds, and the time of calendars whose series walk exactly the
// per-calendar total of candidate days. Last, the time a calendar source
// holds the database lock for a 10,000-occurrence feed: its first import,
// then a plain refresh that finds every event untouched and rewrites it.
//
// Run the memory benchmark alone (--benchmark_filter=ReaderPeakMemory) for
// a figure unaffected by the others.
#include <benchmark/benchmark.h>

#include <libical/ical.h>

#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "commands/study/calendar_sources/sync.h"
#include "commands/study/ical/ical.h"
#include "db/open.h"
#include "db/statement.h"
#include "vault/task_catalog.h"
#include "peak_memory.h"

namespace {

namespace ical = quorvane_lib::commands::study::ical;

const date::time_zone* paris() {
  static const date::time_zone* const zone = date::locate_zone("Europe/Paris");
  return zone;
}

std::string feed() {
  std::string out = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//quorvane bench//EN\r\n";
  char buf[1024];
  for (int i = 0;; ++i) {
    const int day = 1 + i % 28, month = 1 + (i / 28) % 12, hour = 8 + i % 10;
    const bool in_paris = i % 2 == 1;
    const char* zone = in_paris ? ";TZID=Europe/Paris" : "";
    const char* z = in_paris ? "" : "Z";
    int n = std::snprintf(buf, sizeof buf,
                          "BEGIN:VEVENT\r\nUID:evt-%07d@bench.example\r\nDTSTAMP:20250101T000000Z\r\n"
                          "DTSTART%s:2025%02d%02dT%02d0000%s\r\nDTEND%s:2025%02d%02dT%02d3000%s\r\n"
                          "SUMMARY:Cours %d — Analyse et probabilités\r\nLOCATION:Bâtiment A\\, salle %d\r\n"
                          "DESCRIPTION:Chapitre %d : intégrales\\, primitives et changements de variable.\\n"
                          "Apporter le polycopié et une calculatrice.\r\n%s"
                          "END:VEVENT\r\n",
                          i, zone, month, day, hour, z, zone, month, day, hour + 1, z, i, i % 300, i % 12,
                          i % 10 == 0 ? "RRULE:FREQ=WEEKLY;COUNT=8\r\n" : "");
    if (out.size() + static_cast<std::size_t>(n) + 15 > ical::kMaxCalendarBytes) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  out.append("END:VCALENDAR\r\n");
  return out;
}

const std::string& the_feed() {
  static const std::string text = feed();
  return text;
}

// libical's side: what the reader's items hold.
struct BaselineItem {
  std::string uid, title;
  std::optional<std::string> location, description;
  std::int64_t starts_at = 0;
  std::optional<std::int64_t> ends_at;
};

icaltimezone* zone_of(icalproperty* property) {
  icalparameter* tzid = icalproperty_get_first_parameter(property, ICAL_TZID_PARAMETER);
  if (!tzid) return icaltimezone_get_utc_timezone();
  return icaltimezone_get_builtin_timezone(icalparameter_get_tzid(tzid));
}

std::optional<std::string> text_of(const char* text) {
  if (!text) return std::nullopt;
  return std::string(text);
}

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
    const std::int64_t span =
        icaltime_as_timet_with_zone(end, zone_of(end_property)) - icaltime_as_timet_with_zone(start, zone);
    BaselineItem base;
    base.uid = icalcomponent_get_uid(c);
    base.title = icalcomponent_get_summary(c);
    base.location = text_of(icalcomponent_get_location(c));
    base.description = text_of(icalcomponent_get_description(c));
    auto keep = [&](icaltimetype at) {
      BaselineItem item = base;
      item.starts_at = static_cast<std::int64_t>(icaltime_as_timet_with_zone(at, zone)) * 1000;
      item.ends_at = item.starts_at + span * 1000;
      items.push_back(std::move(item));
    };
    if (icalproperty* rule = icalcomponent_get_first_property(c, ICAL_RRULE_PROPERTY)) {
      icalrecur_iterator* it = icalrecur_iterator_new(icalproperty_get_rrule(rule), start);
      for (icaltimetype at = icalrecur_iterator_next(it); !icaltime_is_null_time(at); at = icalrecur_iterator_next(it))
        keep(at);
      icalrecur_iterator_free(it);
    } else {
      keep(start);
    }
  }
  icalcomponent_free(root);
  return items;
}

void ReaderPeakMemory(benchmark::State& state) {
  const std::string& text = the_feed();
  for (auto _ : state) {
    qvbench::reset_peak();
    const long before = qvbench::rss_kib();
    auto items = ical::parse_icalendar(text, paris());
    if (!items) state.SkipWithError(items.error().text.c_str());
    state.counters["growth_over_input"] =
        static_cast<double>(qvbench::peak_kib() - before) * 1024.0 / static_cast<double>(text.size());
    state.counters["items"] = static_cast<double>(items ? items->size() : 0);
  }
}
BENCHMARK(ReaderPeakMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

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
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(Reader16MiB)->Unit(benchmark::kMillisecond);

void Libical16MiB(benchmark::State& state) {
  const std::string& text = the_feed();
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
  auto add = [&](int n, int days) {
    // UNTIL a second before the first day left out, 6 January 2025 09:00 + days.
    const auto until = date::sys_days{date::year{2025} / 1 / 6} + std::chrono::hours{9} +
                       date::days{days - 1} - std::chrono::seconds{1};
    const auto day = date::floor<date::days>(until);
    const date::year_month_day ymd{day};
    const date::hh_mm_ss tod{until - day};
    char buf[512];
    std::snprintf(buf, sizeof buf,
                  "BEGIN:VEVENT\r\nUID:walk-%02d\r\n%s\r\n"
                  "RRULE:FREQ=%s;INTERVAL=100000;UNTIL=%04d%02u%02uT%02lld%02lld%02lldZ\r\nEND:VEVENT\r\n",
                  n, start, freq, static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                  static_cast<unsigned>(ymd.day()), static_cast<long long>(tod.hours().count()),
                  static_cast<long long>(tod.minutes().count()), static_cast<long long>(tod.seconds().count()));
    out.append(buf);
  };
  for (int i = 0; i < 54; ++i) add(i, 366'000);
  add(54, 236'000);
  out.append("END:VCALENDAR\r\n");
  return out;
}

void CandidateDayTotal(benchmark::State& state, const char* start, const char* freq) {
  const std::string text = candidate_total_calendar(start, freq);
  for (auto _ : state) {
    auto items = ical::parse_icalendar(text, paris());
    if (!items) state.SkipWithError(items.error().text.c_str());
    benchmark::DoNotOptimize(items);
  }
}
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

struct SourceDb {
  fs::path folder;
  db::Connection connection;
  std::vector<ical::ParsedCalendarItem> items;
  SourceDb() {
    std::string templ = (fs::temp_directory_path() / "qv-bench-XXXXXX").string();
    folder = ::mkdtemp(templ.data());
    auto opened = db::open_database(folder / "quorvane.db");
    if (!opened) std::abort();
    connection = std::move(opened->connection);
    if (!db::execute_batch(connection.get(), "INSERT INTO workspaces (id, name, vault_path, created_at, updated_at)"
                                             " VALUES ('w', 'W', '/v', 1, 1)"))
      std::abort();
    auto parsed = ical::parse_icalendar(source_feed(), paris());
    if (!parsed || parsed->size() != 10'000) std::abort();
    items = std::move(parsed).value();
  }
  ~SourceDb() {
    connection.reset();
    std::error_code ec;
    fs::remove_all(folder, ec);
  }
  // The lock hold: the synchronisation and the catalog mark.
  void sync(benchmark::State& state, std::vector<ical::ParsedCalendarItem> taken) {
    auto result = cs::sync_calendar_source(connection.get(), "w", "Feed", "https://example.com/feed.ics", std::nullopt,
                                           false, std::move(taken));
    if (!result) state.SkipWithError(result.error().text.c_str());
    quorvane_lib::vault::task_catalog::mark_catalog_changed("w");
    benchmark::DoNotOptimize(result);
  }
  void clear() {
    if (!db::execute_batch(connection.get(), "DELETE FROM study_calendar_sources; DELETE FROM study_events"))
      std::abort();
  }
};

SourceDb& source_db() {
  static SourceDb made;
  return made;
}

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

}  // namespace
