// Name matching against a hash map, and a no-op admitted round trip against a
// bare blocking-pool round trip, both with 1,000 calls in flight.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "lib/command_table.h"
#include "platform/runtime/runtime.h"
#include "router/router.h"
#include "router/table.h"
#include "shutdown/state/shutdown.h"

using namespace quorvane_lib;
namespace runtime = quorvane_lib::platform::runtime;
namespace shell = quorvane_lib::platform::shell;

namespace {

// The 184 names and 184 near misses (one byte changed, one byte more).
std::vector<std::string> probe_names() {
  std::vector<std::string> names;
  for (auto& spec : command_table()) {
    names.emplace_back(spec.name);
    std::string miss(spec.name);
    // Flipping 0x20 in the middle byte keeps the length, so a miss can't be told from its length
    // alone. For "list_trash" the index is 5, giving "list_Trash".
    miss[miss.size() / 2] ^= 0x20;
    names.push_back(miss);
  }
  return names;
}

void BM_FindCommand(benchmark::State& state) {
  // find_command is given only the name, so the table has to be installed before the timed loop
  // starts.
  router::set_command_table(command_table());
  auto names = probe_names();
  for (auto _ : state)
    for (auto& n : names) benchmark::DoNotOptimize(router::find_command(n));
  state.SetItemsProcessed(state.iterations() * names.size());
}
BENCHMARK(BM_FindCommand);

void BM_HashMapLookup(benchmark::State& state) {
  // Keys view the characters of the spec names and values point into the command table, so the map
  // is usable only while that table stays in place.
  std::unordered_map<std::string_view, const router::CommandSpec*> map;
  for (auto& spec : command_table()) map.emplace(spec.name, &spec);
  auto names = probe_names();
  for (auto _ : state)
    for (auto& n : names) {
      auto it = map.find(n);
      benchmark::DoNotOptimize(it == map.end() ? nullptr : it->second);
    }
  // One iteration looks up the whole list, so the item count is multiplied by its size and the
  // reported rate is per lookup.
  state.SetItemsProcessed(state.iterations() * names.size());
}
BENCHMARK(BM_HashMapLookup);

// Waits for `n` completions.
struct Latch {
  std::mutex m;
  std::condition_variable cv;
  int left;
  explicit Latch(int n) : left(n) {}
  void done() {
    // The notification is sent with the mutex held. The latch lives on the benchmark's stack, and
    // the waiter can't return and destroy cv while notify_all is still running.
    std::lock_guard l(m);
    if (--left == 0) cv.notify_all();
  }
  void wait() {
    std::unique_lock l(m);
    // The predicate covers completions that all arrived before the wait began, as well as spurious
    // wakeups.
    cv.wait(l, [&] { return left == 0; });
  }
};

std::vector<double> g_latencies;

void report_percentiles(benchmark::State& state, std::vector<double>& us) {
  // Sorts the caller's samples in place, then reads by index: 1,000 samples give positions 500 and
  // 990. There must be at least one sample, since an empty vector has no element 0.
  std::sort(us.begin(), us.end());
  state.counters["p50_us"] = us[us.size() / 2];
  state.counters["p99_us"] = us[us.size() * 99 / 100];
}

constexpr int kInFlight = 1000;

router::Answer noop_body(router::Call&) { return router::Answer::null(); }

void BM_AdmittedNoopRoundTrip(benchmark::State& state) {
  auto app = std::make_shared<shell::App>();
  app->states.manage(std::make_shared<shutdown::Shutdown>(false));
  app->states.manage(std::make_shared<runtime::Runtime>());
  // The table with list_trash answered by a no-op: the benchmark build has
  // no test seams.
  static const auto noop_table = [] {
    std::array<router::CommandSpec, router::kCommandCount> table;
    std::copy(command_table().begin(), command_table().end(), table.begin());
    // Only the run pointer is replaced. The name and the other fields of the entry stay as in the
    // real table.
    for (router::CommandSpec& spec : table)
      if (spec.name == "list_trash") spec.run = &noop_body;
    return table;
  }();
  router::set_command_table(noop_table);
  std::vector<double> us;
  for (auto _ : state) {
    Latch latch(kInFlight);
    std::vector<std::chrono::steady_clock::time_point> start(kInFlight);
    // Sized up front and never resized, so each responder writes its own slot without a lock.
    std::vector<double> took(kInFlight);
    for (int i = 0; i < kInFlight; ++i) {
      shell::IncomingCommand c;
      c.name = "list_trash";
      c.window = "main";
      c.payload = std::string("{}");
      start[i] = std::chrono::steady_clock::now();
      // The index is captured by value because the loop moves on. The rest is by reference, which
      // holds because latch.wait() keeps this iteration's locals alive until all responders have
      // counted down.
      c.responder = std::make_shared<shell::Responder>([&, i](shell::Responder::Kind, std::string) {
        took[i] = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start[i]).count();
        // Counting down comes after the time is stored: the latch's mutex then makes that write
        // visible to the thread that collects the samples.
        latch.done();
      });
      router::invoke_handler(app, std::move(c));
    }
    latch.wait();
    us.insert(us.end(), took.begin(), took.end());
  }
  report_percentiles(state, us);
  app->states.get<runtime::Runtime>()->shutdown();
  router::set_command_table(command_table());
}
// Real time is used because the work runs on other threads, which this thread's CPU time would
// miss. The time shown is for a batch of 1,000 calls, while the percentiles are per call in
// microseconds.
BENCHMARK(BM_AdmittedNoopRoundTrip)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BareBlockingRoundTrip(benchmark::State& state) {
  runtime::Runtime rt;
  std::vector<double> us;
  for (auto _ : state) {
    Latch latch(kInFlight);
    std::vector<double> took(kInFlight);
    for (int i = 0; i < kInFlight; ++i) {
      auto start = std::chrono::steady_clock::now();
      // The lambda captures nothing and takes its data as parameters, which are kept in the
      // coroutine frame. Captures would live in the temporary lambda, gone once this statement
      // ends while the task may still be suspended.
      rt.spawn_detached([](runtime::Runtime& rt, std::chrono::steady_clock::time_point start, double& out,
                           Latch& latch) -> runtime::Task<void> {
        co_await rt.spawn_blocking([] { return 0; });
        out = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
        latch.done();
      }(rt, start, took[i], latch));
    }
    latch.wait();
    us.insert(us.end(), took.begin(), took.end());
  }
  report_percentiles(state, us);
}
BENCHMARK(BM_BareBlockingRoundTrip)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
