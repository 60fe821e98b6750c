// Dates and times of a calendar: DATE and DATE-TIME values, the zones a
// calendar may use (UTC, six central European zones on a built-in summer-time
// rule, and floating times in the machine's zone), repeat rules expanded on
// the wall clock, and exclusion dates.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include <date/tz.h>

#include "commands/study/ical/property.h"

namespace quorvane_lib::commands::study::ical {

struct CalendarDateValue {
  // "UTC" for a value ending in "Z", else its TZID, else "" (floating).
  std::string_view zone;
  date::local_days date;
  std::chrono::seconds time{0};  // time of day, from 00:00:00 to 23:59:59
  bool is_date = false;

  date::local_seconds wall() const { return date::local_seconds{date} + time; }
};

// The machine's zone, for floating values; null reads as UTC.
struct TimeContext {
  const date::time_zone* local = nullptr;
};

struct DateRead {
  CalendarDateValue value;
  std::int64_t instant = 0;
};

// Reads a DATE or DATE-TIME property and resolves it once, so that an
// unsupported zone or an early European date is refused where it is read.
Read<DateRead> read_date_property(const TimeContext& ctx, const CalendarProperty& property);

// The value's instant in epoch ms.
Read<std::int64_t> resolve_tzid_date(const TimeContext& ctx, const CalendarDateValue& value);

// Whether the value's wall-clock time is skipped in its zone.
bool falls_in_dst_gap(const TimeContext& ctx, const CalendarDateValue& value);

// The value moved by a wall-clock span (seconds), same zone and kind.
Read<CalendarDateValue> add_span(const CalendarDateValue& value, std::chrono::seconds span);

// Later minus earlier, on the wall clock.
inline std::chrono::seconds wall_span(const CalendarDateValue& from, const CalendarDateValue& to) {
  return to.wall() - from.wall();
}

struct Occurrence {
  date::local_days date;  // the time, zone and kind are the series start's
  std::int64_t instant = 0;
};

// The occurrences of a series, ascending: DTSTART alone without a rule. Every
// occurrence and candidate day also counts against the calendar's budget.
Read<std::vector<Occurrence>> parse_rrule(const TimeContext& ctx, const CalendarDateValue& start,
                                          std::int64_t start_instant, const CalendarProperty* rrule,
                                          Budget& budget);

// What the EXDATE properties of a VEVENT name, each list sorted, each entry
// once: the instants, and the dates as written, before any zone.
struct ExdateSet {
  std::vector<std::int64_t> instants;
  std::vector<date::local_days> dates;

  // An all-day occurrence goes by its date, as producers write the day off
  // as a DATE, a floating midnight or a UTC midnight; a timed one by its
  // exact instant.
  bool excludes(bool all_day, const Occurrence& occurrence) const;
};

Read<ExdateSet> read_exdate_set(const TimeContext& ctx, const Properties& properties);

}  // namespace quorvane_lib::commands::study::ical
