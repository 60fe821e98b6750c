/*
 * Turns raw pen events into samples, collects them per stream and sends them to the page as JSON
 * batches. An event enters through enqueue_tablet_event, which runs the pen state machine and
 * appends to a pending list; the event that makes an empty list non-empty arms a one-shot flush,
 * and the flush sends the whole list. A watchdog timer ends the stream after a long stall, and a
 * synthetic timer can feed scripted records through the same entry point. All of them share one
 * TabletStreamCore, whose pending_in_use mark blocks re-entry and whose stopped mark ends the
 * timers. The clock is passed in, so GLib or a stepped clock drives the same code.
 */
#include "tablet/engine.h"

#include <glib.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "diagnostics/log.h"
#include "json/number.h"
#include "json/utf8.h"
#include "json/write.h"
#include "vault/unicode.h"

namespace quorvane_lib::tablet {

// --- names --------------------------------------------------------------------

std::string_view device_kind_name(std::uint8_t kind) {
  switch (kind) {
    case kDevicePen: return "Pen";
    case kDeviceEraser: return "Eraser";
    case kDeviceCursor: return "Cursor";
    default: return "Other";
  }
}

std::string tool_kind_text(std::uint8_t kind) {
  // Indexed by the tool_kind code, so the order must follow the numbering of the kTool constants.
  static constexpr std::string_view kNames[] = {"Pen", "Eraser", "Brush", "Pencil", "Airbrush", "Mouse", "Lens", "Unknown"};
  if (kind == kToolNone) return "None";
  std::string out = "Some(";
  // Codes 8 to 254 read as Unknown; 255 was answered above as None.
  out += kind < 8 ? kNames[kind] : kNames[kToolUnknown];
  out += ')';
  return out;
}

std::string_view sample_kind_name(SampleKind kind) {
  switch (kind) {
    case SampleKind::ProximityIn: return "proximityIn";
    case SampleKind::ProximityOut: return "proximityOut";
    case SampleKind::Down: return "down";
    case SampleKind::Move: return "move";
    case SampleKind::Up: return "up";
  }
  // Reached only by a value outside the enumerators, which a cast can produce.
  return "move";
}

std::string_view sample_tool_name(SampleTool tool) {
  switch (tool) {
    case SampleTool::Pen: return "pen";
    case SampleTool::Eraser: return "eraser";
    case SampleTool::Unknown: return "unknown";
  }
  return "unknown";
}

// --- JSON ---------------------------------------------------------------------

namespace {

// The key brings its own comma, quotes and colon, so an absent axis still leaves a complete member
// with the value null.
void append_axis(std::string& out, std::string_view key, const std::optional<double>& value) {
  out.append(key);
  if (value)
    json::append_f64(out, *value);
  else
    out.append("null");
}

}  // namespace

void append_tablet_sample(std::string& out, const TabletSample& s) {
  out.append(R"({"kind":")");
  out.append(sample_kind_name(s.kind));
  out.append(R"(","tool":")");
  out.append(sample_tool_name(s.tool));
  out.append(R"(","x":)");
  json::append_f64(out, s.x);
  out.append(R"(,"y":)");
  json::append_f64(out, s.y);
  append_axis(out, R"(,"pressure":)", s.pressure);
  append_axis(out, R"(,"tiltX":)", s.tilt_x);
  append_axis(out, R"(,"tiltY":)", s.tilt_y);
  append_axis(out, R"(,"twist":)", s.twist);
  append_axis(out, R"(,"distance":)", s.distance);
  append_axis(out, R"(,"slider":)", s.slider);
  out.append(R"(,"buttons":)");
  json::append_u64(out, s.buttons);
  out.append(R"(,"time":)");
  json::append_f64(out, s.time);
  out.append(R"(,"receivedAt":)");
  json::append_f64(out, s.received_at);
  out.push_back('}');
}

void append_tablet_batch(std::string& out, const std::deque<TabletSample>& samples, double sent_at,
                         std::uint32_t dropped, std::optional<std::string_view> stopped) {
  out.append(R"({"samples":[)");
  bool first = true;
  for (const TabletSample& s : samples) {
    if (!first) out.push_back(',');
    first = false;
    append_tablet_sample(out, s);
  }
  out.append(R"(],"sentAt":)");
  json::append_f64(out, sent_at);
  out.append(R"(,"dropped":)");
  json::append_u64(out, dropped);
  out.append(R"(,"stopped":)");
  if (stopped)
    json::append_string(out, *stopped);
  else
    out.append("null");
  out.push_back('}');
}

// --- the pen state machine ----------------------------------------------------

namespace {

// The sample tool of a raw event; none when it makes no sample.
std::optional<SampleTool> sample_tool_of(const RawTabletEvent& raw) {
  switch (raw.tool_kind) {
    // With no tool reported, the device decides; a device of another kind yields nothing, and
    // apply_tablet_event then ignores the event altogether.
    case kToolNone:
      switch (raw.device_kind) {
        case kDevicePen: return SampleTool::Pen;
        case kDeviceEraser: return SampleTool::Eraser;
        case kDeviceCursor: return SampleTool::Unknown;
        default: return std::nullopt;
      }
    case kToolPen:
    case 2:  // brush
    case 3:  // pencil
    case 4:  // airbrush
      return SampleTool::Pen;
    case kToolEraser: return SampleTool::Eraser;
    default: return SampleTool::Unknown;  // mouse, lens, unknown
  }
}

// The tip bit comes from in_contact, not from bit 0 of held. The other two swap places: held bit 2
// (button 3) becomes 2 and held bit 1 (button 2) becomes 4. An eraser in contact with held 5 gives
// 32 | 2 = 34.
std::uint32_t sample_buttons(const PenPointState& s) {
  std::uint32_t contact = s.in_contact ? (s.current_tool == SampleTool::Eraser ? 32u : 1u) : 0u;
  return contact | ((s.held & 4u) ? 2u : 0u) | ((s.held & 2u) ? 4u : 0u);
}

// Limits come before scaling, so lo and hi are in raw units: a tilt of 0.25 with scale 90 gives
// 22.5. An absent axis stays absent instead of becoming 0.
std::optional<double> clamped(const std::optional<double>& v, double lo, double hi, double scale = 1.0) {
  if (!v) return std::nullopt;
  return std::clamp(*v, lo, hi) * scale;
}

// Takes the position from the state and leaves the axes absent, so the proximity samples and the
// up made by leave_proximity carry null axes.
TabletSample plain_sample(SampleKind kind, SampleTool tool, const PenPointState& s, std::uint32_t buttons, double time,
                          double received_at) {
  TabletSample out;
  out.kind = kind;
  out.tool = tool;
  out.x = s.x;
  out.y = s.y;
  out.buttons = buttons;
  out.time = time;
  out.received_at = received_at;
  return out;
}

// Bit b-1 of a GDK button number; none for 0 and above 32.
std::uint32_t button_bit(std::uint32_t button) { return button == 0 || button > 32 ? 0u : 1u << (button - 1); }

}  // namespace

void leave_proximity(PenPointState& s, std::deque<TabletSample>& pending, double time, double received_at) {
  const SampleTool tool = s.current_tool.value_or(SampleTool::Unknown);
  // A pen that leaves while touching gets its up first, so the page sees the contact end before
  // the proximity does. Both samples carry buttons 0 and the last known position.
  if (s.in_contact) {
    s.in_contact = false;
    s.held = 0;
    pending.push_back(plain_sample(SampleKind::Up, tool, s, 0, time, received_at));
  }
  s.held = 0;
  s.pressed = 0;
  pending.push_back(plain_sample(SampleKind::ProximityOut, tool, s, 0, time, received_at));
  s.current_tool.reset();
}

void apply_tablet_event(PenPointState& s, const RawTabletEvent& raw, std::deque<TabletSample>& pending,
                        double received_at) {
  const std::optional<SampleTool> tool = sample_tool_of(raw);
  // Returns before any state changes, so an ignored event moves neither the clock nor the
  // position.
  if (!tool) return;

  // The device clock wraps at 32 bits: a step back by half its range or
  // more is a wrap, a smaller one is an older event.
  if (s.time_seen && s.last_time > raw.time && ((s.last_time - raw.time) & 0x80000000u) != 0)
    s.wrap_offset += std::uint64_t(1) << 32;
  s.time_seen = true;
  // Stored for an older event too, so the next comparison is against the latest arrival, not the
  // highest time.
  s.last_time = raw.time;
  // With last_time 4294967290 and raw.time 10 the difference is 4294967280, its top bit is set,
  // and the time becomes 4294967296 + 10 = 4294967306. From 1000 back to 990 the difference is 10
  // and no offset is added.
  const double time = double(s.wrap_offset + raw.time);

  // Done before the proximity handling, so proximity samples made by this event carry its
  // position. An event without one reuses the last point. Window x 86 at zoom 2 becomes 43.
  if (raw.position) {
    const double z = raw.zoom > 0 ? raw.zoom : 1.0;
    s.x = raw.position->first / z;
    s.y = raw.position->second / z;
  }

  if (raw.kind == kRawProximityOut) {
    // An out for a tool that is not the current one is ignored, as is one that arrives when no
    // tool is in proximity.
    if (s.current_tool == tool) leave_proximity(s, pending, time, received_at);
    return;
  }
  // A change of tool with no out event in between closes the old tool first. A pen in contact
  // followed by an eraser press gives up, proximityOut, proximityIn and down, in that order.
  if (s.current_tool && s.current_tool != tool) leave_proximity(s, pending, time, received_at);
  // The event kind does not matter here: any event of a tool opens proximity if none is open. It
  // runs before the buttons are applied, so this sample reports buttons 0.
  if (!s.current_tool) {
    s.current_tool = tool;
    pending.push_back(plain_sample(SampleKind::ProximityIn, *tool, s, sample_buttons(s), time, received_at));
  }

  SampleKind kind = SampleKind::Move;
  const std::uint32_t bit = button_bit(raw.button);
  switch (raw.kind) {
    case kRawMotion:
      // Motion leaves bit 0 alone, so only press and release of button 1 change the tip. The other
      // bits join the presses seen so far with the reported state: held 1, pressed 1 and raw.held
      // 5 give 1 | 4 = 5, so a side button whose press event never came still shows.
      s.held = (s.held & 1u) | ((s.pressed | raw.held) & ~1u);
      break;
    case kRawPress:
      s.held |= bit;
      // Kept apart from held because motion rebuilds held; a bit here lasts until its release or
      // the end of proximity.
      s.pressed |= bit;
      // Other buttons do not touch contact; their press goes out as a move with the new buttons
      // value.
      if (raw.button == 1) {
        s.in_contact = true;
        kind = SampleKind::Down;
      }
      break;
    case kRawRelease:
      s.held &= ~bit;
      s.pressed &= ~bit;
      if (raw.button == 1) {
        s.in_contact = false;
        kind = SampleKind::Up;
      }
      break;
    default:  // proximity in, or no kind of ours
      return;
  }

  // Built after the state update, so a down already includes the tip bit and an up no longer does.
  TabletSample sample = plain_sample(kind, *s.current_tool, s, sample_buttons(s), time, received_at);
  sample.pressure = clamped(raw.pressure, 0, 1);
  // Raw tilt from -1 to 1 becomes -90 to 90, and the rotation below from 0 to 1 becomes 0 to 360.
  sample.tilt_x = clamped(raw.x_tilt, -1, 1, 90);
  sample.tilt_y = clamped(raw.y_tilt, -1, 1, 90);
  sample.twist = clamped(raw.rotation, 0, 1, 360);
  sample.distance = clamped(raw.distance, 0, 1);
  sample.slider = clamped(raw.slider, 0, 1);
  pending.push_back(std::move(sample));
}

// --- trace texts ----------------------------------------------------------------

std::string hex_text(std::uint64_t value) {
  // A 64-bit value needs at most 16 hex digits, so the conversion cannot run out of room and its
  // error code is not read.
  char digits[24];
  auto end = std::to_chars(digits, digits + sizeof digits, value, 16).ptr;
  return "0x" + std::string(digits, end);
}

std::string fixed_text(double value, int decimals) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  // The largest double has 309 digits before the point, which leaves room for the few decimals
  // used here; snprintf would cut a longer text off, not overrun the buffer.
  char text[400];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

std::string names_list_text(const std::vector<std::string>& names) {
  std::string out = "[";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i) out += ", ";
    out += '"';
    for (char c : names[i]) {
      // Only quotes and backslashes are escaped; control characters pass through, so the result is
      // log text and not strict JSON.
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
    out += '"';
  }
  out += ']';
  return out;
}

