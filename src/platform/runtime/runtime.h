// The asynchronous runtime of the native core.
//
// - A worker pool (N threads) runs tasks: `Task<T>` coroutines. A task that
//   waits (on a blocking job, a channel, a join handle or a sleep) is parked
//   and holds no worker thread.
// - A blocking pool runs one job per `spawn_blocking` call on a thread of its
//   own; threads are started as needed (up to a cap) and leave after a while
//   idle. Command bodies, transcription and export rendering run there.
// - Channels (channel.h): one-shot, bounded many-to-one, watch cells.
// - Sleeps that a stop request ends early, for tasks and for plain threads
//   (sleep.h).
//
// A command wrapper, say:
//     Task<Result<Page>> read_page(Runtime& rt, AdmissionReservation admission, PageId id) {
//       auto job = rt.spawn_blocking([id] { return load_page(id); });
//       co_return co_await job;  // the task is parked, not its worker
//     }
//     rt.spawn_detached(read_page(rt, std::move(reservation), id));
// Threads are named qv-worker, qv-blocking and qv-timer.
//
// g++ 12 destroys a closure (or any brace-initialised temporary) twice when it
// is written inside a co_await expression and has captures with destructors.
// Give such a job its own statement:
//     auto job = runtime.spawn_blocking([guard = std::move(guard)] { ... });
//     auto result = co_await job;
// Task arguments (`co_await runtime.spawn(body(std::move(guard)))`) are fine.
//
// Faults: an exception escaping a task body or a blocking job is caught at
// that boundary and handed to the panic reporter (task.h); the join handle
// then answers `CommandError` shell "task panicked: <what>". Work dropped by a
// shutdown answers shell "task cancelled". No exception ends the process.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <source_location>
#include <stop_token>
#include <string>
#include <type_traits>
#include <utility>

#include "core/error.h"
#include "core/result.h"
#include "platform/runtime/channel.h"
#include "platform/runtime/sleep.h"
#include "platform/runtime/task.h"

namespace quorvane_lib::platform::runtime {

inline constexpr const char* kTaskCancelled = "task cancelled";
inline constexpr const char* kTaskPanickedPrefix = "task panicked: ";

namespace detail {

template <class T>
struct JoinedOf {
  using type = Result<T>;
};
template <>
struct JoinedOf<void> {
  using type = Result<void>;
};
template <class U>
struct JoinedOf<Result<U, CommandError>> {
  using type = Result<U>;
};

}  // namespace detail

// What a join handle answers: the work's value as a Result, with a panic or a
// cancellation as the shell error. Work that already answers a Result<U> is
// not wrapped twice: its join gives Result<U>.
template <class T>
using Joined = typename detail::JoinedOf<T>::type;

namespace detail {

// The meeting point of finished work and whoever joins it.
template <class T>
struct JoinState {
  std::mutex mutex;
  std::condition_variable done_cv;
  std::optional<Joined<T>> result;
  bool done = false;
  bool taken = false;
  Waker waiter;

  void finish(Joined<T> value) noexcept {
    Waker w;
    {
      std::lock_guard lock(mutex);
      if (done) return;
      result.emplace(std::move(value));
      done = true;
      w = std::move(waiter);
      done_cv.notify_all();
    }
    w.wake();
  }

  // Under the lock.
  Joined<T> take_locked() {
    if (taken || !result) return CommandError::shell("task result already taken");
    taken = true;
    Joined<T> out = std::move(*result);
    result.reset();
    return out;
  }
};

// The root frame's hold on the join. A parameter, not a local: a frame
// destroyed before its first step has constructed no locals, yet must still
// resolve its join as cancelled.
template <class T>
class JoinSlot {
 public:
  explicit JoinSlot(std::shared_ptr<JoinState<T>> state) : state_(std::move(state)) {}
  JoinSlot(JoinSlot&& other) noexcept : state_(std::move(other.state_)) {}
  JoinSlot& operator=(JoinSlot&&) = delete;
  ~JoinSlot() {
    if (state_) state_->finish(CommandError::shell(kTaskCancelled));
  }
  void finish(Joined<T> value) noexcept {
    if (auto s = std::move(state_)) s->finish(std::move(value));
  }

