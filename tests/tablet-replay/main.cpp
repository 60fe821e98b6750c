// qv-tablet-replay: drives the tablet sample engine on a virtual clock and
// prints what a stream sends and logs, one JSON object a line.
//
//   qv-tablet-replay [--fail-after K] < events.jsonl
//   qv-tablet-replay --synthetic N [--fail-after K]
//
// Input lines are raw events {"kind","button","x","y","pressure","xTilt",
// "yTilt","distance","rotation","slider","zoom","held","time","device",
// "tool"} (absent axes stay absent; a position needs both x and y) or
// {"advanceMs":n}, which moves the clock n ms at once and then runs every
// timer that is due, each once, in the order they were armed (as a GLib
// loop does after a pause). --synthetic N runs the synthetic feed for N
// ticks of 8 ms instead (QUORVANE_TABLET_FAKE_HZ applies). With
// --fail-after K the channel fails ("gone") from its (K+1)th batch on.
// Output: {"batch":…}, {"log":{"level","target","message"}} and, at the
// end (after a last flush), {"end":{"eventsSeen","samplesSeen","pending"}}.
// QUORVANE_TABLET_TRACE switches the trace lines on.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "core/i18n.h"
#include "json/parse.h"
#include "json/write.h"
#include "tablet/engine.h"

namespace tablet = quorvane_lib::tablet;
namespace json = quorvane_lib::json;

namespace {

void print_line(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
}

void print_log(tablet::TabletLogKind kind, std::string_view message) {
  std::string out;
  json::Writer w(out);
  w.begin_object();
  w.key("log");
  w.begin_object();
  w.key("level");
  w.string(kind == tablet::TabletLogKind::Info ? "INFO" : "DEBUG");
  w.key("target");
  w.string(kind == tablet::TabletLogKind::Info    ? "backend"
           : kind == tablet::TabletLogKind::Trace ? "tablet-trace"
                                                  : "tablet");
  w.key("message");
  w.string(message);
  w.end_object();
  w.end_object();
  print_line(out);
}

std::optional<double> number(const json::Value& obj, std::string_view key) {
  const json::Value* v = obj.find(key);
  return v ? v->as_double() : std::nullopt;
}

std::uint32_t unsigned_of(const json::Value& obj, std::string_view key, std::uint32_t fallback) {
  const json::Value* v = obj.find(key);
  auto n = v ? v->as_u64() : std::nullopt;
  return n ? std::uint32_t(*n) : fallback;
}

tablet::RawTabletEvent raw_of(const json::Value& obj) {
  tablet::RawTabletEvent raw;
  auto x = number(obj, "x"), y = number(obj, "y");
  if (x && y) raw.position = std::pair(*x, *y);
  raw.pressure = number(obj, "pressure");
  raw.x_tilt = number(obj, "xTilt");
  raw.y_tilt = number(obj, "yTilt");
  raw.distance = number(obj, "distance");
  raw.rotation = number(obj, "rotation");
  raw.slider = number(obj, "slider");
  raw.kind = unsigned_of(obj, "kind", tablet::kRawMotion);
  raw.button = unsigned_of(obj, "button", 0);
  raw.zoom = number(obj, "zoom").value_or(1.0);
  raw.held = unsigned_of(obj, "held", 0);
  raw.time = unsigned_of(obj, "time", 0);
  raw.device_kind = std::uint8_t(unsigned_of(obj, "device", tablet::kDeviceOther));
  raw.tool_kind = std::uint8_t(unsigned_of(obj, "tool", tablet::kToolNone));
  return raw;
}

}  // namespace

int main(int argc, char** argv) {
  long synthetic = -1;
  long fail_after = -1;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--synthetic") == 0 && i + 1 < argc) {
      synthetic = std::atol(argv[++i]);
    } else if (std::strcmp(argv[i], "--fail-after") == 0 && i + 1 < argc) {
      fail_after = std::atol(argv[++i]);
    } else {
      std::fprintf(stderr, "usage: qv-tablet-replay [--synthetic N] [--fail-after K]\n");
      return 2;
    }
  }
  tablet::set_tablet_log_sink(print_log);
  const quorvane_lib::EnvLookup env = quorvane_lib::process_environment();

  tablet::SteppedTabletClock clock;
  long sent = 0;
  tablet::TabletStreamHooks hooks;
  hooks.send = [&](std::string batch) -> std::optional<std::string> {
    if (fail_after >= 0 && sent >= fail_after) return std::string("gone");
    ++sent;
    print_line("{\"batch\":" + batch + "}");
    return std::nullopt;
  };
  std::shared_ptr<tablet::TabletStreamCore> stream;
  hooks.stop = [&](const std::string& reason) {
    tablet::tablet_log(tablet::TabletLogKind::Debug, "stream of " + stream->label + " stopped: " + reason);
    tablet::end_tablet_core(*stream);
    tablet::tablet_log(tablet::TabletLogKind::Debug, "stream of " + stream->label + " ended");
  };
  hooks.zoom = [] { return 1.0; };
  stream = std::make_shared<tablet::TabletStreamCore>("main", clock, hooks);
  stream->trace = tablet::tablet_trace_enabled(env);

  if (synthetic >= 0) {
    tablet::start_synthetic_tablet(stream, tablet::synthetic_records_per_tick(env));
    tablet::start_tablet_watchdog(stream);
    for (long i = 0; i < synthetic; ++i) clock.advance_ms(tablet::kSyntheticPeriodMs);
  } else {
    tablet::start_tablet_watchdog(stream);
    std::string line;
    int number_of_line = 0;
    while (std::getline(std::cin, line)) {
      ++number_of_line;
      if (line.empty()) continue;
      auto parsed = json::parse(line);
      if (!parsed || !parsed.value().is_object()) {
        std::fprintf(stderr, "line %d: not a JSON object\n", number_of_line);
        return 2;
      }
      const json::Value& obj = parsed.value();
      if (const json::Value* advance = obj.find("advanceMs")) {
        clock.advance_ms(advance->as_i64().value_or(0));
        continue;
      }
      stream->events_seen += 1;
      tablet::enqueue_tablet_event(stream, raw_of(obj));
    }
  }
  // What is still pending goes out as the next flush would send it.
  tablet::flush_tablet_samples(stream);

  std::string out;
  json::Writer w(out);
  w.begin_object();
  w.key("end");
  w.begin_object();
  w.key("eventsSeen");
  w.u64(stream->events_seen);
  w.key("samplesSeen");
  w.u64(stream->samples_seen);
  w.key("pending");
  w.u64(stream->pending.size());
  w.end_object();
  w.end_object();
  print_line(out);
  return 0;
}
