// Repeat rules expanded in local time: clock changes, the walk's edges, stored
// rules that were never validated, and the step cap.
#include <gtest/gtest.h>

#include <limits>

#include "commands/recurrence/expand.h"
#include "commands/recurrence/recurrence.h"

namespace {

namespace rec = quorvane_lib::commands::recurrence;
using std::chrono::hours;
using std::chrono::milliseconds;
using std::chrono::minutes;

// Checks how a local day and time are placed in a zone, and how a series start, a duration and a
// rule become the occurrence starts that meet a window. Instants are UTC milliseconds since 1970.
// Expected values come from at() with a UTC offset written out by hand, so they do not depend on
// the zone lookup being tested. Most tests are tables whose rows go through expand_recurrence and
// are compared with a full list or with its first and last entries.
constexpr std::int64_t kDay = 86'400'000;
constexpr std::int64_t kHour = 3'600'000;
// As a window end this leaves the stop to the rule's end, the step cap or the calendar; kMax - 1
// also serves as a start beyond the calendar.
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

// The instant of a wall-clock time read with a UTC offset in hours.
std::int64_t at(date::local_days day, int hour, int minute, int offset_hours = 0) {
  // Reads the local day as if it were a UTC day, then takes the offset away: 02:30 at offset 1 is
  // 01:30 UTC, and 02:30 at offset -5 is 07:30 UTC.
  const auto t = date::sys_days{day.time_since_epoch()} + hours{hour} + minutes{minute} - hours{offset_hours};
  return std::chrono::duration_cast<milliseconds>(t.time_since_epoch()).count();
}

date::local_days ymd(int y, unsigned m, unsigned d) {
  return date::local_days{date::year{y} / date::month{m} / date::day{d}};
}

// The members are frequency, interval, weekdays, until and exclusions, in the order the tables
// below use: every day, with no end and nothing excluded.
rec::Recurrence daily() { return {"daily", 1, {}, std::nullopt, {}}; }

// One row per zone and clock change: a daily series started a few days
// before, and the occurrence on the day of the change.
TEST(RepeatRuleClockChanges, DailySeriesKeepsItsWallClockTime) {
  // The series starts under the offset in force before the change, while want uses the offset that
  // applies to the moved or repeated time. For Paris in October the earlier 02:30 would be 00:30
  // UTC; 01:30 UTC shows that the later one was chosen.
  struct Case {
    const char* zone;
    date::local_days day;
    int hour, minute;
    std::int64_t series_start;  // the same wall-clock time three days before
    std::int64_t want;
  } cases[] = {
      // Skipped hour: 02:30 is 03:30 summer time.
      {"Europe/Paris", ymd(2026, 3, 29), 2, 30, at(ymd(2026, 3, 26), 2, 30, 1), at(ymd(2026, 3, 29), 1, 30)},
      // Repeated hour: the later 02:30, in standard time.
      {"Europe/Paris", ymd(2026, 10, 25), 2, 30, at(ymd(2026, 10, 22), 2, 30, 2), at(ymd(2026, 10, 25), 1, 30)},
      {"America/New_York", ymd(2026, 3, 8), 2, 30, at(ymd(2026, 3, 5), 2, 30, -5), at(ymd(2026, 3, 8), 7, 30)},
      {"America/New_York", ymd(2026, 11, 1), 1, 30, at(ymd(2026, 10, 29), 1, 30, -4), at(ymd(2026, 11, 1), 6, 30)},
      // Clocks went forward at midnight.
      {"America/Sao_Paulo", ymd(2018, 11, 4), 0, 30, at(ymd(2018, 11, 1), 0, 30, -3), at(ymd(2018, 11, 4), 3, 30)},
      {"America/Sao_Paulo", ymd(2019, 2, 16), 23, 30, at(ymd(2019, 2, 13), 23, 30, -2), at(ymd(2019, 2, 17), 2, 30)},
      {"UTC", ymd(2026, 3, 29), 2, 30, at(ymd(2026, 3, 26), 2, 30), at(ymd(2026, 3, 29), 2, 30)},
      {"UTC", ymd(2026, 10, 25), 2, 30, at(ymd(2026, 10, 22), 2, 30), at(ymd(2026, 10, 25), 2, 30)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.zone) + " " + date::format("%F", c.day));
    const auto* zone = date::locate_zone(c.zone);
    // Checks the placement alone first, so a failure here tells a wrong placement from a wrong
    // walk.
    EXPECT_EQ(rec::local_datetime_to_epoch_ms(zone, c.day, hours{c.hour} + minutes{c.minute}), c.want);
    // Neighbouring occurrences lie 23 to 25 hours away, so twelve hours either side leaves exactly
    // one, even on a day that is an hour short or long.
    EXPECT_EQ(rec::expand_recurrence(zone, c.series_start, kHour, daily(), c.want - 12 * kHour, c.want + 12 * kHour),
              (std::vector<std::int64_t>{c.want}));
  }
}

