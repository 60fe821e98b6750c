/*
 * Puts the task runtime through parking, shutdown, faults, joins, its blocking pool and sleeps,
 * reading most outcomes through join handles. The fixture sends fault reports to the static
 * PanicLog, so a test can demand exactly one report or none. Guard objects placed in coroutine
 * frames and closures count what is still alive, which shows whether a shutdown really destroyed
 * the work it cancelled. Cancelled work answers with the shell error "task cancelled", and work
 * that threw with "task panicked: " and the message. Latches, stop sources and channels bring the
 * workers into a known state before each check.
 */
#include "platform/runtime/runtime.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <latch>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "shutdown/state/shutdown.h"

namespace rt = quorvane_lib::platform::runtime;
using namespace std::chrono_literals;
using quorvane_lib::CommandError;
using quorvane_lib::Result;

namespace {

constexpr auto kPrompt = 5s;  // generous bound for "promptly"; only a hang fails

// Captures faults instead of printing them.
struct PanicLog {
  // Static because a reporter is a plain function pointer and carries no state. The lock is needed
  // because runtime threads record while the test thread takes.
  static inline std::mutex mutex;
  static inline std::vector<std::string> messages;
  static inline std::vector<std::string> files;
  static void record(std::string_view message, std::source_location where) {
    std::lock_guard lock(mutex);
    messages.emplace_back(message);
    files.emplace_back(where.file_name());
  }
  // Empties the log as it reads, so each call returns only what was reported since the one before.
  static std::vector<std::string> take() {
    std::lock_guard lock(mutex);
    files.clear();
    return std::exchange(messages, {});
  }
};

class RuntimeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The log outlives a single test, so it is cleared once the reporter is in place; leftovers
    // would upset the exact counts below.
    previous_ = rt::set_panic_reporter(&PanicLog::record);
    PanicLog::take();
  }
  void TearDown() override { rt::set_panic_reporter(previous_); }
  rt::PanicReporter previous_ = nullptr;
};

// Counts live instances; a destroyed frame must destroy its copy.
struct Guard {
  explicit Guard(std::atomic<int>& n) : live(&n) { ++*live; }
  // The source is set to null and no longer counts down, so a Guard handed through several moves
  // into a frame counts as one. Declaring this constructor also rules out copies.
  Guard(Guard&& o) noexcept : live(std::exchange(o.live, nullptr)) {}
  Guard& operator=(Guard&&) = delete;
  ~Guard() {
    if (live) --*live;
  }
  std::atomic<int>* live;
};

rt::Task<int> answer(int v) { co_return v; }

// Needs both a free worker and a blocking thread to finish, so its result shows that the two still
// serve.
rt::Task<int> add_after_blocking(rt::Runtime& runtime, int a, int b) {
  auto sum = co_await runtime.spawn_blocking([a, b] { return a + b; });
  co_return sum.value();
}

// --- parked tasks hold no worker ---------------------------------------------

struct Parking {
  const char* name;
  // Spawns one task parked on something the returned release() ends.
  std::function<void(rt::Runtime&, std::vector<rt::JoinHandle<int>>&, std::vector<std::function<void()>>&)> park;
};

// -1 stands for a channel that closed without a value, which keeps it apart from the 1 that a
// release sends.
rt::Task<int> wait_oneshot(rt::OneshotReceiver<int> rx) { co_return (co_await rx.recv()).value_or(-1); }
rt::Task<int> wait_bounded(rt::BoundedReceiver<int> rx) { co_return (co_await rx.recv()).value_or(-1); }
// The channel starts at 0, so returning 1 shows that the wait ended after the send.
rt::Task<int> wait_watch(rt::WatchReceiver<int> rx) {
  co_await rx.changed();
  co_return rx.get();
}
// The 60s are far beyond the test's bound; 1 is returned only when the stop ended the sleep.
rt::Task<int> wait_sleep(std::stop_token stop) {
  co_return co_await rt::sleep_for(60s, stop) == rt::SleepEnd::Stopped ? 1 : 0;
}
rt::Task<int> wait_blocking(rt::Runtime& runtime, std::shared_ptr<std::latch> gate) {
  // Named first: see the note on closures in runtime.h.
  auto job = runtime.spawn_blocking([gate] {
    gate->wait();
    return 1;
  });
  auto r = co_await job;
  co_return r.value();
}
rt::Task<int> wait_join(rt::JoinHandle<int> inner) { co_return (co_await inner).value(); }

