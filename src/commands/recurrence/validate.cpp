/*
 * Tests a repeat rule against the start of its series, stopping at the first failure, and builds
 * the normal form in a copy, so the caller's rule is never changed.
 */
#include "commands/recurrence/validate.h"

#include <algorithm>
#include <string>

#include "core/i18n.h"

namespace quorvane_lib::commands::recurrence {

namespace {

template <class T>
void sort_unique(std::vector<T>& values) {
  // std::unique drops only neighbouring equals, so the sort must come first: {3, 1, 3} becomes {1,
  // 3, 3}, then {1, 3}.
  std::sort(values.begin(), values.end());
  values.erase(std::unique(values.begin(), values.end()), values.end());
}

}  // namespace

Result<Recurrence> validate_recurrence(const Recurrence& rule, std::int64_t series_start) {
  const bool weekly = rule.freq == "weekly";
  if (!weekly && rule.freq != "daily" && rule.freq != "monthly") {
    return CommandError::invalid(translate("error.unknown.recurrence_frequency", {{"value", rule.freq}}));
  }
  if (rule.interval < 1 || rule.interval > kMaxRecurrenceInterval) {
    return CommandError::invalid(
        translate("error.recurrence_interval", {{"max", std::to_string(kMaxRecurrenceInterval)}}));
  }
  if (std::any_of(rule.weekdays.begin(), rule.weekdays.end(), [](std::uint8_t day) { return day > 6; })) {
    return CommandError::invalid(translate("error.validation.recurrence_weekdays"));
  }
  // An end equal to the start passes, and a rule without an end skips this test.
  if (rule.until && *rule.until < series_start) {
    return CommandError::invalid(translate("error.recurrence_ends_before_start"));
  }
  Recurrence out = rule;
  if (weekly) {
    sort_unique(out.weekdays);
  } else {
    out.weekdays.clear();
  }
  sort_unique(out.except);
  return out;
}

}  // namespace quorvane_lib::commands::recurrence
