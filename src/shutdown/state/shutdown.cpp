/*
 * Counts the work that a final close has to wait for. The gate raises `in_flight` and the count
 * for (window, name), a take lowers only that count, and destroying the guard lowers `in_flight`.
 * For one command the pair (count, in_flight) goes 0,0 to 1,1 to 0,1 to 0,0. Whoever brings
 * `in_flight` to 0 wakes the waiting close, and all of this happens under the one mutex.
 */
#include "shutdown/state/shutdown.h"

#include <functional>

namespace quorvane_lib::shutdown {

namespace {

void lower_in_flight(Shutdown& state) {
  std::lock_guard lock(state.mutex);
  if (state.fields.in_flight > 0) --state.fields.in_flight;
  if (state.fields.in_flight == 0) state.wakeup.notify_all();
}

// With the mutex held.
bool take_one(ShutdownFields& f, std::string_view window, std::string_view name) {
  auto w = f.admissions.find(window);
  if (w == f.admissions.end()) return false;
  auto n = w->second.find(name);
  if (n == w->second.end() || n->second == 0) return false;
  --n->second;
  return true;
}

}  // namespace

// The unit already held is released first. Overwriting the pointer alone would leave `in_flight`
// raised and a close waiting for good. The self-check keeps a guard from dropping its own unit.
ShutdownAdmission& ShutdownAdmission::operator=(ShutdownAdmission&& other) noexcept {
  if (this != &other) {
    release();
    state_ = std::move(other.state_);
  }
  return *this;
}

// Moving the pointer out first makes a second call, or the destructor of a moved-from guard, do
// nothing.
void ShutdownAdmission::release() {
  if (auto state = std::move(state_)) lower_in_flight(*state);
}

AdmissionReservation& AdmissionReservation::operator=(AdmissionReservation&& other) noexcept {
  if (this != &other) {
    give_back();
    state_ = std::move(other.state_);
    window_ = std::move(other.window_);
    name_ = std::move(other.name_);
  }
  return *this;
}

// Undoes both halves of the gate's work under one lock, so no other thread sees the count lowered
// but the unit still in flight.
void AdmissionReservation::give_back() {
  auto state = std::move(state_);
  if (!state) return;
  std::lock_guard lock(state->mutex);
  take_one(state->fields, window_, name_);
  if (state->fields.in_flight > 0) --state->fields.in_flight;
  if (state->fields.in_flight == 0) state->wakeup.notify_all();
}

std::optional<std::string_view> reserve_shutdown_admission(Shutdown& state, std::string_view window,
                                                           std::optional<std::string_view> name) {
  std::lock_guard lock(state.mutex);
  ShutdownFields& f = state.fields;
  // Checked under the same lock as the increment below: once `closed` is set, this gate adds no
  // more units and the wait can come to an end.
  if (f.closed) return kClosingRefusal;
  // Without a name the call only asks whether the gate is open; nothing is counted and nothing has
  // to be taken.
  if (!name) return std::nullopt;
  ++f.in_flight;
  auto w = f.admissions.find(window);
  if (w == f.admissions.end()) w = f.admissions.emplace(std::string(window), decltype(w->second){}).first;
  auto n = w->second.find(*name);
  if (n == w->second.end()) w->second.emplace(std::string(*name), 1);
  else ++n->second;
  return std::nullopt;
}

std::optional<AdmissionReservation> reserve_owned_admission(const std::shared_ptr<Shutdown>& state,
                                                            std::string_view window, std::string_view name) {
  // A value here is the refusal text, so a filled optional means no reservation was made.
  if (reserve_shutdown_admission(*state, window, name)) return std::nullopt;
  return AdmissionReservation(state, std::string(window), std::string(name));
}

// `closed` is not looked at, because a command admitted before the close may still start. The
// temporary guard is destroyed while the mutex is held, but it has been moved from, so it does not
// try to lock again.
std::optional<ShutdownAdmission> take_shutdown_admission(const std::shared_ptr<Shutdown>& state,
                                                         std::string_view window, std::string_view name) {
  std::lock_guard lock(state->mutex);
  if (!take_one(state->fields, window, name)) return std::nullopt;
  return ShutdownAdmission(state);
}

std::optional<ShutdownAdmission> take_reserved_admission(const std::shared_ptr<Shutdown>& state,
                                                         AdmissionReservation& reservation) {
  auto admission = take_shutdown_admission(state, reservation.window(), reservation.name());
  // Taken or not, the unit now belongs to the guard (or was never there):
  // the reservation must not give it back a second time.
  if (admission) reservation.disarm();
  return admission;
}

// The mutex is released before `exit_process` runs, so that whatever the exit triggers can lock
// it.
void exit_application(Shutdown& state, int code, const std::function<void(int)>& exit_process) {
  {
    std::lock_guard lock(state.mutex);
    state.fields.exit_allowed = true;
  }
  exit_process(code);
}

// The predicate is tested again after each wakeup, and there is no time limit.
void wait_for_in_flight(Shutdown& state) {
  std::unique_lock lock(state.mutex);
  state.wakeup.wait(lock, [&] { return state.fields.in_flight == 0; });
}

}  // namespace quorvane_lib::shutdown
