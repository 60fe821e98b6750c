// Identifiers and instants.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorvane_lib {

// A UUID version 7 in lower-case hyphenated form. Ids made by this process
// sort in the order they were made, also within one millisecond.
std::string new_id();

// True for a text of new_id's form.
bool is_new_id(std::string_view id);

// A random UUID version 4 in lower-case hyphenated form. Unlike `new_id`,
// nothing in it tells when it was made.
std::string new_random_uuid();

// Milliseconds since the Unix epoch from the wall clock; 0 before 1970.
std::int64_t now_millis();

// RFC 3339 in UTC with milliseconds: 2026-05-01T08:05:09.042Z.
std::string format_utc_millis(std::int64_t unix_millis);
#ifdef QUORVANE_TEST_HOOKS
// Test seam: now_millis answers `millis` until it is set back to none.
void set_harness_clock(std::optional<std::int64_t> millis);
#endif

// The instant for a wall-clock reading of `seconds` and `nanos`.
std::int64_t millis_from_timespec(std::int64_t seconds, std::int64_t nanos);

}  // namespace quorvane_lib
