// The occurrences of a repeat rule in local time, and the placing of a local
// date and time of day on the time line. Pure functions of their arguments
// and the zone's data: any thread, no lock, no database.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "commands/recurrence/recurrence.h"
#include "platform/timezone/timezone.h"

namespace quorvane_lib::commands::recurrence {

// Steps walked from the series start, whatever the window.
inline constexpr std::int64_t kMaxExpansionSteps = 20'000;

// The instant (epoch ms) at which `zone`'s clocks show `time_of_day` on
// `day`. A time shown twice (clocks set back) is its later instant; a time
// skipped (clocks set forward) is tried 1, 2, then 3 hours later on the wall
// clock, so a one-hour gap places 02:30 at 03:30. None when none of those
// exists, or when `day` lies outside the calendar range.
std::optional<std::int64_t> local_datetime_to_epoch_ms(const date::time_zone* zone, date::local_days day,
                                                       std::chrono::milliseconds time_of_day);

// The starts, ascending, of the occurrences of a series that fall in the
// window or still last at its start: from `from_ms` minus the duration
// (negative counts as 0) up to, not including, `to_ms`. Every occurrence
// keeps the local time of day of `series_start`, in `zone`.
//
// Stored rules are taken as they come: weekdays above 6 are ignored,
// weekdays and exclusions need not be sorted, an interval of 0 counts as 1,
// an unknown frequency gives nothing. The walk takes at most
// kMaxExpansionSteps steps (a month without the start's day of the month is
// a step with no occurrence) and ends at the first start at or after `to_ms`,
// after `until`, or past the calendar range.
std::vector<std::int64_t> expand_recurrence(const date::time_zone* zone, std::int64_t series_start,
                                            std::int64_t duration_ms, const Recurrence& rule, std::int64_t from_ms,
                                            std::int64_t to_ms);

}  // namespace quorvane_lib::commands::recurrence