namespace {

// proximity_as_one merges both proximity directions into one word for the button trace, while the
// event trace keeps them apart.
std::string kind_word(const RawTabletEvent& raw, bool proximity_as_one) {
  switch (raw.kind) {
    case kRawMotion: return "motion";
    case kRawPress: return "press" + std::to_string(raw.button);
    case kRawRelease: return "release" + std::to_string(raw.button);
    case kRawProximityIn: return proximity_as_one ? "proximity" : "proximity-in";
    case kRawProximityOut: return proximity_as_one ? "proximity" : "proximity-out";
    default: return "kind" + std::to_string(raw.kind);
  }
}

std::string axis_text(const std::optional<double>& v) { return v ? fixed_text(*v, 3) : "-"; }

}  // namespace

std::string format_event_trace(std::string_view label, std::string_view device_name, std::uint32_t axes,
                               const RawTabletEvent& raw) {
  std::string out;
  out.append(label).append(" ").append(kind_word(raw, false));
  out.append(" t=").append(std::to_string(raw.time));
  out.append(" device=").append(device_name);
  out.append(" axes=").append(std::to_string(axes));
  out.append(" tool=").append(tool_kind_text(raw.tool_kind));
  out.append(" source=").append(device_kind_name(raw.device_kind));
  out.append(" x=").append(raw.position ? fixed_text(raw.position->first, 1) : "NaN");
  out.append(" y=").append(raw.position ? fixed_text(raw.position->second, 1) : "NaN");
  out.append(" pressure=").append(axis_text(raw.pressure));
  out.append(" tilt=").append(axis_text(raw.x_tilt)).append(",").append(axis_text(raw.y_tilt));
  out.append(" held=").append(hex_text(raw.held));
  return out;
}

