/*
 * Tests strict parsing of version texts and two ways of comparing them. compare_versions is a full
 * order that also looks at build metadata, while compare_precedence ignores it. Where precedence
 * differs the two must agree, and the last test checks that pair by pair.
 */
#include "core/semver.h"

#include <gtest/gtest.h>

namespace semver = quorvane_lib::semver;

TEST(Semver, ParsesOnlyStrictVersions) {
  struct Case {
    const char* text;
    bool valid;
  };
  // Refused are a leading "v", a missing or empty part, a leading zero in a number, an empty
  // identifier, a trailing space and path-like text.
  const Case cases[] = {
      {"0.2.0-preview.29", true}, {"1.0.0", true},    {"1.0.0+b.5", true},  {"1.0.0-rc.1+x-y", true},
      {"v1.0.0", false},          {"1.0", false},     {"01.0.0", false},    {"1.0.0-01", false},
      {"1.0.0-", false},          {"1.0.0+", false},  {"1..0", false},      {"", false},
      {"../x", false},            {"9.9.9/../../y", false}, {"1.0.0-a..b", false}, {"1.0.0 ", false},
  };
  for (const auto& c : cases) EXPECT_EQ(semver::parse_version(c.text).has_value(), c.valid) << c.text;
}

TEST(Semver, OrdersByPrecedenceThenBuild) {
  // Each is older than the next.
  const char* ladder[] = {"0.2.0-preview.29", "0.2.0-preview.30", "0.2.0-preview.a", "0.2.0-preview.a.1",
                          "0.2.0",            "0.2.0+b1",         "0.2.0+b2",        "0.3.0",
                          "0.10.0",           "1.0.0-alpha",      "1.0.0-alpha.1",   "1.0.0-beta"};
  // Neighbours are compared in both directions, so a comparison that is not antisymmetric fails
  // too. The ladder shows numeric identifiers compared as numbers and placed below words, a longer
  // pre-release above its own prefix, a release above its pre-releases, and 0.10.0 above 0.3.0.
  for (std::size_t i = 0; i + 1 < std::size(ladder); ++i) {
    // Dereferenced unchecked, so the ladder may hold only texts that parse.
    auto a = *semver::parse_version(ladder[i]);
    auto b = *semver::parse_version(ladder[i + 1]);
    EXPECT_LT(semver::compare_versions(a, b), 0) << ladder[i] << " < " << ladder[i + 1];
    EXPECT_GT(semver::compare_versions(b, a), 0) << ladder[i + 1] << " > " << ladder[i];
  }
  auto x = *semver::parse_version("1.2.3-rc.1+b5");
  EXPECT_EQ(semver::version_text(x), "1.2.3-rc.1+b5");
  EXPECT_TRUE(semver::exactly_equal(x, *semver::parse_version("1.2.3-rc.1+b5")));
  EXPECT_FALSE(semver::exactly_equal(x, *semver::parse_version("1.2.3-rc.1")));
}

TEST(Semver, PrecedenceIgnoresBuildMetadata) {
  struct Case {
    const char* a;
    const char* b;
    // 0 marks pairs that differ in build metadata alone. The full order is not checked for them,
    // because it breaks such ties by build.
    int order;  // the sign of compare_precedence(a, b)
  };
  const Case cases[] = {
      {"0.2.0-preview.29+build.7", "0.2.0-preview.29", 0},
      {"0.2.0-preview.29", "0.2.0-preview.29+build.7", 0},
      {"1.0.0+b1", "1.0.0+b2", 0},
      {"1.0.0+20260101", "1.0.0+exp.sha.5114f85", 0},
      {"0.2.0-preview.30+b1", "0.2.0-preview.29+b9", 1},
      {"0.2.0-preview.29+zzz", "0.2.0-preview.30", -1},
      {"0.2.0+b1", "0.2.0-preview.29+b1", 1},
      {"0.2.1+b0", "0.2.0+b9", 1},
  };
  // Only the sign of a comparison counts, so 7 becomes 1 and -3 becomes -1.
  auto sign = [](int v) { return (v > 0) - (v < 0); };
  for (const auto& c : cases) {
    auto a = *semver::parse_version(c.a);
    auto b = *semver::parse_version(c.b);
    EXPECT_EQ(sign(semver::compare_precedence(a, b)), c.order) << c.a << " vs " << c.b;
    // Where precedence differs, the full order agrees with it.
    if (c.order != 0) {
      EXPECT_EQ(sign(semver::compare_versions(a, b)), c.order) << c.a << " vs " << c.b;
    }
  }
}
