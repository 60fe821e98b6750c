// Figures of the window shell in a real web view (needs a display; run it
// under xvfb-run): the round trip of a tiny JSON command against a fetch of a
// tiny embedded asset, a 5,000-page list answer from the command to the
// parsed value, a 400 MB raw body (throughput and peak RSS growth), and the
// cold start to the first paint and to the mounted root.
#include <benchmark/benchmark.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/shell/web_shell.h"
#include "start_timeline.h"

namespace shell = quorvane_lib::platform::shell;
using nlohmann::json;

namespace {

shell::AppHandle g_app;

// A list_pages answer of 5,000 pages (about 2.3 MB of JSON).
const std::string& large_answer() {
  // Built on the first call and then kept. The first bench_large command pays for the building,
  // but that is one sample of thirty and the median hides it.
  static const std::string text = [] {
    std::string out = "[";
    for (int i = 0; i < 5000; ++i) {
      char id[40];
      // The page number appears in hexadecimal and again in decimal: i = 255 gives
      // 019b2a4c-00ff-7000-8000-000000000255. That is 36 characters and the terminator, which fits
      // the buffer; the last page, 4999, is 1387 in hexadecimal and still four digits.
      std::snprintf(id, sizeof id, "019b2a4c-%04x-7000-8000-%012d", i, i);
      if (i) out += ",";
      out += std::string("{\"id\":\"") + id + "\",\"workspaceId\":\"019b2a4c-0000-7000-8000-000000000000\","
             "\"parentId\":null,\"title\":\"Page " + std::to_string(i) + "\",\"pageType\":\"markdown\","
             "\"filePath\":\"" + id + ".quorvane\",\"paperStyle\":\"blank\",\"icon\":null,\"sortOrder\":" +
             std::to_string(i) + ",\"isFavorite\":false,\"createdAt\":1765000000000,\"updatedAt\":1765000000000,"
             "\"layout\":{\"mode\":\"continuous\",\"paperSize\":\"a4\",\"orientation\":\"portrait\",\"marginMm\":20.0},"
             "\"headingNumbering\":\"none\"}";
    }
    return out + "]";
  }();
  return text;
}

// Answers the bench commands on the spot, before returning, so that a measured time is transfer
// and dispatch rather than work. False means the name is not one of them and nothing has been
// answered.
bool bench_invoke(const shell::AppHandle&, shell::IncomingCommand command) {
  if (command.name == "bench_ping") {
    command.responder->resolve("null");
    return true;
  }
  if (command.name == "bench_large") {
    command.responder->resolve(large_answer());
    return true;
  }
  if (command.name == "bench_large_raw") {
    // The same text as bench_large, so the two differ only in the way the answer travels.
    command.responder->resolve_raw(large_answer());
    return true;
  }
  if (command.name == "bench_raw") {
    // get_if gives null when the payload arrived in another form. The answer is then 0, which
    // shows up in the received_bytes counter.
    auto* raw = std::get_if<shell::RawBody>(&command.payload);
    command.responder->resolve(std::to_string(raw ? raw->bytes.size() : 0));
    return true;
  }
  return false;
}

// Makes the asynchronous page call look synchronous by running the main loop until the callback
// has fired. The callback writes to this function's locals by reference, so the function must not
// return earlier. The result is the script's value as JSON text, or empty.
std::optional<std::string> run_js(const std::string& body) {
  std::optional<std::string> out;
  bool finished = false;
  shell::call_in_page("main", body, [&](std::optional<std::string> r) {
    out = std::move(r);
    // TRUE lets the iteration sleep until there is an event, so waiting does not burn CPU time
    // that would disturb the figures.
    finished = true;
  });
  while (!finished) g_main_context_iteration(nullptr, TRUE);
  return out;
}

// Polls every 20 ms until the page is at its own address, the command bridge exists and the root
// is mounted. The benchmarks call that bridge straight away, so main runs this before them.
void wait_for_root() {
  for (;;) {
    auto ready = run_js(
        "return location.href.startsWith('quorvane:') && !!window.__QUORVANE__ &&"
        " !!document.querySelector('[data-app-root=\"mounted\"]');");
    if (ready && *ready == "true") return;
    g_usleep(20000);
  }
}

// Declared early because start_program takes a time stamp with it.
double epoch_ms();
double g_app_made = 0;

void start_program(const char* data_home) {
  // Set before the app is created, so that a lookup of the data folder during creation finds the
  // given one and not the user's own.
  setenv("XDG_DATA_HOME", data_home, 1);
  shell::WebShellConfig config;
  config.invoke = bench_invoke;
  g_app = shell::create_web_app(std::move(config));
  // Taken between creating the app and building the window, so that the cold start can tell the
  // two apart.
  g_app_made = epoch_ms();
  quorvane_lib::manifest::WindowConfig main;
  main.label = "main";
  main.url = "index.html";
  main.width = 1280;
  main.height = 820;
  main.visible = true;
  if (!shell::build_window(g_app, main)) std::abort();
}

// Reads one figure from the process status. The field must include its colon: for "VmRSS:" the
// offset skips six characters and the tab, and atol passes over the padding and stops before "kB".
// A missing field gives 0.
long proc_status_kb(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field) + 1);
  return 0;
}