std::string format_button_trace(std::string_view label, std::uint32_t old_held, std::uint32_t new_held,
                                const RawTabletEvent& raw, std::uint32_t sample_buttons) {
  std::string out;
  out.append(label).append(" buttons held gdk ").append(hex_text(old_held)).append(" -> ").append(hex_text(new_held));
  out.append(" on ").append(kind_word(raw, true));
  out.append(" (tool ").append(tool_kind_text(raw.tool_kind)).append("): sample buttons ");
  out.append(std::to_string(sample_buttons));
  return out;
}

// --- logging --------------------------------------------------------------------

namespace {
TabletLogSink g_log_sink = nullptr;
}

void set_tablet_log_sink(TabletLogSink sink) { g_log_sink = sink; }

void tablet_log(TabletLogKind kind, std::string_view message) {
  // A sink receives every kind and replaces the program log completely; setting it back to null
  // restores the log.
  if (g_log_sink) return g_log_sink(kind, message);
  switch (kind) {
    case TabletLogKind::Debug: return diagnostics::log_debug_line("tablet", message);
    case TabletLogKind::Trace: return diagnostics::write_log_line(diagnostics::LogLevel::Debug, "tablet-trace", message);
    case TabletLogKind::Info: return diagnostics::write_log_line(diagnostics::LogLevel::Info, "backend", message);
  }
}

