// The weekly series of a class planned from its term: first lessons, A/B
// weeks, the end of the term, clock changes and dates out of the calendar,
// under several zones.
#include "commands/study/timetable/class_plan.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "commands/study/planner_db.h"
#include "core/i18n.h"

namespace {

using namespace qvtest::planner;
namespace timetable = quorvane_lib::commands::study::timetable;
using timetable::SlotMinuteRange;

// The zones differ in offset and in their clock changes, so a calculation made in UTC days would
// fail in some of them.
const char* const kZones[] = {"UTC", "Europe/Paris", "America/New_York", "America/Sao_Paulo"};

// Gives an empty text for a plan that succeeded, so comparing it with a refusal also fails when
// nothing was refused.
std::string message_of(const quorvane_lib::Result<timetable::PlannedSeries>& planned) {
  return planned ? "" : planned.error().text;
}

TEST(ClassPlan, OwnHoursTakeAStartAndAnEndWithinTheDay) {
  struct Case {
    // Minutes since midnight. Both missing means that the class uses periods; only one of them is
    // refused.
    std::optional<std::int64_t> start, end;
    const char* refusal;  // nullptr: accepted
  };
  // The start may be 0 to 1439 and the end at most 1440, which is 24:00. 480 to 480 is refused
  // because the end must come after the start, and 1440 to 1441 because it leaves the day.
  const Case cases[] = {
      {std::nullopt, std::nullopt, nullptr},
      {480, std::nullopt, "A class at its own hours needs a start and an end."},
      {std::nullopt, 540, "A class at its own hours needs a start and an end."},
      {480, 480, "A class starts at 00:00 or later and ends after it starts, by 24:00 at the latest."},
      {-1, 60, "A class starts at 00:00 or later and ends after it starts, by 24:00 at the latest."},
      {600, 1441, "A class starts at 00:00 or later and ends after it starts, by 24:00 at the latest."},
      {1440, 1441, "A class starts at 00:00 or later and ends after it starts, by 24:00 at the latest."},
      {0, 1440, nullptr},
      {1439, 1440, nullptr},
  };
  for (const Case& c : cases) {
    auto hours = timetable::validate_class_hours(c.start, c.end);
    if (c.refusal) {
      // -99 stands for a missing bound in the failure text only.
      ASSERT_FALSE(hours) << c.start.value_or(-99) << "-" << c.end.value_or(-99);
      EXPECT_EQ(hours.error().text, c.refusal);
    } else {
      ASSERT_TRUE(hours);
      // Without a start the hours hold no range of their own, which is why own is read only in the
      // branch below.
      EXPECT_EQ(hours->uses_slots(), !c.start);
      if (c.start) {
        EXPECT_EQ(*hours->own, (SlotMinuteRange{*c.start, *c.end}));
      }
    }
  }
}

TEST(ClassPlan, BackToBackPeriodsMakeOneBlockABreakMakesTwo) {
  using Ranges = std::vector<SlotMinuteRange>;
  // 480-540 and 540-600 share the minute 540 and join into 480-600. The gap from 600 to 630 keeps
  // the third period apart.
  EXPECT_EQ(timetable::collect_slot_minute_ranges({{480, 540}, {540, 600}, {630, 690}}),
            (Ranges{{480, 600}, {630, 690}}));
  EXPECT_EQ(timetable::collect_slot_minute_ranges({{480, 540}, {600, 660}}), (Ranges{{480, 540}, {600, 660}}));
  // Two halves of a day may join up to the full range of 0 to 1440.
  EXPECT_EQ(timetable::collect_slot_minute_ranges({{0, 720}, {720, 1440}}), (Ranges{{0, 1440}}));
  EXPECT_EQ(timetable::collect_slot_minute_ranges({}), Ranges{});
}

// Weeks run from Monday to Sunday, and the week that holds the first day of the term is A at
// offset 0. A term from Sunday 6 September thus has an A week of one day: Monday the 7th is
// already B and the first Monday of an A week is the 14th. Offset 1 swaps the letters, so Monday A
// falls on the 7th.
TEST(ClassPlan, FirstLessonWeeksAndTheEndOfTheTerm) {
  struct Case {
    const char* what;
    date::local_days first, last;
    // Counts from 0 for Monday to 6 for Sunday.
    std::uint8_t weekday;
    SlotMinuteRange range;
    const char* parity;
    int offset;
    date::local_days lesson;  // the first lesson's day
    int start_hour, start_minute;
    // Needed for a range that ends at 1440, since that lesson ends at midnight of the next day.
    // Otherwise the end is worked out from the range on the lesson's own day.
    std::optional<date::local_days> end_day;  // a lesson that ends on a later day
  };
  const auto mon = ymd(2026, 9, 7), sun = ymd(2026, 9, 6), fri = ymd(2026, 9, 11);
  const auto dec18 = ymd(2026, 12, 18), dec20 = ymd(2026, 12, 20);
  const std::optional<date::local_days> same_day;
  const Case cases[] = {
      {"a Wednesday in a term from a Monday", mon, dec18, 2, {480, 540}, nullptr, 0, ymd(2026, 9, 9), 8, 0, same_day},
      {"the term's own first day", mon, dec18, 0, {615, 675}, nullptr, 0, mon, 10, 15, same_day},
      {"the whole day", mon, dec18, 0, {0, 1440}, nullptr, 0, mon, 0, 0, ymd(2026, 9, 8)},
      {"Monday B after a Sunday start", sun, dec20, 0, {480, 540}, "B", 0, mon, 8, 0, same_day},
      {"Monday A after a Sunday start", sun, dec20, 0, {480, 540}, "A", 0, ymd(2026, 9, 14), 8, 0, same_day},
      {"Monday A, first week B", sun, dec20, 0, {480, 540}, "A", 1, mon, 8, 0, same_day},
      {"Monday B, first week B", sun, dec20, 0, {480, 540}, "B", 1, ymd(2026, 9, 14), 8, 0, same_day},
      {"Sunday A on the first day", sun, dec20, 6, {480, 540}, "A", 0, sun, 8, 0, same_day},
      {"Sunday B a week on", sun, dec20, 6, {480, 540}, "B", 0, ymd(2026, 9, 13), 8, 0, same_day},
      {"the last day's weekday", mon, fri, 4, {900, 960}, nullptr, 0, fri, 15, 0, same_day},
      {"a one-day term", fri, fri, 4, {900, 960}, "A", 0, fri, 15, 0, same_day},
  };
  for (const char* name : kZones) {
    const date::time_zone* zone = date::locate_zone(name);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(name) + ": " + c.what);
      std::optional<std::string> parity;
      // The parity is set in a second step because building a std::string from a null pointer is
      // undefined.
      if (c.parity) parity = c.parity;
      auto planned = timetable::plan_class_series(zone, local_ms(zone, c.first), local_ms(zone, c.last), c.weekday,
                                                  c.range, parity, c.offset);
      ASSERT_TRUE(planned) << planned.error().text;
      // Compared as local text, so a failure shows wall-clock times instead of milliseconds.
      EXPECT_EQ(local_text(zone, planned->first_start, true),
                local_text(zone, local_ms(zone, c.lesson, c.start_hour, c.start_minute), true));
      // The end minute is passed as minutes past hour 0, so 540 stands for 09:00.
      const std::int64_t end =
          c.end_day ? local_ms(zone, *c.end_day) : local_ms(zone, c.lesson, 0, static_cast<int>(c.range.end_minute));
      EXPECT_EQ(planned->first_end, end);
      // The series runs to the last millisecond of the term's last day: local midnight of the day
      // after, less one. Taking that midnight from the zone stays right on days that do not last
      // 24 hours.
      EXPECT_EQ(planned->until, local_ms(zone, c.last + date::days{1}) - 1);
      // A class with a parity repeats every second week, one without it each week.
      EXPECT_EQ(planned->interval, c.parity ? 2u : 1u);
    }
  }
}