 private:
  std::shared_ptr<JoinState<T>> state_;
};

// The outermost frame of a spawned task. It is resumed by the workers and
// destroyed by them once done, or by a shutdown.
struct RootPromise;
struct RootTask {
  using promise_type = RootPromise;
  std::coroutine_handle<RootPromise> handle;
};
struct RootPromise : PromiseBase {
  RootTask get_return_object() noexcept { return {std::coroutine_handle<RootPromise>::from_promise(*this)}; }
  std::suspend_always initial_suspend() noexcept { return {}; }
  std::suspend_always final_suspend() noexcept { return {}; }
  void return_void() noexcept {}
  // The body catches everything; this is for a throwing result move.
  void unhandled_exception() noexcept {
    report_panic("exception at the task boundary", std::source_location::current());
  }
};

template <class T>
RootTask run_root(Task<T> task, JoinSlot<T> slot, std::source_location where) {
  try {
    if constexpr (std::is_void_v<T>) {
      co_await std::move(task);
      slot.finish(Joined<T>{});
    } else {
      T value = co_await std::move(task);
      slot.finish(Joined<T>(std::move(value)));
    }
  } catch (...) {
    std::string text = current_exception_text();
    report_panic(text, where);
    slot.finish(CommandError::shell(kTaskPanickedPrefix + text));
  }
}

// A type-erased blocking job that owns its closure; dropping it unrun
// destroys the closure and resolves the join as cancelled.
class BlockingJob {
 public:
  BlockingJob() = default;
  BlockingJob(void* self, void (*run)(void*), void (*drop)(void*)) : self_(self), run_(run), drop_(drop) {}
  BlockingJob(BlockingJob&& other) noexcept
      : self_(std::exchange(other.self_, nullptr)), run_(other.run_), drop_(other.drop_) {}
  BlockingJob& operator=(BlockingJob&& other) noexcept {
    if (this != &other) {
      reset();
      self_ = std::exchange(other.self_, nullptr);
      run_ = other.run_;
      drop_ = other.drop_;
    }
    return *this;
  }
  BlockingJob(const BlockingJob&) = delete;
  BlockingJob& operator=(const BlockingJob&) = delete;
  ~BlockingJob() { reset(); }

  void run() && {
    if (void* s = std::exchange(self_, nullptr)) run_(s);
  }

 private:
  void reset() {
    if (void* s = std::exchange(self_, nullptr)) drop_(s);
  }
  void* self_ = nullptr;
  void (*run_)(void*) = nullptr;
  void (*drop_)(void*) = nullptr;
};

template <class R, class F>
struct JobBox {
  std::optional<F> fn;
  std::shared_ptr<JoinState<R>> state;
  std::source_location where;

  static void run(void* p) {
    auto* box = static_cast<JobBox*>(p);
    std::optional<Joined<R>> out;
    try {
      if constexpr (std::is_void_v<R>) {
        std::invoke(*box->fn);
        out.emplace();
      } else {
        out.emplace(std::invoke(*box->fn));
      }
    } catch (...) {
      std::string text = current_exception_text();
      report_panic(text, box->where);
      out.emplace(CommandError::shell(kTaskPanickedPrefix + text));
    }
    // The closure's captures go before the joiner resumes.
    box->fn.reset();
    box->state->finish(std::move(*out));
    delete box;
  }
  static void drop(void* p) {
    auto* box = static_cast<JobBox*>(p);
    box->fn.reset();
    box->state->finish(CommandError::shell(kTaskCancelled));
    delete box;
  }
};

void submit_task(const std::shared_ptr<RuntimeCore>& rt, std::coroutine_handle<RootPromise> root);
void submit_blocking(const std::shared_ptr<RuntimeCore>& rt, BlockingJob job);

}  // namespace detail

// The result of spawned work. Await it from a task (`co_await handle`) or wait
// for it from a plain thread (`get()`); either takes the result once.
// Dropping the handle lets the work go on. Blocking `get()`/`wait()` on a
// worker thread would hold that worker: use co_await there.
template <class T>
class [[nodiscard]] JoinHandle {
 public:
  JoinHandle() = default;
  explicit JoinHandle(std::shared_ptr<detail::JoinState<T>> state) : state_(std::move(state)) {}

  bool valid() const { return state_ != nullptr; }
  bool is_finished() const {
    if (!state_) return true;
    std::lock_guard lock(state_->mutex);
    return state_->done;
  }
  void wait() const {
    if (!state_) return;
    std::unique_lock lock(state_->mutex);
    state_->done_cv.wait(lock, [&] { return state_->done; });
  }
  // Like wait(), giving up after `timeout`; true when finished.
  template <class Rep, class Period>
  bool wait_for(std::chrono::duration<Rep, Period> timeout) const {
    if (!state_) return true;
    std::unique_lock lock(state_->mutex);
    return state_->done_cv.wait_for(lock, timeout, [&] { return state_->done; });
  }
  // Blocks until the work has finished and takes its result.
  Joined<T> get() {
    if (!state_) return CommandError::shell("task result already taken");
    std::unique_lock lock(state_->mutex);
    state_->done_cv.wait(lock, [&] { return state_->done; });
    return state_->take_locked();
  }

