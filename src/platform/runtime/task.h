// Tasks of the asynchronous runtime: lazily started C++20 coroutines, the
// wakers that put a parked task back on a worker, and the fault reporting
// shared by tasks, blocking jobs and named threads.
//
// Use runtime.h; this header is its lower half.
#pragma once

#include <atomic>
#include <cassert>
#include <chrono>
#include <concepts>
#include <condition_variable>
#include <coroutine>
#include <exception>
#include <memory>
#include <mutex>
#include <source_location>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

namespace quorvane_lib::platform::runtime {

// --- faults -----------------------------------------------------------------

// Receives the message of an exception that escaped a task body, a blocking
// job or a guarded thread body, with the place the work was started from.
using PanicReporter = void (*)(std::string_view message, std::source_location where);

// Installs `reporter` (nullptr: back to the default) and answers the one
// installed before, so a new reporter can pass faults on.
PanicReporter set_panic_reporter(PanicReporter reporter) noexcept;
// Writes "thread '<name>' panicked at <file>:<line>:<column>:\n<message>" to
// stderr. The reporter in place until someone sets another.
void default_panic_reporter(std::string_view message, std::source_location where);
// Hands a fault to the installed reporter; never throws.
void report_panic(std::string_view message, std::source_location where) noexcept;
// The text of the exception being handled: what() for standard exceptions.
// Call only inside a catch block.
std::string current_exception_text();

// Runs `body`, reporting an escaping exception instead of letting it end the
// thread (and the process). Answers false when `body` threw.
template <class F>
bool catch_panic(F&& body, std::source_location where = std::source_location::current()) noexcept {
  try {
    std::forward<F>(body)();
    return true;
  } catch (...) {
    std::string text;
    try {
      text = current_exception_text();
    } catch (...) {
    }
    report_panic(text, where);
    return false;
  }
}

template <class T = void>
class Task;

namespace detail {

struct TaskCore;
struct RuntimeCore;

// Blocks a plain thread until woken; the thread-side counterpart of a parked
// task.
class ThreadParker {
 public:
  void park() {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return woken_; });
    woken_ = false;
  }
  // False when `deadline` passed first.
  template <class Clock, class Duration>
  bool park_until(const std::chrono::time_point<Clock, Duration>& deadline) {
    std::unique_lock lock(mutex_);
    if (!cv_.wait_until(lock, deadline, [&] { return woken_; })) return false;
    woken_ = false;
    return true;
  }
  void unpark() {
    // Notifying under the lock: the parked thread may destroy the parker as
    // soon as it sees the flag.
    std::lock_guard lock(mutex_);
    woken_ = true;
    cv_.notify_one();
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool woken_ = false;
};

// Resumes whoever waits: a parked task (rescheduled on its runtime) or a
// parked thread. Fires once; an empty waker does nothing.
class Waker {
 public:
  Waker() = default;
  explicit Waker(std::shared_ptr<TaskCore> task) : task_(std::move(task)) {}
  explicit Waker(ThreadParker* parker) : parker_(parker) {}
  Waker(Waker&& other) noexcept : task_(std::move(other.task_)), parker_(std::exchange(other.parker_, nullptr)) {}
  Waker& operator=(Waker&& other) noexcept {
    task_ = std::move(other.task_);
    parker_ = std::exchange(other.parker_, nullptr);
    return *this;
  }
  Waker(const Waker&) = delete;
  Waker& operator=(const Waker&) = delete;

  explicit operator bool() const { return task_ != nullptr || parker_ != nullptr; }
  void wake() noexcept;

 private:
  std::shared_ptr<TaskCore> task_;
  ThreadParker* parker_ = nullptr;
};

// Every coroutine frame of the runtime knows the task it belongs to.
struct PromiseBase {
  TaskCore* core = nullptr;
  std::coroutine_handle<> continuation;
};

template <class P>
concept RuntimePromise = std::derived_from<P, PromiseBase>;

// Records `where` as the point the task resumes at and answers its waker.
// Called by an awaiter that is about to park the task.
Waker suspend_point(TaskCore* core, std::coroutine_handle<> where);
template <RuntimePromise P>
Waker suspend_point(std::coroutine_handle<P> where) {
  assert(where.promise().core != nullptr);
  return suspend_point(where.promise().core, where);
}

// An intrusive FIFO of waiting nodes (prev, next, linked), guarded by the
// owner's mutex. Nodes live in the waiters' frames or stacks.
template <class Node>
class WaitList {
 public:
  bool empty() const { return head_ == nullptr; }
  void push_back(Node* n) {
    n->prev = tail_;
    n->next = nullptr;
    if (tail_) tail_->next = n;
    else head_ = n;
    tail_ = n;
    n->linked = true;
  }
  void remove(Node* n) {
    if (!n->linked) return;
    if (n->prev) n->prev->next = n->next;
    else head_ = n->next;
    if (n->next) n->next->prev = n->prev;
    else tail_ = n->prev;
    n->prev = n->next = nullptr;
    n->linked = false;
  }
  Node* pop_front() {
    Node* n = head_;
    if (n) remove(n);
    return n;
  }

