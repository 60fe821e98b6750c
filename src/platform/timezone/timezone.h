// The machine's local time zone over the system tzdb, and the wall-clock
// lookups that local dates are built on.
//
// Date functions take the zone as an argument: commands pass `local_zone()`,
// tests a zone of their own (`date::locate_zone("Europe/Paris")`).
// `date::current_zone()` is never used: it does not read TZ.
//
// A null zone reads as UTC: it is what the resolver gives on a machine whose
// tzdb cannot be read at all.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include <date/tz.h>

namespace quorvane_lib::platform::timezone {

using LocalMs = date::local_time<std::chrono::milliseconds>;

// The calendar range local dates are placed in: the years of `date::year`.
inline constexpr date::local_days kFirstDay{date::year::min() / date::January / 1};
inline constexpr date::local_days kLastDay{date::year::max() / date::December / 31};

// The zone TZ names (`tz`: its value, none when unset): ":Area/City",
// "Area/City" or the path of a zone file in the tzdb folder. Without TZ, the
// zone `localtime_link` points to (a symlink into the tzdb folder, as
// /etc/localtime is). Anything else, a TZ that names no zone included, is UTC,
// as the C library reads it.
const date::time_zone* resolve_local_zone(std::optional<std::string_view> tz,
                                          const std::filesystem::path& localtime_link);

// The zone of this process: TZ, else /etc/localtime, else UTC. Resolved on
// the first call and kept.
const date::time_zone* local_zone();

// The tzdb's UTC zone; null without a readable tzdb.
const date::time_zone* utc_zone();

// The local date-time at an instant, or none when it lies outside the
// calendar range.
std::optional<LocalMs> to_local(const date::time_zone* zone, std::int64_t epoch_ms);

// The UTC offsets (local minus UTC) under which a wall-clock time occurs:
// none in a gap (clocks set forward over it), one, or two when it is repeated
// (clocks set back), the earlier instant first, which is the larger offset.
struct WallClockOffsets {
  std::uint8_t count = 0;
  std::array<std::chrono::seconds, 2> offsets{};
};
WallClockOffsets wall_clock_offsets(const date::time_zone* zone, date::local_seconds wall);

}  // namespace quorvane_lib::platform::timezone