TEST(RepeatRuleClockChanges, PlacingLocalTimes) {
  const auto* paris = date::locate_zone("Europe/Paris");
  const auto* new_york = date::locate_zone("America/New_York");
  // The milliseconds of the time of day are kept, also when moved out of a gap.
  EXPECT_EQ(rec::local_datetime_to_epoch_ms(paris, ymd(2026, 3, 29), hours{2} + minutes{30} + milliseconds{7}),
            at(ymd(2026, 3, 29), 1, 30) + 7);
  // An ordinary summer day for contrast: 09:00 at offset -4 is 13:00 UTC.
  EXPECT_EQ(rec::local_datetime_to_epoch_ms(new_york, ymd(2026, 7, 1), hours{9}), at(ymd(2026, 7, 1), 13, 0));
  // No zone reads as UTC.
  EXPECT_EQ(rec::local_datetime_to_epoch_ms(nullptr, ymd(2026, 3, 29), hours{2}), at(ymd(2026, 3, 29), 2, 0));
  // Outside the calendar range nothing can be placed.
  EXPECT_EQ(rec::local_datetime_to_epoch_ms(paris, date::local_days{date::days{20'000'000}}, hours{2}), std::nullopt);
  // Year 32767 is the last that date::year can hold, and its final day must still be placed. The
  // 20,000,000 days above reach past the year 56,000.
  EXPECT_NE(rec::local_datetime_to_epoch_ms(paris, ymd(32767, 12, 31), hours{2}), std::nullopt);
}