// Every entry's task returns 1 after its release, so the test can treat the entries alike.
const std::vector<Parking>& parkings() {
  static const std::vector<Parking> table = {
      {"oneshot",
       [](rt::Runtime& r, auto& handles, auto& releases) {
         auto [tx, rx] = rt::make_oneshot<int>();
         handles.push_back(r.spawn(wait_oneshot(std::move(rx))));
         // std::function needs a copyable closure, and a shared_ptr is copyable whatever the
         // sender is. It also keeps the sender alive until the release; dropped earlier, it would
         // wake the task with -1.
         auto sender = std::make_shared<rt::OneshotSender<int>>(std::move(tx));
         releases.push_back([sender] { sender->send(1); });
       }},
      {"bounded",
       [](rt::Runtime& r, auto& handles, auto& releases) {
         auto [tx, rx] = rt::make_bounded<int>(1);
         handles.push_back(r.spawn(wait_bounded(std::move(rx))));
         releases.push_back([tx = std::move(tx)]() mutable { tx.try_send(1); });
       }},
      {"watch",
       [](rt::Runtime& r, auto& handles, auto& releases) {
         auto [tx, rx] = rt::make_watch<int>(0);
         handles.push_back(r.spawn(wait_watch(std::move(rx))));
         auto sender = std::make_shared<rt::WatchSender<int>>(std::move(tx));
         releases.push_back([sender] { sender->send(1); });
       }},
      {"sleep",
       [](rt::Runtime& r, auto& handles, auto& releases) {
         auto stop = std::make_shared<std::stop_source>();
         handles.push_back(r.spawn(wait_sleep(stop->get_token())));
         releases.push_back([stop] { stop->request_stop(); });
       }},
      {"blocking job",
       [](rt::Runtime& r, auto& handles, auto& releases) {
         // A latch can be neither copied nor moved, so the job and the release share one.
         auto gate = std::make_shared<std::latch>(1);
         handles.push_back(r.spawn(wait_blocking(r, gate)));
         releases.push_back([gate] { gate->count_down(); });
       }},
      {"join handle",
       [](rt::Runtime& r, auto& handles, auto& releases) {
         auto [tx, rx] = rt::make_oneshot<int>();
         // Two tasks are parked per entry here: the inner one on the channel and the outer one on
         // the inner one's handle.
         auto inner = r.spawn(wait_oneshot(std::move(rx)));
         handles.push_back(r.spawn(wait_join(std::move(inner))));
         auto sender = std::make_shared<rt::OneshotSender<int>>(std::move(tx));
         releases.push_back([sender] { sender->send(1); });
       }},
  };
  return table;
}

TEST_F(RuntimeTest, FiftyParkedTasksLeaveTwoWorkersFree) {
  for (const Parking& p : parkings()) {
    SCOPED_TRACE(p.name);
    rt::Runtime runtime(rt::RuntimeOptions{.workers = 2});
    std::vector<rt::JoinHandle<int>> parked;
    std::vector<std::function<void()>> releases;
    // Fifty waits against two workers: if a parked task kept its worker, the task spawned next
    // could not run. In the blocking job case the fifty jobs also occupy fifty pool threads, so
    // the pool must still have room for one more.
    for (int i = 0; i < 50; ++i) p.park(runtime, parked, releases);

    auto fifty_first = runtime.spawn(add_after_blocking(runtime, 40, 11));
    ASSERT_TRUE(fifty_first.wait_for(kPrompt));
    EXPECT_EQ(fifty_first.get().value(), 51);
    // Checked before the releases, to show that the extra task got through while the others were
    // still waiting.
    for (auto& h : parked) EXPECT_FALSE(h.is_finished());

    for (auto& release : releases) release();
    for (auto& h : parked) {
      ASSERT_TRUE(h.wait_for(kPrompt));
      EXPECT_EQ(h.get().value(), 1);
    }
  }
}