TEST(ClassPlan, ATermWithoutTheWeekdayNamesItInTheInterfaceLanguage) {
  struct Case {
    date::local_days first, last;
    std::uint8_t weekday;
    const char* parity;
    const char* english;
    const char* french;
  };
  // Wednesday 9 to Monday 14 September falls between two Tuesdays. 7 to 13 September is a single A
  // week, so it has no Monday in B. From Sunday 6 September the A week is over after one day, and
  // Thursday the 10th already lies in B.
  const Case cases[] = {
      {ymd(2026, 9, 9), ymd(2026, 9, 14), 1, nullptr, "This semester has no Tuesday.", "Ce semestre n’a pas de mardi."},
      {ymd(2026, 9, 7), ymd(2026, 9, 13), 0, "B", "This semester has no Monday in week B.",
       "Ce semestre n’a pas de lundi en semaine B."},
      {ymd(2026, 9, 6), ymd(2026, 9, 12), 3, "A", "This semester has no Thursday in week A.",
       "Ce semestre n’a pas de jeudi en semaine A."},
  };
  const date::time_zone* zone = date::locate_zone("Europe/Paris");
  for (const Case& c : cases) {
    std::optional<std::string> parity;
    if (c.parity) parity = c.parity;
    // The plan is made anew for each language, since the refusal carries finished text.
    auto plan = [&] {
      return timetable::plan_class_series(zone, local_ms(zone, c.first), local_ms(zone, c.last), c.weekday, {480, 540},
                                          parity, 0);
    };
    EXPECT_EQ(message_of(plan()), c.english);
    quorvane_lib::set_ui_language(quorvane_lib::UiLanguage::French);
    EXPECT_EQ(message_of(plan()), c.french);
    quorvane_lib::set_ui_language(quorvane_lib::UiLanguage::English);
  }
}

