// Speech transcription against the engine's own command-line program, the
// model check against sha256sum and (test-hook builds) the model download
// against curl. Needs QV_BUILD_DIR (for whisper-cli), espeak-ng, sox and
// /usr/bin/python3 with numpy. Peak RSS is reported with each run.
//
//   build-bench/transcribe_bench --benchmark_repetitions=5
//
// The transcription rounds alternate our run and the reference program's;
// the figure is the median of the rounds' ratios.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "commands/transcription/engine/run.h"
#include "peak_memory.h"
#include "commands/transcription/model/model.h"

namespace {

namespace fs = std::filesystem;
using namespace quorvane_lib;
using namespace quorvane_lib::commands::transcription;
using Clock = std::chrono::steady_clock;

struct BenchRoot {
  fs::path path;
  BenchRoot() {
    std::string templ = (fs::temp_directory_path() / "qv-transcribe-bench-XXXXXX").string();
    path = ::mkdtemp(templ.data());
  }
  ~BenchRoot() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

BenchRoot& root() {
  static BenchRoot r;
  return r;
}

void run(const std::string& command) {
  if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

std::string build_dir() {
  const char* dir = std::getenv("QV_BUILD_DIR");
  return dir ? dir : "build";
}

// The generated model at the small model's dimensions and a 60 s clip.
// QV_TRANSCRIBE_BENCH_MODEL names an already generated model and
// QV_TRANSCRIBE_BENCH_SECONDS another clip length, for quicker looks.
struct Fixture {
  fs::path model, wav, raw;
  Fixture() {
    const char* given = std::getenv("QV_TRANSCRIBE_BENCH_MODEL");
    const char* seconds_text = std::getenv("QV_TRANSCRIBE_BENCH_SECONDS");
    const std::string seconds = seconds_text ? std::to_string(std::max(1, std::atoi(seconds_text))) : "60";
    model = given ? fs::path(given) : root().path / "small.bin";
    wav = root().path / "clip.wav";
    raw = root().path / "clip.raw";
    if (!given) run("/usr/bin/python3 " QV_SOURCE_DIR "/tests/fixtures/whisper/make_model.py --small " + model.string());
    run("espeak-ng -v fr -w " + (root().path / "s.wav").string() +
        " \"Bonjour à tous. Aujourd'hui nous parlons de la photosynthèse, des plantes et de la lumière.\"");
    run("sox " + (root().path / "s.wav").string() + " -r 16000 -c 1 -b 16 -e signed " + wav.string() + " repeat 12 trim 0 " +
        seconds + " pad 0 " + seconds + " trim 0 " + seconds + " 2>/dev/null");
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

// jq's count of the reference program's segments that hold text, as ours
// keeps them.
long reference_segment_count(const fs::path& json) {
  const std::string command = "jq '[.transcription[] | select((.text | gsub(\"^\\\\s+|\\\\s+$\"; \"\")) != \"\")] | length' " +
                              json.string();
  std::FILE* out = ::popen(command.c_str(), "r");
  long count = -1;
  if (out == nullptr || std::fscanf(out, "%ld", &count) != 1) count = -1;
  if (out != nullptr) ::pclose(out);
  return count;
}

// Each round: our run (the model's digest, the check every run makes, the
// sample conversion and the engine), then the reference program on the same
// model and clip with the same threads. The machine is shared: only rounds
// measured side by side are compared, and each round's ratio is printed as
// it ends. Both must find the same segments, so the same work was done.
void BM_TranscribeAgainstReferenceProgram(benchmark::State& state) {
  Fixture& f = fixture();
  std::ifstream in(f.wav, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const int threads = engine::transcription_thread_count();
  const fs::path ref = root().path / "ref";
  const fs::path ref_peak = root().path / "ref.peak";
  // GNU time reads the program's own peak; this process's children's peak
  // would start from this process's size at the fork.
  const std::string command = "/usr/bin/time -f %M -o " + ref_peak.string() + " " + build_dir() +
                              "/whisper-cli -t " + std::to_string(threads) +
                              " -l fr -bs 1 -bo 1 -ng -nfa -ojf -m " + f.model.string() + " -f " + f.wav.string() +
                              " -of " + ref.string() + " >/dev/null 2>&1";
  double ours_s = 0, theirs_s = 0;
  long theirs_peak_kib = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    JobHandle job;
    auto digest = model::sha256_file(f.model, job);
    benchmark::DoNotOptimize(digest);
    auto samples = engine::pcm16_to_f32_samples(std::string_view(bytes).substr(44));
    auto transcript = engine::run_transcription_engine(f.model, samples, samples.size() / 16, "fr", job);
    auto t1 = Clock::now();
    if (!transcript) {
      state.SkipWithError(transcript.error().message().c_str());
      break;
    }
    run(command);
    auto t2 = Clock::now();
    const long theirs_segments = reference_segment_count(ref.string() + ".json");
    if (theirs_segments != static_cast<long>(transcript->segments.size())) {
      state.SkipWithError("the reference program found other segments");
      break;
    }
    long peak = 0;
    std::ifstream(ref_peak) >> peak;
    theirs_peak_kib = std::max(theirs_peak_kib, peak);
    const double a = std::chrono::duration<double>(t1 - t0).count();
    const double b = std::chrono::duration<double>(t2 - t1).count();
    ours_s += a;
    theirs_s += b;
    std::fprintf(stderr, "round: ours %.1f s, whisper-cli %.1f s, ratio %.3f, %ld segments\n", a, b, a / b,
                 theirs_segments);
  }
  const double rounds = double(state.iterations());
  state.counters["threads"] = threads;
  state.counters["ours_ms"] = rounds > 0 ? ours_s / rounds * 1000 : 0;
  state.counters["whisper_cli_ms"] = rounds > 0 ? theirs_s / rounds * 1000 : 0;
  state.counters["ratio"] = theirs_s > 0 ? ours_s / theirs_s : 0;
  state.counters["ours_peak_rss_MiB"] = static_cast<double>(qvbench::peak_kib()) / 1024.0;
  state.counters["cli_peak_rss_MiB"] = static_cast<double>(theirs_peak_kib) / 1024.0;
}
BENCHMARK(BM_TranscribeAgainstReferenceProgram)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// A file of the model's size: our digest against sha256sum.
fs::path model_sized_file() {
  static fs::path path = [] {
    fs::path p = root().path / "model-sized.bin";
    run("head -c 190085487 /dev/urandom > " + p.string());
    return p;
  }();
  return path;
}

void BM_Sha256Ours(benchmark::State& state) {
  fs::path p = model_sized_file();
  for (auto _ : state) {
    JobHandle job;
    auto digest = model::sha256_file(p, job);
    benchmark::DoNotOptimize(digest);
  }
  state.counters["peak_rss_MiB"] = static_cast<double>(qvbench::peak_kib()) / 1024.0;
}
BENCHMARK(BM_Sha256Ours)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_Sha256sum(benchmark::State& state) {
  fs::path p = model_sized_file();
  for (auto _ : state) run("sha256sum " + p.string() + " >/dev/null");
}
BENCHMARK(BM_Sha256sum)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

#ifdef QUORVANE_TEST_HOOKS
// The model-sized file from the loopback HTTPS server of the download
// tests, with a CA made for the run.
struct ModelServer {
  fs::path dir;
  std::string url, sha256;
  long pid = 0;
  ModelServer() {
    dir = root().path / "server";
    fs::create_directories(dir);
    const std::string d = dir.string();
    run("cd " + d + " && openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj '/CN=bench CA' -keyout ca.key -out ca.pem "
        ">/dev/null 2>&1 && openssl req -newkey rsa:2048 -nodes -subj /CN=127.0.0.1 -keyout server.key -out server.csr "
        ">/dev/null 2>&1 && printf 'subjectAltName=IP:127.0.0.1\\n' > server.ext && openssl x509 -req -in server.csr -CA "
        "ca.pem -CAkey ca.key -CAcreateserial -days 2 -extfile server.ext -out server.pem >/dev/null 2>&1");
    JobHandle job;
    sha256 = model::sha256_file(model_sized_file(), job).value();
    run("/usr/bin/python3 " QV_SOURCE_DIR "/tests/fakes/model_server.py --cert " + d + "/server.pem --key " + d +
        "/server.key --file " + model_sized_file().string() + " --lifetime 3600 > " + d + "/port & echo $! > " + d +
        "/pid");
    // The server writes its port once it listens.
    std::string port;
    while (port.empty()) {
      std::ifstream(dir / "port") >> port;
      if (port.empty()) ::usleep(20'000);
    }
    std::ifstream(dir / "pid") >> pid;
    url = "https://127.0.0.1:" + port + "/model";
  }
  ~ModelServer() {
    if (pid > 0) ::kill(static_cast<pid_t>(pid), SIGTERM);
  }
};

ModelServer& model_server() {
  static ModelServer s;
  return s;
}

// Each round: our download (the .partial file, the size check, the digest,
// fsync and rename) into a fresh cache folder, then curl -o of the same
// address; the ratio is ours over curl's. The peak resident memory before
// the first round and after the last shows the body is never held.
void BM_DownloadAgainstCurl(benchmark::State& state) {
  ModelServer& s = model_server();
  model::set_test_model_source(model::ModelSource{s.url, 190'085'487, s.sha256}, (s.dir / "ca.pem").string());
  const fs::path target = root().path / "cache" / "whisper" / model::kModelFileName;
  const fs::path curl_out = root().path / "curl.bin";
  const std::string curl = "curl -sS --cacert " + (s.dir / "ca.pem").string() + " -o " + curl_out.string() + " " + s.url;
  const long peak_before = qvbench::peak_kib();
  double ours_s = 0, theirs_s = 0;
  for (auto _ : state) {
    std::error_code ignored;
    fs::remove(target, ignored);
    fs::remove(curl_out, ignored);
    JobHandle job;
    auto t0 = Clock::now();
    auto got = model::download_model(target, job);
    auto t1 = Clock::now();
    if (!got) {
      state.SkipWithError(got.error().message().c_str());
      break;
    }
    run(curl);
    auto t2 = Clock::now();
    const double a = std::chrono::duration<double>(t1 - t0).count();
    const double b = std::chrono::duration<double>(t2 - t1).count();
    ours_s += a;
    theirs_s += b;
    std::fprintf(stderr, "round: download %.2f s, curl %.2f s, ratio %.3f\n", a, b, a / b);
  }
  model::set_test_model_source({}, {});
  const double rounds = double(state.iterations());
  state.counters["ours_ms"] = rounds > 0 ? ours_s / rounds * 1000 : 0;
  state.counters["curl_ms"] = rounds > 0 ? theirs_s / rounds * 1000 : 0;
  state.counters["ratio"] = theirs_s > 0 ? ours_s / theirs_s : 0;
  state.counters["peak_before_MiB"] = static_cast<double>(peak_before) / 1024.0;
  state.counters["peak_after_MiB"] = static_cast<double>(qvbench::peak_kib()) / 1024.0;
}
BENCHMARK(BM_DownloadAgainstCurl)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
#endif

}  // namespace