// --- shutdown ------------------------------------------------------------------

rt::Task<void> hold_worker(std::shared_ptr<std::latch> started, std::shared_ptr<std::latch> gate) {
  // Counted down before blocking, so that whoever waits on started knows this worker is taken.
  started->count_down();
  gate->wait();  // holds its worker on purpose
  co_return;
}
// The parameter lives in the coroutine frame from the call on, so destroying a task that has not
// started still counts the guard down.
rt::Task<int> guarded(Guard g) { co_return 1; }
rt::Task<int> guarded_parked(Guard g, rt::OneshotReceiver<int> rx) {
  // Created only once the body runs. The task counts 1 while queued and 2 after it has started,
  // which lets a test see the difference.
  Guard local(*g.live);
  co_return (co_await rx.recv()).value_or(0);
}
rt::Task<int> guarded_sleeping(Guard g, std::stop_token stop) {
  co_await rt::sleep_for(60s, stop);
  co_return 1;
}
// The frame owns the reservation, so destroying the frame is what must give the admission back.
rt::Task<int> admitted(quorvane_lib::shutdown::AdmissionReservation reservation) { co_return 1; }

TEST_F(RuntimeTest, ShutdownDestroysQueuedAndParkedTasksAndTheirGuards) {
  std::atomic<int> live{0};
  auto close_state = std::make_shared<quorvane_lib::shutdown::Shutdown>(false);
  auto runtime = std::make_unique<rt::Runtime>(rt::RuntimeOptions{.workers = 2, .max_blocking_threads = 1});

  auto started = std::make_shared<std::latch>(2);
  auto gate = std::make_shared<std::latch>(1);
  auto w1 = runtime->spawn(hold_worker(started, gate));
  auto w2 = runtime->spawn(hold_worker(started, gate));
  // Without this wait a worker could still be free and run some of the tasks meant to stay queued.
  started->wait();

  // Both workers are held: these stay queued.
  std::vector<rt::JoinHandle<int>> queued;
  for (int i = 0; i < 10; ++i) queued.push_back(runtime->spawn(guarded(Guard(live))));
  for (int i = 0; i < 5; ++i) {
    auto reservation = quorvane_lib::shutdown::reserve_owned_admission(close_state, "main", "list_pages");
    ASSERT_TRUE(reservation.has_value());
    queued.push_back(runtime->spawn(admitted(std::move(*reservation))));
  }
  // The only blocking thread is held: the second job stays queued.
  auto job_started = std::make_shared<std::latch>(1);
  auto job_gate = std::make_shared<std::latch>(1);
  auto running_job = runtime->spawn_blocking([job_started, job_gate] {
    job_started->count_down();
    job_gate->wait();
  });
  job_started->wait();
  // The guard sits behind a shared_ptr, so copying the closure would not change the count.
  auto queued_job = runtime->spawn_blocking([g = std::make_shared<Guard>(live)] { return 1; });
  // Ten guarded tasks and one queued job make 11; the five admitted tasks carry reservations
  // instead and show in in_flight.
  EXPECT_EQ(live.load(), 11);
  EXPECT_EQ(close_state->fields.in_flight, 5u);

  // Frees the workers and the blocking thread once the shutdown has begun.
  std::thread releaser([&] {
    while (!runtime->is_shut_down()) std::this_thread::yield();
    gate->count_down();
    job_gate->count_down();
  });
  runtime->shutdown();
  releaser.join();

  // Checked right after shutdown() returns: the queued frames and the queued closure must be gone
  // by then, not at some later time.
  EXPECT_EQ(live.load(), 0);
  EXPECT_EQ(close_state->fields.in_flight, 0u);
  EXPECT_EQ(close_state->fields.admissions["main"]["list_pages"], 0u);
  for (auto& h : queued) {
    auto r = h.get();
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), CommandError::shell("task cancelled"));
  }
  auto dropped = queued_job.get();
  ASSERT_FALSE(dropped.has_value());
  EXPECT_EQ(dropped.error(), CommandError::shell("task cancelled"));
  // A job already running is finished, not cancelled, and its handle keeps the result.
  EXPECT_TRUE(running_job.get().has_value());
  // Cancelling is not a fault, so nothing may have reached the reporter.
  EXPECT_TRUE(PanicLog::take().empty());
}

