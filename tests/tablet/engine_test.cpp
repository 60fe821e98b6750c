/*
 * Pins down how raw pen events become samples, batches, trace lines and timer behaviour. The first
 * tests feed events straight into apply_tablet_event through play, with no clock or stream, and
 * compare the samples by kind, tool and buttons. The next ones check pure text: the JSON of a
 * batch, the trace lines and the words read from environment variables. The last group uses Rig, a
 * stream core on a stepped clock, where nothing is sent until advance_ms runs the armed timers. In
 * that group the number of armed timers is part of what is checked, since a stream must not leave
 * timers behind.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "json/parse.h"
#include "tablet/engine.h"

using namespace quorvane_lib::tablet;
namespace json = quorvane_lib::json;

namespace {

// Gives no pressure, tilt or other axes, so a test sets just the ones it looks at. The held
// argument is the mask before the event: a release of button 1 is passed with held 1.
RawTabletEvent pen(std::uint32_t kind, std::uint32_t button = 0, std::uint32_t held = 0) {
  RawTabletEvent r;
  r.kind = kind;
  r.button = button;
  r.held = held;
  r.device_kind = kDevicePen;
  r.tool_kind = kToolPen;
  r.position = std::pair(10.0, 20.0);
  return r;
}

// Kind and buttons of each sample: "down/1".
std::vector<std::string> shapes(const std::deque<TabletSample>& samples) {
  // The tool stands between kind and buttons, as in "down/eraser/32", so a change of tool shows in
  // the same comparison as the order of samples.
  std::vector<std::string> out;
  for (const TabletSample& s : samples)
    out.push_back(std::string(sample_kind_name(s.kind)) + "/" + std::string(sample_tool_name(s.tool)) + "/" +
                  std::to_string(s.buttons));
  return out;
}

// One state runs through all the events, because proximity, buttons and the last position carry
// over from one event to the next. Each call starts again with no tool near.
std::deque<TabletSample> play(const std::vector<RawTabletEvent>& events) {
  PenPointState state;
  std::deque<TabletSample> out;
  for (const RawTabletEvent& e : events) apply_tablet_event(state, e, out, 0);
  return out;
}

// The map sits behind a shared pointer so that the returned c_str() pointers stay valid in every
// copy of the lookup. An absent name gives nullptr, which callers can tell from a variable set to
// "".
quorvane_lib::EnvLookup env_of(std::map<std::string, std::string> vars) {
  auto held = std::make_shared<std::map<std::string, std::string>>(std::move(vars));
  return [held](const char* name) -> const char* {
    auto it = held->find(name);
    return it == held->end() ? nullptr : it->second.c_str();
  };
}

}  // namespace

TEST(TabletEngine, TheSyntheticScriptGivesEightySamplesOfPenThenEraser) {
  const auto script = build_synthetic_stroke();
  // Equal counts of events and samples mean the script brings each tool in and out itself; a
  // missing proximity event would make the engine add samples and shift the indexes below.
  ASSERT_EQ(script.size(), 80u);
  const auto samples = play(script);
  ASSERT_EQ(samples.size(), 80u);
  const auto shown = shapes(samples);
  EXPECT_EQ(shown[0], "proximityIn/pen/0");
  EXPECT_EQ(shown[11], "down/pen/1");
  EXPECT_DOUBLE_EQ(samples[11].x, 140.0);
  // 3 is the tip (1) together with the barrel button pressed as button 3 (2). Releasing the barrel
  // gives 1 again, and lifting the tip gives 0.
  EXPECT_EQ(shown[51], "move/pen/3");
  const std::vector<std::string> tail(shown.begin() + 52, shown.begin() + 60);
  EXPECT_EQ(tail, (std::vector<std::string>{"move/pen/3", "move/pen/1", "up/pen/0", "move/pen/0", "proximityOut/pen/0",
                                            "proximityIn/eraser/0", "down/eraser/32", "move/eraser/32"}));
  EXPECT_EQ(shown[78], "up/eraser/0");
  EXPECT_EQ(shown[79], "proximityOut/eraser/0");
  // Tilt turns from a fraction into degrees by a factor of 90: 0.25 becomes 22.5 and -0.1 becomes
  // -9.
  EXPECT_DOUBLE_EQ(*samples[11].tilt_x, 22.5);
  EXPECT_DOUBLE_EQ(*samples[11].tilt_y, -9.0);
  EXPECT_FALSE(samples[0].pressure.has_value());
  EXPECT_DOUBLE_EQ(samples[54].x, 398.0);
}

TEST(TabletEngine, PenEventsMakeSamplesInProximityOrder) {
  struct Case {
    const char* name;
    std::vector<RawTabletEvent> events;
    std::vector<std::string> want;
  };
  RawTabletEvent eraser_move = pen(kRawMotion);
  eraser_move.device_kind = kDeviceEraser;
  eraser_move.tool_kind = kToolEraser;
  // Without a tool the device kind decides: a cursor still makes samples as "unknown", while
  // kDeviceOther makes none at all.
  RawTabletEvent toolless_cursor = pen(kRawMotion);
  toolless_cursor.tool_kind = kToolNone;
  toolless_cursor.device_kind = kDeviceCursor;
  RawTabletEvent other = pen(kRawMotion);
  other.tool_kind = kToolNone;
  other.device_kind = kDeviceOther;
  RawTabletEvent brush = pen(kRawMotion);
  brush.tool_kind = 2;
  RawTabletEvent lens = pen(kRawMotion);
  lens.tool_kind = 6;
  // An event from a tool that is not near yet first yields a proximityIn, so a single motion gives
  // two samples. Only button 1 makes down and up; barrel buttons show as moves with a changed
  // mask. The mask does not come from the event's held field alone: after press 2, press 4 arrives
  // with held 0 and the sample still says 4. A change of tool closes the old one completely, with
  // up if it was in contact and then proximityOut, before the new one enters.
  const std::vector<Case> cases = {
      {"a stroke",
       {pen(kRawProximityIn), pen(kRawPress, 1), pen(kRawMotion, 0, 1), pen(kRawMotion, 0, 1), pen(kRawRelease, 1, 1),
        pen(kRawProximityOut)},
       {"proximityIn/pen/0", "down/pen/1", "move/pen/1", "move/pen/1", "up/pen/0", "proximityOut/pen/0"}},
      {"a barrel button while hovering",
       {pen(kRawMotion), pen(kRawPress, 3), pen(kRawRelease, 3, 4)},
       {"proximityIn/pen/0", "move/pen/0", "move/pen/2", "move/pen/0"}},
      {"button 2 is barrel 4, buttons 4 and 5 never show",
       {pen(kRawPress, 2), pen(kRawPress, 4), pen(kRawPress, 5), pen(kRawPress, 40)},
       {"proximityIn/pen/0", "move/pen/4", "move/pen/4", "move/pen/4", "move/pen/4"}},
      {"flipped to the eraser while hovering",
       {pen(kRawMotion), eraser_move},
       {"proximityIn/pen/0", "move/pen/0", "proximityOut/pen/0", "proximityIn/eraser/0", "move/eraser/0"}},
      {"flipped while in contact",
       {pen(kRawPress, 1), eraser_move},
       {"proximityIn/pen/0", "down/pen/1", "up/pen/0", "proximityOut/pen/0", "proximityIn/eraser/0",
        "move/eraser/0"}},
      {"proximity out with no tool near", {pen(kRawProximityOut)}, {}},
      {"proximity out of another tool", {pen(kRawMotion), [&] {
                                           // Only the tool that is near can leave. The eraser's
                                           // proximity out yields nothing here, and the pen stays
                                           // near.
                                           RawTabletEvent e = eraser_move;
                                           e.kind = kRawProximityOut;
                                           return e;
                                         }()},
       {"proximityIn/pen/0", "move/pen/0"}},
      {"leaving while in contact lifts first",
       {pen(kRawPress, 1), pen(kRawProximityOut)},
       {"proximityIn/pen/0", "down/pen/1", "up/pen/0", "proximityOut/pen/0"}},
      {"a cursor without a tool is unknown", {toolless_cursor}, {"proximityIn/unknown/0", "move/unknown/0"}},
      {"another device without a tool makes nothing", {other}, {}},
      {"a brush draws as a pen, a lens as unknown",
       {brush, lens},
       {"proximityIn/pen/0", "move/pen/0", "proximityOut/pen/0", "proximityIn/unknown/0", "move/unknown/0"}},
      {"the eraser tip is 32", {[&] {
                                  // The same button 1 that sets 1 for a pen sets 32 for an eraser,
                                  // and it still counts as contact, so the kind is down.
                                  RawTabletEvent e = eraser_move;
                                  e.kind = kRawPress;
                                  e.button = 1;
                                  return e;
                                }()},
       {"proximityIn/eraser/0", "down/eraser/32"}},
  };
  for (const Case& c : cases) EXPECT_EQ(shapes(play(c.events)), c.want) << c.name;
}

TEST(TabletEngine, DeviceTimeUnwrapsPastThirtyTwoBits) {
  struct Case {
    std::uint32_t before, after;
    double want;
  };
  // A step back of at least 2^31 counts as a wrap and adds 2^32: from 4294967290 to 10 gives 10 +
  // 4294967296 = 4294967306. A smaller step back is taken as an older event and keeps its own
  // time, so 200 then 100 gives 100.
  const Case cases[] = {
      {4294967290u, 10, 4294967306.0},  // wrapped
      {200, 100, 100.0},                // only older
      {0x80000000u, 0, 4294967296.0},   // back by exactly half the range
      {0x7fffffffu, 0, 0.0},            // back by less than half
      {5, 7, 7.0},
  };
  for (const Case& c : cases) {
    // A fresh state for each case keeps a wrap found in one from shifting the times of the next.
    PenPointState state;
    std::deque<TabletSample> out;
    RawTabletEvent e = pen(kRawMotion);
    e.time = c.before;
    apply_tablet_event(state, e, out, 0);
    e.time = c.after;
    apply_tablet_event(state, e, out, 0);
    EXPECT_EQ(out.back().time, c.want) << c.before << " then " << c.after;
  }
}

TEST(TabletEngine, PositionZoomAndAxes) {
  struct Case {
    double zoom;
    double x, y;
  };
  // Positions are divided by the zoom, so 10,20 at zoom 2 gives 5,10. A zoom that is zero,
  // negative or NaN acts as 1 and leaves the position as it came.
  for (const Case& c : {Case{2.0, 5, 10}, Case{0, 10, 20}, Case{-1, 10, 20}, Case{1, 10, 20}, Case{NAN, 10, 20}}) {
    RawTabletEvent e = pen(kRawMotion);
    e.zoom = c.zoom;
    auto out = play({e});
    EXPECT_EQ(out.back().x, c.x) << c.zoom;
    EXPECT_EQ(out.back().y, c.y) << c.zoom;
  }
  RawTabletEvent e = pen(kRawMotion);
  // Values out of range are clamped before scaling: tilt -1.5 becomes -1 and then -90 degrees, and
  // pressure 1.7 becomes 1. Rotation is a fraction of a turn, so 0.25 gives a twist of 90.
  e.pressure = 1.7;
  e.x_tilt = -1.5;
  e.y_tilt = 0.5;
  e.rotation = 0.25;
  e.distance = -0.2;
  e.slider = 0.4;
  const TabletSample s = play({e}).back();
  EXPECT_EQ(*s.pressure, 1.0);
  EXPECT_EQ(*s.tilt_x, -90.0);
  EXPECT_EQ(*s.tilt_y, 45.0);
  EXPECT_EQ(*s.twist, 90.0);
  EXPECT_EQ(*s.distance, 0.0);
  EXPECT_EQ(*s.slider, 0.4);
  // Without a position the last one stays.
  RawTabletEvent away = pen(kRawMotion);
  away.position.reset();
  const auto two = play({pen(kRawMotion), away});
  EXPECT_EQ(two.back().x, 10.0);
  EXPECT_EQ(two.back().y, 20.0);
}

TEST(TabletEngine, SamplesAndBatchesAsJson) {
  TabletSample s;
  s.kind = SampleKind::Down;
  s.tool = SampleTool::Eraser;
  s.x = 140;
  s.y = 12.5;
  s.pressure = 0.08;
  s.tilt_x = 22.5;
  s.buttons = 32;
  s.time = 4294967306.0;
  s.received_at = 1000.125;
  std::string out;
  // Absent axes are written as null rather than left out, and whole doubles keep their ".0". The
  // time is above 32 bits and must still print in full.
  append_tablet_batch(out, {s}, 1008.5, 3, std::nullopt);
  EXPECT_EQ(out,
            R"({"samples":[{"kind":"down","tool":"eraser","x":140.0,"y":12.5,"pressure":0.08,"tiltX":22.5,)"
            R"("tiltY":null,"twist":null,"distance":null,"slider":null,"buttons":32,"time":4294967306.0,)"
            R"("receivedAt":1000.125}],"sentAt":1008.5,"dropped":3,"stopped":null})");
  out.clear();
  // A stop notice has the same shape as an ordinary batch, with an empty sample list and the
  // reason in place of null.
  append_tablet_batch(out, {}, 2.0, 0, "the main loop stalled for 2750 ms");
  EXPECT_EQ(out, R"({"samples":[],"sentAt":2.0,"dropped":0,"stopped":"the main loop stalled for 2750 ms"})");
}

TEST(TabletEngine, TraceTexts) {
  const auto script = build_synthetic_stroke();
  // An absent position prints as NaN, while absent pressure and tilt print as "-".
  EXPECT_EQ(format_event_trace("main", "synthetic", 0, script[0]),
            "main proximity-in t=0 device=synthetic axes=0 tool=Some(Pen) source=Pen x=NaN y=NaN pressure=- "
            "tilt=-,- held=0x0");
  // The trace shows raw values: tilt is 0.250 here, where the sample made from the same event has
  // 22.5 degrees. held is still 0x0 on the press because it is the mask before the event.
  EXPECT_EQ(format_event_trace("main", "synthetic", 0, script[11]),
            "main press1 t=0 device=synthetic axes=0 tool=Some(Pen) source=Pen x=140.0 y=124.2 pressure=0.080 "
            "tilt=0.250,-0.100 held=0x0");
  RawTabletEvent none = script[0];
  none.tool_kind = kToolNone;
  none.device_kind = kDeviceCursor;
  none.held = 0x1f;
  EXPECT_EQ(format_event_trace("page-a", "Wacom", 6, none),
            "page-a proximity-in t=0 device=Wacom axes=6 tool=None source=Cursor x=NaN y=NaN pressure=- tilt=-,- "
            "held=0x1f");
  // The raw mask has bit n-1 for button n, so 0x5 is buttons 1 and 3. The sample's own mask for
  // the same two buttons is 1 + 2 = 3.
  EXPECT_EQ(format_button_trace("main", 1, 5, script[51], 3),
            "main buttons held gdk 0x1 -> 0x5 on press3 (tool Some(Pen)): sample buttons 3");
  EXPECT_EQ(format_button_trace("main", 0, 0, script[56], 0),
            "main buttons held gdk 0x0 -> 0x0 on proximity (tool Some(Pen)): sample buttons 0");
  EXPECT_EQ(hex_text(0), "0x0");
  EXPECT_EQ(hex_text(0xdeadbeef), "0xdeadbeef");
  EXPECT_EQ(names_list_text({}), "[]");
  EXPECT_EQ(names_list_text({"A", "B \"2\""}), R"(["A", "B \"2\""])");
  // A tie rounds to the even digit, so 2.5 without decimals gives 2 and not 3.
  EXPECT_EQ(fixed_text(2.5, 0), "2");
  EXPECT_EQ(fixed_text(-INFINITY, 1), "-inf");
}

TEST(TabletEngine, EnvironmentWords) {
  struct Case {
    const char* native;  // null: unset
    bool enabled;
  };
  // The feature is on unless the trimmed word, in any letter case, is one of the off words.
  // Trimming covers Unicode spaces such as U+00A0 and U+3000, but not a space inside the word.
  // Unset, empty, unknown and invalid UTF-8 values all leave it on.
  const Case natives[] = {{" Off ", false},     {"DISABLED", false}, {"\u00a0off", false}, {"0", false},
                          {"no\u3000", false},  {"False", false},    {"2", true},          {"enabled", true},
                          {"", true},           {nullptr, true},     {"o ff", true},       {"\xff", true},
                          {"\u0130off", true}};
  for (const Case& c : natives) {
    auto env = c.native ? env_of({{"QUORVANE_TABLET_NATIVE", c.native}}) : env_of({});
    EXPECT_EQ(native_tablet_enabled(env), c.enabled) << (c.native ? c.native : "unset");
  }
  // Tracing has the opposite default: it needs a known yes word, so "2" leaves it off although the
  // same text leaves the native switch on.
  EXPECT_TRUE(tablet_trace_enabled(env_of({{"QUORVANE_TABLET_TRACE", " Yes"}})));
  EXPECT_FALSE(tablet_trace_enabled(env_of({{"QUORVANE_TABLET_TRACE", "2"}})));
  EXPECT_FALSE(tablet_trace_enabled(env_of({})));
  // The synthetic feed accepts exactly "1", with no trimming and no other words.
  for (const char* fake : {" 1", "true", "1 ", "01", ""})
    EXPECT_FALSE(synthetic_tablet_enabled(env_of({{"QUORVANE_TABLET_FAKE", fake}}))) << fake;
  EXPECT_TRUE(synthetic_tablet_enabled(env_of({{"QUORVANE_TABLET_FAKE", "1"}})));
  EXPECT_FALSE(synthetic_tablet_enabled(env_of({})));
}

TEST(TabletEngine, SyntheticRateFromTheEnvironment) {
  // The rate is divided by the 125 ticks a second that an 8 ms period gives, and held within 1 to
  // 16: 500 gives 4, 187.5 gives 1.5 and so 2, and 5000 gives 40 and so 16. Text that is not a
  // finite plain decimal number falls back to 1; spaces around it and a single plus sign are
  // allowed.
  const std::pair<const char*, unsigned> cases[] = {
      {"500", 4},   {"10", 1},     {"5000", 16},  {"-3", 1},     {"abc", 1},    {"62.5", 1},  {"+500", 4},
      {" 500\t", 4}, {"0x1f4", 1},  {"5 00", 1},   {"inf", 1},    {"nan", 1},    {"0", 1},     {"++500", 1},
      {"1e3", 8},   {"2000", 16},  {"187.5", 2},  {"", 1},       {"+", 1},      {"1e999", 1},
  };
  for (const auto& [text, want] : cases)
    EXPECT_EQ(synthetic_records_per_tick(env_of({{"QUORVANE_TABLET_FAKE_HZ", text}})), want) << text;
  EXPECT_EQ(synthetic_records_per_tick(env_of({})), 1u);
}

namespace {

// A stream core on a stepped clock that records its batches and stops.
struct Rig {
  // Declared before the stream that is built on it, so it is destroyed after the Rig's own
  // reference to that stream.
  SteppedTabletClock clock;
  std::vector<std::string> batches;
  std::vector<std::string> stops;
  std::optional<std::string> fail;
  std::shared_ptr<TabletStreamCore> stream;

  // The hooks capture this, so a Rig must stay where it was built. They look up stream only when
  // called, which is why it can be set after them.
  Rig() {
    TabletStreamHooks hooks;
    hooks.send = [this](std::string json) -> std::optional<std::string> {
      if (fail) return fail;
      batches.push_back(std::move(json));
      return std::nullopt;
    };
    hooks.stop = [this](const std::string& reason) {
      stops.push_back(reason);
      // The hook has to end the core itself, as the replay tool's stop hook does; the tests then
      // check the flags and timers this leaves.
      end_tablet_core(*stream);
    };
    stream = std::make_shared<TabletStreamCore>("main", clock, std::move(hooks));
  }
  // Uses at(), so asking for a batch that was never sent throws instead of reading past the end.
  json::Value batch(std::size_t i) const { return json::parse(batches.at(i)).value(); }
};

}  // namespace

TEST(TabletEngine, AFullListKeepsTheNewestSamplesAndCountsTheRest) {
  Rig rig;
  // 1500 samples: the proximityIn and 1499 moves.
  enqueue_tablet_event(rig.stream, pen(kRawProximityIn));
  for (std::uint32_t i = 1; i < 1500; ++i) {
    RawTabletEvent e = pen(kRawMotion);
    e.time = i;
    enqueue_tablet_event(rig.stream, e);
  }
  EXPECT_EQ(rig.clock.armed(), 1u);  // one flush for the whole burst
  rig.clock.advance_ms(8);
  ASSERT_EQ(rig.batches.size(), 1u);
  // Kept in a local because batch() returns a new value each time and samples below refers into
  // it.
  const json::Value first = rig.batch(0);
  const auto& samples = first.find("samples")->items;
  ASSERT_EQ(samples.size(), 1024u);
  // The times run from 0 to 1499 and the list holds 1024 samples, so the oldest 476 (times 0 to
  // 475) go and 476 is the first one kept.
  EXPECT_EQ(samples.front().find("time")->as_double(), 476.0);
  EXPECT_EQ(samples.back().find("time")->as_double(), 1499.0);
  EXPECT_EQ(first.find("dropped")->as_u64(), 476u);
  // The count of samples seen includes the dropped ones: 1024 + 476.
  EXPECT_EQ(rig.stream->samples_seen, 1500u);

  enqueue_tablet_event(rig.stream, pen(kRawMotion));
  rig.clock.advance_ms(8);
  ASSERT_EQ(rig.batches.size(), 2u);
  // One sample and not two: the pen is still near after the flush, so no new proximityIn is made.
  // The dropped count starts again at 0 once a batch has reported it.
  EXPECT_EQ(rig.batch(1).find("samples")->items.size(), 1u);
  EXPECT_EQ(rig.batch(1).find("dropped")->as_u64(), 0u);
  EXPECT_EQ(rig.clock.armed(), 0u);  // no timer while the list stays empty
}

TEST(TabletEngine, DroppedSaturates) {
  Rig rig;
  // Starts 5 below the 32-bit maximum. The 1100 motions make 1101 samples, 77 more than the list
  // holds, so a plain addition would wrap to a small number. The clock is not moved, as a flush
  // would reset the count.
  rig.stream->dropped = 4294967290u;
  for (int i = 0; i < 1100; ++i) enqueue_tablet_event(rig.stream, pen(kRawMotion));
  EXPECT_EQ(rig.stream->dropped, 4294967295u);
}

TEST(TabletEngine, AFailedSendStopsTheStreamAndNothingIsSentAgain) {
  Rig rig;
  rig.fail = "gone";
  enqueue_tablet_event(rig.stream, pen(kRawMotion));
  rig.clock.advance_ms(8);
  EXPECT_EQ(rig.stops, (std::vector<std::string>{"the channel is closed (gone)"}));
  EXPECT_TRUE(rig.stream->stopped);
  EXPECT_FALSE(rig.stream->accepting);
  EXPECT_TRUE(rig.stream->pending.empty());
  // The stream no longer accepts events, so this one arms no flush and cannot cause a second stop.
  enqueue_tablet_event(rig.stream, pen(kRawMotion));
  EXPECT_EQ(rig.clock.armed(), 0u);
  EXPECT_EQ(rig.stops.size(), 1u);
}

TEST(TabletEngine, AFlushThatFindsTheListInUseTriesAgain) {
  Rig rig;
  enqueue_tablet_event(rig.stream, pen(kRawMotion));
  // Stands in for code that holds the list while a timer fires. The flush must not touch the list
  // then, but has to arm itself again, or the waiting samples would never go out.
  rig.stream->pending_in_use = true;
  rig.clock.advance_ms(8);
  EXPECT_TRUE(rig.batches.empty());
  EXPECT_EQ(rig.clock.armed(), 1u);
  // An event meanwhile is lost, and not counted as dropped.
  enqueue_tablet_event(rig.stream, pen(kRawMotion));
  rig.stream->pending_in_use = false;
  rig.clock.advance_ms(8);
  ASSERT_EQ(rig.batches.size(), 1u);
  // These are the proximityIn and the move of the first event.
  EXPECT_EQ(rig.batch(0).find("samples")->items.size(), 2u);
  EXPECT_EQ(rig.batch(0).find("dropped")->as_u64(), 0u);
  EXPECT_EQ(rig.stream->samples_seen, 2u);
}

TEST(TabletEngine, TheWatchdogStopsAStalledStream) {
  struct Case {
    std::int64_t gap_ms;
    std::optional<std::string> reason;
  };
  // The watchdog ticks every 250 ms and measures how late a tick is: a gap of 3000 gives 3000 -
  // 250 = 2750. The stream stops only above 2000 ms, so 2250 (exactly 2000 late) passes and 2251
  // does not.
  const Case cases[] = {
      {3000, "the main loop stalled for 2750 ms"},
      {2250, std::nullopt},
      {2251, "the main loop stalled for 2001 ms"},
  };
  for (const Case& c : cases) {
    Rig rig;
    start_tablet_watchdog(rig.stream);
    rig.clock.advance_ms(250);
    // Moves the clock in one jump, so the due tick runs once and sees the whole delay. Several
    // smaller steps would let the watchdog tick on time and show no stall.
    rig.clock.advance_ms(c.gap_ms);
    if (!c.reason) {
      EXPECT_TRUE(rig.stops.empty()) << c.gap_ms;
      // The one timer left is the watchdog, armed for its next tick.
      EXPECT_EQ(rig.clock.armed(), 1u) << c.gap_ms;
      continue;
    }
    EXPECT_EQ(rig.stops, std::vector<std::string>{*c.reason}) << c.gap_ms;
    ASSERT_EQ(rig.batches.size(), 1u);
    EXPECT_EQ(rig.batch(0).find("stopped")->string(), *c.reason);
    EXPECT_TRUE(rig.batch(0).find("samples")->items.empty());
    EXPECT_EQ(rig.batch(0).find("dropped")->as_u64(), 0u);
    EXPECT_EQ(rig.clock.armed(), 0u) << c.gap_ms;
  }
}

TEST(TabletEngine, TimersEndAtTheirNextTickOnceStopped) {
  Rig rig;
  start_tablet_watchdog(rig.stream);
  start_synthetic_tablet(rig.stream, 1);
  rig.clock.advance_ms(8);
  EXPECT_EQ(rig.stream->events_seen, 1u);
  end_tablet_core(*rig.stream);
  std::weak_ptr<TabletStreamCore> weak = rig.stream;
  // From here the Rig's stop hook would dereference a null stream, so the remaining ticks must end
  // without calling it. The weak pointer is taken first to show that no timer keeps the core
  // alive.
  rig.stream.reset();
  // Long enough to reach the next tick of both timers, 8 ms for the synthetic feed and 250 ms for
  // the watchdog.
  rig.clock.advance_ms(250);
  EXPECT_EQ(rig.clock.armed(), 0u);
  EXPECT_TRUE(weak.expired());
}

TEST(TabletEngine, ACallbackThatThrowsIsCaughtAtItsEdge) {
  bool ran_after = false;
  // The guard turns an exception into false, so none gets out into the loop that runs the
  // callback.
  EXPECT_FALSE(guard_tablet_callback("main", "flush", [] { throw std::runtime_error("x"); }));
  EXPECT_TRUE(guard_tablet_callback("main", "flush", [&] { ran_after = true; }));
  EXPECT_TRUE(ran_after);
  // A repeating timer whose body throws ends.
  Rig rig;
  // The synthetic tick asks for the zoom, so the throw happens inside the timer's body. With no
  // watchdog started, 0 armed timers afterwards means that the feed did not arm itself again.
  rig.stream->hooks.zoom = []() -> double { throw std::runtime_error("no zoom"); };
  start_synthetic_tablet(rig.stream, 1);
  rig.clock.advance_ms(8);
  EXPECT_EQ(rig.clock.armed(), 0u);
}
