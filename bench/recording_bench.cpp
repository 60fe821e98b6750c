// Saving a one-hour recording (115,200,000 sample bytes, as the interface
// sends them) into a text page: the sample check, WAV wrap and hash, then
// the store under the lock (synced file, assets row, audio block), against
// `sha256sum` + `cp` of the same WAV file in the same run. Peak RSS growth
// is reported over the body's size; the body itself is held before the
// command starts, as the shell holds it.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "commands/audio/recording.h"
#include "commands/audio/save.h"
#include "db/open.h"
#include "pdf_bench_support.h"

namespace {

namespace fs = std::filesystem;
using namespace quorvane_lib;
namespace audio = commands::audio;
using pdf_bench::exec;
using pdf_bench::peak_growth;
using pdf_bench::shell;

constexpr std::size_t kHourBytes = 3600u * 32000u;

struct Notebook {
  fs::path folder;
  fs::path vault;
  db::OpenedDatabase db;
  std::string body;  // one hour of a 440 Hz tone
  fs::path wav;      // the same recording as a file, for the tools
  sqlite3* conn() { return db.connection.get(); }
  ~Notebook() {
    db.connection.reset();
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }
};

void set_up(Notebook& made) {
  std::string templ = (fs::temp_directory_path() / "qv-recording-bench-XXXXXX").string();
  made.folder = ::mkdtemp(templ.data());
  made.vault = made.folder / "vault";
  fs::create_directories(made.vault);
  auto opened = db::open_database(made.folder / "quorvane.db");
  if (!opened) std::abort();
  made.db = std::move(opened).value();
  exec(made.conn(), "INSERT INTO workspaces (id, name, vault_path, created_at, updated_at) VALUES ('w', 'W', '" +
                        made.vault.string() +
                        "', 0, 0); INSERT INTO pages (id, workspace_id, title, page_type, file_path, created_at, "
                        "updated_at) VALUES ('p', 'w', 'Lecture', 'markdown', 'p.quorvane', 0, 0)");
  made.body.resize(kHourBytes);
  for (std::size_t i = 0; i < kHourBytes / 2; ++i) {
    auto v = static_cast<std::int16_t>(8000 * std::sin(2 * M_PI * 440 * double(i) / 16000));
    made.body[2 * i] = static_cast<char>(v & 0xFF);
    made.body[2 * i + 1] = static_cast<char>((v >> 8) & 0xFF);
  }
  made.wav = made.folder / "hour.wav";
  std::ofstream(made.wav, std::ios::binary) << audio::encode_recording_wav(made.body);
}

Notebook& notebook() {
  static Notebook n;
  static const bool ready = (set_up(n), true);
  (void)ready;
  return n;
}

// Every run is a first save: the stored file goes before it.
void forget_blobs(Notebook& n) { fs::remove_all(n.vault / "blobs"); }

void BM_SaveHourRecording(benchmark::State& state) {
  Notebook& n = notebook();
  double growth = 0;
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    forget_blobs(n);
    n.body[0] = static_cast<char>(++round);  // a new recording each time
    state.ResumeTiming();
    growth = std::max(growth, peak_growth([&] {
      auto prepared = audio::prepare_recording_samples(n.body);
      if (!prepared) std::abort();
      auto saved = audio::save_recording(n.conn(), "p", 0, *prepared, std::nullopt);
      if (!saved) std::abort();
    }));
  }
  state.counters["body_mb"] = double(n.body.size()) / 1e6;
  state.counters["rss_growth_x_body"] = growth / double(n.body.size());
}

// The save syncs its file; `sync` on the copy gives the tools the same
// duty (argument 1).
void BM_Sha256sumAndCp(benchmark::State& state) {
  Notebook& n = notebook();
  const fs::path copy = n.vault / "copy.wav";
  std::string command = "sha256sum '" + n.wav.string() + "' >/dev/null && cp '" + n.wav.string() + "' '" +
                        copy.string() + "'";
  if (state.range(0)) command += " && sync '" + copy.string() + "'";
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove(copy);
    state.ResumeTiming();
    shell(command);
  }
}

BENCHMARK(BM_SaveHourRecording)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Sha256sumAndCp)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
