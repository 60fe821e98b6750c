// Class dates on SQL rows: bounded by the term, following A/B weeks that
// pause in whole weeks off, and losing their starts on days off.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "commands/study/planner_db.h"
#include "commands/study/timetable/class_dates.h"
#include "commands/study/timetable/event_window.h"

namespace {

using namespace qvtest::planner;
namespace timetable = quorvane_lib::commands::study::timetable;

// Each table case runs under these four zones with the same expected dates, because terms, weeks
// and days off are counted in local days and not in UTC.
const char* const kZones[] = {"UTC", "Europe/Paris", "America/New_York", "America/Sao_Paulo"};

// Leaves out the year to keep the tables short, so a date in 2027 has to be written by other
// means, as the Paris test does.
struct Day {
  int m, d;  // in 2026
};
date::local_days on(Day day) { return ymd(2026, day.m, day.d); }

// The title also serves as the id of both the entry and the event, so titles must differ within
// one case.
struct Class {
  const char* title;
  const char* parity;  // "A", "B" or nullptr
  // Goes into the rule's JSON as it stands, so it must be the text of an array, with 0 for Monday.
  const char* weekdays;  // the stored rule's list
  Day stored_start;      // at 08:00
  const char* freq = "weekly";
  int interval = 1;
};

struct Term {
  // When false, both dates of the term are stored as NULL, and first and last are ignored.
  bool dated = true;
  Day first{9, 7};  // a Monday
  Day last{12, 18};
  // With 0 the week that holds the first day is an A week; with 1 it is a B week.
  int week_a_offset = 0;
};

// Every class is a lecture of one timetable entry of the term; days off are
// stored at noon, since only their local date counts.
void store(PlannerDb& t, const date::time_zone* zone, const Term& term, const std::vector<Class>& classes,
           const std::vector<std::pair<Day, Day>>& days_off) {
  // One database serves the cases of a zone in turn, so the rows of the last case are cleared
  // first. Events and entries go before the subjects and terms they point to.
  t.exec("DELETE FROM study_events; DELETE FROM study_days_off; DELETE FROM study_timetable_entries; "
         "DELETE FROM study_terms; DELETE FROM study_subjects;"
         "INSERT INTO study_subjects (id, workspace_id, name, created_at, updated_at) VALUES ('s', 'w1', 'S', 0, 0)");
  std::string first = term.dated ? std::to_string(local_ms(zone, on(term.first))) : "NULL";
  std::string last = term.dated ? std::to_string(local_ms(zone, on(term.last), 12)) : "NULL";
  t.exec("INSERT INTO study_terms (id, workspace_id, name, starts_on, ends_on, week_a_offset, created_at, updated_at) "
         "VALUES ('t', 'w1', 'T', " + first + ", " + last + ", " + std::to_string(term.week_a_offset) + ", 0, 0)");
  for (const Class& c : classes) {
    const std::string id = c.title;
    const std::int64_t start = local_ms(zone, on(c.stored_start), 8);
    const std::string parity = c.parity ? std::string("'") + c.parity + "'" : "NULL";
    // The rule runs until 30 June 2027, well past the terms in use, so where a series stops early
    // it is the term that ends it and not the rule.
    const std::string rule = std::string("{\"freq\":\"") + c.freq + "\",\"interval\":" + std::to_string(c.interval) +
                             ",\"weekdays\":" + c.weekdays + ",\"until\":" +
                             std::to_string(local_ms(zone, ymd(2027, 6, 30))) + ",\"except\":[]}";
    // The entry's weekday is 0 for each class, even where the rule lists other days, so the dates
    // expected below follow the rule. A lesson lasts 5,400,000 ms, which is 90 minutes.
    t.exec("INSERT INTO study_timetable_entries (id, workspace_id, term_id, subject_id, weekday, week_parity, "
           "created_at, updated_at) VALUES ('" + id + "', 'w1', 't', 's', 0, " + parity + ", 0, 0);"
           "INSERT INTO study_events (id, workspace_id, subject_id, title, event_type, starts_at, ends_at, recurrence, "
           "created_at, updated_at) VALUES ('" + id + "', 'w1', 's', '" + id + "', 'lecture', " +
           std::to_string(start) + ", " + std::to_string(start + 5'400'000) + ", '" + rule + "', 0, 0);"
           "INSERT INTO study_timetable_entry_events (event_id, entry_id) VALUES ('" + id + "', '" + id + "')");
  }
  for (const auto& [from, to] : days_off) {
    t.exec("INSERT INTO study_days_off (id, workspace_id, name, starts_on, ends_on, created_at, updated_at) VALUES "
           "(hex(randomblob(8)), 'w1', 'Off', " + std::to_string(local_ms(zone, on(from), 12)) + ", " +
           std::to_string(local_ms(zone, on(to), 12)) + ", 0, 0)");
  }
}

// "title date" of every item listed in [from, to).
std::vector<std::string> listed(PlannerDb& t, const date::time_zone* zone, Day from, Day to, bool with_time = false) {
  // Loading is given only the upper bound of the window; the lower bound comes in when the
  // occurrences are expanded.
  auto window = timetable::load_events_in_window(t.conn, zone, "w1", local_ms(zone, on(to)));
  // The failure is recorded without ending the function, which must return a vector, and the check
  // below then leaves before the missing window is used.
  EXPECT_TRUE(window);
  std::vector<std::string> out;
  if (!window) return out;
  for (const auto& item :
       timetable::expand_event_occurrences(zone, *window, local_ms(zone, on(from)), local_ms(zone, on(to))))
    out.push_back(item.title + " " + local_text(zone, item.starts_at, with_time));
  return out;
}

// A week with Monday to Friday off is left out of the A/B count. In the first case the week of 7
// September is A, that of 14 September is skipped, 21 September becomes B and 28 September is A
// again. Class A therefore loses Saturday 19 September as well, while E, which has no parity,
// keeps it. With only Tuesday to Thursday off the week still counts as B, and 22 September is A.
TEST(ClassDates, TermWeeksAndDaysOff) {
  struct Case {
    const char* name;
    Term term;
    // Many classes are stored from before the term, such as 31 August. Two weeks on from there
    // would be 14 September, yet class A is expected on the 7th: in a dated term the weeks count
    // from the term and not from the stored start. A class made daily keeps its own rule and may
    // start before the term, on 5 September.
    std::vector<Class> classes;
    // Ranges may touch and come in any order: 17 to 18 September given before 14 to 16 September
    // still makes one week off. Where the term has no dates, days off remove nothing, so the class
    // of 28 September stays.
    std::vector<std::pair<Day, Day>> days_off;
    // The end is exclusive, as local midnight of that day: the daily case up to 11 September lists
    // the 10th last.
    Day from, to;
    // Items starting together are expected in title order, A before E. A rule without a usable
    // weekday, whether empty or [9,7], falls back to the weekday of the stored start: 3 September
    // is a Thursday, so the term from 7 September gives the 10th and the 17th.
    std::vector<std::string> want;
  } cases[] = {
      {"Mon-Fri off skips the week, weekend included, for A/B classes only",
       {},
       {{"A", "A", "[0,5]", {8, 31}, "weekly", 2}, {"E", nullptr, "[0,5]", {8, 31}}},
       {{{9, 14}, {9, 18}}},
       {9, 1},
       {10, 4},
       {"A 2026-09-07", "E 2026-09-07", "A 2026-09-12", "E 2026-09-12", "E 2026-09-19", "E 2026-09-21",
        "E 2026-09-26", "A 2026-09-28", "E 2026-09-28", "A 2026-10-03", "E 2026-10-03"}},
      {"Tue-Thu off keeps the week counted and takes its classes",
       {},
       {{"A", "A", "[1]", {9, 1}, "weekly", 2}, {"B", "B", "[1]", {9, 1}, "weekly", 2}, {"E", nullptr, "[1]", {9, 1}}},
       {{{9, 15}, {9, 17}}},
       {9, 1},
       {10, 1},
       {"A 2026-09-08", "E 2026-09-08", "A 2026-09-22", "E 2026-09-22", "B 2026-09-29", "E 2026-09-29"}},
      {"Mon-Wed and Thu-Fri merge into a week off",
       {},
       {{"A", "A", "[0]", {8, 31}, "weekly", 2}, {"E", nullptr, "[0]", {8, 31}}},
       {{{9, 17}, {9, 18}}, {{9, 14}, {9, 16}}},
       {9, 1},
       {10, 4},
       {"A 2026-09-07", "E 2026-09-07", "E 2026-09-21", "A 2026-09-28", "E 2026-09-28"}},
      {"Saturday to the Friday 13 days later skips the two weeks after it",
       {},
       {{"A", "A", "[0]", {8, 31}, "weekly", 2}},
       {{{9, 12}, {9, 25}}},
       {9, 1},
       {10, 6},
       {"A 2026-09-07", "A 2026-10-05"}},
      {"a term from a Wednesday: its week is A, and the week after a skipped one is A again",
       {true, {9, 9}},
       {{"M", "A", "[0]", {8, 31}, "weekly", 2}, {"W", "A", "[2]", {9, 2}, "weekly", 2}},
       {{{9, 21}, {9, 25}}},
       {9, 1},
       {10, 5},
       {"W 2026-09-09", "M 2026-09-28", "W 2026-09-30"}},
      {"offset 1: the first week is B",
       {true, {9, 7}, {12, 18}, 1},
       {{"A", "A", "[0]", {8, 31}, "weekly", 2}, {"B", "B", "[0]", {8, 31}, "weekly", 2}},
       {},
       {9, 1},
       {10, 1},
       {"B 2026-09-07", "A 2026-09-14", "B 2026-09-21", "A 2026-09-28"}},
      {"a term without dates: every second week from the stored start, days off kept",
       {false},
       {{"A", "A", "[0]", {9, 14}, "weekly", 2}},
       {{{9, 28}, {10, 2}}},
       {9, 1},
       {10, 15},
       {"A 2026-09-14", "A 2026-09-28", "A 2026-10-12"}},
      {"a class made daily: its own rule, but no starts on days off",
       {},
       {{"D", nullptr, "[]", {9, 5}, "daily"}},
       {{{9, 9}, {9, 9}}},
       {9, 1},
       {9, 11},
       {"D 2026-09-05", "D 2026-09-06", "D 2026-09-07", "D 2026-09-08", "D 2026-09-10"}},
      {"a term shortened to a Monday ends the series with that day",
       {true, {9, 7}, {9, 21}},
       {{"E", nullptr, "[0]", {8, 31}}},
       {},
       {9, 1},
       {11, 1},
       {"E 2026-09-07", "E 2026-09-14", "E 2026-09-21"}},
      {"no weekdays: the stored start's weekday, from the term's first day",
       {},
       {{"E", nullptr, "[]", {9, 3}}},
       {},
       {9, 1},
       {9, 18},
       {"E 2026-09-10", "E 2026-09-17"}},
      {"weekdays above 6 only, as sqlite3 may hold them: the same",
       {},
       {{"E", nullptr, "[9,7]", {9, 3}}},
       {},
       {9, 1},
       {9, 18},
       {"E 2026-09-10", "E 2026-09-17"}},
  };
  for (const char* zone_name : kZones) {
    const auto* zone = date::locate_zone(zone_name);
    PlannerDb t;
    for (const auto& c : cases) {
      // The expected lists look alike, so a failure needs the zone and the case name to be found.
      SCOPED_TRACE(std::string(zone_name) + ": " + c.name);
      store(t, zone, c.term, c.classes, c.days_off);
      EXPECT_EQ(listed(t, zone, c.from, c.to), c.want);
    }
  }
}

// The wall-clock time holds across the change to winter time, and the week
// count runs on across New Year.
TEST(ClassDates, ParisTermAcrossTheClockChangeAndNewYear) {
  const auto* paris = date::locate_zone("Europe/Paris");
  PlannerDb t;
  Term term{true, {9, 7}};
  store(t, paris, term, {{"A", "A", "[0]", {9, 7}, "weekly", 2}, {"E", nullptr, "[0]", {9, 7}}}, {});
  // Day can only name dates in 2026, so the end in February 2027 is written over the stored one.
  t.exec("UPDATE study_terms SET ends_on = " + std::to_string(local_ms(paris, ymd(2027, 2, 12))));
  auto window = timetable::load_events_in_window(t.conn, paris, "w1", utc_ms(ymd(2027, 1, 20), 0));
  ASSERT_TRUE(window);
  std::vector<std::string> every, week_a;
  for (const auto& item : timetable::expand_event_occurrences(paris, *window, utc_ms(ymd(2026, 10, 18), 0),
                                                              utc_ms(ymd(2027, 1, 20), 0))) {
    // The starts are printed in UTC, since local text would read 08:00 on both sides of the clock
    // change and hide a mistake.
    const date::sys_time<std::chrono::minutes> utc{
        std::chrono::duration_cast<std::chrono::minutes>(std::chrono::milliseconds{item.starts_at})};
    (item.title == "E" ? every : week_a).push_back(date::format("%F %R", utc) + "Z");
  }
  // Guards the two index accesses that follow.
  ASSERT_GE(every.size(), 2u);
  // 08:00 in Paris is 06:00Z in summer time on 19 October and 07:00Z on 26 October, the day after
  // the clocks went back.
  EXPECT_EQ(every[0], "2026-10-19 06:00Z");
  EXPECT_EQ(every[1], "2026-10-26 07:00Z");
  // 11 January is 18 weeks after 7 September, an even number and so an A week. 4 January is 17
  // weeks after it and belongs to B.
  EXPECT_NE(std::find(week_a.begin(), week_a.end(), "2027-01-11 07:00Z"), week_a.end());
  EXPECT_EQ(std::find(week_a.begin(), week_a.end(), "2027-01-04 07:00Z"), week_a.end());
}

TEST(ClassDates, DaysOffBeginAtLocalMidnight) {
  // Clocks went forward at midnight: the day begins at 01:00, 03:00Z.
  const auto* sao_paulo = date::locate_zone("America/Sao_Paulo");
  PlannerDb t;
  // The day off is stored at 15:00Z, in the middle of the local day, so its bounds have to be
  // worked out from the local date.
  t.exec("INSERT INTO study_days_off (id, workspace_id, name, starts_on, ends_on, created_at, updated_at) VALUES "
         "('h', 'w1', 'Off', " + std::to_string(utc_ms(ymd(2018, 11, 4), 15)) + ", " +
         std::to_string(utc_ms(ymd(2018, 11, 4), 15)) + ", 0, 0)");
  auto rules = timetable::load_day_off_and_class_week_rules(t.conn, sao_paulo, "w1");
  ASSERT_TRUE(rules);
  // The range includes its start and excludes its end. It runs from 03:00Z to the next local
  // midnight at 02:00Z, since the zone is at UTC-2 after the change, and so lasts 23 hours.
  EXPECT_EQ(rules->day_off_ranges,
            (std::vector<timetable::DayOffRange>{{utc_ms(ymd(2018, 11, 4), 3), utc_ms(ymd(2018, 11, 5), 2)}}));
  EXPECT_EQ(timetable::day_boundary_ms(sao_paulo, utc_ms(ymd(2018, 11, 4), 15), 0), utc_ms(ymd(2018, 11, 4), 3));
  // Outside the calendar: nothing to place, and the day off is left out.
  EXPECT_EQ(timetable::day_boundary_ms(sao_paulo, std::numeric_limits<std::int64_t>::max(), 0), std::nullopt);
  // An end that lies outside the calendar drops this day off from the list, while the load itself
  // still succeeds.
  t.exec("UPDATE study_days_off SET ends_on = 9223372036854775807");
  rules = timetable::load_day_off_and_class_week_rules(t.conn, sao_paulo, "w1");
  ASSERT_TRUE(rules);
  EXPECT_TRUE(rules->day_off_ranges.empty());
}

}  // namespace
