// The close state: admissions of asynchronous commands, the work in flight
// that a final close waits for, and the flags of the close machinery.
#pragma once

#include <condition_variable>
#include <functional>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

namespace quorvane_lib::shutdown {

struct WindowSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const WindowSize&) const = default;
};

// The fields below are guarded by `mutex`; `wakeup` belongs to it.
struct ShutdownFields {
  std::optional<std::string> close_target;
  std::optional<std::string> close_error;
  std::set<std::string> handler_windows;
  std::set<std::string> pending_answers;
  // Window label -> command name -> reservations not yet taken. Entries are
  // never removed; a count of 0 stays.
  std::map<std::string, std::map<std::string, std::uint64_t, std::less<>>, std::less<>> admissions;
  std::uint64_t close_request_id = 0;
  std::uint64_t in_flight = 0;
  std::optional<WindowSize> last_window_size;
  std::optional<WindowSize> compositor_window_size;
  bool closing = false;
  bool closed = false;
  bool exit_allowed = false;
  bool tiling_compositor = false;
  bool size_dirty = false;
  bool size_saver_running = false;
};

struct Shutdown {
  explicit Shutdown(bool tiling_compositor) { fields.tiling_compositor = tiling_compositor; }

  std::mutex mutex;
  std::condition_variable wakeup;
  ShutdownFields fields;
};

inline constexpr std::string_view kClosingRefusal = "the application is closing";
inline constexpr std::string_view kNoReservationRefusal = "the async command has no shutdown admission reservation";

// One unit of in-flight work held by a running admitted command. Releasing it
// (destruction) lowers `in_flight` and wakes a waiting close at 0.
class ShutdownAdmission {
 public:
  ShutdownAdmission() = default;
  explicit ShutdownAdmission(std::shared_ptr<Shutdown> state) : state_(std::move(state)) {}
  ShutdownAdmission(ShutdownAdmission&&) noexcept = default;
  ShutdownAdmission& operator=(ShutdownAdmission&& other) noexcept;
  ShutdownAdmission(const ShutdownAdmission&) = delete;
  ShutdownAdmission& operator=(const ShutdownAdmission&) = delete;
  ~ShutdownAdmission() { release(); }

  explicit operator bool() const { return state_ != nullptr; }

 private:
  void release();
  std::shared_ptr<Shutdown> state_;
};

// A reservation made at the gate and owned by the command's task until the
// take. Destroyed untaken (the task was dropped before its first step), it
// gives back its in-flight unit and its (window, name) count, so a close
// never waits for a command that will not run.
class AdmissionReservation {
 public:
  AdmissionReservation() = default;
  AdmissionReservation(std::shared_ptr<Shutdown> state, std::string window, std::string name)
      : state_(std::move(state)), window_(std::move(window)), name_(std::move(name)) {}
  AdmissionReservation(AdmissionReservation&&) noexcept = default;
  AdmissionReservation& operator=(AdmissionReservation&& other) noexcept;
  AdmissionReservation(const AdmissionReservation&) = delete;
  AdmissionReservation& operator=(const AdmissionReservation&) = delete;
  ~AdmissionReservation() { give_back(); }

  const std::string& window() const { return window_; }
  const std::string& name() const { return name_; }
  // Hands the reservation to a take; after this the destructor does nothing.
  void disarm() { state_.reset(); }

 private:
  void give_back();
  std::shared_ptr<Shutdown> state_;
  std::string window_;
  std::string name_;
};

// The gate: refuses everything once `closed` is set. With a name it counts one
// in-flight unit and one reservation for (window, name).
// Answers the refusal text, or none when accepted.
std::optional<std::string_view> reserve_shutdown_admission(Shutdown& state, std::string_view window,
                                                           std::optional<std::string_view> name);

// The gate for a mode-A command, answering the owning reservation.
// Fails with the closing refusal.
std::optional<AdmissionReservation> reserve_owned_admission(const std::shared_ptr<Shutdown>& state,
                                                            std::string_view window, std::string_view name);

// First step of an admitted command's task: one reservation of (window, name)
// becomes a guard; none left gives the no-reservation refusal (nothing changes).
std::optional<ShutdownAdmission> take_shutdown_admission(const std::shared_ptr<Shutdown>& state,
                                                         std::string_view window, std::string_view name);
// The same, for a reservation owned by the task.
std::optional<ShutdownAdmission> take_reserved_admission(const std::shared_ptr<Shutdown>& state,
                                                         AdmissionReservation& reservation);

// Sets `exit_allowed`, then asks the shell (through `exit_process`) to exit.
void exit_application(Shutdown& state, int code, const std::function<void(int)>& exit_process);

// Blocks until `in_flight` is 0.
void wait_for_in_flight(Shutdown& state);

}  // namespace quorvane_lib::shutdown
