// The check and normal form of a repeat rule before it is stored.
#pragma once

#include <cstdint>

#include "commands/recurrence/recurrence.h"
#include "core/result.h"

namespace quorvane_lib::commands::recurrence {

inline constexpr std::uint32_t kMaxRecurrenceInterval = 365;

// The rule as it is stored, or the translated refusal of its first fault, in
// this order: the frequency ("daily", "weekly" or "monthly", exactly), the
// interval (1 to 365), every weekday at most 6 (whatever the frequency), an
// end not before `series_start`. A daily or monthly rule loses its weekdays;
// weekdays and exclusions come back sorted, each once.
Result<Recurrence> validate_recurrence(const Recurrence& rule, std::int64_t series_start);

}  // namespace quorvane_lib::commands::recurrence