// --- the GLib clock -------------------------------------------------------------

namespace {

class GlibTabletClock final : public TabletClock {
 public:
  std::int64_t now_us() override { return g_get_monotonic_time(); }
  // GLib takes a C function and one pointer, so the callable lives on the heap and the source owns
  // it. The destroy notify deletes it once the source is removed, which also releases whatever it
  // captured.
  void once(unsigned ms, std::function<void()> fn) override {
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, ms,
        [](gpointer data) -> gboolean {
          (*static_cast<std::function<void()>*>(data))();
          return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(fn)), [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  }
  void every(unsigned ms, std::function<bool()> fn) override {
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, ms,
        [](gpointer data) -> gboolean {
          // The callback's answer decides the source's life: false removes it and so frees the
          // callable.
          return (*static_cast<std::function<bool()>*>(data))() ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
        },
        new std::function<bool()>(std::move(fn)), [](gpointer data) { delete static_cast<std::function<bool()>*>(data); });
  }
};

}  // namespace

TabletClock& glib_tablet_clock() {
  // Never deleted, so the reference stays valid even while static objects are being destroyed at
  // exit.
  static GlibTabletClock* clock = new GlibTabletClock;
  return *clock;
}

void SteppedTabletClock::once(unsigned ms, std::function<void()> fn) {
  // Wrapped to answer false and stored with period 0, so one-shot and repeating timers share one
  // list and one callback type.
  timers_.push_back({now_ + std::int64_t(ms) * 1000, 0, [fn = std::move(fn)] {
                       fn();
                       return false;
                     }});
}