void BM_CommandRoundTripAgainstAssetFetch(benchmark::State& state) {
  for (auto _ : state) {
    // Command and fetch alternate, each awaited before the next, so a slow spell hits both and
    // nothing queues. The percentile is the sorted sample at floor(p * n): for 2,000 samples, p =
    // 0.99 picks index 1980.
    auto result = run_js(R"JS(
      const pct = (a, p) => { const s = [...a].sort((x, y) => x - y); return s[Math.min(s.length - 1, Math.floor(p * s.length))]; };
      const cmd = [], asset = [];
      let cmdTotal = 0, assetTotal = 0;
      for (let i = 0; i < 2000; i++) {
        let t = performance.now();
        await window.__QUORVANE__.invoke('bench_ping', {});
        cmd.push(performance.now() - t);
        t = performance.now();
        await (await fetch('/theme-bootstrap.js')).text();
        asset.push(performance.now() - t);
      }
      cmdTotal = cmd.reduce((a, b) => a + b, 0);
      assetTotal = asset.reduce((a, b) => a + b, 0);
      return {cmdP50: pct(cmd, 0.5), cmdP99: pct(cmd, 0.99), assetP50: pct(asset, 0.5), assetP99: pct(asset, 0.99),
              cmdMean: cmdTotal / 2000, assetMean: assetTotal / 2000};
    )JS");
    // Without a result the text is an empty object, and each counter falls back to 0.
    auto v = json::parse(result.value_or("{}"));
    state.counters["cmd_p50_ms"] = v.value("cmdP50", 0.0);
    state.counters["cmd_p99_ms"] = v.value("cmdP99", 0.0);
    state.counters["asset_p50_ms"] = v.value("assetP50", 0.0);
    state.counters["asset_p99_ms"] = v.value("assetP99", 0.0);
    // The page clock is coarse (1 ms), so the means tell the ratio better.
    state.counters["cmd_mean_ms"] = v.value("cmdMean", 0.0);
    state.counters["asset_mean_ms"] = v.value("assetMean", 0.0);
    double asset = v.value("assetMean", 0.0);
    state.counters["mean_ratio"] = asset > 0 ? v.value("cmdMean", 0.0) / asset : 0;
  }
}

