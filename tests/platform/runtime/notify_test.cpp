#include "platform/runtime/notify.h"

#include <gtest/gtest.h>

namespace rt = quorvane_lib::platform::runtime;
using namespace std::chrono_literals;

namespace {

// Each wait's outcome, in order: 1 notified, 0 timed out.
rt::Task<std::vector<int>> waits(rt::Notify& wake, int count, std::chrono::milliseconds timeout) {
  std::vector<int> out;
  for (int i = 0; i < count; ++i) out.push_back(co_await wake.notified_within(timeout) ? 1 : 0);
  co_return out;
}

}  // namespace

TEST(Notify, APermitGivenBeforeTheWaitIsKeptAndSeveralCountAsOne) {
  rt::Runtime runtime;
  rt::Notify wake;
  wake.notify();
  wake.notify();
  auto outcome = runtime.block_on(waits(wake, 2, 50ms));
  ASSERT_TRUE(outcome);
  EXPECT_EQ(*outcome, (std::vector<int>{1, 0}));
}

TEST(Notify, ANotificationEndsAWaitUnderWay) {
  rt::Runtime runtime;
  rt::Notify wake;
  auto handle = runtime.spawn(waits(wake, 1, 60s));
  // The wait ends only by the notification: it may come before or after the
  // task parks, either way the permit is taken.
  wake.notify();
  ASSERT_TRUE(handle.wait_for(10s)) << "the notification was lost";
  auto outcome = handle.get();
  ASSERT_TRUE(outcome);
  EXPECT_EQ(*outcome, std::vector<int>{1});
}