TEST_F(RuntimeTest, ShutdownDestroysParkedTasksWithoutWaitingForThem) {
  std::atomic<int> live{0};
  rt::Runtime runtime(rt::RuntimeOptions{.workers = 2});
  auto [tx, rx] = rt::make_oneshot<int>();
  // No stop is requested on this source, so only the destruction of the frame can end the 60s
  // sleep in time.
  std::stop_source never;
  auto parked = runtime.spawn(guarded_parked(Guard(live), std::move(rx)));
  auto sleeping = runtime.spawn(guarded_sleeping(Guard(live), never.get_token()));
  // Let both reach their wait.
  while (live.load() != 3) std::this_thread::yield();
  std::this_thread::sleep_for(10ms);

  runtime.shutdown();
  EXPECT_EQ(live.load(), 0);
  EXPECT_EQ(parked.get().error(), CommandError::shell("task cancelled"));
  EXPECT_EQ(sleeping.get().error(), CommandError::shell("task cancelled"));
  // The parked receiver went with its frame.
  EXPECT_FALSE(tx.send(5));
}

TEST_F(RuntimeTest, WorkAfterShutdownIsDroppedAsCancelled) {
  std::atomic<int> live{0};
  rt::Runtime runtime(rt::RuntimeOptions{.workers = 2});
  runtime.shutdown();
  runtime.shutdown();  // idempotent
  auto task = runtime.spawn(guarded(Guard(live)));
  auto job = runtime.spawn_blocking([g = std::make_shared<Guard>(live)] { return 1; });
  // Both guards are gone as soon as the spawn calls have returned, and the handles below still
  // answer instead of waiting forever.
  EXPECT_EQ(live.load(), 0);
  EXPECT_EQ(task.get().error(), CommandError::shell("task cancelled"));
  EXPECT_EQ(job.get().error(), CommandError::shell("task cancelled"));
}

// Has no way out of the loop, not even when stop is requested, so each handle can only end as
// cancelled. A round goes through the blocking pool, a channel, a nested task and a sleep, so a
// shutdown may meet the task at many different points.
rt::Task<int> busy_loop(rt::Runtime& runtime, Guard g, std::stop_token stop) {
  for (int round = 0;; ++round) {
    auto job = runtime.spawn_blocking([] { return 1; });
    co_await job;
    auto [tx, rx] = rt::make_oneshot<int>();
    auto echo = runtime.spawn(wait_oneshot(std::move(rx)));
    tx.send(round);
    co_await echo;
    // Cycles through 0, 100 and 200 microseconds, so a sleep of zero length is among them.
    co_await rt::sleep_for(std::chrono::microseconds(round % 3 * 100), stop);
  }
}

TEST_F(RuntimeTest, ShutdownInTheMiddleOfBusyTasksLeavesNothingBehind) {
  for (int attempt = 0; attempt < 5; ++attempt) {
    // The counter and the handles are declared outside the runtime's scope: guards count down
    // during its destructor, and the handles are read after it is gone.
    std::atomic<int> live{0};
    std::stop_source stop;
    std::vector<rt::JoinHandle<int>> handles;
    {
      rt::Runtime runtime(rt::RuntimeOptions{.workers = 4});
      for (int i = 0; i < 100; ++i) handles.push_back(runtime.spawn(busy_loop(runtime, Guard(live), stop.get_token())));
      // 5, 10, 15, 20 and 25 ms over the five attempts, so that the shutdown falls at different
      // moments.
      std::this_thread::sleep_for(std::chrono::milliseconds(5 + attempt * 5));
    }  // shut down by the destructor while everything runs
    EXPECT_EQ(live.load(), 0);
    for (auto& h : handles) {
      ASSERT_TRUE(h.wait_for(kPrompt));
      EXPECT_EQ(h.get().error(), CommandError::shell("task cancelled"));
    }
  }
}