// The list answer's transfer time alone: a 5,000-page list_pages answer that
// the command holds ready, from the invoke to the parsed value in the page,
// against a tiny answer, the same bytes as a raw answer (which still take
// the scheme's 8 KiB pieces) and the page's own JSON.parse of that text.
void BM_LargeAnswer(benchmark::State& state) {
  for (auto _ : state) {
    // The four measurements take turns within each of 30 rounds, so drift affects them alike.
    // Decoding the raw bytes to text stays outside the timed spans, which leaves JSON.parse alone
    // in the last one.
    auto result = run_js(R"JS(
      const median = (a) => { const s = [...a].sort((x, y) => x - y); return s[Math.floor(s.length / 2)]; };
      const large = [], tiny = [], raw = [], parse = [];
      let records = 0;
      for (let i = 0; i < 30; i++) {
        let t = performance.now();
        records = (await window.__QUORVANE__.invoke('bench_large', {})).length;
        large.push(performance.now() - t);
        t = performance.now();
        await window.__QUORVANE__.invoke('bench_ping', {});
        tiny.push(performance.now() - t);
        t = performance.now();
        const bytes = await window.__QUORVANE__.invoke('bench_large_raw', {});
        raw.push(performance.now() - t);
        const text = new TextDecoder().decode(bytes);
        t = performance.now();
        JSON.parse(text);
        parse.push(performance.now() - t);
      }
      return {large: median(large), tiny: median(tiny), raw: median(raw), parse: median(parse), records};
    )JS");
    auto v = json::parse(result.value_or("{}"));
    state.counters["large_json_ms"] = v.value("large", 0.0);
    state.counters["tiny_json_ms"] = v.value("tiny", 0.0);
    state.counters["same_bytes_raw_ms"] = v.value("raw", 0.0);
    state.counters["page_parse_ms"] = v.value("parse", 0.0);
    state.counters["answer_bytes"] = double(large_answer().size());
    state.counters["records"] = v.value("records", 0.0);
  }
}

void BM_RawBody400MB(benchmark::State& state) {
  constexpr double kBytes = 400e6;
  for (auto _ : state) {
    // Read before the body exists, as the base for the growth. Both memory readings cover this
    // process only.
    long before = proc_status_kb("VmRSS:");
    std::ofstream("/proc/self/clear_refs") << "5";  // restart the peak
    auto result = run_js(R"JS(
      const body = new Uint8Array(400000000);
      body.fill(7);
      const t = performance.now();
      const n = await window.__QUORVANE__.invoke('bench_raw', body, {headers: {'x-file-name': 'a.wav'}});
      return {ms: performance.now() - t, n};
    )JS");
    long peak = proc_status_kb("VmHWM:");
    auto v = json::parse(result.value_or("{}"));
    double ms = v.value("ms", 0.0);
    state.counters["received_bytes"] = v.value("n", 0.0);
    // 400 MB in 800 ms gives 400 / 0.8 = 500 MB per second.
    state.counters["MB_per_s"] = ms > 0 ? kBytes / 1e6 / (ms / 1000) : 0;
    // The status figures are in units of 1024 bytes. Growth of 390,625 of them is 400,000,000
    // bytes, which gives 1.0: one whole copy of the body at the peak.
    state.counters["rss_growth_x_body"] = double(peak - before) * 1024 / kBytes;
  }
}

double epoch_ms() {
  using namespace std::chrono;
  // Wall clock rather than a steady clock, because the parent's start time is compared with stamps
  // taken in the child. Dividing microseconds keeps the fraction of a millisecond.
  return double(duration_cast<microseconds>(system_clock::now().time_since_epoch()).count()) / 1000.0;
}

// A mutable copy of the program's path, since the spawn call wants char pointers that are not
// const.
std::string g_self;