void SteppedTabletClock::every(unsigned ms, std::function<bool()> fn) {
  timers_.push_back({now_ + std::int64_t(ms) * 1000, ms, std::move(fn)});
}

void SteppedTabletClock::advance_ms(std::int64_t ms) {
  now_ += ms * 1000;
  // Fixed before the loop so that timers armed by a callback wait for a later move, even if they
  // are already due.
  const std::size_t before = timers_.size();
  for (std::size_t i = 0; i < before; ++i) {
    if (!timers_[i].fn || timers_[i].due > now_) continue;
    // Moved out before the call because the callback may arm timers, and growth of the vector
    // would relocate the function while it runs.
    std::function<bool()> fn = std::move(timers_[i].fn);
    // A moved-from std::function has no specified content; the explicit null is what marks the
    // timer as spent for the erase below.
    timers_[i].fn = nullptr;
    const bool keep = fn();
    // The list may have grown meanwhile; index i is still this timer.
    if (keep && timers_[i].period) {
      timers_[i].fn = std::move(fn);
      // The next due time counts from now, so missed periods are not made up: a 250 ms timer moved
      // by 1000 ms runs once and is next due 250 ms later.
      timers_[i].due = now_ + std::int64_t(timers_[i].period) * 1000;
    }
  }
  std::erase_if(timers_, [](const Timer& t) { return !t.fn; });
}

// --- the stream core ------------------------------------------------------------

TabletStreamCore::TabletStreamCore(std::string label_, TabletClock& clock_, TabletStreamHooks hooks_)
    : label(std::move(label_)), clock(&clock_), hooks(std::move(hooks_)), last_rate_ms(clock_.now_us() / 1000.0) {}

void end_tablet_core(TabletStreamCore& s) {
  s.stopped = true;
  // Reached when the end comes from inside enqueue_tablet_event, which is still working on the
  // list and the pen state. Then only stopped is set, and that alone keeps later flushes and ticks
  // from running.
  if (s.pending_in_use) return;
  s.accepting = false;
  s.pending.clear();
  s.dropped = 0;
  s.pen = PenPointState{};
}

namespace {

// The pending list's in-use mark for the length of a scope.
struct PendingUse {
  TabletStreamCore& s;
  // The destructor clears the mark even when the scope is left by an exception. Marks do not nest,
  // since an inner one would clear the outer, so pending_in_use must be tested before making one.
  explicit PendingUse(TabletStreamCore& stream) : s(stream) { s.pending_in_use = true; }
  ~PendingUse() { s.pending_in_use = false; }
};

// The captured pointer keeps the core alive until the timer has fired, and the guard keeps
// exceptions from unwinding through GLib's C frames.
void arm_flush(const std::shared_ptr<TabletStreamCore>& stream) {
  stream->clock->once(kFlushDelayMs, [stream] {
    guard_tablet_callback(stream->label, "flush", [&] { flush_tablet_samples(stream); });
  });
}

}  // namespace

void enqueue_tablet_event(const std::shared_ptr<TabletStreamCore>& stream, const RawTabletEvent& raw) {
  TabletStreamCore& s = *stream;
  // Counted before the checks, so the rate line also includes events that are then turned away or
  // make no sample.
  s.samples_seen += 1;
  // A nested call would change the list under the outer one, so its event is discarded and not
  // added to dropped.
  if (s.pending_in_use) return;
  bool flush = false;
  {
    PendingUse use(s);
    const std::int64_t now = s.clock->now_us();
    if (s.accepting) {
      const double received_at = double(now) / 1000.0;
      const bool was_empty = s.pending.empty();
      const std::uint32_t old_held = s.pen.held;
      apply_tablet_event(s.pen, raw, s.pending, received_at);
      // Only noted here and logged after the scope ends, because the log sink is outside code that
      // should not run while the list is marked. A change of held comes with a new sample, so
      // back() holds the resulting buttons.
      if (s.pen.held != old_held)
        s.button_note = {true, old_held, s.pen.held, s.pending.empty() ? 0u : s.pending.back().buttons};
      // The oldest samples go first. One event can add up to four, so 1023 pending can become 1027
      // and lose 3.
      if (s.pending.size() > kMaxPendingSamples) {
        const std::size_t surplus = s.pending.size() - kMaxPendingSamples;
        s.pending.erase(s.pending.begin(), s.pending.begin() + std::ptrdiff_t(surplus));
        // Summed in 64 bits so that the count stops at the 32-bit maximum and does not wrap to a
        // small number.
        const std::uint64_t total = std::uint64_t(s.dropped) + surplus;
        s.dropped = std::uint32_t(std::min<std::uint64_t>(total, std::numeric_limits<std::uint32_t>::max()));
      }
      // True only on the step from empty to non-empty; later samples join the flush already armed,
      // which gives one timer per batch.
      flush = was_empty && !s.pending.empty();
    }
  }
  if (s.button_note.set) {
    const auto note = s.button_note;
    s.button_note = {};
    tablet_log(TabletLogKind::Debug,
               format_button_trace(s.label, note.old_held, note.new_held, raw, note.sample_buttons));
  }
  if (flush) arm_flush(stream);
}

