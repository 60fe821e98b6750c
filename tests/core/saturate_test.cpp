// Integer arithmetic that stops at the type's bounds.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "core/saturate.h"

namespace {

using quorvane_lib::saturating_add;
using quorvane_lib::saturating_mul;
using quorvane_lib::saturating_sub;

// For an integer type lowest() is the same as min().
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::lowest();

TEST(Saturate, SignedBounds) {
  // The type is spelled out where a literal is an int, since deduction would see two different
  // types. kMax + kMin needs no clamping and gives -1. 0 - kMin and kMin * -1 are both one above
  // kMax, so they stop there. 4294967295 * 19999 is past 32 bits but well inside 64, so it must
  // come out exact.
  struct Case {
    std::int64_t got, want;
  } cases[] = {
      {saturating_add<std::int64_t>(kMax, 1), kMax},
      {saturating_add<std::int64_t>(kMin, -1), kMin},
      {saturating_add(kMax, kMin), -1},
      {saturating_add<std::int64_t>(40, 2), 42},
      {saturating_sub<std::int64_t>(kMin, 1), kMin},
      {saturating_sub<std::int64_t>(kMax, -1), kMax},
      {saturating_sub<std::int64_t>(0, kMin), kMax},
      {saturating_sub<std::int64_t>(-1, kMin), kMax},
      {saturating_sub<std::int64_t>(5, 7), -2},
      {saturating_mul<std::int64_t>(kMax, 2), kMax},
      {saturating_mul<std::int64_t>(kMin, -1), kMax},
      {saturating_mul<std::int64_t>(kMin, 2), kMin},
      {saturating_mul<std::int64_t>(-2, kMax), kMin},
      {saturating_mul<std::int64_t>(4294967295, 19999), std::int64_t{4294967295} * 19999},
      {saturating_mul<std::int64_t>(-6, 7), -42},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(Saturate, UnsignedBounds) {
  constexpr std::uint32_t kTop = std::numeric_limits<std::uint32_t>::max();
  EXPECT_EQ(saturating_add<std::uint32_t>(kTop, 1), kTop);
  // Stops at 0 where plain unsigned subtraction would wrap round to kTop.
  EXPECT_EQ(saturating_sub<std::uint32_t>(1, 2), 0u);
  EXPECT_EQ(saturating_mul<std::uint32_t>(kTop, 2), kTop);
  EXPECT_EQ(saturating_mul<std::uint32_t>(6, 7), 42u);
  // Shows that the function works at compile time, where a signed overflow inside it would be a
  // compile error.
  static_assert(saturating_add<std::int64_t>(kMax, 1) == kMax);
}

}  // namespace