void BM_ColdStart(benchmark::State& state) {
  for (auto _ : state) {
    std::vector<double> paint, mounted;
    std::map<std::string, std::vector<double>> phases;
    for (int i = 0; i < 10; ++i) {
      // Stamped just before the spawn, so the child's figures include the creation of the process.
      std::string t0 = std::to_string(epoch_ms());
      char* argv[] = {g_self.data(), const_cast<char*>("--cold-child"), t0.data(), nullptr};
      gchar* out = nullptr;
      gint status = 0;
      // A run that fails to start adds no sample, and the medians are taken over the rest.
      if (!g_spawn_sync(nullptr, argv, nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, &out, nullptr, &status, nullptr))
        continue;
      // Parsing without exceptions: output that is not valid JSON gives a discarded value, which
      // fails the is_object checks below.
      auto v = json::parse(out ? out : "{}", nullptr, false);
      g_free(out);
      // Indexing a missing key inserts null, which is not a number, so the run is left out of this
      // figure only.
      if (v.is_object() && v["paint"].is_number()) paint.push_back(v["paint"].get<double>());
      if (v.is_object() && v["mounted"].is_number()) mounted.push_back(v["mounted"].get<double>());
      // Other numeric keys become phases by name, so a figure added in cold_child gets its own
      // counter: gtk_ready is reported as gtk_ready_ms.
      if (v.is_object())
        for (auto& [key, value] : v.items())
          if (key != "paint" && key != "mounted" && value.is_number()) phases[key].push_back(value.get<double>());
    }
    // Sorts its own copy. With ten samples it takes index 5, the upper of the two middle ones.
    auto median = [](std::vector<double> a) {
      if (a.empty()) return 0.0;
      std::sort(a.begin(), a.end());
      return a[a.size() / 2];
    };
    state.counters["first_paint_ms"] = median(paint);
    state.counters["root_mounted_ms"] = median(mounted);
    for (auto& [key, values] : phases) state.counters[key + "_ms"] = median(values);
  }
}

double g_main_entered = 0, g_gtk_ready = 0;

// Runs in the spawned process. t0 is the parent's stamp in epoch milliseconds, and the stamps
// added here are reported as distances from it.
int cold_child(double t0) {
  start_program(g_get_tmp_dir());
  double window_built = epoch_ms();
  // Waits for the program's own document to get past loading, since a script run earlier could
  // land in a different document. The 2 ms pause is shorter than in wait_for_root because this
  // wait is part of a start being timed.
  for (;;) {
    auto ours = run_js("return location.href.startsWith('quorvane:') && document.readyState !== 'loading';");
    if (ours && *ours == "true") break;
    g_usleep(2000);
  }
  auto result = run_js(bench_start::timeline_script());
  json out = bench_start::timeline_after(json::parse(result.value_or("{}"), nullptr, false), t0);
  out["gtk_ready"] = g_gtk_ready - t0;
  out["main_entered"] = g_main_entered - t0;
  out["app_made"] = g_app_made - t0;
  out["window_built"] = window_built - t0;
  // The parent parses everything on standard output as one JSON value, so nothing else may be
  // printed there.
  std::printf("%s\n", out.dump().c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Comes first, so that main_entered covers only the time before main.
  g_main_entered = epoch_ms();
  g_self = argv[0];
  // The child leaves before any benchmark is registered. Otherwise it would run the suite, cold
  // start included, and spawn children of its own.
  if (argc == 3 && std::strcmp(argv[1], "--cold-child") == 0) {
    gtk_init(nullptr, nullptr);
    g_gtk_ready = epoch_ms();
    return cold_child(std::atof(argv[2]));
  }
  gtk_init(nullptr, nullptr);
  gchar* folder = g_dir_make_tmp("qv-bench-XXXXXX", nullptr);
  start_program(folder);
  wait_for_root();
  // Registered only after the root is mounted. One iteration is enough, as the functions repeat
  // their measurements themselves where needed and report through counters.
  benchmark::RegisterBenchmark("CommandRoundTripAgainstAssetFetch", BM_CommandRoundTripAgainstAssetFetch)
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("LargeAnswer", BM_LargeAnswer)->Iterations(1)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("RawBody400MB", BM_RawBody400MB)->Iterations(1)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("ColdStart", BM_ColdStart)->Iterations(1)->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  g_free(folder);
  return 0;
}
