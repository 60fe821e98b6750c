// Where a calendar comes from: a typed link or path made into a stored
// location, and the text loaded from it (a feed over HTTP(S), or a file).
// Every function here blocks: run it on the blocking pool.
//
// Feed links carry tokens and passwords, so no error text made here ever
// holds the link or a part of it.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "commands/study/ical/ical.h"
#include "core/result.h"

namespace quorvane_lib::commands::study::calendar_sources {

// "http://" or "https://", exactly so: a scheme in capitals is no link.
bool is_calendar_link(std::string_view location);

// The stored form of a location: a link as the URL Standard serialises it
// (error.calendar_url when it does not read), another "://" refused with
// error.calendar_link_scheme, else a path made absolute and canonical
// (every link resolved; the file error when that fails) with any byte that
// is not UTF-8 replaced.
Result<std::string> normalize_calendar_location(std::string_view location);

struct FetchLimits {
  std::uint64_t max_bytes = ical::kMaxCalendarBytes;
  // The whole request: connection, head and body.
  std::chrono::milliseconds timeout{30'000};
};

// The calendar text of a stored location. A link is fetched with a GET
// that follows no redirect and sends no header of ours: a status outside
// 2xx, a body past the limit or not UTF-8 is refused, and a failure says
// whether it came before the head (error.calendar_fetch) or during the
// body (error.calendar_response). Another "://" is refused; anything else
// is read as a file.
Result<std::string> fetch_calendar_url(std::string_view location, const FetchLimits& limits = {});

// The text of the file at `path`: a regular file only (never blocking on a
// FIFO or device), refused past `max_bytes` before anything is read, and
// valid UTF-8 (else the file error "stream did not contain valid UTF-8").
Result<std::string> read_calendar_file(const std::string& path, std::uint64_t max_bytes = ical::kMaxCalendarBytes);

#ifdef QUORVANE_TEST_HOOKS
// Trusted roots for later feed fetches instead of the system's; "" gives
// the system's back.
void set_test_calendar_ca_file(std::string ca_file);
#endif

}  // namespace quorvane_lib::commands::study::calendar_sources