 private:
  Node* head_ = nullptr;
  Node* tail_ = nullptr;
};

struct WaitNode {
  Waker waker;
  WaitNode* prev = nullptr;
  WaitNode* next = nullptr;
  bool linked = false;
};

template <class T>
class TaskPromise;

template <class Derived>
struct TaskPromiseCommon : PromiseBase {
  std::suspend_always initial_suspend() noexcept { return {}; }

  struct FinalAwaiter {
    bool await_ready() noexcept { return false; }
    std::coroutine_handle<> await_suspend(std::coroutine_handle<Derived> h) noexcept {
      auto next = h.promise().continuation;
      return next ? next : std::noop_coroutine();
    }
    void await_resume() noexcept {}
  };
  FinalAwaiter final_suspend() noexcept { return {}; }
};

template <class T>
class TaskPromise : public TaskPromiseCommon<TaskPromise<T>> {
 public:
  Task<T> get_return_object() noexcept;
  void unhandled_exception() noexcept { result_.template emplace<2>(std::current_exception()); }
  template <class U = T>
    requires std::convertible_to<U&&, T>
  void return_value(U&& value) {
    result_.template emplace<1>(std::forward<U>(value));
  }
  T take() {
    if (result_.index() == 2) std::rethrow_exception(std::get<2>(result_));
    return std::move(std::get<1>(result_));
  }

 private:
  std::variant<std::monostate, T, std::exception_ptr> result_;
};

template <>
class TaskPromise<void> : public TaskPromiseCommon<TaskPromise<void>> {
 public:
  Task<void> get_return_object() noexcept;
  void unhandled_exception() noexcept { error_ = std::current_exception(); }
  void return_void() noexcept {}
  void take() {
    if (error_) std::rethrow_exception(error_);
  }

 private:
  std::exception_ptr error_;
};

}  // namespace detail

// A coroutine producing a T. Nothing runs until it is awaited from another
// task (it then runs inline, on the same task) or spawned on a runtime. An
// exception in the body comes out of the co_await.
//
// A coroutine lambda's captures are not kept alive by its frame: pass what the
// body needs as parameters (they are moved into the frame).
template <class T>
class [[nodiscard]] Task {
 public:
  static_assert(!std::is_reference_v<T>, "a task produces a value");
  using promise_type = detail::TaskPromise<T>;
  using value_type = T;

  Task() = default;
  explicit Task(std::coroutine_handle<promise_type> h) noexcept : handle_(h) {}
  Task(Task&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
  Task& operator=(Task&& other) noexcept {
    if (this != &other) {
      if (handle_) handle_.destroy();
      handle_ = std::exchange(other.handle_, {});
    }
    return *this;
  }
  Task(const Task&) = delete;
  Task& operator=(const Task&) = delete;
  // An unstarted or parked frame is destroyed with its locals.
  ~Task() {
    if (handle_) handle_.destroy();
  }

  explicit operator bool() const { return static_cast<bool>(handle_); }

  struct Awaiter {
    std::coroutine_handle<promise_type> child;
    ~Awaiter() {
      if (child) child.destroy();
    }
    bool await_ready() noexcept { return false; }
    template <detail::RuntimePromise P>
    std::coroutine_handle<> await_suspend(std::coroutine_handle<P> parent) noexcept {
      child.promise().core = parent.promise().core;
      child.promise().continuation = parent;
      return child;
    }
    T await_resume() {
      struct Release {
        std::coroutine_handle<promise_type> h;
        ~Release() { h.destroy(); }
      } release{std::exchange(child, {})};
      return release.h.promise().take();
    }
  };

  auto operator co_await() && noexcept {
    // The awaiter owns the child frame: it goes (with its parameters) as soon
    // as the result is taken, like the arguments of a returning call.
    assert(handle_ && "awaiting an empty task");
    return Awaiter{std::exchange(handle_, {})};
  }

 private:
  std::coroutine_handle<promise_type> handle_;
};

namespace detail {
template <class T>
Task<T> TaskPromise<T>::get_return_object() noexcept {
  return Task<T>(std::coroutine_handle<TaskPromise<T>>::from_promise(*this));
}
inline Task<void> TaskPromise<void>::get_return_object() noexcept {
  return Task<void>(std::coroutine_handle<TaskPromise<void>>::from_promise(*this));
}
}  // namespace detail

}  // namespace quorvane_lib::platform::runtime
