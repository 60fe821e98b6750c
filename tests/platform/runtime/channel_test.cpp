/*
 * Drives the oneshot, bounded and watch channels from coroutines on a Runtime and from plain
 * threads, since each has an awaited and a blocking form of its receive. Small coroutines such as
 * produce and drain hold one end inside a task while the test body works the other and compares
 * what arrives. An end is closed by moving it into a local of an inner scope, so its destructor
 * runs at a known point. Where two threads race, the expected answer holds for either order, and
 * the pauses only make one order likelier.
 */
#include "platform/runtime/channel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/runtime/runtime.h"
#include "test_support/eventually.h"

namespace rt = quorvane_lib::platform::runtime;
using namespace std::chrono_literals;

namespace {

constexpr auto kPrompt = qvtest::kHangDeadline;  // "promptly": only a hang fails

rt::Task<std::optional<std::string>> receive_once(rt::OneshotReceiver<std::string> rx) {
  co_return co_await rx.recv();
}

TEST(OneshotTest, ValueOrClosedWhenTheSenderGoesUnsent) {
  rt::Runtime runtime(rt::RuntimeOptions{.workers = 2});
  struct Case {
    const char* name;
    bool send;
    std::optional<std::string> expected;
  };
  for (const Case& c : {Case{"sent", true, "page"}, Case{"dropped unsent", false, std::nullopt}}) {
    SCOPED_TRACE(c.name);
    for (bool in_task : {true, false}) {
      auto [tx, rx] = rt::make_oneshot<std::string>();
      std::optional<std::string> got;
      // The closure must own tx. Left in the test body, the sender would outlive the receive, and
      // the unsent case would hang.
      std::thread side([&, tx = std::move(tx)]() mutable {
        // Mostly once the receiver waits; either order gives the same answer.
        std::this_thread::sleep_for(2ms);
        if (c.send) tx.send("page");
        // otherwise tx is dropped here
      });
      // value() unwraps only the outcome of block_on. The optional inside stays, and is empty when
      // the sender went unsent.
      if (in_task) got = runtime.block_on(receive_once(std::move(rx))).value();
      else got = rx.blocking_recv();
      side.join();
      EXPECT_EQ(got, c.expected);
    }
  }
}

TEST(OneshotTest, SendToADroppedReceiverFails) {
  auto [tx, rx] = rt::make_oneshot<int>();
  EXPECT_FALSE(tx.is_closed());
  { auto gone = std::move(rx); }
  EXPECT_TRUE(tx.is_closed());
  EXPECT_FALSE(tx.send(1));
  // Used once.
  auto [tx2, rx2] = rt::make_oneshot<int>();
  EXPECT_TRUE(tx2.send(1));
  // The second send is refused although the receiver is alive and has not read yet, and it does
  // not overwrite the 1.
  EXPECT_FALSE(tx2.send(2));
  EXPECT_EQ(rx2.blocking_recv(), 1);
  // With the one value taken, a further receive answers empty instead of blocking, even though tx2
  // is still in scope.
  EXPECT_EQ(rx2.blocking_recv(), std::nullopt);
}

TEST(OneshotTest, AWaitWithADeadline) {
  using Clock = std::chrono::steady_clock;
  // Past the deadline: none, and the sender learns that nobody waits.
  auto [tx, rx] = rt::make_oneshot<int>();
  EXPECT_EQ(rx.blocking_recv_until(Clock::now()), std::nullopt);
  // rx still exists here, so it is the expired wait that closes the channel, not a destructor.
  EXPECT_TRUE(tx.is_closed());
  EXPECT_FALSE(tx.send(1));
  // A value already there, one sent while waiting, a sender gone unsent.
  auto [tx2, rx2] = rt::make_oneshot<int>();
  EXPECT_TRUE(tx2.send(2));
  // A value already queued wins over a deadline that has passed.
  EXPECT_EQ(rx2.blocking_recv_until(Clock::now()), 2);
  auto [tx3, rx3] = rt::make_oneshot<int>();
  std::thread side([tx3 = std::move(tx3)]() mutable { tx3.send(3); });
  EXPECT_EQ(rx3.blocking_recv_until(Clock::now() + 60s), 3);
  side.join();
  auto [tx4, rx4] = rt::make_oneshot<int>();
  std::thread drop([tx4 = std::move(tx4)]() mutable { auto gone = std::move(tx4); });
  EXPECT_EQ(rx4.blocking_recv_until(Clock::now() + 60s), std::nullopt);
  drop.join();
}

// `accepted`, when given, counts the values the channel took so far.
rt::Task<int> produce(rt::BoundedSender<int> tx, int from, int count, std::atomic<int>* accepted = nullptr) {
  int sent = 0;
  for (int i = 0; i < count; ++i) {
    if (co_await tx.send(from + i)) ++sent;
    // Written only after a send completes, so a producer held in a send leaves the count standing.
    // With two slots and five values it stops at 2 until somebody receives.
    if (accepted) *accepted = sent;
  }
  co_return sent;
}

TEST(BoundedTest, FullChannelHoldsSendersBackInOrder) {
  rt::Runtime runtime(rt::RuntimeOptions{.workers = 2});
  auto [tx, rx] = rt::make_bounded<int>(2);
  std::atomic<int> accepted{0};
  // tx is copied into the task. The test keeps its own sender for the probe, and both copies must
  // go before the channel counts as closed.
  auto producer = runtime.spawn(produce(tx, 0, 5, &accepted));

  // The producer fills the two slots and then waits for room.
  ASSERT_TRUE(qvtest::eventually([&] { return accepted == 2; }));
  EXPECT_FALSE(producer.is_finished());
  int probe = -1;
  // Answers at once instead of waiting. The -1 must not show up in got below, which proves the
  // refused value was not queued.
  EXPECT_EQ(tx.try_send(std::move(probe)), rt::TrySend::Full);

  std::vector<int> got;
  // Each receive frees a slot for the held producer, which is how five values pass through two
  // slots.
  for (int i = 0; i < 5; ++i) got.push_back(rx.blocking_recv().value());
  EXPECT_EQ(got, (std::vector<int>{0, 1, 2, 3, 4}));
  ASSERT_TRUE(producer.wait_for(kPrompt));
  EXPECT_EQ(producer.get().value(), 5);

  // Every sender gone and nothing queued: closed.
  { auto last = std::move(tx); }
  EXPECT_EQ(rx.blocking_recv(), std::nullopt);
}

TEST(BoundedTest, TrySendReportsFullAndClosedWithoutLosingTheValue) {
  auto [tx, rx] = rt::make_bounded<std::string>(1);
  std::string a = "a", b = "b";
  EXPECT_EQ(tx.try_send(std::move(a)), rt::TrySend::Sent);
  EXPECT_EQ(tx.try_send(std::move(b)), rt::TrySend::Full);
  // std::move is only a cast, and a refused try_send leaves its argument untouched, so the caller
  // can retry with the same string.
  EXPECT_EQ(b, "b");
  EXPECT_EQ(rx.try_recv(), "a");
  EXPECT_EQ(rx.try_recv(), std::nullopt);
  { auto gone = std::move(rx); }
  EXPECT_EQ(tx.try_send(std::move(b)), rt::TrySend::Closed);
  EXPECT_EQ(b, "b");
  EXPECT_FALSE(tx.blocking_send("c"));
}

// Ends only when the queue is empty and every sender is gone; a sender kept alive elsewhere keeps
// this task waiting.
rt::Task<std::vector<int>> drain(rt::BoundedReceiver<int> rx) {
  std::vector<int> got;
  while (auto v = co_await rx.recv()) got.push_back(*v);
  co_return got;
}

TEST(BoundedTest, ManyProducersOneConsumer) {
  rt::Runtime runtime(rt::RuntimeOptions{.workers = 4});
  auto [tx, rx] = rt::make_bounded<int>(3);
  auto consumer = runtime.spawn(drain(std::move(rx)));
  std::vector<rt::JoinHandle<int>> producers;
  // Producer p sends p * 100 up to p * 100 + 49, so the ranges do not overlap and a value tells
  // who sent it.
  for (int p = 0; p < 8; ++p) producers.push_back(runtime.spawn(produce(tx, p * 100, 50)));
  std::thread plain([tx]() mutable {
    for (int i = 0; i < 50; ++i) tx.blocking_send(10'000 + i);
  });
  { auto gone = std::move(tx); }
  plain.join();
  for (auto& p : producers) EXPECT_EQ(p.get().value(), 50);
  // This get() returns only because the test's own tx was dropped above; otherwise drain would
  // wait for more.
  auto got = consumer.get().value();
  ASSERT_EQ(got.size(), 450u);
  // Each producer's values arrive in its own order.
  std::vector<int> last(9, -1);
  for (int v : got) {
    // 349 belongs to producer 3, and 10'007 to the plain thread in slot 8.
    int who = v >= 10'000 ? 8 : v / 100;
    // Strictly less, so a duplicate fails too. Starting from -1 lets producer 0 begin with 0.
    EXPECT_LT(last[who], v);
    last[who] = v;
  }
}

TEST(BoundedTest, DroppedReceiverReleasesWaitingSenders) {
  rt::Runtime runtime(rt::RuntimeOptions{.workers = 2});
  auto [tx, rx] = rt::make_bounded<int>(1);
  std::atomic<int> accepted{0};
  auto producer = runtime.spawn(produce(tx, 0, 3, &accepted));
  ASSERT_TRUE(qvtest::eventually([&] { return accepted == 1; }));
  { auto gone = std::move(rx); }
  ASSERT_TRUE(producer.wait_for(kPrompt));
  // Value 0 took the only slot; 1 and 2 then fail, whether or not the send of 1 had parked before
  // the receiver went.
  EXPECT_EQ(producer.get().value(), 1);  // only the first found room
}

// Reads the current value after each change, so sends that come close together may appear as one
// entry.
rt::Task<std::vector<int>> watch_until_closed(rt::WatchReceiver<int> rx) {
  std::vector<int> seen;
  while (co_await rx.changed()) seen.push_back(rx.get());
  co_return seen;
}

TEST(WatchTest, ReceiversSeeTheLatestValue) {
  rt::Runtime runtime(rt::RuntimeOptions{.workers = 2});
  auto [tx, rx] = rt::make_watch<int>(0);
  EXPECT_EQ(rx.get(), 0);
  EXPECT_FALSE(rx.has_changed());

  // Several sends before anyone looks: one change, the latest value.
  tx.send(1);
  tx.send(2);
  tx.modify([](int& v) { v += 1; });
  EXPECT_TRUE(rx.has_changed());
  // borrow() must not mark the change as seen, or blocking_changed() below would have nothing to
  // report and would block.
  EXPECT_EQ(*rx.borrow(), 3);
  EXPECT_TRUE(rx.blocking_changed());
  EXPECT_FALSE(rx.has_changed());

  auto late = tx.subscribe();
  auto watcher = runtime.spawn(watch_until_closed(late));
  std::thread plain([copy = rx]() mutable {
    while (copy.blocking_changed()) {
    }
  });
  // Pauses that mostly let the receivers look between sends; however the
  // sends and looks interleave, the last value is seen.
  std::this_thread::sleep_for(5ms);
  tx.send(10);
  std::this_thread::sleep_for(5ms);
  tx.send(20);
  std::this_thread::sleep_for(5ms);
  { auto gone = std::move(tx); }
  plain.join();
  auto seen = watcher.get().value();
  ASSERT_FALSE(seen.empty());
  // 10 may be skipped, so only the last entry is certain. The 20 must be reported even if the
  // sender is gone by the time the watcher looks.
  EXPECT_EQ(seen.back(), 20);
  EXPECT_EQ(rx.get(), 20);
}

// Takes a pointer so that the test can check the same receiver after the wait; the receiver must
// outlive the task.
rt::Task<rt::WatchWait> wait_within(rt::WatchReceiver<bool>* rx, std::chrono::steady_clock::duration timeout) {
  co_return co_await rx->changed_within(timeout);
}

TEST(WatchTest, AWaitForAChangeWithADeadline) {
  rt::Runtime runtime(rt::RuntimeOptions{.workers = 2});
  struct Case {
    const char* name;
    std::chrono::steady_clock::duration timeout;
    bool send_before, send_during, drop_during;
    rt::WatchWait expected;
  } cases[] = {
      {"nothing comes", 20ms, false, false, false, rt::WatchWait::Elapsed},
      {"a value came before the wait", 1h, true, false, false, rt::WatchWait::Changed},
      {"a value ends an hour's wait", 1h, false, true, false, rt::WatchWait::Changed},
      {"the sender's end ends an hour's wait", 1h, false, false, true, rt::WatchWait::Closed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto [tx, rx] = rt::make_watch<bool>(false);
    // Held in an optional so that one case can destroy the sender in the middle of the wait, while
    // the others keep it to the end of the round and do not see Closed.
    std::optional<rt::WatchSender<bool>> sender(std::move(tx));
    if (c.send_before) sender->send(true);
    auto waiting = runtime.spawn(wait_within(&rx, c.timeout));
    if (c.send_during || c.drop_during) {
      // Either order of the send and the wait gives the same answer.
      std::this_thread::sleep_for(2ms);
      if (c.send_during) sender->send(true);
      else sender.reset();
    }
    ASSERT_TRUE(waiting.wait_for(kPrompt));
    EXPECT_EQ(waiting.get().value(), c.expected);
    // A wait that ends in Changed has also consumed the change.
    if (c.expected == rt::WatchWait::Changed) EXPECT_FALSE(rx.has_changed());
  }
}

TEST(WatchTest, AWaitDroppedWhileParkedLeavesTheCellUsable) {
  // Made outside the inner scope so that the channel outlives the runtime and the wait that is
  // destroyed with it.
  auto [tx, rx] = rt::make_watch<bool>(false);
  {
    rt::Runtime runtime(rt::RuntimeOptions{.workers = 2});
    auto waiting = runtime.spawn(wait_within(&rx, 1h));
    // Parked or not yet started: the shutdown destroys the frame either way.
    std::this_thread::sleep_for(2ms);
  }
  // Must not try to resume the destroyed frame. The abandoned wait consumed nothing, so this send
  // still shows as a change.
  tx.send(true);
  EXPECT_TRUE(rx.has_changed());
}

}  // namespace