TEST(ClassPlan, ClockChangesTakeTheLaterTimeAndDatesOutsideTheCalendarAreRefused) {
  const auto* paris = date::locate_zone("Europe/Paris");
  const auto* sao_paulo = date::locate_zone("America/Sao_Paulo");
  // Sao Paulo skipped 00:00 to 01:00 on 2018-11-04: 00:30 is 01:30 local.
  EXPECT_EQ(timetable::local_minute_to_epoch_ms(sao_paulo, ymd(2018, 11, 4), 30).value(),
            utc_ms(ymd(2018, 11, 4), 3, 30));
  // Paris showed 02:30 twice on 2026-10-25: the later one.
  EXPECT_EQ(timetable::local_minute_to_epoch_ms(paris, ymd(2026, 10, 25), 150).value(),
            utc_ms(ymd(2026, 10, 25), 1, 30));
  // Minute 1440 is the midnight that ends the day. Paris is back at UTC+1 by then, so it falls at
  // 23:00Z on the same date.
  EXPECT_EQ(timetable::local_minute_to_epoch_ms(paris, ymd(2026, 10, 25), 1440).value(), utc_ms(ymd(2026, 10, 25), 23));

  const char* out_of_range = "This date is out of range.";
  constexpr std::int64_t max = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t min = std::numeric_limits<std::int64_t>::min();
  for (const char* name : kZones) {
    const date::time_zone* zone = date::locate_zone(name);
    SCOPED_TRACE(name);
    // The extreme values of the type must give a refusal and not overflow on the way to a local
    // date.
    for (std::int64_t instant : {max, min}) {
      auto day = timetable::local_date_of_instant(zone, instant);
      ASSERT_FALSE(day);
      EXPECT_EQ(day.error().text, out_of_range);
      EXPECT_EQ(message_of(timetable::plan_class_series(zone, instant, max, 0, {480, 540}, std::nullopt, 0)),
                out_of_range);
    }
    // The term's last day is the calendar's: the midnight after it is not.
    const date::local_days last_day = quorvane_lib::platform::timezone::kLastDay;
    const std::int64_t last = local_ms(zone, last_day);
    // ISO numbers Monday as 1, the planner as 0. Using the weekday of the last day itself means
    // that a lesson exists, so the refusal comes from the end of the series and not from a missing
    // weekday.
    const auto weekday = static_cast<std::uint8_t>(date::weekday{last_day}.iso_encoding() - 1);
    EXPECT_EQ(message_of(timetable::plan_class_series(zone, last, last, weekday, {480, 540}, std::nullopt, 0)),
              out_of_range);
    // The same limit seen directly: minute 1440 of the last day is the midnight after it, already
    // outside the calendar.
    EXPECT_EQ(timetable::local_minute_to_epoch_ms(zone, quorvane_lib::platform::timezone::kLastDay, 1440).error().text,
              out_of_range);
  }
  // Seconds round down: the last millisecond before 1970 is on its last day.
  EXPECT_EQ(timetable::local_date_of_instant(date::locate_zone("UTC"), -1).value(), ymd(1969, 12, 31));
}

TEST(ClassPlan, WeekdayNamesEndWithSunday) {
  const std::vector<std::string> english = {"Monday",   "Tuesday", "Wednesday", "Thursday", "Friday",
                                            "Saturday", "Sunday",  "Sunday",    "Sunday"};
  // Numbers above 6 do not fail; 7 and 255 are both named Sunday, as the last entries of the list
  // expect.
  const std::uint8_t days[] = {0, 1, 2, 3, 4, 5, 6, 7, 255};
  for (std::size_t i = 0; i < std::size(days); ++i) EXPECT_EQ(timetable::weekday_label(days[i]), english[i]);
  // The names are looked up at each call, so they follow the language at once. English is set
  // again at the end for the tests that come after.
  quorvane_lib::set_ui_language(quorvane_lib::UiLanguage::French);
  EXPECT_EQ(timetable::weekday_label(0), "lundi");
  EXPECT_EQ(timetable::weekday_label(6), "dimanche");
  quorvane_lib::set_ui_language(quorvane_lib::UiLanguage::English);
}

}  // namespace
