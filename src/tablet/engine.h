// The display-free part of the native pen stream: raw pen events, the
// per-stream pen state machine that turns them into samples, the bounded
// pending list, batches and their JSON, the one-shot flush, the watchdog,
// the synthetic pen script, and the environment switches. Timers and the
// clock come through a small interface so that a virtual clock can drive
// the same code in tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/i18n.h"

namespace quorvane_lib::tablet {

// --- raw events -------------------------------------------------------------

// RawTabletEvent::kind.
inline constexpr std::uint32_t kRawMotion = 0;
inline constexpr std::uint32_t kRawPress = 1;
inline constexpr std::uint32_t kRawRelease = 2;
inline constexpr std::uint32_t kRawProximityIn = 3;
inline constexpr std::uint32_t kRawProximityOut = 4;

// RawTabletEvent::device_kind.
inline constexpr std::uint8_t kDevicePen = 0;
inline constexpr std::uint8_t kDeviceEraser = 1;
inline constexpr std::uint8_t kDeviceCursor = 2;
inline constexpr std::uint8_t kDeviceOther = 3;

// RawTabletEvent::tool_kind: 0 pen, 1 eraser, 2 brush, 3 pencil,
// 4 airbrush, 5 mouse, 6 lens, 7 unknown, or none.
inline constexpr std::uint8_t kToolPen = 0;
inline constexpr std::uint8_t kToolEraser = 1;
inline constexpr std::uint8_t kToolUnknown = 7;
inline constexpr std::uint8_t kToolNone = 255;

// One pen event before conversion; also a record of the synthetic script.
struct RawTabletEvent {
  // In the web view's window, in GDK window coordinates.
  std::optional<std::pair<double, double>> position;
  // Axis values as GDK reports them.
  std::optional<double> pressure, x_tilt, y_tilt, distance, rotation, slider;
  std::uint32_t kind = kRawMotion;
  std::uint32_t button = 0;  // of a press or release
  double zoom = 1.0;         // the web view's zoom when the event was read
  std::uint32_t held = 0;    // (GDK state >> 8) & 0x1f: bit 0 is button 1
  std::uint32_t time = 0;    // GDK time, milliseconds
  std::uint8_t device_kind = kDeviceOther;
  std::uint8_t tool_kind = kToolNone;
};

// "Pen", "Eraser", "Cursor", "Other".
std::string_view device_kind_name(std::uint8_t kind);
// "None", or "Some(Pen)" … "Some(Unknown)".
std::string tool_kind_text(std::uint8_t kind);

// --- samples ----------------------------------------------------------------

enum class SampleKind : std::uint8_t { ProximityIn, ProximityOut, Down, Move, Up };
enum class SampleTool : std::uint8_t { Pen, Eraser, Unknown };

// "proximityIn", "proximityOut", "down", "move", "up".
std::string_view sample_kind_name(SampleKind kind);
// "pen", "eraser", "unknown".
std::string_view sample_tool_name(SampleTool tool);

// One pen sample as the page receives it.
struct TabletSample {
  SampleKind kind = SampleKind::Move;
  SampleTool tool = SampleTool::Unknown;
  double x = 0, y = 0;  // CSS pixels of the page
  std::optional<double> pressure, tilt_x, tilt_y, twist, distance, slider;
  std::uint32_t buttons = 0;  // 1 tip, 32 eraser tip, 2 GDK button 3, 4 GDK button 2
  double time = 0;            // device time, unwrapped past 32 bits
  double received_at = 0;     // monotonic milliseconds when made
};

// {"kind":…,"tool":…,"x":…,"y":…,"pressure":…,"tiltX":…,"tiltY":…,"twist":…,
// "distance":…,"slider":…,"buttons":…,"time":…,"receivedAt":…}, absent axes
// as null.
void append_tablet_sample(std::string& out, const TabletSample& sample);
// {"samples":[…],"sentAt":…,"dropped":…,"stopped":… or null}.
void append_tablet_batch(std::string& out, const std::deque<TabletSample>& samples, double sent_at,
                         std::uint32_t dropped, std::optional<std::string_view> stopped);

// --- the pen state machine --------------------------------------------------

struct PenPointState {
  bool time_seen = false;
  std::uint32_t last_time = 0;
  std::uint64_t wrap_offset = 0;
  double x = 0, y = 0;
  std::uint32_t held = 0;     // bit n-1 for GDK button n
  std::uint32_t pressed = 0;  // same form
  bool in_contact = false;
  std::optional<SampleTool> current_tool;
};

// Appends the samples that `raw` makes (none, one, or a proximity change
// followed by the event's own).
void apply_tablet_event(PenPointState& state, const RawTabletEvent& raw, std::deque<TabletSample>& pending,
                        double received_at);
// Ends the current proximity: an up when in contact, then a proximityOut.
void leave_proximity(PenPointState& state, std::deque<TabletSample>& pending, double time, double received_at);

// --- trace texts ------------------------------------------------------------

// "<label> <kind word> t=<time> device=<name> axes=<n> tool=<tool> source=<device kind>
// x=<x.1> y=<y.1> pressure=<p.3|-> tilt=<x.3|->,<y.3|-> held=<0x…>".
std::string format_event_trace(std::string_view label, std::string_view device_name, std::uint32_t axes,
                               const RawTabletEvent& raw);
// "<label> buttons held gdk <0x…> -> <0x…> on <kind word> (tool <tool>): sample buttons <n>".
std::string format_button_trace(std::string_view label, std::uint32_t old_held, std::uint32_t new_held,
                                const RawTabletEvent& raw, std::uint32_t sample_buttons);
// "0x" and lower-case hex digits, "0x0" for zero.
std::string hex_text(std::uint64_t value);
// A number with `decimals` decimals; "NaN", "inf", "-inf" otherwise.
std::string fixed_text(double value, int decimals);
// ["A", "B"] or [].
std::string names_list_text(const std::vector<std::string>& names);

// --- logging ----------------------------------------------------------------

enum class TabletLogKind : std::uint8_t {
  Debug,  // DEBUG under "tablet", only when the log filter enables it
  Trace,  // DEBUG under "tablet-trace", whenever a stream traces
  Info,   // INFO under "backend"
};
using TabletLogSink = void (*)(TabletLogKind kind, std::string_view message);
// Lines go to the program log unless a sink is set (test tools print them).
void set_tablet_log_sink(TabletLogSink sink);
void tablet_log(TabletLogKind kind, std::string_view message);

// --- clock and timers -------------------------------------------------------

// The monotonic clock and the timers a stream runs on: GLib's on the GUI
// thread, a virtual clock in tests.
class TabletClock {
 public:
  virtual ~TabletClock() = default;
  virtual std::int64_t now_us() = 0;
  // Runs `fn` once, `ms` from now.
  virtual void once(unsigned ms, std::function<void()> fn) = 0;
  // Runs `fn` every `ms` until it answers false.
  virtual void every(unsigned ms, std::function<bool()> fn) = 0;
};

// GLib timeout sources at default priority and g_get_monotonic_time.
TabletClock& glib_tablet_clock();

// A clock that moves only when told (replays, tests, benchmarks). Moving it
// runs every timer that is then due once, in the order they were armed, as
// a GLib loop does after a pause; timers armed meanwhile wait for a later
// move.
class SteppedTabletClock final : public TabletClock {
 public:
  explicit SteppedTabletClock(std::int64_t start_us = 1'000'000) : now_(start_us) {}
  std::int64_t now_us() override { return now_; }
  void once(unsigned ms, std::function<void()> fn) override;
  void every(unsigned ms, std::function<bool()> fn) override;
  void advance_ms(std::int64_t ms);
  std::size_t armed() const { return timers_.size(); }

