// Start-up cost: the median of 10 harness starts on a warm folder with 5,000
// pages over the median on a warm empty folder (no step may scan pages), and,
// with a display, the program's time from exec to its window being mapped
// and its cold start to the first paint, the mounted root and the first
// screen's data (the page's own timeline, read through the test build's
// start probe), alone and against a bare window of the toolkit and the web
// view (bench/start_baseline_window.cpp).
// QV_TEST_BUILD names the test build that holds qv-harness and quorvane
// (default: build/ in the source tree).
#include <benchmark/benchmark.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <map>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "start_timeline.h"

extern char** environ;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

fs::path test_build() {
  const char* dir = std::getenv("QV_TEST_BUILD");
  return dir ? fs::path(dir) : fs::path(QV_SOURCE_DIR) / "build";
}

// A private HOME with its XDG folders.
struct Home {
  fs::path root;
  explicit Home(const std::string& name) {
    root = fs::temp_directory_path() / ("qv-startup-bench-" + name + "-" + std::to_string(::getpid()));
    fs::remove_all(root);
    for (const char* d : {"home", "data", "config", "run"}) fs::create_directories(root / d);
    fs::permissions(root / "run", fs::perms::owner_all);
  }
  ~Home() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  fs::path app_folder() const { return root / "data" / "app.quorvane.desktop"; }
  std::vector<std::string> env() const {
    std::vector<std::string> out;
    for (char** e = environ; *e; ++e) {
      std::string var = *e;
      for (const char* drop : {"HOME=", "XDG_DATA_HOME=", "XDG_CONFIG_HOME=", "XDG_RUNTIME_DIR="})
        if (var.rfind(drop, 0) == 0) var.clear();
      if (!var.empty()) out.push_back(var);
    }
    out.push_back("HOME=" + (root / "home").string());
    out.push_back("XDG_DATA_HOME=" + (root / "data").string());
    out.push_back("XDG_CONFIG_HOME=" + (root / "config").string());
    out.push_back("XDG_RUNTIME_DIR=" + (root / "run").string());
    return out;
  }
};

