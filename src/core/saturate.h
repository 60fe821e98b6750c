// The one float-to-integer conversion: NaN gives 0, values beyond the
// type's range give its nearest bound, everything else is truncated.
#pragma once

#include <cmath>
#include <concepts>
#include <limits>

namespace quorvane_lib {

template <std::integral Int>
Int saturating_cast(double x) {
  if (std::isnan(x)) return 0;
  // The bounds as doubles: the lower one is exact, the upper one (2^63 for
  // i64, 2^64 for u64) is one past the largest value.
  constexpr double lowest = static_cast<double>(std::numeric_limits<Int>::lowest());
  constexpr double past_max = static_cast<double>(std::numeric_limits<Int>::max() / 2 + 1) * 2.0;
  if (x <= lowest) return std::numeric_limits<Int>::lowest();
  if (x >= past_max) return std::numeric_limits<Int>::max();
  return static_cast<Int>(x);
}

// Rounded to the nearest integer, halves away from zero, then saturated.
template <std::integral Int>
Int saturating_round(double x) {
  return saturating_cast<Int>(std::round(x));
}

}  // namespace quorvane_lib