// Each row isolates one boundary of the walk, often as a pair one millisecond apart, so that a
// change from "less than" to "at most" shows up.
TEST(RepeatRuleExpansion, Edges) {
  const auto* paris = date::locate_zone("Europe/Paris");
  const auto* utc = date::locate_zone("UTC");
  // Wednesday 7 January 2026, 09:00 in Paris.
  const std::int64_t wednesday = at(ymd(2026, 1, 7), 9, 0, 1);
  // Daily rows in UTC can be written as s plus whole days, since no clock change interferes.
  const std::int64_t s = at(ymd(2026, 1, 1), 9, 0);  // a UTC series start
  struct Case {
    const char* name;
    const date::time_zone* zone;
    std::int64_t start, duration;
    // Weekdays count from Monday as 0. In the first row the window opens on 31 December, so Monday
    // 5 January lies inside it, yet it is dropped because it comes before the series start; the
    // Wednesday start is dropped too, as it is not a listed weekday.
    rec::Recurrence rule;
    // An occurrence is kept when its start is before to and its start plus duration is not before
    // from. With one hour's duration, the start at s + kDay is kept for from = s + kDay + kHour
    // and dropped one millisecond later.
    std::int64_t from, to;
    // Compared as a whole, so order and duplicates count as well. In Paris the 09:00 stays fixed
    // while the offset moves from 1 to 2, as between 31 January and 31 March.
    std::vector<std::int64_t> want;
  } cases[] = {
      {"weekly [0, 4] from a Wednesday: Friday first, then Mondays and Fridays", paris, wednesday, 0,
       {"weekly", 1, {0, 4}, std::nullopt, {}}, wednesday - 7 * kDay, wednesday + 13 * kDay,
       {at(ymd(2026, 1, 9), 9, 0, 1), at(ymd(2026, 1, 12), 9, 0, 1), at(ymd(2026, 1, 16), 9, 0, 1),
        at(ymd(2026, 1, 19), 9, 0, 1)}},
      {"weekly without weekdays every second week: the start's weekday", paris, wednesday, 0,
       {"weekly", 2, {}, std::nullopt, {}}, wednesday, wednesday + 29 * kDay,
       {wednesday, at(ymd(2026, 1, 21), 9, 0, 1), at(ymd(2026, 2, 4), 9, 0, 1)}},
      {"monthly from 31 January: months without a 31st are skipped, not clamped", paris, at(ymd(2026, 1, 31), 9, 0, 1),
       0, {"monthly", 1, {}, std::nullopt, {}}, 0, at(ymd(2027, 1, 1), 0, 0),
       {at(ymd(2026, 1, 31), 9, 0, 1), at(ymd(2026, 3, 31), 9, 0, 2), at(ymd(2026, 5, 31), 9, 0, 2),
        at(ymd(2026, 7, 31), 9, 0, 2), at(ymd(2026, 8, 31), 9, 0, 2), at(ymd(2026, 10, 31), 9, 0, 1),
        at(ymd(2026, 12, 31), 9, 0, 1)}},
      {"monthly from 29 February: no February in a common year", utc, at(ymd(2024, 2, 29), 9, 0), 0,
       {"monthly", 3, {}, std::nullopt, {}}, 0, at(ymd(2025, 6, 1), 0, 0),
       {at(ymd(2024, 2, 29), 9, 0), at(ymd(2024, 5, 29), 9, 0), at(ymd(2024, 8, 29), 9, 0),
        at(ymd(2024, 11, 29), 9, 0), at(ymd(2025, 5, 29), 9, 0)}},
      {"until at an occurrence: produced", utc, s, 0, {"daily", 1, {}, s + 2 * kDay, {}}, 0, kMax,
       {s, s + kDay, s + 2 * kDay}},
      {"until 1 ms before it: neither it nor anything after", utc, s, 0, {"daily", 1, {}, s + 2 * kDay - 1, {}}, 0,
       kMax, {s, s + kDay}},
      {"an exclusion equal to a start removes it", utc, s, 0, {"daily", 1, {}, std::nullopt, {s + kDay}}, 0,
       s + 3 * kDay, {s, s + 2 * kDay}},
      {"exclusions 1 ms off remove nothing", utc, s, 0,
       {"daily", 1, {}, std::nullopt, {s + kDay + 1, s + kDay - 1}}, 0, s + 3 * kDay, {s, s + kDay, s + 2 * kDay}},
      {"a start at the window end is not produced", utc, s, 0, daily(), s, s + 2 * kDay, {s, s + kDay}},
      {"an occurrence still lasting at the window start is", utc, s, kHour, daily(), s + kDay + kHour,
       s + 3 * kDay, {s + kDay, s + 2 * kDay}},
      {"one that ended before it is not", utc, s, kHour, daily(), s + kDay + kHour + 1, s + 3 * kDay,
       {s + 2 * kDay}},
      {"without a duration, one started 1 ms before the window start is not", utc, s, 0, daily(), s + kDay + 1,
       s + 3 * kDay, {s + 2 * kDay}},
      {"a negative duration counts as none", utc, s, -kDay, daily(), s + kDay + 1, s + 3 * kDay, {s + 2 * kDay}},
      {"the last of 20,000 daily steps is 19,999 days after the start", utc, s, 0, daily(), s + 19'998 * kDay + 1,
       kMax, {s + 19'999 * kDay}},
      {"a window after it gets nothing", utc, s, 0, daily(), s + 19'999 * kDay + 1, kMax, {}},
      {"interval 0 counts as 1", utc, s, 0, {"daily", 0, {}, std::nullopt, {}}, 0, s + 2 * kDay, {s, s + kDay}},
      {"a frequency spelled otherwise gives nothing", utc, s, 0, {"Daily", 1, {}, std::nullopt, {}}, 0, kMax, {}},
      {"a window with its bounds reversed gives nothing", utc, s, 0, daily(), s + 2 * kDay, s, {}},
      {"a start outside the calendar gives nothing", utc, kMax - 1, 0, daily(), 0, kMax, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rec::expand_recurrence(c.zone, c.start, c.duration, c.rule, c.from, c.to), c.want) << c.name;
  }
}

// The cap counts months walked, not occurrences found. The last of 20,000 steps is 19,999 months
// on, which is 1,666 years and 7 months: August 3666. If skipped months were free, the series
// would run on for over a thousand years more.
TEST(RepeatRuleExpansion, MonthlyStepsCountSkippedMonths) {
  const auto* utc = date::locate_zone("UTC");
  // 20,000 months from January 2000 end in August 3666, which has a 31st.
  const auto starts = rec::expand_recurrence(utc, at(ymd(2000, 1, 31), 9, 0), 0, {"monthly", 1, {}, std::nullopt, {}},
                                             at(ymd(3666, 1, 1), 0, 0), kMax);
  // back() on an empty vector is undefined, so the test must stop here first.
  ASSERT_FALSE(starts.empty());
  EXPECT_EQ(starts.back(), at(ymd(3666, 8, 31), 9, 0));
}

// Reading keeps weekdays and exclusions as they were stored, so expansion itself must cope with
// duplicates, disorder and a weekday such as 9.
TEST(RepeatRuleExpansion, StoredRuleExpandsLikeItsNormalForm) {
  const auto* paris = date::locate_zone("Europe/Paris");
  const std::int64_t wednesday = at(ymd(2026, 1, 7), 9, 0, 1);
  const std::int64_t monday = at(ymd(2026, 1, 12), 9, 0, 1);
  const std::int64_t friday = at(ymd(2026, 1, 23), 9, 0, 1);
  // Weekdays 4, 0, 4, 9 must act as 0 and 4, and the three exclusions as two.
  const std::string text = R"({"freq":"weekly","interval":1,"weekdays":[4,0,4,9],"until":null,"except":[)" +
                           std::to_string(friday) + "," + std::to_string(monday) + "," + std::to_string(friday) + "]}";
  const auto stored = rec::read_recurrence(text);
  ASSERT_TRUE(stored) << stored.error().text();
  const rec::Recurrence normal{"weekly", 1, {0, 4}, std::nullopt, {monday, friday}};
  // The expected list comes from the normal form. The fixed dates below then pin that list, so
  // both forms cannot go wrong together unnoticed.
  const auto want = rec::expand_recurrence(paris, wednesday, kHour, normal, wednesday, wednesday + 60 * kDay);
  EXPECT_EQ(rec::expand_recurrence(paris, wednesday, kHour, *stored, wednesday, wednesday + 60 * kDay), want);
  ASSERT_GE(want.size(), 4u);
  EXPECT_EQ(want[0], at(ymd(2026, 1, 9), 9, 0, 1));
  // Monday 12 January is excluded, so the 16th follows the 9th; Friday the 23rd is excluded as
  // well, so the 26th follows the 19th.
  EXPECT_EQ(want[1], at(ymd(2026, 1, 16), 9, 0, 1));
  EXPECT_EQ(want[2], at(ymd(2026, 1, 19), 9, 0, 1));
  EXPECT_EQ(want[3], at(ymd(2026, 1, 26), 9, 0, 1));
  // Nothing but weekdays above 6: the start's weekday.
  EXPECT_EQ(rec::expand_recurrence(paris, wednesday, 0, {"weekly", 1, {9, 200}, std::nullopt, {}}, wednesday,
                                   wednesday + 8 * kDay),
            (std::vector<std::int64_t>{wednesday, wednesday + 7 * kDay}));
}

// The largest interval is the top of the unsigned 32-bit range. One such step, even in days,
// leaves the calendar, so the walk must end after its first period without the arithmetic wrapping
// round.
TEST(RepeatRuleExpansion, ExtremeRulesEndWithinTheStepCap) {
  const auto* paris = date::locate_zone("Europe/Paris");
  const std::int64_t s = at(ymd(2026, 1, 7), 9, 0, 1);
  const std::int64_t year_30000 = at(ymd(30000, 1, 15), 9, 0, 1);
  // One day before the calendar's last, so a daily rule has room for two occurrences.
  const std::int64_t top = at(ymd(32767, 12, 30), 9, 0, 1);
  struct Case {
    const char* name;
    std::int64_t start;
    rec::Recurrence rule;
    // A prefix of the result, not the whole, since some of these walks produce thousands of
    // starts.
    std::vector<std::int64_t> want_first;
    // Left empty where the last occurrence is not pinned; order and prefix are still checked.
    std::optional<std::int64_t> want_last;
  } cases[] = {
      {"daily, the largest interval", s, {"daily", 4294967295u, {}, std::nullopt, {}}, {s}, s},
      {"weekly, the largest interval", s, {"weekly", 4294967295u, {2, 6}, std::nullopt, {}}, {s, s + 4 * kDay},
       s + 4 * kDay},
      {"monthly, the largest interval", s, {"monthly", 4294967295u, {}, std::nullopt, {}}, {s}, s},
      {"monthly from the year 30,000: 20,000 months", year_30000, {"monthly", 1, {}, std::nullopt, {}},
       {year_30000}, at(ymd(31666, 8, 15), 9, 0, 1)},
      {"yearly steps from the year 30,000 stop at the calendar's end", year_30000,
       {"monthly", 12, {}, std::nullopt, {}}, {year_30000}, at(ymd(32767, 1, 15), 9, 0, 1)},
      {"weekly from the year 30,000, every 365 weeks", year_30000, {"weekly", 365, {}, std::nullopt, {}},
       {year_30000}, std::nullopt},
      {"daily from the calendar's last days", top, daily(), {top, top + kDay}, top + kDay},
  };
  for (const auto& c : cases) {
    // The window covers the whole 64-bit range, so it cannot be what ends the walk.
    const auto starts = rec::expand_recurrence(paris, c.start, 0, c.rule, std::numeric_limits<std::int64_t>::lowest(),
                                               kMax);
    // std::equal reads as many entries from starts as want_first has, so the size must be known
    // first. It also makes back() below valid.
    ASSERT_GE(starts.size(), c.want_first.size()) << c.name;
    EXPECT_TRUE(std::equal(c.want_first.begin(), c.want_first.end(), starts.begin())) << c.name;
    EXPECT_TRUE(std::is_sorted(starts.begin(), starts.end())) << c.name;
    if (c.want_last) {
      EXPECT_EQ(starts.back(), *c.want_last) << c.name;
    }
  }
}

}  // namespace
