// Saturating arithmetic: the one float-to-integer conversion (NaN gives 0,
// values beyond the type's range give its nearest bound, everything else is
// truncated), and integer sums, differences and products that stop at the
// type's bounds instead of wrapping, for stored values that may be extreme.
// Both operands of the integer helpers have one type: name it
// (`saturating_add<std::int64_t>(x, 1)`) rather than let a narrower literal
// pick it.
#pragma once

#include <cmath>
#include <concepts>
#include <limits>
#include <type_traits>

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

template <std::integral Int>
constexpr Int saturating_add(Int a, Int b) {
  Int out;
  if (!__builtin_add_overflow(a, b, &out)) return out;
  if constexpr (std::is_signed_v<Int>) {
    if (b < 0) return std::numeric_limits<Int>::lowest();
  }
  return std::numeric_limits<Int>::max();
}

template <std::integral Int>
constexpr Int saturating_sub(Int a, Int b) {
  Int out;
  if (!__builtin_sub_overflow(a, b, &out)) return out;
  if constexpr (std::is_signed_v<Int>) {
    if (b < 0) return std::numeric_limits<Int>::max();
  }
  return std::numeric_limits<Int>::lowest();
}

template <std::integral Int>
constexpr Int saturating_mul(Int a, Int b) {
  Int out;
  if (!__builtin_mul_overflow(a, b, &out)) return out;
  if constexpr (std::is_signed_v<Int>) {
    if ((a < 0) != (b < 0)) return std::numeric_limits<Int>::lowest();
  }
  return std::numeric_limits<Int>::max();
}

}  // namespace quorvane_lib