void flush_tablet_samples(const std::shared_ptr<TabletStreamCore>& stream) {
  TabletStreamCore& s = *stream;
  if (s.stopped) return;
  // The list is being changed further up the stack, so the flush tries again after another delay;
  // returning without that would leave the samples with no timer.
  if (s.pending_in_use) return arm_flush(stream);
  const double now = double(s.clock->now_us()) / 1000.0;
  if (s.pending.empty()) return;
  // List and dropped count are taken over before the send, so events that arrive during it start a
  // fresh list and arm their own flush. The clear is needed because a moved-from deque has no
  // specified content.
  std::deque<TabletSample> samples = std::move(s.pending);
  s.pending.clear();
  const std::uint32_t dropped = s.dropped;
  s.dropped = 0;
  std::string json;
  append_tablet_batch(json, samples, now, dropped, std::nullopt);
  // A missing hook counts as a failed send. A failed batch is not retried: the stream ends below.
  std::optional<std::string> failed = s.hooks.send ? s.hooks.send(std::move(json)) : std::string("no channel");
  if (!failed) {
    if (s.trace) tablet_log(TabletLogKind::Trace, s.label + " sent " + std::to_string(samples.size()) + " sample(s)");
    return;
  }
  // The core is ended before the hook runs, so anything the hook triggers already finds the stream
  // stopped.
  end_tablet_core(s);
  if (s.hooks.stop) s.hooks.stop("the channel is closed (" + *failed + ")");
}

bool tablet_watchdog_tick(TabletStreamCore& s, double& last_tick_ms) {
  if (s.stopped) return false;
  const double now = double(s.clock->now_us()) / 1000.0;
  // Time beyond the expected period. With the last tick at 1000 ms and this one at 3300 ms, late
  // is 3300 - 1000 - 250 = 2050, which is over the limit; a gap of exactly 2250 ms is not.
  const double late = now - last_tick_ms - kWatchdogPeriodMs;
  last_tick_ms = now;
  if (late > 2000) {
    const std::string reason = "the main loop stalled for " + std::to_string(std::int64_t(std::round(late))) + " ms";
    tablet_log(TabletLogKind::Info, "native tablet stream stopped: " + reason);
    std::string json;
    // The final batch carries only the reason; samples still pending are not sent with it. The
    // result of the send is ignored because the stream is ending either way.
    append_tablet_batch(json, {}, now, 0, reason);
    if (s.hooks.send) s.hooks.send(std::move(json));
    if (s.hooks.stop) s.hooks.stop(reason);
    return false;
  }
  if (now - s.last_rate_ms >= 5000) {
    // Uses the time really elapsed, at least 5 seconds here, so a late tick does not inflate the
    // rates and the division cannot be by zero.
    const double seconds = (now - s.last_rate_ms) / 1000;
    tablet_log(TabletLogKind::Debug, "stream of " + s.label + ": " + fixed_text(double(s.events_seen) / seconds, 0) +
                                         " GDK events/s seen, " + fixed_text(double(s.samples_seen) / seconds, 0) +
                                         " tablet samples/s");
    s.last_rate_ms = now;
    s.events_seen = 0;
    s.samples_seen = 0;
  }
  return true;
}