rt::Task<int> shut_down_from_inside(rt::Runtime& runtime) {
  // Runs on a worker. If shutdown() waited for every worker to finish, this one would wait for
  // itself.
  runtime.shutdown();
  co_return 8;
}

TEST_F(RuntimeTest, ShutdownFromATaskDoesNotWaitForItself) {
  auto runtime = std::make_unique<rt::Runtime>(rt::RuntimeOptions{.workers = 2});
  auto handle = runtime->spawn(shut_down_from_inside(*runtime));
  ASSERT_TRUE(handle.wait_for(kPrompt));
  // The calling task is not cancelled by its own shutdown; it runs on to its co_return and
  // delivers 8.
  EXPECT_EQ(handle.get().value(), 8);
  EXPECT_TRUE(runtime->is_shut_down());
  // Destroying the runtime from the test thread must also return, although the shutdown was made
  // from inside.
  runtime.reset();
}

// --- faults ----------------------------------------------------------------------

struct Throwing {
  const char* name;
  std::function<void()> body;
  // The text that the joiner sees. The reporter gets the message without the "task panicked: "
  // prefix.
  const char* error_text;
};

const std::vector<Throwing>& throwings() {
  static const std::vector<Throwing> table = {
      {"standard exception", [] { throw std::runtime_error("boom"); }, "task panicked: boom"},
      {"logic error", [] { throw std::out_of_range("index 7 out of range"); },
       "task panicked: index 7 out of range"},
      {"not an exception class", [] { throw 42; }, "task panicked: unknown exception"},
  };
  return table;
}

TEST_F(RuntimeTest, ThrowingBlockingJobAnswersShellErrorAndThePoolGoesOn) {
  rt::Runtime runtime(rt::RuntimeOptions{.workers = 2, .max_blocking_threads = 1});
  for (const Throwing& t : throwings()) {
    SCOPED_TRACE(t.name);
    // The reference to t is fine because get() at the end of the statement waits for the job.
    auto failed = runtime.spawn_blocking([&t]() -> int {
      t.body();
      return 1;
    }).get();
    ASSERT_FALSE(failed.has_value());
    EXPECT_STREQ(failed.error().code(), "shell");
    EXPECT_EQ(failed.error().text, t.error_text);
    auto reported = PanicLog::take();
    ASSERT_EQ(reported.size(), 1u);
    // For the first case the reporter got "boom", which with the prefix gives the handle's "task
    // panicked: boom".
    EXPECT_EQ("task panicked: " + reported[0], t.error_text);

    // The same (single) blocking thread still serves.
    EXPECT_EQ(runtime.spawn_blocking([] { return 7; }).get().value(), 7);
  }
}

// t points into the static table, so it also stays valid for a detached task that nobody joins.
// The sleep makes the throw happen after a resumption, not in the task's first stretch.
rt::Task<int> throwing_body(const Throwing* t) {
  co_await rt::sleep_for(1ms);
  t->body();
  co_return 1;
}
rt::Task<int> catching_parent(const Throwing* t) {
  try {
    // The child's exception comes out of this co_await, so the parent can handle it before it
    // reaches the task boundary.
    co_return co_await throwing_body(t);
  } catch (...) {
    co_return -1;
  }
}

