// The reminder loop at a pause of 20 ms, a pass's failures in the log, and
// what one scan hands to the notifier.
#include "reminder_scheduler/reminder_scheduler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stdexcept>
#include <string>
#include <vector>

#include "commands/study/planner_db.h"
#include "test_support/eventually.h"

namespace {

using namespace std::chrono_literals;
using namespace qvtest::planner;
namespace sched = quorvane_lib::reminder_scheduler;
namespace reminders = quorvane_lib::commands::study::reminders;
namespace rt = quorvane_lib::platform::runtime;
using quorvane_lib::CommandError;
using quorvane_lib::Result;

// Counts the passes of one loop; its end (the loop's state going away) is
// seen through `alive`.
struct Probe {
  std::atomic<int> passes{0};
};
struct Loops {
  std::shared_ptr<quorvane_lib::platform::shell::App> app = std::make_shared<quorvane_lib::platform::shell::App>();
  Loops() { app->states.manage(std::make_shared<rt::Runtime>(rt::RuntimeOptions{.workers = 2})); }
  // Starts a loop whose passes count in the probe it answers.
  std::weak_ptr<Probe> start(std::chrono::steady_clock::duration interval,
                             std::function<Result<void>(int)> pass = nullptr) {
    auto probe = std::make_shared<Probe>();
    sched::start_reminder_loop(app, interval, [probe, pass]() -> Result<void> {
      const int n = ++probe->passes;
      return pass ? pass(n) : quorvane_lib::ok();
    });
    return probe;
  }
  static int passes(const std::weak_ptr<Probe>& probe) {
    auto held = probe.lock();
    return held ? held->passes.load() : -1;
  }
};

TEST(ReminderLoop, FirstPassAtOnceAndOneLoop) {
  Loops t;
  auto first = t.start(1h);
  auto second = t.start(20ms);
  // The second start found a loop running: its pass went unused.
  EXPECT_TRUE(second.expired());
  EXPECT_TRUE(qvtest::eventually([&] { return Loops::passes(first) == 1; }));
  sched::stop_reminder_scheduler(t.app);
  // The hour's pause ends at once, and the loop with it.
  EXPECT_TRUE(qvtest::eventually([&] { return first.expired(); }));
  auto third = t.start(20ms);
  EXPECT_TRUE(qvtest::eventually([&] { return Loops::passes(third) >= 3; }));
  sched::stop_reminder_scheduler(t.app);
  EXPECT_TRUE(qvtest::eventually([&] { return third.expired(); }));
  // A stop without a loop does nothing.
  sched::stop_reminder_scheduler(t.app);
}

TEST(ReminderLoop, AStopDuringAPassEndsTheLoopOnceThePassIsOver) {
  Loops t;
  std::atomic<int> calls{0};
  std::promise<void> entered, release;
  auto released = release.get_future().share();
  auto probe = t.start(20ms, [&calls, &entered, released](int n) -> Result<void> {
    ++calls;
    if (n == 1) {
      entered.set_value();
      released.wait();
    }
    return quorvane_lib::ok();
  });
  entered.get_future().wait();
  // The close calls it under its own lock: it must not wait for the pass.
  sched::stop_reminder_scheduler(t.app);
  EXPECT_FALSE(probe.expired());
  release.set_value();
  EXPECT_TRUE(qvtest::eventually([&] { return probe.expired(); }));
  // The loop ended after the pass under way, with no other.
  EXPECT_EQ(calls.load(), 1);
}

TEST(ReminderLoop, AThrowingPassIsLoggedAndTheLoopGoesOn) {
  Loops t;
  testing::internal::CaptureStderr();
  auto probe = t.start(20ms, [](int n) -> Result<void> {
    if (n == 1) throw std::runtime_error("the pass broke");
    return quorvane_lib::ok();
  });
  EXPECT_TRUE(qvtest::eventually([&] { return Loops::passes(probe) >= 2; }));
  sched::stop_reminder_scheduler(t.app);
  EXPECT_TRUE(qvtest::eventually([&] { return probe.expired(); }));
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("WARN  backend: the reminder scan stopped: task panicked: the pass broke"), std::string::npos)
      << log;
}

