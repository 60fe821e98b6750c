// Channels between tasks and threads.
//
// - One-shot: one value, once. The receiver learns when the sender went away
//   without sending.
// - Bounded: many senders, one receiver, at most `capacity` values queued; a
//   sender waits while it is full.
// - Watch: a cell holding the latest value; receivers wait for a newer one,
//   also with a deadline.
//
// Every wait comes in two forms: `co_await` in a task (the task is parked,
// no worker is held) and `blocking_…` for plain threads. Awaiters may be
// destroyed while parked (a runtime shutdown): they unregister themselves.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <stop_token>
#include <utility>
#include <vector>

#include "platform/runtime/sleep.h"
#include "platform/runtime/task.h"

namespace quorvane_lib::platform::runtime {

// --- one-shot ----------------------------------------------------------------

namespace detail {
template <class T>
struct OneshotState {
  std::mutex mutex;
  std::optional<T> value;
  bool sender_done = false;  // sent, or dropped unsent
  bool receiver_gone = false;
  WaitNode* waiter = nullptr;

  // Under the lock.
  Waker take_waiter() {
    Waker w;
    if (waiter) {
      w = std::move(waiter->waker);
      waiter = nullptr;
    }
    return w;
  }
};
}  // namespace detail

template <class T>
class OneshotSender {
 public:
  OneshotSender() = default;
  explicit OneshotSender(std::shared_ptr<detail::OneshotState<T>> state) : state_(std::move(state)) {}
  OneshotSender(OneshotSender&&) noexcept = default;
  OneshotSender& operator=(OneshotSender&& other) noexcept {
    if (this != &other) {
      close();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  ~OneshotSender() { close(); }

  // Delivers `value`. False (the value is dropped) when the receiver is gone
  // or this sender was used already.
  bool send(T value) {
    if (!state_) return false;
    auto state = std::move(state_);
    detail::Waker w;
    {
      std::lock_guard lock(state->mutex);
      state->sender_done = true;
      if (state->receiver_gone) return false;
      state->value.emplace(std::move(value));
      w = state->take_waiter();
    }
    w.wake();
    return true;
  }
  bool is_closed() const {
    if (!state_) return true;
    std::lock_guard lock(state_->mutex);
    return state_->receiver_gone;
  }

 private:
  void close() {
    if (!state_) return;
    auto state = std::move(state_);
    detail::Waker w;
    {
      std::lock_guard lock(state->mutex);
      state->sender_done = true;
      w = state->take_waiter();
    }
    w.wake();
  }
  std::shared_ptr<detail::OneshotState<T>> state_;
};

template <class T>
class OneshotReceiver {
 public:
  OneshotReceiver() = default;
  explicit OneshotReceiver(std::shared_ptr<detail::OneshotState<T>> state) : state_(std::move(state)) {}
  OneshotReceiver(OneshotReceiver&&) noexcept = default;
  OneshotReceiver& operator=(OneshotReceiver&& other) noexcept {
    if (this != &other) {
      close();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  ~OneshotReceiver() { close(); }

  struct RecvAwaiter {
    std::shared_ptr<detail::OneshotState<T>> state;
    detail::WaitNode node;
    bool await_ready() {
      if (!state) return true;
      std::lock_guard lock(state->mutex);
      return state->value.has_value() || state->sender_done;
    }
    template <detail::RuntimePromise P>
    bool await_suspend(std::coroutine_handle<P> h) {
      std::lock_guard lock(state->mutex);
      if (state->value.has_value() || state->sender_done) return false;
      node.waker = detail::suspend_point(h);
      state->waiter = &node;
      return true;
    }
    std::optional<T> await_resume() {
      if (!state) return std::nullopt;
      std::lock_guard lock(state->mutex);
      return take(*state);
    }
    ~RecvAwaiter() {
      if (!state) return;
      std::lock_guard lock(state->mutex);
      if (state->waiter == &node) state->waiter = nullptr;
    }
  };

  // `co_await rx.recv()`: the value, or none when the sender was dropped
  // without sending (or the value was received already).
  auto recv() {
    return RecvAwaiter{state_, {}};
  }

  std::optional<T> blocking_recv() { return wait_on_thread(nullptr); }

  // As blocking_recv, but none once `deadline` has passed; the receiver is
  // then closed, so that a later send fails.
  std::optional<T> blocking_recv_until(std::chrono::steady_clock::time_point deadline) {
    return wait_on_thread(&deadline);
  }

 private:
  // Parks this thread until a value, the sender's end or, when given, the
  // deadline.
  std::optional<T> wait_on_thread(const std::chrono::steady_clock::time_point* deadline) {
    if (!state_) return std::nullopt;
    detail::ThreadParker parker;
    detail::WaitNode node;
    node.waker = detail::Waker(&parker);
    {
      std::lock_guard lock(state_->mutex);
      if (state_->value.has_value() || state_->sender_done) return take(*state_);
      state_->waiter = &node;
    }
    if (!deadline) {
      parker.park();
    } else if (!parker.park_until(*deadline)) {
      std::unique_lock lock(state_->mutex);
      if (state_->waiter == &node) {
        state_->waiter = nullptr;
        state_->receiver_gone = true;
        return std::nullopt;
      }
      // The sender took the waker and is about to wake the parker, which
      // must outlive that.
      lock.unlock();
      parker.park();
    }
    std::lock_guard lock(state_->mutex);
    return take(*state_);
  }
  static std::optional<T> take(detail::OneshotState<T>& s) {
    std::optional<T> out = std::move(s.value);
    s.value.reset();
    return out;
  }
  void close() {
    if (!state_) return;
    auto state = std::move(state_);
    std::optional<T> dropped;
    std::lock_guard lock(state->mutex);
    state->receiver_gone = true;
    dropped = std::move(state->value);
    state->value.reset();
  }
  std::shared_ptr<detail::OneshotState<T>> state_;
};

template <class T>
std::pair<OneshotSender<T>, OneshotReceiver<T>> make_oneshot() {
  auto state = std::make_shared<detail::OneshotState<T>>();
  return {OneshotSender<T>(state), OneshotReceiver<T>(state)};
}

// --- bounded many-to-one -----------------------------------------------------

enum class TrySend { Sent, Full, Closed };

namespace detail {
template <class T>
struct SendNode {
  Waker waker;
  SendNode* prev = nullptr;
  SendNode* next = nullptr;
  bool linked = false;
  std::optional<T> value;
  bool accepted = false;
};

template <class T>
struct BoundedState {
  explicit BoundedState(std::size_t cap) : capacity(std::max<std::size_t>(cap, 1)) {}
  std::mutex mutex;
  std::deque<T> items;
  const std::size_t capacity;
  std::size_t senders = 1;
  bool receiver_gone = false;
  // Senders waiting for room, in arrival order; non-empty only while full.
  WaitList<SendNode<T>> send_waiters;
  WaitNode* recv_waiter = nullptr;

  // Under the lock. A freed slot goes straight to the first waiting sender.
  std::optional<T> pop_locked(Waker& woken_sender) {
    if (items.empty()) return std::nullopt;
    std::optional<T> out(std::move(items.front()));
    items.pop_front();
    if (SendNode<T>* n = send_waiters.pop_front()) {
      items.push_back(std::move(*n->value));
      n->value.reset();
      n->accepted = true;
      woken_sender = std::move(n->waker);
    }
    return out;
  }
  // Under the lock: queues `value` when there is room and nobody is ahead.
  bool push_locked(T& value, Waker& woken_receiver) {
    if (items.size() >= capacity || !send_waiters.empty()) return false;
    items.push_back(std::move(value));
    if (recv_waiter) {
      woken_receiver = std::move(recv_waiter->waker);
      recv_waiter = nullptr;
    }
    return true;
  }
};
}  // namespace detail

template <class T>
class BoundedSender {
 public:
  BoundedSender() = default;
  explicit BoundedSender(std::shared_ptr<detail::BoundedState<T>> state) : state_(std::move(state)) {}
  BoundedSender(const BoundedSender& other) : state_(other.state_) {
    if (state_) {
      std::lock_guard lock(state_->mutex);
      ++state_->senders;
    }
  }
  BoundedSender& operator=(const BoundedSender& other) {
    if (this != &other) *this = BoundedSender(other);
    return *this;
  }
  BoundedSender(BoundedSender&&) noexcept = default;
  BoundedSender& operator=(BoundedSender&& other) noexcept {
    if (this != &other) {
      release();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  ~BoundedSender() { release(); }

  struct SendAwaiter {
    std::shared_ptr<detail::BoundedState<T>> state;
    detail::SendNode<T> node;
    bool sent = false;
    bool await_ready() { return !state; }
    template <detail::RuntimePromise P>
    bool await_suspend(std::coroutine_handle<P> h) {
      detail::Waker w;
      {
        std::lock_guard lock(state->mutex);
        if (state->receiver_gone) return false;
        if (!state->push_locked(*node.value, w)) {
          node.waker = detail::suspend_point(h);
          state->send_waiters.push_back(&node);
          return true;
        }
        sent = true;
      }
      w.wake();
      return false;
    }
    bool await_resume() { return sent || node.accepted; }
    ~SendAwaiter() {
      if (!state) return;
      std::lock_guard lock(state->mutex);
      state->send_waiters.remove(&node);
    }
  };

  // `co_await tx.send(v)`: true once queued (waiting while full); false when
  // the receiver is gone (the value is dropped).
  auto send(T value) {
    return SendAwaiter{state_, detail::SendNode<T>{{}, nullptr, nullptr, false, std::optional<T>(std::move(value)), false}};
  }

  // Queues `value` when there is room now; it is moved from only when Sent.
  TrySend try_send(T&& value) {
    if (!state_) return TrySend::Closed;
    detail::Waker w;
    {
      std::lock_guard lock(state_->mutex);
      if (state_->receiver_gone) return TrySend::Closed;
      if (!state_->push_locked(value, w)) return TrySend::Full;
    }
    w.wake();
    return TrySend::Sent;
  }

  bool blocking_send(T value) {
    if (!state_) return false;
    detail::ThreadParker parker;
    detail::SendNode<T> node;
    detail::Waker w;
    bool queued = false;
    {
      std::lock_guard lock(state_->mutex);
      if (state_->receiver_gone) return false;
      queued = state_->push_locked(value, w);
      if (!queued) {
        node.value.emplace(std::move(value));
        node.waker = detail::Waker(&parker);
        state_->send_waiters.push_back(&node);
      }
    }
    if (queued) {
      w.wake();
      return true;
    }
    parker.park();
    return node.accepted;
  }

  bool is_closed() const {
    if (!state_) return true;
    std::lock_guard lock(state_->mutex);
    return state_->receiver_gone;
  }

 private:
  void release() {
    if (!state_) return;
    auto state = std::move(state_);
    detail::Waker w;
    {
      std::lock_guard lock(state->mutex);
      if (--state->senders == 0 && state->recv_waiter) {
        w = std::move(state->recv_waiter->waker);
        state->recv_waiter = nullptr;
      }
    }
    w.wake();
  }
  std::shared_ptr<detail::BoundedState<T>> state_;
};

template <class T>
class BoundedReceiver {
 public:
  BoundedReceiver() = default;
  explicit BoundedReceiver(std::shared_ptr<detail::BoundedState<T>> state) : state_(std::move(state)) {}
  BoundedReceiver(BoundedReceiver&&) noexcept = default;
  BoundedReceiver& operator=(BoundedReceiver&& other) noexcept {
    if (this != &other) {
      close();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  ~BoundedReceiver() { close(); }

  struct RecvAwaiter {
    std::shared_ptr<detail::BoundedState<T>> state;
    detail::WaitNode node;
    std::optional<T> out;
    bool finished = false;
    bool await_ready() { return !state; }
    template <detail::RuntimePromise P>
    bool await_suspend(std::coroutine_handle<P> h) {
      detail::Waker w;
      {
        std::lock_guard lock(state->mutex);
        out = state->pop_locked(w);
        if (!out && state->senders > 0) {
          node.waker = detail::suspend_point(h);
          state->recv_waiter = &node;
          return true;
        }
        finished = true;
      }
      w.wake();
      return false;
    }
    std::optional<T> await_resume() {
      if (!state || finished) return std::move(out);
      detail::Waker w;
      {
        std::lock_guard lock(state->mutex);
        out = state->pop_locked(w);
      }
      w.wake();
      return std::move(out);
    }
    ~RecvAwaiter() {
      if (!state) return;
      std::lock_guard lock(state->mutex);
      if (state->recv_waiter == &node) state->recv_waiter = nullptr;
    }
  };

  // `co_await rx.recv()`: the next value, or none once every sender is gone
  // and nothing is left queued.
  auto recv() {
    return RecvAwaiter{state_, {}, std::nullopt, false};
  }

  std::optional<T> try_recv() {
    if (!state_) return std::nullopt;
    detail::Waker w;
    std::optional<T> out;
    {
      std::lock_guard lock(state_->mutex);
      out = state_->pop_locked(w);
    }
    w.wake();
    return out;
  }

  std::optional<T> blocking_recv() {
    if (!state_) return std::nullopt;
    for (;;) {
      detail::ThreadParker parker;
      detail::WaitNode node;
      detail::Waker w;
      std::optional<T> out;
      {
        std::lock_guard lock(state_->mutex);
        out = state_->pop_locked(w);
        if (!out) {
          if (state_->senders == 0) return std::nullopt;
          node.waker = detail::Waker(&parker);
          state_->recv_waiter = &node;
        }
      }
      if (out) {
        w.wake();
        return out;
      }
      parker.park();
    }
  }

 private:
  void close() {
    if (!state_) return;
    auto state = std::move(state_);
    std::deque<T> dropped;
    std::vector<detail::Waker> senders;
    {
      std::lock_guard lock(state->mutex);
      state->receiver_gone = true;
      dropped.swap(state->items);
      while (detail::SendNode<T>* n = state->send_waiters.pop_front()) senders.push_back(std::move(n->waker));
    }
    for (auto& w : senders) w.wake();
  }
  std::shared_ptr<detail::BoundedState<T>> state_;
};

// `capacity` 0 counts as 1.
template <class T>
std::pair<BoundedSender<T>, BoundedReceiver<T>> make_bounded(std::size_t capacity) {
  auto state = std::make_shared<detail::BoundedState<T>>(capacity);
  return {BoundedSender<T>(state), BoundedReceiver<T>(state)};
}

// --- watch -------------------------------------------------------------------

namespace detail {
// A wait with a deadline: a change or the sender's end stops its sleep.
struct StopNode {
  std::stop_source stop;
  StopNode* prev = nullptr;
  StopNode* next = nullptr;
  bool linked = false;
};

template <class T>
struct WatchState {
  explicit WatchState(T initial) : value(std::move(initial)) {}
  mutable std::shared_mutex mutex;
  T value;
  std::uint64_t version = 0;
  bool closed = false;
  WaitList<WaitNode> waiters;
  WaitList<StopNode> sleepers;

  // Under the exclusive lock. The sleepers' stops are requested once the
  // lock is released (a stop runs its wake-up at once).
  std::vector<Waker> take_all(std::vector<std::stop_source>& stops) {
    std::vector<Waker> out;
    while (WaitNode* n = waiters.pop_front()) out.push_back(std::move(n->waker));
    while (StopNode* n = sleepers.pop_front()) stops.push_back(n->stop);
    return out;
  }
};
}  // namespace detail

// How a wait for a change with a deadline ended.
enum class WatchWait { Changed, Closed, Elapsed };

// Read access to the current value; holds the cell's shared lock, so keep it
// short and never across a co_await.
template <class T>
class WatchRef {
 public:
  WatchRef(std::shared_lock<std::shared_mutex> lock, const T& value) : lock_(std::move(lock)), value_(&value) {}
  const T& operator*() const { return *value_; }
  const T* operator->() const { return value_; }

 private:
  std::shared_lock<std::shared_mutex> lock_;
  const T* value_;
};

template <class T>
class WatchReceiver {
 public:
  WatchReceiver() = default;
  WatchReceiver(std::shared_ptr<detail::WatchState<T>> state, std::uint64_t seen)
      : state_(std::move(state)), seen_(seen) {}

  T get() const {
    std::shared_lock lock(state_->mutex);
    return state_->value;
  }
  WatchRef<T> borrow() const {
    std::shared_lock lock(state_->mutex);
    return WatchRef<T>(std::move(lock), state_->value);
  }
  // A value newer than the last one this receiver saw through `changed`.
  bool has_changed() const {
    std::shared_lock lock(state_->mutex);
    return state_->version != seen_;
  }
  // Marks the current value as seen.
  void mark_seen() {
    std::shared_lock lock(state_->mutex);
    seen_ = state_->version;
  }

  struct ChangedAwaiter {
    WatchReceiver* rx;
    detail::WaitNode node;
    bool await_ready() {
      std::shared_lock lock(rx->state_->mutex);
      return rx->state_->version != rx->seen_ || rx->state_->closed;
    }
    template <detail::RuntimePromise P>
    bool await_suspend(std::coroutine_handle<P> h) {
      std::unique_lock lock(rx->state_->mutex);
      if (rx->state_->version != rx->seen_ || rx->state_->closed) return false;
      node.waker = detail::suspend_point(h);
      rx->state_->waiters.push_back(&node);
      return true;
    }
    bool await_resume() { return rx->take_change(); }
    ~ChangedAwaiter() {
      std::unique_lock lock(rx->state_->mutex);
      rx->state_->waiters.remove(&node);
    }
  };

  // `co_await rx.changed()`: true once a newer value is there (it is then
  // marked seen); false when the sender is gone and nothing newer came.
  auto changed() {
    return ChangedAwaiter{this, {}};
  }

  // `co_await rx.changed_within(d)` in a task: Changed once a newer value
  // is there (it is then marked seen), Closed when the sender is gone and
  // nothing newer came, Elapsed when `timeout` passed first. The receiver
  // must outlive the wait.
  Task<WatchWait> changed_within(std::chrono::steady_clock::duration timeout) {
    // Unlinks the node however the wait ends, a frame destroyed while
    // parked included.
    struct Registration {
      std::shared_ptr<detail::WatchState<T>> state;
      detail::StopNode node;
      ~Registration() {
        std::unique_lock lock(state->mutex);
        state->sleepers.remove(&node);
      }
    } registration{state_, {}};
    {
      std::unique_lock lock(state_->mutex);
      if (state_->version != seen_ || state_->closed) registration.node.stop.request_stop();
      else state_->sleepers.push_back(&registration.node);
    }
    const SleepEnd end = co_await sleep_for(timeout, registration.node.stop.get_token());
    if (take_change()) co_return WatchWait::Changed;
    if (end == SleepEnd::Elapsed) co_return WatchWait::Elapsed;
    co_return WatchWait::Closed;
  }

  bool blocking_changed() {
    detail::ThreadParker parker;
    detail::WaitNode node;
    node.waker = detail::Waker(&parker);
    {
      std::unique_lock lock(state_->mutex);
      if (state_->version == seen_ && !state_->closed) {
        state_->waiters.push_back(&node);
        lock.unlock();
        parker.park();
      }
    }
    return take_change();
  }

 private:
  bool take_change() {
    std::shared_lock lock(state_->mutex);
    if (state_->version == seen_) return false;
    seen_ = state_->version;
    return true;
  }
  std::shared_ptr<detail::WatchState<T>> state_;
  std::uint64_t seen_ = 0;
};

template <class T>
class WatchSender {
 public:
  WatchSender() = default;
  explicit WatchSender(std::shared_ptr<detail::WatchState<T>> state) : state_(std::move(state)) {}
  WatchSender(WatchSender&&) noexcept = default;
  WatchSender& operator=(WatchSender&& other) noexcept {
    if (this != &other) {
      close();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  ~WatchSender() { close(); }

  // Replaces the value and wakes every waiting receiver.
  void send(T value) {
    modify([&](T& v) { v = std::move(value); });
  }
  // Changes the value in place, under the cell's lock.
  template <class F>
  void modify(F&& change) {
    std::vector<detail::Waker> woken;
    std::vector<std::stop_source> stops;
    {
      std::unique_lock lock(state_->mutex);
      std::forward<F>(change)(state_->value);
      ++state_->version;
      woken = state_->take_all(stops);
    }
    for (auto& w : woken) w.wake();
    for (auto& stop : stops) stop.request_stop();
  }
  T get() const {
    std::shared_lock lock(state_->mutex);
    return state_->value;
  }
  // A receiver that has seen the current value.
  WatchReceiver<T> subscribe() const {
    std::shared_lock lock(state_->mutex);
    return WatchReceiver<T>(state_, state_->version);
  }

 private:
  void close() {
    if (!state_) return;
    auto state = std::move(state_);
    std::vector<detail::Waker> woken;
    std::vector<std::stop_source> stops;
    {
      std::unique_lock lock(state->mutex);
      state->closed = true;
      woken = state->take_all(stops);
    }
    for (auto& w : woken) w.wake();
    for (auto& stop : stops) stop.request_stop();
  }
  std::shared_ptr<detail::WatchState<T>> state_;
};

template <class T>
std::pair<WatchSender<T>, WatchReceiver<T>> make_watch(T initial) {
  auto state = std::make_shared<detail::WatchState<T>>(std::move(initial));
  return {WatchSender<T>(state), WatchReceiver<T>(state, 0)};
}

}  // namespace quorvane_lib::platform::runtime
