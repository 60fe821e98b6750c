// The tablet sample engine on 10^6 synthetic records: the pen state
// machine, the pending list and the batch JSON of every flush (a batch of
// 16 samples, as at 2000 Hz), against nlohmann::json::dump of the same
// samples built as objects. Target: the engine within 1.5x of the dump
// alone. Run from a Release build configured with -DQUORVANE_BENCH=ON:
//   build-bench/tablet_engine_bench
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tablet/engine.h"

namespace tablet = quorvane_lib::tablet;

namespace {

constexpr std::size_t kRecords = 1'000'000;
constexpr std::size_t kPerTick = 16;

const std::vector<tablet::RawTabletEvent>& script() {
  static const auto records = tablet::build_synthetic_stroke();
  return records;
}

void BM_EngineApplyEnqueueAndBatchJson(benchmark::State& state) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    tablet::SteppedTabletClock clock;
    tablet::TabletStreamHooks hooks;
    hooks.send = [&](std::string json) -> std::optional<std::string> {
      bytes += json.size();
      return std::nullopt;
    };
    auto stream = std::make_shared<tablet::TabletStreamCore>("main", clock, std::move(hooks));
    const auto& records = script();
    for (std::size_t i = 0; i < kRecords; ++i) {
      tablet::RawTabletEvent raw = records[i % records.size()];
      raw.time = std::uint32_t(clock.now_us() / 1000);
      tablet::enqueue_tablet_event(stream, raw);
      if (i % kPerTick == kPerTick - 1) clock.advance_ms(tablet::kFlushDelayMs);
    }
    clock.advance_ms(tablet::kFlushDelayMs);
  }
  state.counters["json_bytes"] = double(bytes) / double(state.iterations());
}
BENCHMARK(BM_EngineApplyEnqueueAndBatchJson)->Unit(benchmark::kMillisecond);

nlohmann::json axis(const std::optional<double>& v) { return v ? nlohmann::json(*v) : nlohmann::json(nullptr); }

// The samples the engine makes, made once outside the timing.
const std::vector<tablet::TabletSample>& engine_samples() {
  static const std::vector<tablet::TabletSample> samples = [] {
    std::vector<tablet::TabletSample> samples;
    tablet::PenPointState pen;
    std::deque<tablet::TabletSample> out;
    const auto& records = script();
    for (std::size_t i = 0; i < kRecords; ++i) {
      tablet::RawTabletEvent raw = records[i % records.size()];
      raw.time = std::uint32_t(1000 + 8 * (i / kPerTick));
      tablet::apply_tablet_event(pen, raw, out, double(raw.time));
      while (!out.empty()) {
        samples.push_back(out.front());
        out.pop_front();
      }
    }
    return samples;
  }();
  return samples;
}

// One batch of samples [first, first + 16) as nlohmann objects.
nlohmann::json batch_object(const std::vector<tablet::TabletSample>& samples, std::size_t first) {
  nlohmann::json list = nlohmann::json::array();
  for (std::size_t i = first; i < std::min(samples.size(), first + kPerTick); ++i) {
    const tablet::TabletSample& s = samples[i];
    list.push_back({{"kind", std::string(tablet::sample_kind_name(s.kind))},
                    {"tool", std::string(tablet::sample_tool_name(s.tool))},
                    {"x", s.x},
                    {"y", s.y},
                    {"pressure", axis(s.pressure)},
                    {"tiltX", axis(s.tilt_x)},
                    {"tiltY", axis(s.tilt_y)},
                    {"twist", axis(s.twist)},
                    {"distance", axis(s.distance)},
                    {"slider", axis(s.slider)},
                    {"buttons", s.buttons},
                    {"time", s.time},
                    {"receivedAt", s.received_at}});
  }
  return {{"samples", std::move(list)}, {"sentAt", 1.0}, {"dropped", 0}, {"stopped", nullptr}};
}

// Only the dump is timed: the objects are built between the timed parts.
void BM_NlohmannDumpOfTheSameSamples(benchmark::State& state) {
  const auto& samples = engine_samples();
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::chrono::steady_clock::duration dumping{};
    for (std::size_t first = 0; first < samples.size(); first += kPerTick) {
      const nlohmann::json batch = batch_object(samples, first);
      const auto t0 = std::chrono::steady_clock::now();
      std::string text = batch.dump();
      dumping += std::chrono::steady_clock::now() - t0;
      bytes += text.size();
      benchmark::DoNotOptimize(text);
    }
    state.SetIterationTime(std::chrono::duration<double>(dumping).count());
  }
  state.counters["json_bytes"] = double(bytes) / double(state.iterations());
}
BENCHMARK(BM_NlohmannDumpOfTheSameSamples)->UseManualTime()->Unit(benchmark::kMillisecond);

// The objects built and dumped, for comparison.
void BM_NlohmannBuildAndDumpOfTheSameSamples(benchmark::State& state) {
  const auto& samples = engine_samples();
  std::size_t bytes = 0;
  for (auto _ : state)
    for (std::size_t first = 0; first < samples.size(); first += kPerTick) bytes += batch_object(samples, first).dump().size();
  state.counters["json_bytes"] = double(bytes) / double(state.iterations());
}
BENCHMARK(BM_NlohmannBuildAndDumpOfTheSameSamples)->Unit(benchmark::kMillisecond);

}  // namespace
