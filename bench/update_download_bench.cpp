// A 100 MB release package downloaded from the loopback update server and
// checked against its minisign signature, beside curl fetching the same
// address to /dev/null and minisign verifying the file, in the same run; and
// the peak resident memory of one download in a fresh run of this program.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "json/base64.h"
#include "peak_memory.h"
#include "update/updater.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
namespace up = quorvane_lib::update;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kPackageBytes = 100'000'000;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

bool run(const std::string& command) { return std::system(command.c_str()) == 0; }

// The package, its signature and key, and the server, in a temporary folder.
struct Served {
  fs::path root;
  pid_t server = -1;
  std::string url;
  std::string signature;
  std::string pubkey;  // Base64 of the .pub file

  Served() {
    std::string pattern = (fs::temp_directory_path() / "qv-update-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    root = pattern;
    {
      std::string bytes(kPackageBytes, '\0');
      std::mt19937_64 random(42);
      for (std::size_t i = 0; i + 8 <= bytes.size(); i += 8) {
        std::uint64_t v = random();
        std::memcpy(bytes.data() + i, &v, 8);
      }
      std::ofstream(root / "quorvane", std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    }
    const std::string dir = "'" + root.string() + "'";
    if (!run("cd " + dir + " && minisign -G -W -p key.pub -s key.sec >/dev/null 2>&1 && "
             "minisign -S -s key.sec -m quorvane -x quorvane.minisig -t release >/dev/null 2>&1"))
      std::abort();
    signature = read_file(root / "quorvane.minisig");
    pubkey = quorvane_lib::json::base64_encode(read_file(root / "key.pub"));
    start_server();
  }

  void start_server() {
    int out[2];
    if (::pipe(out) != 0) std::abort();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::string script = std::string(QV_SOURCE_DIR) + "/tests/fakes/update_server.py";
    std::string folder = root.string();
    char* argv[] = {const_cast<char*>("/usr/bin/python3"), script.data(), folder.data(), nullptr};
    if (posix_spawn(&server, argv[0], &actions, nullptr, argv, environ) != 0) std::abort();
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    std::FILE* port_line = ::fdopen(out[0], "r");
    int port = 0;
    if (!port_line || std::fscanf(port_line, "%d", &port) != 1) std::abort();
    std::fclose(port_line);
    url = "http://127.0.0.1:" + std::to_string(port) + "/quorvane";
  }

  ~Served() {
    if (server > 0) {
      ::kill(server, SIGTERM);
      ::waitpid(server, nullptr, 0);
    }
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }
};

Served& served() {
  static Served s;
  return s;
}

up::Release release_of(const std::string& url, const std::string& signature) {
  up::Release release;
  release.version = "9.9.9";
  release.url = url;
  release.signature = signature;
  return release;
}

up::UpdaterConfig config_of(const std::string& pubkey) {
  up::UpdaterConfig config;
  config.pubkey = pubkey;
  config.current_version = "0.2.0";
  return config;
}

// The fresh run (QV_UPDATE_BENCH_PEAK=<url>, the signature and key in
// QV_UPDATE_BENCH_SIG and QV_UPDATE_BENCH_KEY): one download, then the
// resident peak before it and after it, in KiB.
const bool kPeakRun = [] {
  const char* url = std::getenv("QV_UPDATE_BENCH_PEAK");
  if (url == nullptr) return false;
  const long before = qvbench::peak_kib();
  auto got = up::download_release(release_of(url, std::getenv("QV_UPDATE_BENCH_SIG")),
                                  config_of(std::getenv("QV_UPDATE_BENCH_KEY")), nullptr, nullptr);
  const bool whole = got && got.value().bytes().size() == kPackageBytes;
  std::printf("%ld %ld\n", before, whole ? qvbench::peak_kib() : -1L);
  std::fflush(stdout);
  ::_exit(0);
}();

// Each round: our download and check, then curl and minisign on the same
// package; the ratio is ours over theirs, summed over the rounds.
void BM_DownloadAndVerifyAgainstCurlMinisign(benchmark::State& state) {
  Served& s = served();
  const up::Release release = release_of(s.url, s.signature);
  const up::UpdaterConfig config = config_of(s.pubkey);
  const std::string theirs = "curl -sS -o /dev/null '" + s.url + "' && minisign -q -Vm '" +
                             (s.root / "quorvane").string() + "' -p '" + (s.root / "key.pub").string() + "'";
  double ours_s = 0, theirs_s = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    auto got = up::download_release(release, config, nullptr, nullptr);
    auto t1 = Clock::now();
    if (!got || got.value().bytes().size() != kPackageBytes) {
      state.SkipWithError("the download or its check failed");
      break;
    }
    benchmark::DoNotOptimize(got);
    auto t2 = Clock::now();
    if (!run(theirs)) {
      state.SkipWithError("curl or minisign failed");
      break;
    }
    auto t3 = Clock::now();
    ours_s += std::chrono::duration<double>(t1 - t0).count();
    theirs_s += std::chrono::duration<double>(t3 - t2).count();
  }
  const double rounds = double(state.iterations());
  state.counters["ours_ms"] = rounds > 0 ? ours_s / rounds * 1000 : 0;
  state.counters["curl_minisign_ms"] = rounds > 0 ? theirs_s / rounds * 1000 : 0;
  state.counters["ratio"] = theirs_s > 0 ? ours_s / theirs_s : 0;
  state.counters["ours_MB_per_s"] = ours_s > 0 ? kPackageBytes * rounds / 1e6 / ours_s : 0;
}
BENCHMARK(BM_DownloadAndVerifyAgainstCurlMinisign)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_DownloadPeakMemory(benchmark::State& state) {
  Served& s = served();
  long before = -1, peak = -1;
  for (auto _ : state) {
    char self[4096] = {};
    if (::readlink("/proc/self/exe", self, sizeof self - 1) <= 0) {
      state.SkipWithError("no path to this program");
      break;
    }
    ::setenv("QV_UPDATE_BENCH_PEAK", s.url.c_str(), 1);
    ::setenv("QV_UPDATE_BENCH_SIG", s.signature.c_str(), 1);
    ::setenv("QV_UPDATE_BENCH_KEY", s.pubkey.c_str(), 1);
    std::FILE* fresh = ::popen(("'" + std::string(self) + "'").c_str(), "r");
    ::unsetenv("QV_UPDATE_BENCH_PEAK");
    if (fresh == nullptr || std::fscanf(fresh, "%ld %ld", &before, &peak) != 2 || peak < 0) {
      state.SkipWithError("the fresh run failed");
      if (fresh != nullptr) ::pclose(fresh);
      break;
    }
    ::pclose(fresh);
  }
  const double package_mib = kPackageBytes / double(1 << 20);
  state.counters["peak_rss_mib"] = peak / 1024.0;
  state.counters["start_rss_mib"] = before / 1024.0;
  state.counters["package_mib"] = package_mib;
  state.counters["limit_mib"] = package_mib + 64;
}
BENCHMARK(BM_DownloadPeakMemory)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
