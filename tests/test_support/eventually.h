// Waiting in tests: poll for the thing itself. The deadline only bounds a
// hang; a loaded machine never turns a good run into a failure.
#pragma once

#include <chrono>
#include <thread>

namespace qvtest {

inline constexpr std::chrono::seconds kHangDeadline{60};

// True once `done()` holds; false when the deadline passed first.
template <class Pred>
bool eventually(Pred done, std::chrono::steady_clock::duration deadline = kHangDeadline) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));  // a polling step
  }
  return true;
}

}  // namespace qvtest
