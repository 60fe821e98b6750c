/*
 * Tests the form of generated ids, the time order of new_id and the conversion of clock readings
 * to milliseconds. A new_id stamp is compared with now_millis readings taken before and after it.
 * The ids of new_random_uuid promise no order, so only their form and the spread of their first
 * digits are checked.
 */
#include "core/ids.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

using namespace quorvane_lib;

TEST(NewId, IsLowerCaseVersion7WithRfcVariant) {
  static const std::regex form("^[0-9a-f]{8}-[0-9a-f]{4}-7[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
  for (int i = 0; i < 100; ++i) {
    std::string id = new_id();
    ASSERT_TRUE(std::regex_match(id, form)) << id;
    EXPECT_EQ(id[14], '7');
  }
}

TEST(NewId, LeadingBitsAreTheCurrentMillisecond) {
  std::int64_t before = now_millis();
  std::string id = new_id();
  std::int64_t after = now_millis();
  // The first 12 hex digits hold the 48-bit millisecond stamp, split 8 and 4 by the hyphen at
  // index 8.
  std::string hex = id.substr(0, 8) + id.substr(9, 4);
  std::int64_t stamp = std::stoll(hex, nullptr, 16);
  EXPECT_GE(stamp, before);
  EXPECT_LE(stamp, after + 1);
}

TEST(NewId, ThousandIdsInOneMillisecondStayOrderedAndDistinct) {
  std::vector<std::string> ids;
  ids.reserve(1000);
  for (int i = 0; i < 1000; ++i) ids.push_back(new_id());
  std::set<std::string> distinct(ids.begin(), ids.end());
  EXPECT_EQ(distinct.size(), ids.size());
  // The ids are lower-case hex of fixed width, so comparing strings compares their values.
  for (std::size_t i = 1; i < ids.size(); ++i) ASSERT_LT(ids[i - 1], ids[i]) << "at " << i;
}

TEST(NowMillis, FromWallClockReadings) {
  // 1 s gives 1000 and 999,999,999 ns gives 999, rounded down and not up to 2000.
  EXPECT_EQ(millis_from_timespec(1, 999'999'999), 1999);
  EXPECT_EQ(millis_from_timespec(0, 0), 0);
  EXPECT_EQ(millis_from_timespec(-5, 500'000'000), 0);  // clock before 1970
  EXPECT_GT(now_millis(), 1'700'000'000'000);
}

TEST(NewRandomUuid, IsVersion4AndItsLeadingDigitsDifferFromOneToTheNext) {
  static const std::regex form("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
  std::set<std::string> leads;
  for (int i = 0; i < 100; ++i) {
    std::string id = new_random_uuid();
    ASSERT_TRUE(std::regex_match(id, form)) << id;
    leads.insert(id.substr(0, 8));
  }
  // A time-ordered id would share its first digits within a minute.
  EXPECT_EQ(leads.size(), 100u);
}
