// The weekly series of a timetable class, planned from its term's dates and
// its hours: pure functions of their arguments, the zone and the interface
// language (for the weekday names of the refusals). No database.
//
// Term days are instants read as the local date they fall on; minutes of the
// day run from 0 to 1440 (the midnight that ends the day).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"
#include "platform/timezone/timezone.h"

namespace quorvane_lib::commands::study::timetable {

// A half-open span of minutes of the day.
struct SlotMinuteRange {
  std::int64_t start_minute = 0;
  std::int64_t end_minute = 0;
  bool operator==(const SlotMinuteRange&) const = default;
};

// Where a class takes its hours from: its periods, or hours of its own.
struct ClassHours {
  std::optional<SlotMinuteRange> own;
  bool uses_slots() const { return !own.has_value(); }
  bool operator==(const ClassHours&) const = default;
};

// Both absent: periods. Exactly one: `error.class_own_hours`. Both:
// 0 <= start < end <= 1440, else `error.class_hours`.
Result<ClassHours> validate_class_hours(std::optional<std::int64_t> start_minute,
                                        std::optional<std::int64_t> end_minute);

// The class's periods in ascending start order become its blocks of time: a
// period that starts where the last block ends extends it, any other starts
// a new block (back-to-back periods make one class, a break makes two).
std::vector<SlotMinuteRange> collect_slot_minute_ranges(const std::vector<SlotMinuteRange>& slots);

// The local date an instant falls on, seconds rounded down (so before 1970
// too); `error.date_out_of_range` outside the calendar.
Result<date::local_days> local_date_of_instant(const date::time_zone* zone, std::int64_t instant);
// The instant of `minute` (0 to 1440) on a local date: a time the clocks
// skip moves forward, one shown twice is its later instant.
// `error.date_out_of_range` when it cannot be placed.
Result<std::int64_t> local_minute_to_epoch_ms(const date::time_zone* zone, date::local_days day, std::int64_t minute);

// One weekly series: its first lesson, the last millisecond of the term's
// last day, and the step in weeks (2 for an A/B class).
struct PlannedSeries {
  std::int64_t first_start = 0;
  std::int64_t first_end = 0;
  std::int64_t until = 0;
  std::uint32_t interval = 1;
  bool operator==(const PlannedSeries&) const = default;
};

// The first day on or after the term's first day that falls on `weekday`,
// a week later for an A/B class whose first week has the other letter
// (weeks counted plainly from the term's first week, plus `week_a_offset`;
// even is A). `error.term_has_no_weekday` (or its week A / week B form) when
// that day lies after the term's last day.
Result<PlannedSeries> plan_class_series(const date::time_zone* zone, std::int64_t term_starts_on,
                                        std::int64_t term_ends_on, std::uint8_t weekday, SlotMinuteRange range,
                                        const std::optional<std::string>& week_parity, std::int64_t week_a_offset);

// The weekday's name in the interface language: 0 is Monday, 6 and above
// Sunday.
std::string weekday_label(std::uint8_t weekday);

}  // namespace quorvane_lib::commands::study::timetable
