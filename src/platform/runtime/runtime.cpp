#include "platform/runtime/runtime.h"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <list>
#include <map>
#include <thread>
#include <vector>

namespace quorvane_lib::platform::runtime {

// --- faults -----------------------------------------------------------------

namespace {
std::atomic<PanicReporter> g_reporter{nullptr};

std::string thread_name() {
  char name[32] = {};
  if (pthread_getname_np(pthread_self(), name, sizeof name) != 0 || name[0] == '\0') return "<unnamed>";
  return name;
}
}  // namespace

PanicReporter set_panic_reporter(PanicReporter reporter) noexcept {
  PanicReporter previous = g_reporter.exchange(reporter);
  return previous ? previous : &default_panic_reporter;
}

void default_panic_reporter(std::string_view message, std::source_location where) {
  std::string line = "thread '" + thread_name() + "' panicked at " + where.file_name() + ":" +
                     std::to_string(where.line()) + ":" + std::to_string(where.column()) + ":\n";
  line.append(message);
  line.push_back('\n');
  // One write, so lines of concurrent faults do not interleave.
  std::size_t done = 0;
  while (done < line.size()) {
    ssize_t n = ::write(STDERR_FILENO, line.data() + done, line.size() - done);
    if (n <= 0) {
      if (n < 0 && errno == EINTR) continue;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
}

void report_panic(std::string_view message, std::source_location where) noexcept {
  PanicReporter reporter = g_reporter.load();
  try {
    (reporter ? reporter : &default_panic_reporter)(message, where);
  } catch (...) {
  }
}

std::string current_exception_text() {
  std::exception_ptr error = std::current_exception();
  if (!error) return "unknown exception";
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    const char* what = e.what();
    return what ? what : "";
  } catch (...) {
    return "unknown exception";
  }
}

namespace detail {

// --- the core -----------------------------------------------------------------

namespace {
enum : int { kIdle, kQueued, kRunning, kNotified, kDone, kDestroyed };
}

// One spawned task. `state` says who may touch the frame: a worker while
// Running/Notified, nobody while Idle (parked) or Queued.
struct TaskCore : std::enable_shared_from_this<TaskCore> {
  std::atomic<int> state{kQueued};
  std::coroutine_handle<RootPromise> root;
  // Written only by the thread running the task, just before it parks.
  std::coroutine_handle<> resume_point;
  std::shared_ptr<RuntimeCore> rt;
  // Under rt->mutex.
  std::list<std::shared_ptr<TaskCore>>::iterator live_pos;
  bool listed = false;
};

struct TimerEntry {
  RuntimeCore* rt = nullptr;
  std::atomic<bool> fired{false};
  SleepEnd end = SleepEnd::Elapsed;
  Waker waker;
  // Under rt->timer_mutex.
  std::multimap<std::chrono::steady_clock::time_point, std::shared_ptr<TimerEntry>>::iterator pos;
  bool in_map = false;
};

struct RuntimeCore {
  // Workers. `live` holds every task not yet finished or destroyed, so a
  // shutdown can reach parked ones too.
  std::mutex mutex;
  std::condition_variable work_cv;
  std::deque<std::shared_ptr<TaskCore>> queue;
  std::list<std::shared_ptr<TaskCore>> live;
  std::atomic<bool> closed{false};
  std::vector<std::thread> workers;
  // A worker out of work spins a little before sleeping; a spinning worker
  // needs no wake-up call.
  std::atomic<std::size_t> queued{0};  // queue.size(), readable without the lock
  std::size_t spinning_workers = 0;
  std::size_t sleeping_workers = 0;

  // Blocking pool. `idle` counts threads waiting (spinning or asleep) and not
  // yet handed a job; `notified` the hand-overs not yet picked up. A
  // hand-over needs a wake-up call only when it outnumbers the spinners.
  std::mutex blocking_mutex;
  std::condition_variable blocking_cv;
  std::condition_variable blocking_exit_cv;
  std::deque<BlockingJob> blocking_queue;
  std::size_t blocking_threads = 0;
  std::size_t blocking_idle = 0;
  std::atomic<std::size_t> blocking_notified{0};  // changed under the lock only
  std::size_t blocking_spinning = 0;
  bool blocking_closed = false;
  std::size_t blocking_cap = 512;
  std::chrono::milliseconds keep_alive{10'000};

  // Timer.
  std::mutex timer_mutex;
  std::condition_variable timer_cv;
  std::multimap<std::chrono::steady_clock::time_point, std::shared_ptr<TimerEntry>> timers;
  bool timer_closed = false;
  std::thread timer_thread;

  // Recursive: a destructor run by the shutdown may shut down again.
  std::recursive_mutex shutdown_mutex;
  bool shut_down = false;
};

namespace {

thread_local RuntimeCore* tl_blocking_of = nullptr;

constexpr auto kSpinBudget = std::chrono::microseconds(50);
// Spinners beyond a couple only take processor time from the threads with
// work.
constexpr std::size_t kMaxSpinners = 2;

inline void cpu_relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

// Busy-waits up to kSpinBudget for `ready`: cheaper than a sleep and a
// wake-up call when work follows at once, as it does under load.
template <class P>
bool spin_until(P ready) {
  auto end = std::chrono::steady_clock::now() + kSpinBudget;
  for (unsigned i = 0;; ++i) {
    if (ready()) return true;
    if ((i & 63) == 63 && std::chrono::steady_clock::now() >= end) return false;
    cpu_relax();
  }
}

void set_thread_name(const char* name) { pthread_setname_np(pthread_self(), name); }

void unlist(RuntimeCore& rt, TaskCore& t) {
  std::lock_guard lock(rt.mutex);
  if (t.listed) {
    rt.live.erase(t.live_pos);
    t.listed = false;
  }
}

// Takes a task that no worker holds (parked or queued) out of play.
bool claim(TaskCore& t) {
  int s = t.state.load();
  while (s == kIdle || s == kQueued) {
    if (t.state.compare_exchange_weak(s, kDestroyed)) return true;
  }
  return false;
}

// Destroys the frames of tasks that can no longer run. Destructors inside a
// frame may wake or spawn other tasks, which land here again; those are
// queued on this thread instead of recursing.
void destroy_task(std::shared_ptr<TaskCore> t) {
  thread_local std::vector<std::shared_ptr<TaskCore>>* pending = nullptr;
  if (pending) {
    pending->push_back(std::move(t));
    return;
  }
  std::vector<std::shared_ptr<TaskCore>> local;
  local.push_back(std::move(t));
  pending = &local;
  while (!local.empty()) {
    std::shared_ptr<TaskCore> c = std::move(local.back());
    local.pop_back();
    if (claim(*c)) {
      c->root.destroy();
      unlist(*c->rt, *c);
    }
  }
  pending = nullptr;
}

void enqueue(RuntimeCore& rt, std::shared_ptr<TaskCore> t) {
  {
    std::unique_lock lock(rt.mutex);
    if (!rt.closed) {
      rt.queue.push_back(std::move(t));
      rt.queued.store(rt.queue.size(), std::memory_order_relaxed);
      bool wake = rt.sleeping_workers > 0 && rt.queue.size() > rt.spinning_workers;
      // Notified after unlocking, so the woken worker does not block on us.
      lock.unlock();
      if (wake) rt.work_cv.notify_one();
      return;
    }
  }
  destroy_task(std::move(t));
}

void wake_task(std::shared_ptr<TaskCore> t) {
  int s = t->state.load();
  for (;;) {
    if (s == kIdle) {
      if (t->state.compare_exchange_weak(s, kQueued)) {
        RuntimeCore& rt = *t->rt;
        enqueue(rt, std::move(t));
        return;
      }
    } else if (s == kRunning) {
      // Woken before its worker let go: the worker requeues it.
      if (t->state.compare_exchange_weak(s, kNotified)) return;
    } else {
      return;
    }
  }
}

void run_step(RuntimeCore& rt, std::shared_ptr<TaskCore> t) {
  int expected = kQueued;
  if (!t->state.compare_exchange_strong(expected, kRunning)) return;
  t->resume_point.resume();
  if (t->root.done()) {
    t->state.store(kDone);
    t->root.destroy();
    unlist(rt, *t);
    return;
  }
  expected = kRunning;
  if (t->state.compare_exchange_strong(expected, kIdle)) {
    // A shutdown that ran while this step did skipped the task.
    if (rt.closed) destroy_task(std::move(t));
    return;
  }
  t->state.store(kQueued);
  enqueue(rt, std::move(t));
}

void worker_main(std::shared_ptr<RuntimeCore> rt) {
  set_thread_name("qv-worker");
  std::unique_lock lock(rt->mutex);
  for (;;) {
    if (rt->closed) return;
    if (rt->queue.empty()) {
      if (rt->spinning_workers < kMaxSpinners) {
        ++rt->spinning_workers;
        lock.unlock();
        spin_until([&] { return rt->queued.load(std::memory_order_relaxed) > 0 || rt->closed; });
        lock.lock();
        --rt->spinning_workers;
      }
      if (rt->queue.empty() && !rt->closed) {
        ++rt->sleeping_workers;
        rt->work_cv.wait(lock, [&] { return rt->closed || !rt->queue.empty(); });
        --rt->sleeping_workers;
      }
      continue;
    }
    std::shared_ptr<TaskCore> t = std::move(rt->queue.front());
    rt->queue.pop_front();
    rt->queued.store(rt->queue.size(), std::memory_order_relaxed);
    // More work than this worker: pass the wake-up on.
    bool wake = rt->sleeping_workers > 0 && rt->queue.size() > rt->spinning_workers;
    lock.unlock();
    if (wake) rt->work_cv.notify_one();
    run_step(*rt, std::move(t));
    lock.lock();
  }
}

void blocking_main(std::shared_ptr<RuntimeCore> rt) {
  set_thread_name("qv-blocking");
  tl_blocking_of = rt.get();
  std::unique_lock lock(rt->blocking_mutex);
  for (;;) {
    while (!rt->blocking_queue.empty()) {
      BlockingJob job = std::move(rt->blocking_queue.front());
      rt->blocking_queue.pop_front();
      lock.unlock();
      std::move(job).run();
      lock.lock();
    }
    if (rt->blocking_closed) break;
    ++rt->blocking_idle;
    if (rt->blocking_spinning < kMaxSpinners) {
      ++rt->blocking_spinning;
      lock.unlock();
      spin_until([&] { return rt->blocking_notified.load() > 0; });
      lock.lock();
      --rt->blocking_spinning;
    }
    if (rt->blocking_notified == 0 && !rt->blocking_closed) {
      rt->blocking_cv.wait_for(lock, rt->keep_alive,
                               [&] { return rt->blocking_notified > 0 || rt->blocking_closed; });
    }
    if (rt->blocking_notified > 0) {
      // A submitter counted this thread out of `idle` already.
      --rt->blocking_notified;
      continue;
    }
    --rt->blocking_idle;
    break;
  }
  --rt->blocking_threads;
  tl_blocking_of = nullptr;
  rt->blocking_exit_cv.notify_all();
}

void timer_main(std::shared_ptr<RuntimeCore> rt) {
  set_thread_name("qv-timer");
  std::unique_lock lock(rt->timer_mutex);
  while (!rt->timer_closed) {
    if (rt->timers.empty()) {
      rt->timer_cv.wait(lock);
      continue;
    }
    auto first = rt->timers.begin()->first;
    auto now = std::chrono::steady_clock::now();
    if (now < first) {
      rt->timer_cv.wait_until(lock, first);
      continue;
    }
    std::vector<std::shared_ptr<TimerEntry>> due;
    while (!rt->timers.empty() && rt->timers.begin()->first <= now) {
      auto it = rt->timers.begin();
      it->second->in_map = false;
      due.push_back(std::move(it->second));
      rt->timers.erase(it);
    }
    lock.unlock();
    for (auto& e : due) fire_timer(*e, SleepEnd::Elapsed);
    due.clear();
    lock.lock();
  }
}

// Answers false when some blocking job was still running at the time-out.
bool shutdown_core(RuntimeCore& rt, std::optional<std::chrono::milliseconds> blocking_wait) {
  {
    std::lock_guard guard(rt.shutdown_mutex);
    if (!rt.shut_down) {
      rt.shut_down = true;
      {
        std::lock_guard lock(rt.mutex);
        rt.closed = true;
      }
      rt.work_cv.notify_all();

      std::deque<BlockingJob> dropped;
      {
        std::lock_guard lock(rt.blocking_mutex);
        rt.blocking_closed = true;
        dropped.swap(rt.blocking_queue);
      }
      rt.blocking_cv.notify_all();
      dropped.clear();

      // Each worker finishes the step it is in.
      for (auto& w : rt.workers) {
        if (w.get_id() == std::this_thread::get_id()) w.detach();
        else if (w.joinable()) w.join();
      }

      // What is left is queued or parked: destroy it, running the
      // destructors in its frames.
      for (;;) {
        std::shared_ptr<TaskCore> t;
        {
          std::lock_guard lock(rt.mutex);
          if (rt.live.empty()) break;
          t = std::move(rt.live.front());
          rt.live.pop_front();
          t->listed = false;
        }
        destroy_task(std::move(t));
      }
      std::deque<std::shared_ptr<TaskCore>> queued;
      {
        std::lock_guard lock(rt.mutex);
        queued.swap(rt.queue);
      }
      queued.clear();

      {
        std::lock_guard lock(rt.timer_mutex);
        rt.timer_closed = true;
      }
      rt.timer_cv.notify_all();
      if (rt.timer_thread.joinable()) {
        if (rt.timer_thread.get_id() == std::this_thread::get_id()) rt.timer_thread.detach();
        else rt.timer_thread.join();
      }
      std::multimap<std::chrono::steady_clock::time_point, std::shared_ptr<TimerEntry>> timers;
      {
        std::lock_guard lock(rt.timer_mutex);
        for (auto& [when, e] : rt.timers) e->in_map = false;
        timers.swap(rt.timers);
      }
    }
  }

  // A blocking job that shuts the runtime down does not wait for itself.
  std::size_t self = tl_blocking_of == &rt ? 1 : 0;
  std::unique_lock lock(rt.blocking_mutex);
  auto finished = [&] { return rt.blocking_threads <= self; };
  if (!blocking_wait) {
    rt.blocking_exit_cv.wait(lock, finished);
    return true;
  }
  return rt.blocking_exit_cv.wait_for(lock, *blocking_wait, finished);
}

}  // namespace

// --- tasks, wakers ------------------------------------------------------------

void Waker::wake() noexcept {
  if (ThreadParker* p = std::exchange(parker_, nullptr)) {
    p->unpark();
    return;
  }
  if (auto t = std::move(task_)) wake_task(std::move(t));
}

Waker suspend_point(TaskCore* core, std::coroutine_handle<> where) {
  core->resume_point = where;
  return Waker(core->shared_from_this());
}

void submit_task(const std::shared_ptr<RuntimeCore>& rt, std::coroutine_handle<RootPromise> root) {
  std::shared_ptr<TaskCore> t;
  try {
    t = std::make_shared<TaskCore>();
  } catch (...) {
    root.destroy();
    throw;
  }
  t->root = root;
  t->resume_point = root;
  t->rt = rt;
  root.promise().core = t.get();
  {
    std::unique_lock lock(rt->mutex);
    if (!rt->closed) {
      rt->live.push_back(t);
      t->live_pos = std::prev(rt->live.end());
      t->listed = true;
      rt->queue.push_back(std::move(t));
      rt->queued.store(rt->queue.size(), std::memory_order_relaxed);
      bool wake = rt->sleeping_workers > 0 && rt->queue.size() > rt->spinning_workers;
      lock.unlock();
      if (wake) rt->work_cv.notify_one();
      return;
    }
  }
  destroy_task(std::move(t));
}

// --- blocking pool ------------------------------------------------------------

void submit_blocking(const std::shared_ptr<RuntimeCore>& rt, BlockingJob job) {
  bool start_thread = false;
  {
    std::unique_lock lock(rt->blocking_mutex);
    if (rt->blocking_closed) {
      // Dropped below: the closure goes and the join answers cancelled.
    } else {
      rt->blocking_queue.push_back(std::move(job));
      if (rt->blocking_idle > 0) {
        --rt->blocking_idle;
        ++rt->blocking_notified;
        bool wake = rt->blocking_notified > rt->blocking_spinning;
        lock.unlock();
        if (wake) rt->blocking_cv.notify_one();
        return;
      }
      if (rt->blocking_threads < rt->blocking_cap) {
        ++rt->blocking_threads;
        start_thread = true;
      }
    }
  }
  if (!start_thread) return;
  try {
    std::thread(blocking_main, rt).detach();
  } catch (...) {
    // Without any thread the queued jobs would wait for ever: cancel them.
    std::deque<BlockingJob> dropped;
    std::lock_guard lock(rt->blocking_mutex);
    --rt->blocking_threads;
    if (rt->blocking_threads == 0) dropped.swap(rt->blocking_queue);
    rt->blocking_exit_cv.notify_all();
  }
}

// --- timers -------------------------------------------------------------------

std::shared_ptr<TimerEntry> start_timer(TaskCore* core, std::chrono::steady_clock::time_point deadline,
                                        std::coroutine_handle<> where) {
  auto e = std::make_shared<TimerEntry>();
  RuntimeCore& rt = *core->rt;
  e->rt = &rt;
  e->waker = suspend_point(core, where);
  std::lock_guard lock(rt.timer_mutex);
  // A closing runtime destroys the task anyway.
  if (rt.timer_closed) return e;
  e->pos = rt.timers.emplace(deadline, e);
  e->in_map = true;
  if (e->pos == rt.timers.begin()) rt.timer_cv.notify_one();
  return e;
}

void fire_timer(TimerEntry& entry, SleepEnd end) noexcept {
  if (entry.fired.exchange(true)) return;
  entry.end = end;
  Waker w = std::move(entry.waker);
  w.wake();
}

void cancel_timer(TimerEntry& entry) noexcept {
  if (!entry.fired.exchange(true)) Waker dropped = std::move(entry.waker);
  std::lock_guard lock(entry.rt->timer_mutex);
  if (entry.in_map) {
    entry.in_map = false;
    entry.rt->timers.erase(entry.pos);
  }
}

SleepEnd timer_end(const TimerEntry& entry) noexcept { return entry.end; }

}  // namespace detail

SleepEnd blocking_sleep_for(std::chrono::steady_clock::duration duration, std::stop_token stop) {
  std::mutex mutex;
  std::condition_variable_any cv;
  std::unique_lock lock(mutex);
  cv.wait_for(lock, stop, duration, [] { return false; });
  return stop.stop_requested() ? SleepEnd::Stopped : SleepEnd::Elapsed;
}

// --- the runtime --------------------------------------------------------------

Runtime::Runtime(RuntimeOptions options) : core_(std::make_shared<detail::RuntimeCore>()) {
  std::size_t n = options.workers;
  if (n == 0) n = std::thread::hardware_concurrency();
  n = std::max<std::size_t>(n, 2);
  core_->blocking_cap = std::max<std::size_t>(options.max_blocking_threads, 1);
  core_->keep_alive = options.blocking_keep_alive;
  try {
    core_->timer_thread = std::thread(detail::timer_main, core_);
    core_->workers.reserve(n);
    for (std::size_t i = 0; i < n; ++i) core_->workers.emplace_back(detail::worker_main, core_);
  } catch (...) {
    detail::shutdown_core(*core_, std::nullopt);
    throw;
  }
}

Runtime::~Runtime() { shutdown(); }

std::size_t Runtime::worker_count() const { return core_->workers.size(); }

std::size_t Runtime::blocking_thread_count() const {
  std::lock_guard lock(core_->blocking_mutex);
  return core_->blocking_threads;
}

void Runtime::shutdown() { detail::shutdown_core(*core_, std::nullopt); }

bool Runtime::shutdown_timeout(std::chrono::milliseconds blocking_wait) {
  return detail::shutdown_core(*core_, blocking_wait);
}

bool Runtime::is_shut_down() const { return core_->closed; }

}  // namespace quorvane_lib::platform::runtime