 private:
  struct Timer {
    std::int64_t due;
    unsigned period;  // 0: once
    std::function<bool()> fn;
  };
  std::int64_t now_;
  std::vector<Timer> timers_;
};

// --- the stream core --------------------------------------------------------

inline constexpr std::size_t kMaxPendingSamples = 1024;
inline constexpr unsigned kFlushDelayMs = 8;
inline constexpr unsigned kWatchdogPeriodMs = 250;
inline constexpr unsigned kSyntheticPeriodMs = 8;

// What a stream needs of its surroundings.
struct TabletStreamHooks {
  // Sends one batch (a JSON text) on the page's channel; the error text when
  // it could not be sent.
  std::function<std::optional<std::string>(std::string json)> send;
  // Ends the stream for `reason` (through the registry of live streams).
  std::function<void(const std::string& reason)> stop;
  // The web view's zoom level now.
  std::function<double()> zoom;
};

// The part of a live stream that the samples, batches and timers touch.
// GUI thread only; shared by reference count among its timers and handlers.
struct TabletStreamCore {
  TabletStreamCore(std::string label, TabletClock& clock, TabletStreamHooks hooks);
  virtual ~TabletStreamCore() = default;

  std::string label;
  TabletClock* clock;
  TabletStreamHooks hooks;