TEST_F(RuntimeTest, ThrowingTaskBodyIsCaughtAtTheTaskBoundary) {
  rt::Runtime runtime(rt::RuntimeOptions{.workers = 2});
  for (const Throwing& t : throwings()) {
    SCOPED_TRACE(t.name);
    auto failed = runtime.spawn(throwing_body(&t)).get();
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error(), CommandError::shell(t.error_text));
    // The report must already be in the log when get() returns, with no polling needed.
    EXPECT_EQ(PanicLog::take().size(), 1u);

    runtime.spawn_detached(throwing_body(&t));
    // A detached task has no handle, so the log is the only sign of its fault. The loop looks up
    // to 500 times, 2ms apart, and the take() that finds the message also removes it, leaving the
    // log empty for the last check.
    for (int i = 0; i < 500 && PanicLog::take().empty(); ++i) std::this_thread::sleep_for(2ms);

    // An exception awaited inside a task is an ordinary exception.
    EXPECT_EQ(runtime.spawn(catching_parent(&t)).get().value(), -1);
    EXPECT_TRUE(PanicLog::take().empty());
  }
  // The workers still run tasks.
  EXPECT_EQ(runtime.spawn(answer(3)).get().value(), 3);
}

TEST_F(RuntimeTest, PanicReporterChainsToThePreviousOne) {
  auto mine = [](std::string_view, std::source_location) {};
  // The unary plus turns the captureless lambda into a function pointer, the form that can be
  // compared with the returned reporters.
  rt::PanicReporter before = rt::set_panic_reporter(+mine);
  EXPECT_EQ(before, &PanicLog::record);
  EXPECT_EQ(rt::set_panic_reporter(nullptr), +mine);
  // Unset, the default (stderr) one is in place.
  EXPECT_EQ(rt::set_panic_reporter(&PanicLog::record), &rt::default_panic_reporter);
}

TEST_F(RuntimeTest, DefaultReporterWritesTheFaultToStderr) {
  rt::set_panic_reporter(nullptr);
  // The name is set on a thread made for this test, so the test thread keeps its own.
  std::thread named([] {
    pthread_setname_np(pthread_self(), "qv-heartbeat");
    testing::internal::CaptureStderr();
    rt::catch_panic([] { throw std::runtime_error("lock file vanished"); });
    std::string out = testing::internal::GetCapturedStderr();
    // rfind with position 0 matches only at the start of the text, so this is a prefix check.
    EXPECT_EQ(out.rfind("thread 'qv-heartbeat' panicked at ", 0), 0u) << out;
    EXPECT_NE(out.find("runtime_test.cpp:"), std::string::npos) << out;
    // From the first line break on there is only the message and one closing newline; the location
    // stays on the first line.
    EXPECT_EQ(out.substr(out.find('\n')), "\nlock file vanished\n");
  });
  named.join();
}

TEST_F(RuntimeTest, CatchPanicReportsAndReturnsFalse) {
  EXPECT_TRUE(rt::catch_panic([] {}));
  EXPECT_FALSE(rt::catch_panic([] { throw std::runtime_error("heartbeat broke"); }));
  EXPECT_EQ(PanicLog::take(), std::vector<std::string>{"heartbeat broke"});
}

// --- results, join handles ---------------------------------------------------------

rt::Task<Result<int>> refused() { co_return CommandError::invalid("no such page"); }

TEST_F(RuntimeTest, JoinOfResultWorkIsNotWrappedTwice) {
  rt::Runtime runtime(rt::RuntimeOptions{.workers = 2});
  // The declared types are part of the test: work returning a Result<int> must join as
  // Result<int>, not as a Result inside another. Work without a value joins as Result<void>.
  Result<int> from_task = runtime.spawn(refused()).get();
  EXPECT_EQ(from_task.error(), CommandError::invalid("no such page"));
  Result<std::string> from_job = runtime.spawn_blocking([]() -> Result<std::string> { return std::string("ok"); }).get();
  EXPECT_EQ(from_job.value(), "ok");
  Result<void> from_void = runtime.spawn_blocking([] {}).get();
  EXPECT_TRUE(from_void.has_value());
}

TEST_F(RuntimeTest, JoinHandleWaitedFromPlainThreads) {
  rt::Runtime runtime(rt::RuntimeOptions{.workers = 2});
  auto [tx, rx] = rt::make_oneshot<int>();
  auto handle = runtime.spawn(wait_oneshot(std::move(rx)));
  int got = 0;
  std::thread waiter([&] { got = handle.get().value(); });
  // The waiter may already be blocked in get() here, so the handle must bear being asked from a
  // second thread.
  EXPECT_FALSE(handle.is_finished());
  tx.send(9);
  waiter.join();
  EXPECT_EQ(got, 9);
  // Taken once.
  EXPECT_EQ(handle.get().error(), CommandError::shell("task result already taken"));
  EXPECT_EQ(runtime.block_on(add_after_blocking(runtime, 2, 3)).value(), 5);
}

