// A study event's repeat rule, as its `recurrence` text keeps it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "json/parse.h"
#include "json/record.h"

namespace quorvane_lib::commands::recurrence {

struct Recurrence {
  std::string freq;  // the planner tests the word
  std::uint32_t interval = 1;
  std::vector<std::uint8_t> weekdays;
  std::optional<std::int64_t> until;
  std::vector<std::int64_t> except;
  bool operator==(const Recurrence&) const = default;
};

inline auto json_mapping(json::tag<Recurrence>) {
  return json::record<Recurrence>(
      "Recurrence", json::field("freq", &Recurrence::freq),
      json::field("interval", &Recurrence::interval, json::defaulted),
      json::field("weekdays", &Recurrence::weekdays, json::defaulted),
      json::field("until", &Recurrence::until, json::defaulted),
      json::field("except", &Recurrence::except, json::defaulted));
}

Result<Recurrence, json::Error> read_recurrence(std::string_view text);

// The rule of an event's `recurrence` column: none for NULL and, silently,
// for text that does not read as a rule (the event then lists as a single one).
std::optional<Recurrence> parse_stored_recurrence(const std::optional<std::string>& text);

// The text stored in the column: the compact object with all five keys.
std::string recurrence_to_json(const Recurrence& rule);

}  // namespace quorvane_lib::commands::recurrence
