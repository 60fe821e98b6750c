// Sleeps of tasks and plain threads that a stop request ends early.
//
// Use runtime.h; channel.h builds its waits with a deadline on this.
#pragma once

#include <chrono>
#include <coroutine>
#include <memory>
#include <optional>
#include <stop_token>

#include "platform/runtime/task.h"

namespace quorvane_lib::platform::runtime {

// How a sleep ended.
enum class SleepEnd { Elapsed, Stopped };

namespace detail {
struct TimerEntry;
std::shared_ptr<TimerEntry> start_timer(TaskCore* core, std::chrono::steady_clock::time_point deadline,
                                        std::coroutine_handle<> where);
void fire_timer(TimerEntry& entry, SleepEnd end) noexcept;
void cancel_timer(TimerEntry& entry) noexcept;
SleepEnd timer_end(const TimerEntry& entry) noexcept;

struct StopWake {
  std::shared_ptr<TimerEntry> entry;
  void operator()() noexcept { fire_timer(*entry, SleepEnd::Stopped); }
};
}  // namespace detail

// `co_await sleep_for(d, stop)` in a task: parks the task for `d`, or less
// when `stop` is signalled (signalled already: no wait at all).
class [[nodiscard]] Sleep {
 public:
  Sleep(std::chrono::steady_clock::duration duration, std::stop_token stop)
      : deadline_(std::chrono::steady_clock::now() + duration), stop_(std::move(stop)) {}
  Sleep(const Sleep&) = delete;
  Sleep& operator=(const Sleep&) = delete;
  ~Sleep() {
    callback_.reset();
    if (entry_) detail::cancel_timer(*entry_);
  }

  bool await_ready() {
    if (stop_.stop_requested()) {
      end_ = SleepEnd::Stopped;
      return true;
    }
    return std::chrono::steady_clock::now() >= deadline_;
  }
  template <detail::RuntimePromise P>
  void await_suspend(std::coroutine_handle<P> h) {
    entry_ = detail::start_timer(h.promise().core, deadline_, h);
    // Runs the wake at once when the stop came in the meantime.
    if (stop_.stop_possible()) callback_.emplace(stop_, detail::StopWake{entry_});
  }
  SleepEnd await_resume() {
    callback_.reset();
    return entry_ ? detail::timer_end(*entry_) : end_;
  }

 private:
  std::chrono::steady_clock::time_point deadline_;
  std::stop_token stop_;
  SleepEnd end_ = SleepEnd::Elapsed;
  std::shared_ptr<detail::TimerEntry> entry_;
  std::optional<std::stop_callback<detail::StopWake>> callback_;
};

inline Sleep sleep_for(std::chrono::steady_clock::duration duration, std::stop_token stop = {}) {
  return Sleep(duration, std::move(stop));
}

// The plain-thread form (named threads such as a heartbeat): blocks the
// calling thread for `duration` or until `stop` is signalled.
SleepEnd blocking_sleep_for(std::chrono::steady_clock::duration duration, std::stop_token stop);

}  // namespace quorvane_lib::platform::runtime