  std::deque<TabletSample> pending;
  bool pending_in_use = false;
  std::uint32_t dropped = 0;  // saturating
  bool accepting = true;
  PenPointState pen;
  // A held-button change waiting for its trace line.
  struct ButtonNote {
    bool set = false;
    std::uint32_t old_held = 0, new_held = 0, sample_buttons = 0;
  } button_note;
  std::uint64_t events_seen = 0, samples_seen = 0;
  double last_rate_ms;
  bool trace = false;
  bool stopped = false;
  bool busy = false;
};

// Marks the stream ended: stopped, and unless the pending list is in use,
// not accepting, the list and dropped count emptied and the pen state reset.
void end_tablet_core(TabletStreamCore& stream);

// Turns one raw event into samples on the pending list; arms the flush
// when the list was empty.
void enqueue_tablet_event(const std::shared_ptr<TabletStreamCore>& stream, const RawTabletEvent& raw);
// The flush timer's body: sends the pending samples as one batch.
void flush_tablet_samples(const std::shared_ptr<TabletStreamCore>& stream);
// The watchdog's body; false ends the timer. `last_tick_ms` is its own.
bool tablet_watchdog_tick(TabletStreamCore& stream, double& last_tick_ms);
// The synthetic timer's body; false ends the timer.
bool synthetic_tablet_tick(const std::shared_ptr<TabletStreamCore>& stream, const std::vector<RawTabletEvent>& script,
                           unsigned per_tick, std::size_t& position);

// Arms the watchdog, its last tick now.
void start_tablet_watchdog(const std::shared_ptr<TabletStreamCore>& stream);
// Arms the synthetic feed: the script, `per_tick` records every 8 ms.
void start_synthetic_tablet(const std::shared_ptr<TabletStreamCore>& stream, unsigned per_tick);

// Runs `body` and catches anything it throws, logging "native tablet stream
// of <label>: panic caught in <where>"; answers false after a catch.
bool guard_tablet_callback(std::string_view label, std::string_view where, const std::function<void()>& body);

// The 80 records of the pen-and-eraser script.
std::vector<RawTabletEvent> build_synthetic_stroke();

// --- environment ------------------------------------------------------------

// Trimmed of White_Space and lower-cased in ASCII: "0", "no", "off",
// "false", "disabled" / "1", "on", "yes", "true".
bool is_off_word(std::string_view value);
bool is_on_word(std::string_view value);
// False only when QUORVANE_TABLET_NATIVE holds an off word.
bool native_tablet_enabled(const EnvLookup& env);
// QUORVANE_TABLET_TRACE holds an on word.
bool tablet_trace_enabled(const EnvLookup& env);
// QUORVANE_TABLET_FAKE is exactly "1".
bool synthetic_tablet_enabled(const EnvLookup& env);
// Records per 8 ms tick from QUORVANE_TABLET_FAKE_HZ: 1 to 16, 1 by default.
unsigned synthetic_records_per_tick(const EnvLookup& env);

}  // namespace quorvane_lib::tablet
