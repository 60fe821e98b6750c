// The pieces the reader's two halves share: content lines of a VEVENT, the
// refusal they give, and the calendar's running totals.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace quorvane_lib::commands::study::ical {

// A refusal's text, without the "iCalendar: " the reader puts before it.
struct Refusal {
  std::string text;
};

template <class T>
using Read = Result<T, Refusal>;

inline Refusal refuse(std::string text) { return Refusal{std::move(text)}; }

struct CalendarParam {
  std::string_view name;   // upper-cased
  std::string_view value;  // leading and trailing double quotes removed
};

// One content line of a VEVENT. Views point into the calendar text or the
// reader's buffer of unfolded lines, which live as long as the call.
struct CalendarProperty {
  std::string_view name;  // upper-cased
  std::vector<CalendarParam> params;
  std::string_view value;  // after the first colon, as written

  // A parameter named twice keeps its last value.
  std::optional<std::string_view> param(std::string_view wanted) const {
    for (auto it = params.rbegin(); it != params.rend(); ++it)
      if (it->name == wanted) return it->value;
    return std::nullopt;
  }
};

using Properties = std::vector<CalendarProperty>;

// What the whole calendar has used so far of its bounds.
struct Budget {
  std::size_t occurrences = 0;
  std::size_t text_bytes = 0;
  std::int64_t candidate_days = 0;
};

inline constexpr std::string_view kExpansionBoundText = "calendar exceeds supported expansion bound";

}  // namespace quorvane_lib::commands::study::ical