bool synthetic_tablet_tick(const std::shared_ptr<TabletStreamCore>& stream, const std::vector<RawTabletEvent>& script,
                           unsigned per_tick, std::size_t& position) {
  TabletStreamCore& s = *stream;
  if (s.stopped) return false;
  if (script.empty()) return true;
  // One timestamp for all records of the tick, cut to 32 bits, so it wraps as the device clock
  // does and takes the same path in apply_tablet_event.
  const auto t = std::uint32_t(s.clock->now_us() / 1000);
  for (unsigned i = 0; i < per_tick; ++i) {
    RawTabletEvent raw = script[position];
    raw.time = t;
    raw.zoom = s.hooks.zoom ? s.hooks.zoom() : 1.0;
    s.events_seen += 1;
    if (s.trace) tablet_log(TabletLogKind::Trace, format_event_trace(s.label, "synthetic", 0, raw));
    enqueue_tablet_event(stream, raw);
    // Starts over after the last record, so the script repeats until the stream stops. The caller
    // keeps position between ticks, and it must be below script.size() on entry.
    position = (position + 1) % script.size();
  }
  return true;
}

void start_tablet_watchdog(const std::shared_ptr<TabletStreamCore>& stream) {
  double last_tick = double(stream->clock->now_us()) / 1000.0;
  // last_tick is the closure's own copy, and mutable lets it carry over from tick to tick. The
  // captured pointer keeps the core alive while the timer runs, including through the stop hook.
  stream->clock->every(kWatchdogPeriodMs, [stream, last_tick]() mutable {
    bool keep = false;
    bool fine = guard_tablet_callback(stream->label, "the watchdog", [&] { keep = tablet_watchdog_tick(*stream, last_tick); });
    // A tick that throws ends the timer, just as one that answers false does.
    return fine && keep;
  });
}

void start_synthetic_tablet(const std::shared_ptr<TabletStreamCore>& stream, unsigned per_tick) {
  // Shared so that copies of the timer's callable, which std::function may make, do not copy the
  // records.
  auto script = std::make_shared<const std::vector<RawTabletEvent>>(build_synthetic_stroke());
  std::size_t position = 0;
  stream->clock->every(kSyntheticPeriodMs, [stream, script, per_tick, position]() mutable {
    bool keep = false;
    bool fine = guard_tablet_callback(stream->label, "the synthetic tablet",
                                      [&] { keep = synthetic_tablet_tick(stream, *script, per_tick, position); });
    return fine && keep;
  });
}

bool guard_tablet_callback(std::string_view label, std::string_view where, const std::function<void()>& body) {
  try {
    body();
    return true;
  } catch (...) {
  }
  // Building the line or the log sink can throw as well; that second failure is swallowed so that
  // nothing leaves the guard.
  try {
    std::string line = "native tablet stream of ";
    line.append(label).append(": panic caught in ").append(where);
    tablet_log(TabletLogKind::Info, line);
  } catch (...) {
  }
  return false;
}

// --- the synthetic script -------------------------------------------------------