// --- the blocking pool ----------------------------------------------------------------

TEST_F(RuntimeTest, BlockingPoolRunsEveryJobOnAThreadOfItsOwn) {
  // A short keep-alive, so that the pool can be seen shrinking within the test.
  rt::Runtime runtime(rt::RuntimeOptions{.workers = 2, .blocking_keep_alive = 20ms});
  // Each job waits for all the others: only one thread per job gets through.
  constexpr int kJobs = 24;
  auto all_in = std::make_shared<std::latch>(kJobs);
  std::vector<rt::JoinHandle<void>> jobs;
  for (int i = 0; i < kJobs; ++i) jobs.push_back(runtime.spawn_blocking([all_in] { all_in->arrive_and_wait(); }));
  for (auto& j : jobs) ASSERT_TRUE(j.wait_for(kPrompt));
  // Idle threads leave after the keep-alive.
  for (int i = 0; i < 1000 && runtime.blocking_thread_count() > 0; ++i) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(runtime.blocking_thread_count(), 0u);
  // With no threads left, the pool has to start a new one for this job.
  EXPECT_EQ(runtime.spawn_blocking([] { return 1; }).get().value(), 1);
}

// --- sleeps -----------------------------------------------------------------------------

struct SleepCase {
  const char* name;
  std::chrono::milliseconds duration;
  int stop_after_ms;  // -1: never, 0: before the sleep
  rt::SleepEnd end;
};

const std::vector<SleepCase> kSleeps = {
    {"runs to time", 20ms, -1, rt::SleepEnd::Elapsed},
    {"stopped before", 60s, 0, rt::SleepEnd::Stopped},
    {"stopped during", 60s, 10, rt::SleepEnd::Stopped},
    {"zero length", 0ms, -1, rt::SleepEnd::Elapsed},
};

rt::Task<rt::SleepEnd> sleep_task(std::chrono::milliseconds d, std::stop_token stop) {
  co_return co_await rt::sleep_for(d, stop);
}

TEST_F(RuntimeTest, SleepEndsEarlyOnStopAndRunsToTimeOtherwise) {
  rt::Runtime runtime(rt::RuntimeOptions{.workers = 2});
  for (const SleepCase& c : kSleeps) {
    for (bool in_task : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (in_task ? " (task)" : " (thread)"));
      std::stop_source stop;
      if (c.stop_after_ms == 0) stop.request_stop();
      std::thread stopper;
      // Only positive delays need a thread: 0 was handled by the stop above, and -1 leaves the
      // sleep alone.
      if (c.stop_after_ms > 0) {
        stopper = std::thread([&, ms = c.stop_after_ms] {
          std::this_thread::sleep_for(std::chrono::milliseconds(ms));
          stop.request_stop();
        });
      }
      auto t0 = std::chrono::steady_clock::now();
      // The same row goes through the awaited sleep and the blocking one, which must agree.
      rt::SleepEnd end = in_task ? runtime.block_on(sleep_task(c.duration, stop.get_token())).value()
                                 : rt::blocking_sleep_for(c.duration, stop.get_token());
      auto took = std::chrono::steady_clock::now() - t0;
      // Joined within the round because stopper uses this round's stop, and destroying a joinable
      // std::thread would end the program.
      if (stopper.joinable()) stopper.join();
      EXPECT_EQ(end, c.end);
      // A full sleep may run long but not short. The 30s limit for stopped sleeps lies between the
      // 10ms stop and the full 60s, so a sleep that ignored the stop would fail.
      if (c.end == rt::SleepEnd::Elapsed) EXPECT_GE(took, c.duration);
      else EXPECT_LT(took, 30s);
    }
  }
}

}  // namespace
