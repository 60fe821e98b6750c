// Round trip of a bare blocking job: submitted from a task, result awaited
// back in the task. Reports the latency percentiles (p50_us, p99_us) of each
// round trip with `in_flight` of them outstanding at once.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "platform/runtime/runtime.h"

namespace rt = quorvane_lib::platform::runtime;

namespace {

constexpr int kTripsPerTask = 10;

rt::Task<void> round_trips(rt::Runtime& runtime, std::vector<double>* samples) {
  for (int i = 0; i < kTripsPerTask; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    auto r = co_await runtime.spawn_blocking([] { return 1; });
    auto t1 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(r);
    samples->push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
  }
}

double percentile(std::vector<double>& v, double p) {
  if (v.empty()) return 0;
  auto k = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1));
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(k), v.end());
  return v[k];
}

void BM_SpawnBlockingRoundTrip(benchmark::State& state) {
  const auto in_flight = static_cast<std::size_t>(state.range(0));
  rt::Runtime runtime;
  std::vector<std::vector<double>> samples(in_flight);
  // One warm-up round so the blocking pool has grown to its working size.
  {
    std::vector<rt::JoinHandle<void>> warm;
    for (std::size_t i = 0; i < in_flight; ++i) warm.push_back(runtime.spawn(round_trips(runtime, &samples[i])));
    for (auto& h : warm) h.wait();
    for (auto& s : samples) s.clear();
  }
  for (auto _ : state) {
    std::vector<rt::JoinHandle<void>> tasks;
    tasks.reserve(in_flight);
    for (std::size_t i = 0; i < in_flight; ++i) tasks.push_back(runtime.spawn(round_trips(runtime, &samples[i])));
    for (auto& h : tasks) h.wait();
  }
  std::vector<double> all;
  for (auto& s : samples) all.insert(all.end(), s.begin(), s.end());
  state.counters["p50_us"] = percentile(all, 0.50);
  state.counters["p99_us"] = percentile(all, 0.99);
  state.counters["blocking_threads"] = static_cast<double>(runtime.blocking_thread_count());
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(in_flight) *
                          kTripsPerTask);
}

}  // namespace

BENCHMARK(BM_SpawnBlockingRoundTrip)->Arg(1)->Arg(1000)->UseRealTime()->Unit(benchmark::kMillisecond);