TEST(ReminderLoop, OneFailureIsLoggedOnceUntilAPassSucceeds) {
  sched::ReminderLoopState state;
  const std::vector<std::optional<CommandError>> outcomes = {
      CommandError::database("disk I/O error"), CommandError::database("disk I/O error"), std::nullopt,
      CommandError::database("disk I/O error"), CommandError::invalid("other"), CommandError::invalid("other")};
  std::size_t next = 0;
  state.scan = [&]() -> Result<void> {
    auto outcome = outcomes[next++];
    if (outcome) return *outcome;
    return quorvane_lib::ok();
  };
  testing::internal::CaptureStderr();
  for (std::size_t i = 0; i < outcomes.size(); ++i) sched::run_reminder_pass(state);
  const std::string log = testing::internal::GetCapturedStderr();
  std::vector<std::string> warnings;
  for (std::size_t at = log.find("WARN  backend: "); at != std::string::npos; at = log.find("WARN  backend: ", at + 1))
    warnings.push_back(log.substr(at + 15, log.find('\n', at) - at - 15));
  EXPECT_EQ(warnings, (std::vector<std::string>{"cannot scan the due reminders: database error: disk I/O error",
                                                "cannot scan the due reminders: database error: disk I/O error",
                                                "cannot scan the due reminders: other"}));
}

// --- one scan -------------------------------------------------------------------

struct Scanned : PlannerDb {
  const date::time_zone* zone = date::locate_zone("Europe/Paris");
  const std::int64_t now = local_ms(zone, ymd(2025, 2, 3), 9);
  std::vector<std::vector<reminders::ReminderNotice>> delivered;
  Result<void> scan() {
    unlock();
    auto done = sched::scan_due_reminders(*database, zone, now, [this](std::vector<reminders::ReminderNotice> n) {
      delivered.push_back(std::move(n));
    });
    lock();
    return done;
  }
  void due_task() {
    exec("INSERT INTO study_assignments (id, workspace_id, title, created_at, updated_at) VALUES "
         "('a', 'w1', 'Essay', 0, 0);"
         "INSERT INTO study_reminders (id, assignment_id, remind_at, created_at) VALUES ('r', 'a', " +
         std::to_string(now) + ", 0)");
  }
  void past_exam() {
    exec("INSERT INTO study_subjects (id, workspace_id, name, created_at, updated_at) VALUES ('s', 'w1', 'M', 0, 0);"
         "INSERT INTO study_events (id, workspace_id, subject_id, title, starts_at, created_at, updated_at) VALUES "
         "('x', 'w1', 's', 'Test', 0, 0, 0)");
  }
};

std::string kinds(const std::vector<reminders::ReminderNotice>& notices) {
  std::string out;
  for (const auto& n : notices) {
    if (std::holds_alternative<reminders::DueNotice>(n)) out += "due ";
    else if (std::holds_alternative<reminders::PendingGrades>(n)) out += "grades ";
    else out += "missed ";
  }
  return out;
}

TEST(ReminderPass, WhatReachesTheNotifier) {
  {
    Scanned t;
    EXPECT_TRUE(t.scan());
    EXPECT_TRUE(t.delivered.empty());
  }
  {
    Scanned t;
    t.due_task();
    t.past_exam();
    EXPECT_TRUE(t.scan());
    ASSERT_EQ(t.delivered.size(), 1u);
    EXPECT_EQ(kinds(t.delivered[0]), "due grades ");
    EXPECT_TRUE(t.scan());
    EXPECT_EQ(t.delivered.size(), 1u);
  }
  {
    // The day cannot be remembered after the marks were committed: the
    // marked reminder is shown all the same, and the pass fails.
    Scanned t;
    t.due_task();
    t.past_exam();
    t.exec("CREATE TRIGGER refuse BEFORE INSERT ON settings BEGIN SELECT RAISE(ABORT, 'refused'); END");
    auto done = t.scan();
    ASSERT_FALSE(done);
    EXPECT_EQ(quorvane_lib::fmt_command_error(done.error()), "database error: refused");
    ASSERT_EQ(t.delivered.size(), 1u);
    EXPECT_EQ(kinds(t.delivered[0]), "due ");
    EXPECT_EQ(t.text("SELECT CAST(fired_at AS TEXT) FROM study_reminders"), std::to_string(t.now));
  }
}

}  // namespace
