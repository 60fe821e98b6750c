/*
 * Exercises the counting that lets a close wait for running commands. A reservation adds one to
 * the count for its window and name and one to in_flight; a take uses up the first and hands back
 * a guard, and dropping the guard lowers in_flight. The tests follow these two counts through each
 * step, through refusals after closing and up to the wake-up of a waiting thread.
 */
#include "shutdown/state/shutdown.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace quorvane_lib::shutdown;

namespace {

// A missing window or name reads as 0, the same as an entry whose count has fallen to 0.
std::uint64_t count_of(Shutdown& s, const std::string& window, const std::string& name) {
  std::lock_guard lock(s.mutex);
  auto w = s.fields.admissions.find(window);
  if (w == s.fields.admissions.end()) return 0;
  auto n = w->second.find(name);
  return n == w->second.end() ? 0 : n->second;
}

std::uint64_t in_flight(Shutdown& s) {
  std::lock_guard lock(s.mutex);
  return s.fields.in_flight;
}

}  // namespace

TEST(Admission, CountsPerWindowAndNameAndEachTakeUsesOne) {
  auto s = std::make_shared<Shutdown>(false);
  // A returned value is the text of a refusal, so false means the reservation was made.
  EXPECT_FALSE(reserve_shutdown_admission(*s, "main", "get_page"));
  EXPECT_FALSE(reserve_shutdown_admission(*s, "main", "get_page"));
  EXPECT_FALSE(reserve_shutdown_admission(*s, "page-1", "get_page"));
  EXPECT_EQ(count_of(*s, "main", "get_page"), 2u);
  EXPECT_EQ(count_of(*s, "page-1", "get_page"), 1u);
  EXPECT_EQ(in_flight(*s), 3u);

  auto a = take_shutdown_admission(s, "main", "get_page");
  auto b = take_shutdown_admission(s, "main", "get_page");
  ASSERT_TRUE(a && b);
  EXPECT_FALSE(take_shutdown_admission(s, "main", "get_page"));  // a third take
  EXPECT_FALSE(take_shutdown_admission(s, "main", "list_pages"));
  EXPECT_FALSE(take_shutdown_admission(s, "page-2", "get_page"));
  EXPECT_EQ(in_flight(*s), 3u);  // a take does not touch in_flight
  a.reset();
  EXPECT_EQ(in_flight(*s), 2u);
  // Entries stay with a count of 0.
  std::lock_guard lock(s->mutex);
  EXPECT_EQ(s->fields.admissions.at("main").at("get_page"), 0u);
}

TEST(Admission, OnlyTheClosedFlagRefusesAndNamelessCallsAreNotCounted) {
  struct Case {
    bool closing, closed;
    bool refused;
  };
  // The four flag pairs show that `closing` alone refuses nothing and that `closed` refuses
  // whatever `closing` says.
  for (Case c : {Case{false, false, false}, Case{true, false, false}, Case{true, true, true}, Case{false, true, true}}) {
    Shutdown s(false);
    s.fields.closing = c.closing;
    s.fields.closed = c.closed;
    auto named = reserve_shutdown_admission(s, "main", "get_page");
    auto nameless = reserve_shutdown_admission(s, "main", std::nullopt);
    EXPECT_EQ(named.has_value(), c.refused);
    EXPECT_EQ(nameless.has_value(), c.refused);
    if (c.refused) {
      EXPECT_EQ(*named, "the application is closing");
      EXPECT_EQ(in_flight(s), 0u);
    } else {
      EXPECT_EQ(in_flight(s), 1u);  // the nameless call counts nothing
    }
  }
}

TEST(Admission, ReservationDroppedBeforeItsTakeGivesBackItsUnit) {
  auto s = std::make_shared<Shutdown>(false);
  {
    auto reservation = reserve_owned_admission(s, "main", "get_page");
    ASSERT_TRUE(reservation);
    EXPECT_EQ(in_flight(*s), 1u);
    EXPECT_EQ(count_of(*s, "main", "get_page"), 1u);
  }
  EXPECT_EQ(in_flight(*s), 0u);
  EXPECT_EQ(count_of(*s, "main", "get_page"), 0u);

  // Taken: the unit moves to the guard and is released once, with it.
  auto reservation = reserve_owned_admission(s, "main", "get_page");
  // Once taken, the reservation no longer owns the unit: resetting it below leaves in_flight at 1,
  // and only the guard brings it to 0.
  auto admission = take_reserved_admission(s, *reservation);
  ASSERT_TRUE(admission);
  reservation.reset();
  EXPECT_EQ(in_flight(*s), 1u);
  admission.reset();
  EXPECT_EQ(in_flight(*s), 0u);

  s->fields.closed = true;
  EXPECT_FALSE(reserve_owned_admission(s, "main", "get_page"));
}

TEST(Admission, LastReleaseWakesAWaitingClose) {
  auto s = std::make_shared<Shutdown>(false);
  reserve_shutdown_admission(*s, "main", "get_page");
  auto admission = take_shutdown_admission(s, "main", "get_page");
  std::atomic<bool> woke{false};
  std::thread closer([&] {
    wait_for_in_flight(*s);
    woke = true;
  });
  // Gives the other thread time to reach its wait, which must not end while the guard is held.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(woke);
  admission.reset();
  closer.join();
  EXPECT_TRUE(woke);
}

TEST(ExitApplication, SetsExitAllowedBeforeAskingTheShell) {
  Shutdown s(false);
  bool allowed_when_called = false;
  int code_seen = -1;
  // The callback locks the mutex itself, so exit_application must have released it before calling.
  // The flag is copied inside the callback, because reading it afterwards would not show the
  // order.
  exit_application(s, 3, [&](int code) {
    std::lock_guard lock(s.mutex);
    allowed_when_called = s.fields.exit_allowed;
    code_seen = code;
  });
  EXPECT_TRUE(allowed_when_called);
  EXPECT_EQ(code_seen, 3);
}
