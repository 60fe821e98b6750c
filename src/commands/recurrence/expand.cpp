/*
 * Expands a recurrence rule into the start instants that fall in a time window. The series start
 * is split into a local day and a local time of day; the walk steps through calendar days and
 * converts each one back to an instant, so an occurrence keeps its wall-clock time when the zone's
 * offset changes. Each candidate day goes through one shared test that keeps it, skips it or ends
 * the walk. Days must be offered in ascending order, since the first one past the window ends
 * everything.
 */
#include "commands/recurrence/expand.h"

#include <algorithm>

#include "core/saturate.h"

namespace quorvane_lib::commands::recurrence {

namespace tz = platform::timezone;
using std::chrono::hours;
using std::chrono::milliseconds;
using std::chrono::seconds;

namespace {

enum class Frequency { Daily, Weekly, Monthly };

// Matches exact lower-case words; any other word gives none, and the expansion is then empty.
std::optional<Frequency> frequency_of(const std::string& word) {
  if (word == "daily") return Frequency::Daily;
  if (word == "weekly") return Frequency::Weekly;
  if (word == "monthly") return Frequency::Monthly;
  return std::nullopt;
}

// 0 = Monday … 6 = Sunday.
std::int64_t weekday_number(date::local_days day) { return date::weekday{day}.iso_encoding() - 1; }

// Days since 1970-01-01, so that steps are plain integer sums.
std::int64_t day_count(date::local_days day) { return day.time_since_epoch().count(); }

// Rounds down where C++ division rounds towards zero: for -1 and 12 the quotient 0 becomes -1,
// which keeps the month remainder within 0..11.
std::int64_t floor_div(std::int64_t a, std::int64_t b) { return a / b - (a % b != 0 && (a < 0) != (b < 0)); }

template <class T>
std::vector<T> sorted_unique(std::vector<T> values) {
  std::sort(values.begin(), values.end());
  values.erase(std::unique(values.begin(), values.end()), values.end());
  return values;
}

}  // namespace

// Gives none for a day outside the supported calendar or when no valid wall time is found within
// three hours.
std::optional<std::int64_t> local_datetime_to_epoch_ms(const date::time_zone* zone, date::local_days day,
                                                       milliseconds time_of_day) {
  if (day < tz::kFirstDay || day > tz::kLastDay) return std::nullopt;
  // Offsets are looked up in whole seconds; the milliseconds are put aside and added back to the
  // instant, so 09:00:00.250 keeps its 250.
  const seconds whole = date::floor<seconds>(time_of_day);
  const date::local_seconds wall = date::local_seconds{day} + whole;
  // A time skipped by the clocks is moved on by whole hours until it exists. With 02:00 to 03:00
  // missing, 02:30 fails at shift 0 and becomes 03:30 at shift 1.
  for (int shift = 0; shift <= 3; ++shift) {
    const date::local_seconds tried = wall + hours{shift};
    const tz::WallClockOffsets found = tz::wall_clock_offsets(zone, tried);
    if (found.count == 0) continue;
    // Shown twice: the smaller offset, the instant after the clocks went back.
    const seconds offset = found.offsets[found.count - 1];
    const std::int64_t instant_s = (tried.time_since_epoch() - offset).count();
    return instant_s * 1000 + (time_of_day - whole).count();
  }
  return std::nullopt;
}

std::vector<std::int64_t> expand_recurrence(const date::time_zone* zone, std::int64_t series_start,
                                            std::int64_t duration_ms, const Recurrence& rule, std::int64_t from_ms,
                                            std::int64_t to_ms) {
  std::vector<std::int64_t> starts;
  const std::optional<Frequency> frequency = frequency_of(rule.freq);
  if (!frequency) return starts;
  const std::optional<tz::LocalMs> local_start = tz::to_local(zone, series_start);
  if (!local_start) return starts;

  const date::local_days d0 = date::floor<date::days>(*local_start);
  const milliseconds t0 = *local_start - d0;
  // Reaches back by the duration so that an occurrence begun before the window but still running
  // is included. With from 10,000 and duration 3,000, starts from 7,000 on are kept; a negative
  // duration counts as 0.
  const std::int64_t lower = saturating_sub(from_ms, std::max<std::int64_t>(duration_ms, 0));
  const std::int64_t interval = rule.interval == 0 ? 1 : rule.interval;

  // Stored rules are not validated again: the walk relies on ascending
  // weekdays and bisects the exclusions, so it works on sorted copies.
  std::vector<std::uint8_t> weekdays;
  for (std::uint8_t day : rule.weekdays) {
    if (day <= 6) weekdays.push_back(day);
  }
  weekdays = sorted_unique(std::move(weekdays));
  // Without a usable weekday the rule repeats on the weekday of the series start.
  if (weekdays.empty()) weekdays.push_back(static_cast<std::uint8_t>(weekday_number(d0)));
  const std::vector<std::int64_t> except = sorted_unique(rule.except);

  const std::int64_t first_day = day_count(d0);
  const std::int64_t last_day = day_count(tz::kLastDay);
  // Weekly steps count from the Monday of the starting week: for a Wednesday start, weekday 2,
  // that is two days earlier.
  const std::int64_t first_monday = first_day - weekday_number(d0);
  const date::year_month_day start_date{d0};
  // Months are numbered as year * 12 + month - 1, so January 2024 is 24288 and adding the interval
  // carries over into the year by itself.
  const std::int64_t first_month = std::int64_t{int(start_date.year())} * 12 + (unsigned(start_date.month()) - 1);

  // False once the walk is over. Candidates come in ascending order, so the
  // first one past the window, the end or the calendar ends it.
  auto take = [&](std::int64_t day) {
    // Happens in the first week of a weekly rule: with a Wednesday start and weekdays 0, 2 and 4,
    // Monday is skipped and Wednesday is the first occurrence.
    if (day < first_day) return true;
    // Also catches saturated sums, so the cast to int below only sees days within the calendar.
    if (day > last_day) return false;
    const std::optional<std::int64_t> start =
        local_datetime_to_epoch_ms(zone, date::local_days{date::days{static_cast<int>(day)}}, t0);
    if (!start) return true;
    // The window's end is exclusive while `until` is inclusive: a start equal to `until` is kept.
    if (*start >= to_ms || (rule.until && *start > *rule.until)) return false;
    // Exclusions match the exact start instant in milliseconds, not the day.
    if (*start < lower || std::binary_search(except.begin(), except.end(), *start)) return true;
    starts.push_back(*start);
    return true;
  };

  // Steps count from the series start, not from the window, and skipped candidates use them up
  // too, so the limit bounds how far from the start a window can be reached.
  for (std::int64_t step = 0; step < kMaxExpansionSteps; ++step) {
    const std::int64_t offset = saturating_mul(interval, step);
    switch (*frequency) {
      case Frequency::Daily:
        if (!take(saturating_add(first_day, offset))) return starts;
        break;
      case Frequency::Weekly: {
        const std::int64_t monday = saturating_add(first_monday, saturating_mul<std::int64_t>(offset, 7));
        for (std::uint8_t day : weekdays) {
          if (!take(saturating_add<std::int64_t>(monday, day))) return starts;
        }
        break;
      }
      case Frequency::Monthly: {
        const std::int64_t month = saturating_add(first_month, offset);
        const std::int64_t year = floor_div(month, 12);
        // Tested before the cast to int, which a saturated month number would not survive.
        if (year > int(date::year::max())) return starts;
        // For month number 24289 the year is 2024 and the month 24289 - 24288 + 1 = 2. A series
        // begun on 31 January gets an invalid 31 February here, which is passed over and not moved
        // to another day.
        const date::year_month_day date{date::year{static_cast<int>(year)},
                                        date::month{static_cast<unsigned>(month - year * 12 + 1)}, start_date.day()};
        // A month without the start's day has no occurrence but is a step.
        if (date.ok() && !take(day_count(date::local_days{date}))) return starts;
        break;
      }
    }
  }
  return starts;
}

}  // namespace quorvane_lib::commands::recurrence