// Starts `program` in `home` with `extra` variables; its standard output
// goes to `out_fd` (else /dev/null).
pid_t spawn(const fs::path& program, const Home& home, const std::vector<std::string>& extra = {}, int out_fd = -1) {
  std::vector<std::string> env = home.env();
  env.insert(env.end(), extra.begin(), extra.end());
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string path = program.string();
  char* argv[] = {path.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (out_fd >= 0) posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
  else posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  if (posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// One `qv-harness </dev/null` run, in milliseconds; negative on failure.
double harness_run(const Home& home) {
  auto start = Clock::now();
  pid_t pid = spawn(test_build() / "qv-harness", home);
  if (pid < 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

bool add_pages(const Home& home, int count) {
  sqlite3* db = nullptr;
  if (sqlite3_open((home.app_folder() / "quorvane.db").c_str(), &db) != SQLITE_OK) return false;
  std::string sql =
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(count) +
      ") INSERT INTO pages (id, workspace_id, title, created_at, updated_at) "
      "SELECT printf('page-%05d', i), (SELECT id FROM workspaces ORDER BY sort_order LIMIT 1), "
      "printf('Page %d', i), 0, 0 FROM n";
  bool ok = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
  sqlite3_close(db);
  return ok;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

void BM_HarnessStartWith5000PagesOverEmpty(benchmark::State& state) {
  Home empty("empty"), full("pages");
  if (harness_run(empty) < 0 || harness_run(full) < 0 || !add_pages(full, 5000) || harness_run(full) < 0) {
    state.SkipWithError("the harness did not start");
    return;
  }
  for (auto _ : state) {
    std::vector<double> a, b;
    for (int i = 0; i < 10; ++i) {
      a.push_back(harness_run(empty));
      b.push_back(harness_run(full));
    }
    const double empty_ms = median(a), pages_ms = median(b);
    state.counters["empty_ms"] = empty_ms;
    state.counters["pages_ms"] = pages_ms;
    state.counters["ratio"] = pages_ms / empty_ms;
  }
}
BENCHMARK(BM_HarnessStartWith5000PagesOverEmpty)->Iterations(1)->Unit(benchmark::kMillisecond);

// Whether the program can start here: a display, and `home` made by one
// harness start; else the benchmark is skipped with the reason.
bool ready_to_start_program(benchmark::State& state, const Home& home) {
  if (!std::getenv("DISPLAY")) {
    state.SkipWithError("no display");
    return false;
  }
  if (harness_run(home) < 0) {
    state.SkipWithError("the harness did not start");
    return false;
  }
  return true;
}

// With a display: exec to the first mapped window named Quorvane.
void BM_ProgramExecToWindowMapped(benchmark::State& state) {
  Home home("window");
  if (!ready_to_start_program(state, home)) return;
  for (auto _ : state) {
    auto start = Clock::now();
    pid_t pid = spawn(test_build() / "quorvane", home);
    double mapped = -1;
    while (std::chrono::duration<double>(Clock::now() - start).count() < 30) {
      FILE* found = ::popen("xdotool search --onlyvisible --name '^Quorvane$' 2>/dev/null", "r");
      char line[64] = {};
      bool any = found && std::fgets(line, sizeof line, found) != nullptr;
      if (found) ::pclose(found);
      if (any) {
        mapped = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        break;
      }
      ::usleep(10000);
    }
    ::kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    state.counters["exec_to_mapped_ms"] = mapped;
  }
}
BENCHMARK(BM_ProgramExecToWindowMapped)->Iterations(1)->Unit(benchmark::kMillisecond);

double epoch_ms() {
  using namespace std::chrono;
  return double(duration_cast<microseconds>(system_clock::now().time_since_epoch()).count()) / 1000.0;
}

// One start of `program` (default: the program) on a warm folder to its
// first screen's data; the timeline after the spawn, or an empty object.
// `data_mark` is the mark the probe waits for after the root.
nlohmann::json program_start(const Home& home, const fs::path& program = test_build() / "quorvane",
                             const std::string& data_mark = "qv:start-data") {
  int fds[2];
  if (::pipe(fds) != 0) return nlohmann::json::object();
  const double t0 = epoch_ms();
  pid_t pid = spawn(program, home,
                    {"QUORVANE_TEST_START_PROBE=" + bench_start::timeline_script(data_mark)}, fds[1]);
  ::close(fds[1]);
  std::string out;
  char buffer[4096];
  for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) out.append(buffer, std::size_t(n));
  ::close(fds[0]);
  if (pid > 0) {
    int status = 0;
    waitpid(pid, &status, 0);
  }
  const std::string tag = "start-probe ";
  auto at = out.find(tag);
  if (at == std::string::npos) return nlohmann::json::object();
  auto end = out.find('\n', at);
  auto answer = nlohmann::json::parse(out.substr(at + tag.size(), end - at - tag.size()), nullptr, false);
  return bench_start::timeline_after(answer, t0);
}

// With a display: the program's own cold start (median of 10) to the first
// paint, the mounted root and "qv:start-data" (the workspaces and settings
// of the first screen have arrived), with the page's phases.
void BM_ProgramColdStart(benchmark::State& state) {
  Home home("cold");
  if (!ready_to_start_program(state, home)) return;
  for (auto _ : state) {
    std::map<std::string, std::vector<double>> phases;
    for (int i = 0; i < 10; ++i) {
      const nlohmann::json start = program_start(home);
      for (auto& [key, value] : start.items())
        if (value.is_number()) phases[key].push_back(value.get<double>());
    }
    if (phases["mounted"].empty()) {
      state.SkipWithError("the program did not start");
      return;
    }
    for (auto& [key, values] : phases) state.counters[key + "_ms"] = median(values);
  }
}
BENCHMARK(BM_ProgramColdStart)->Iterations(1)->Unit(benchmark::kMillisecond);

double spread(std::vector<double> v) {
  if (v.empty()) return 0;
  auto [lo, hi] = std::minmax_element(v.begin(), v.end());
  return *hi - *lo;
}

// With a display: the program's cold start against the bare window of the
// toolkit and the web view painting a one-line page of the same scheme,
// started in turn (10 each) so that both meet the same load. Ratios of the
// medians: the program's first paint and its mounted root over the bare
// window's paint. Every step of both sides is reported after the spawn
// ("bare_" and "program_"). Run it pinned, e.g. `taskset -c 0,1`.
void BM_ColdStartAgainstBareWindow(benchmark::State& state) {
  Home home("bare");
  if (!ready_to_start_program(state, home)) return;
  for (auto _ : state) {
    std::map<std::string, std::vector<double>> bare, program;
    for (int i = 0; i < 10; ++i) {
      for (auto& [side, path, mark] : {std::tuple{&bare, fs::path(QV_BASELINE_WINDOW), ""},
                                       std::tuple{&program, test_build() / "quorvane", "qv:start-data"}}) {
        const nlohmann::json start = program_start(home, path, mark);
        for (auto& [key, value] : start.items())
          if (value.is_number()) (*side)[key].push_back(value.get<double>());
      }
    }
    if (bare["paint"].empty() || program["mounted"].empty() || program["paint"].empty()) {
      state.SkipWithError("a start did not answer");
      return;
    }
    for (auto& [key, values] : bare) state.counters["bare_" + key] = median(values);
    for (auto& [key, values] : program) state.counters["program_" + key] = median(values);
    const double base = median(bare["paint"]);
    state.counters["paint_ratio"] = median(program["paint"]) / base;
    state.counters["mounted_ratio"] = median(program["mounted"]) / base;
    state.counters["bare_paint_spread"] = spread(bare["paint"]);
    state.counters["program_paint_spread"] = spread(program["paint"]);
    state.counters["program_mounted_spread"] = spread(program["mounted"]);
  }
}
BENCHMARK(BM_ColdStartAgainstBareWindow)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
