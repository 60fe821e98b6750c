// The iCalendar reader: a calendar text turned into one item per occurrence,
// series expanded, overrides applied and cancelled events dropped. A pure
// function of the text and the zone given for floating times: any thread, no
// state, no files. A calendar is read whole or refused with one message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <date/tz.h>

#include "core/result.h"

namespace quorvane_lib::commands::study::ical {

struct ParsedCalendarItem {
  std::string uid;            // trimmed, never empty
  std::string recurrence_id;  // "" for a single event, else the decimal ms of the occurrence's series start
  std::string title;
  std::optional<std::string> location;
  std::optional<std::string> description;
  std::int64_t starts_at = 0;  // epoch ms
  std::optional<std::int64_t> ends_at;
  bool all_day = false;

  bool operator==(const ParsedCalendarItem&) const = default;
};

// The text callers may hand in.
inline constexpr std::size_t kMaxCalendarBytes = 16 * 1024 * 1024;

// Bounds of one calendar as a whole, far above any real one: a series alone
// is bounded, but many series in a 16 MiB text could still take hours or
// exhaust memory. Text counts the uid, title, location and description of
// every item kept.
inline constexpr std::size_t kMaxCalendarOccurrences = 100'000;
inline constexpr std::size_t kMaxCalendarTextBytes = 64 * 1024 * 1024;
inline constexpr std::int64_t kMaxCalendarCandidateDays = 20'000'000;

// The items ordered by uid (bytes), then series start. Failures are
// CommandError::invalid("iCalendar: …"), English and untranslated. `zone` is
// the machine's zone (floating times); null reads as UTC.
Result<std::vector<ParsedCalendarItem>> parse_icalendar(std::string_view text, const date::time_zone* zone);

}  // namespace quorvane_lib::commands::study::ical