std::vector<RawTabletEvent> build_synthetic_stroke() {
  std::vector<RawTabletEvent> out;
  out.reserve(80);
  // The reference points into out and holds only until the vector grows; each use below fills the
  // record before adding the next.
  auto record = [&](std::uint32_t kind, std::uint8_t end) -> RawTabletEvent& {
    RawTabletEvent r;
    r.kind = kind;
    r.zoom = 1.0;
    r.device_kind = end;
    r.tool_kind = end == kDeviceEraser ? kToolEraser : kToolPen;
    out.push_back(r);
    return out.back();
  };
  // A point of the curve, with the axes every positioned record carries.
  auto at = [](RawTabletEvent& r, double f, double pressure, std::uint32_t held, double distance = 0) {
    r.position = std::pair(80 + 6 * f, 120 + 30 * std::sin(0.3 * f));
    r.pressure = pressure;
    r.x_tilt = 0.25;
    r.y_tilt = -0.1;
    r.distance = distance;
    // In this script held is the state before the event: 0 on the tip press, 1 on the moves after
    // it, and 5 (1 | 4) on the release of button 3.
    r.held = held;
  };
  auto press = [&](std::uint32_t kind, std::uint32_t button, std::uint8_t end) -> RawTabletEvent& {
    RawTabletEvent& r = record(kind, end);
    r.button = button;
    return r;
  };

  // Proximity records have no position, so their samples repeat the last point, or 0, 0 on a new
  // pen state.
  record(kRawProximityIn, kDevicePen);
  for (int f = 0; f <= 9; ++f) at(record(kRawMotion, kDevicePen), f, 0, 0, 0.5 - 0.04 * f);
  at(press(kRawPress, 1, kDevicePen), 10, 0.08, 0);
  // Pressure climbs from 0.08 at f = 11 to about 0.88 at f = 49.
  for (int f = 11; f <= 49; ++f) at(record(kRawMotion, kDevicePen), f, 0.08 + 0.82 * (f - 11) / 39, 1);
  // Button 3 goes down and up during the contact; the press and the next motion come out as moves
  // with buttons 3, the release as a move with buttons 1.
  at(press(kRawPress, 3, kDevicePen), 50, 0.9, 1);
  at(record(kRawMotion, kDevicePen), 51, 0.85, 5);
  at(press(kRawRelease, 3, kDevicePen), 52, 0.8, 5);
  at(press(kRawRelease, 1, kDevicePen), 53, 0, 1);
  at(record(kRawMotion, kDevicePen), 54, 0, 0, 0.3);
  record(kRawProximityOut, kDevicePen);
  record(kRawProximityIn, kDeviceEraser);
  // The same button 1, now from the eraser, gives a down with buttons 32.
  at(press(kRawPress, 1, kDeviceEraser), 40, 0.4, 0);
  for (int f = 41; f <= 59; ++f) at(record(kRawMotion, kDeviceEraser), f, 0.5, 1);
  at(press(kRawRelease, 1, kDeviceEraser), 60, 0, 1);
  record(kRawProximityOut, kDeviceEraser);
  return out;
}

// --- environment ----------------------------------------------------------------

namespace {

bool word_in(std::string_view value, std::initializer_list<std::string_view> words) {
  // Only the value is lower-cased, so the words passed in must be lower case already.
  const std::string lower = vault::ascii_lower(vault::trim(value));
  return std::find(words.begin(), words.end(), lower) != words.end();
}

// A variable that is set to valid UTF-8 text.
std::optional<std::string_view> text_variable(const EnvLookup& env, const char* name) {
  const char* value = env(name);
  // Text that is not valid UTF-8 counts as unset. The view points at the memory the lookup
  // returned and does not own it.
  if (!value || !json::is_valid_utf8(value)) return std::nullopt;
  return std::string_view(value);
}

}  // namespace

bool is_off_word(std::string_view value) { return word_in(value, {"0", "no", "off", "false", "disabled"}); }
bool is_on_word(std::string_view value) { return word_in(value, {"1", "on", "yes", "true"}); }

bool native_tablet_enabled(const EnvLookup& env) {
  auto value = text_variable(env, "QUORVANE_TABLET_NATIVE");
  // Unset or unknown text leaves the feature on, while tracing below needs an explicit on word.
  return !value || !is_off_word(*value);
}

bool tablet_trace_enabled(const EnvLookup& env) {
  auto value = text_variable(env, "QUORVANE_TABLET_TRACE");
  return value && is_on_word(*value);
}

bool synthetic_tablet_enabled(const EnvLookup& env) {
  const char* value = env("QUORVANE_TABLET_FAKE");
  // Compared as it stands, so " 1" or "true" does not switch it on.
  return value && std::string_view(value) == "1";
}

unsigned synthetic_records_per_tick(const EnvLookup& env) {
  auto value = text_variable(env, "QUORVANE_TABLET_FAKE_HZ");
  if (!value) return 1;
  std::string_view text = vault::trim(*value);
  // from_chars does not accept a leading plus sign, so one is removed here.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  double hz = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), hz, std::chars_format::general);
  // The whole text must be a number: "250hz" falls back to 1, while "1e3" is accepted.
  if (error != std::errc() || end != text.data() + text.size()) return 1;
  // from_chars also reads "inf" and "nan"; written this way, the test rejects both along with zero
  // and negative rates.
  if (!(hz > 0 && hz < std::numeric_limits<double>::infinity())) return 1;
  // 250 Hz gives 250 * 8 / 1000 = 2 records, and the cap at 2000 gives 16. 60 Hz gives 0.48, which
  // rounds to 0 and is raised to 1 below.
  const double per_tick = std::round(std::min(hz, 2000.0) * kSyntheticPeriodMs / 1000);
  return std::max(1u, unsigned(per_tick));
}

}  // namespace quorvane_lib::tablet