  struct Awaiter {
    std::shared_ptr<detail::JoinState<T>> state;
    bool await_ready() {
      if (!state) return true;
      std::lock_guard lock(state->mutex);
      return state->done;
    }
    template <detail::RuntimePromise P>
    bool await_suspend(std::coroutine_handle<P> h) {
      std::lock_guard lock(state->mutex);
      if (state->done) return false;
      state->waiter = detail::suspend_point(h);
      return true;
    }
    Joined<T> await_resume() {
      if (!state) return CommandError::shell("task result already taken");
      std::lock_guard lock(state->mutex);
      return state->take_locked();
    }
    ~Awaiter() {
      // Destroyed while parked (a shutdown): stop being woken.
      if (!state) return;
      std::lock_guard lock(state->mutex);
      if (!state->done) state->waiter = detail::Waker();
    }
  };

  auto operator co_await() noexcept {
    return Awaiter{state_};
  }

 private:
  std::shared_ptr<detail::JoinState<T>> state_;
};

struct RuntimeOptions {
  // Worker threads; 0 means the hardware concurrency. Never fewer than 2.
  std::size_t workers = 0;
  // Upper bound of blocking-pool threads; jobs beyond it queue.
  std::size_t max_blocking_threads = 512;
  // A blocking thread idle this long leaves.
  std::chrono::milliseconds blocking_keep_alive{10'000};
};

// Owns the worker pool, the blocking pool and the timer. Its destructor shuts
// it down. Spawning is safe from any thread, tasks included.
class Runtime {
 public:
  explicit Runtime(RuntimeOptions options = RuntimeOptions{});
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  std::size_t worker_count() const;
  // Threads of the blocking pool alive now (busy or idle).
  std::size_t blocking_thread_count() const;

  // Queues `task` on the workers. After a shutdown the task is destroyed
  // unrun and the handle answers "task cancelled".
  template <class T>
  JoinHandle<T> spawn(Task<T> task, std::source_location where = std::source_location::current()) {
    auto state = std::make_shared<detail::JoinState<T>>();
    detail::RootTask root = detail::run_root<T>(std::move(task), detail::JoinSlot<T>(state), where);
    detail::submit_task(core_, root.handle);
    return JoinHandle<T>(std::move(state));
  }
  // The same without a handle; a fault is still reported.
  template <class T>
  void spawn_detached(Task<T> task, std::source_location where = std::source_location::current()) {
    detail::RootTask root = detail::run_root<T>(std::move(task), detail::JoinSlot<T>(nullptr), where);
    detail::submit_task(core_, root.handle);
  }
  // Runs `fn()` on a thread of the blocking pool. Dropped unrun (shutdown),
  // `fn` is destroyed and the handle answers "task cancelled".
  template <class F>
  auto spawn_blocking(F&& fn, std::source_location where = std::source_location::current())
      -> JoinHandle<std::invoke_result_t<std::decay_t<F>&>> {
    using R = std::invoke_result_t<std::decay_t<F>&>;
    using Box = detail::JobBox<R, std::decay_t<F>>;
    auto state = std::make_shared<detail::JoinState<R>>();
    auto* box = new Box{std::optional<std::decay_t<F>>(std::in_place, std::forward<F>(fn)), state, where};
    detail::submit_blocking(core_, detail::BlockingJob(box, &Box::run, &Box::drop));
    return JoinHandle<R>(std::move(state));
  }
  // Spawns `task` and blocks the calling (non-worker) thread for its result.
  template <class T>
  Joined<T> block_on(Task<T> task, std::source_location where = std::source_location::current()) {
    return spawn(std::move(task), where).get();
  }

  // Stops taking work, drops queued blocking jobs, lets each worker finish
  // the step it is running, destroys every task left (queued or parked: their
  // frames' destructors run), joins the workers and waits for running
  // blocking jobs. Idempotent.
  void shutdown();
  // The same, waiting at most `blocking_wait` for running blocking jobs;
  // false when some were still running (their threads are left to finish).
  bool shutdown_timeout(std::chrono::milliseconds blocking_wait);
  // True from the start of a shutdown on.
  bool is_shut_down() const;

 private:
  std::shared_ptr<detail::RuntimeCore> core_;
};

}  // namespace quorvane_lib::platform::runtime
