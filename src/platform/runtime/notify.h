// A one-permit wake-up between threads and one waiting task: a notification
// given while nobody waits is kept and ends the next wait at once; several
// notifications before a wait count as one.
#pragma once

#include <chrono>
#include <mutex>
#include <stop_token>

#include "platform/runtime/runtime.h"

namespace quorvane_lib::platform::runtime {

class Notify {
 public:
  // Any thread.
  void notify() {
    std::lock_guard lock(mutex_);
    permit_.request_stop();
  }

  // In a task: ends at a notification (taking the permit) or after
  // `timeout`; true when notified.
  Task<bool> notified_within(std::chrono::steady_clock::duration timeout) {
    std::stop_token token;
    {
      std::lock_guard lock(mutex_);
      token = permit_.get_token();
    }
    SleepEnd end = co_await sleep_for(timeout, token);
    if (end != SleepEnd::Stopped) co_return false;
    // A notification that lands between the wake and this reset was given
    // before the work the waiter does next, so that work covers it.
    std::lock_guard lock(mutex_);
    permit_ = std::stop_source();
    co_return true;
  }

 private:
  std::mutex mutex_;
  std::stop_source permit_;
};

}  // namespace quorvane_lib::platform::runtime
