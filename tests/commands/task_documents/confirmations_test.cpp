// The tokens of risky opens: one use each, for one link and one path, for
// less than 120 seconds.
#include <gtest/gtest.h>

#include <chrono>

#include "commands/task_documents/files.h"

namespace {

namespace docs = quorvane_lib::commands::task_documents;
using namespace std::chrono_literals;

TEST(OpenConfirmations, OneUseForTheSameLinkAndPathWithinTheLifetime) {
  docs::PendingOpenConfirmations store;
  const auto t0 = docs::OpenClock::time_point{} + 1000s;
  struct Case {
    const char* what;
    const char* link;
    const char* path;
    std::chrono::milliseconds age;
    bool accepted;
  };
  const Case cases[] = {
      {"at once", "l", "/v/f", 0ms, true},
      {"at 119.9 s", "l", "/v/f", 119'900ms, true},
      {"at 120 s", "l", "/v/f", 120'000ms, false},
      {"another link", "m", "/v/f", 1'000ms, false},
      {"another path", "l", "/v/g", 1'000ms, false},
  };
  for (const Case& c : cases) {
    const std::string token = docs::issue_open_confirmation(store, "l", "/v/f", t0);
    EXPECT_EQ(docs::take_open_confirmation(store, token, c.link, c.path, t0 + c.age), c.accepted) << c.what;
    // Taken, accepted or not.
    EXPECT_FALSE(docs::take_open_confirmation(store, token, "l", "/v/f", t0)) << c.what;
  }
  EXPECT_FALSE(docs::take_open_confirmation(store, "unknown", "l", "/v/f", t0));
}

// A new token drops those past their lifetime and keeps the younger ones:
// a dropped token is refused even at an instant its age would pass.
TEST(OpenConfirmations, AnIssueDropsExpiredTokens) {
  docs::PendingOpenConfirmations store;
  const auto t0 = docs::OpenClock::time_point{} + 1000s;
  const std::string old = docs::issue_open_confirmation(store, "l", "/v/f", t0);
  const std::string young = docs::issue_open_confirmation(store, "l", "/v/f", t0 + 60s);
  docs::issue_open_confirmation(store, "l", "/v/f", t0 + 120s);
  EXPECT_FALSE(docs::take_open_confirmation(store, old, "l", "/v/f", t0 + 1s));
  EXPECT_TRUE(docs::take_open_confirmation(store, young, "l", "/v/f", t0 + 121s));
}

}  // namespace
