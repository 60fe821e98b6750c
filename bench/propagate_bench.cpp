// Spreading a saved recording to the anchors naming its id, over a notebook
// of 1,000 text pages (10 blocks and 20 anchored strokes each, 20,000
// strokes in all) and 100 user templates, 50 pages and 10 templates naming
// the id; the other anchors name 100 earlier recordings whose audio blocks
// and files exist, one recording a page. The whole run holds the database lock; it is set against
// the sqlite3 shell reading every page's blocks and strokes, in the same
// run; what runs after the lock is let go, a due checkpoint, is not
// counted. Each run starts from the same stored notebook, with a recording
// registry that knows only what the runs before it learned.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "commands/audio/anchors/propagate.h"
#include "commands/audio/recording.h"
#include "core/sha256.h"
#include "db/open.h"
#include "pdf_bench_support.h"

namespace {

namespace fs = std::filesystem;
using namespace quorvane_lib;
namespace audio = commands::audio;
using pdf_bench::exec;
using pdf_bench::shell;

constexpr int kPages = 1000;
constexpr int kBlocksPerPage = 10;
constexpr int kStrokesPerPage = 20;
constexpr int kNamingPages = 50;
constexpr int kTemplates = 100;
constexpr int kNamingTemplates = 10;
constexpr int kEarlierRecordings = 100;

const char* const kRecordingId = "6ba7b830-9dad-11d1-80b4-00c04fd430c8";

std::string earlier_id(int k) { return "earlier-" + std::to_string(k); }

struct Notebook {
  fs::path folder;
  fs::path vault;
  fs::path seed;  // the notebook as every run starts
  fs::path live;
  fs::path reads;  // the sqlite3 script of the baseline
  std::string url;
  // The program's database state: its commits leave due checkpoints to the
  // state's worker, as the program's do.
  std::shared_ptr<db::Database> db;
  ~Notebook() {
    db.reset();
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }
};

std::string anchor_json(const std::string& id, int offset, const std::string& url) {
  std::string out = "{\"offsetMs\":" + std::to_string(offset) + ",\"recordingId\":\"" + id + "\"";
  if (!url.empty()) out += ",\"url\":\"" + url + "\"";
  return out + "}";
}

void build_seed(Notebook& n) {
  auto opened = db::open_database(n.seed);
  if (!opened) std::abort();
  sqlite3* conn = opened->connection.get();
  exec(conn, "BEGIN");
  exec(conn, "INSERT INTO workspaces (id, name, vault_path, created_at, updated_at) VALUES ('w', 'W', '" +
                 n.vault.string() + "', 0, 0)");
  std::string earlier_urls[kEarlierRecordings];
  for (int k = 0; k < kEarlierRecordings; ++k) {
    const std::string wav = audio::encode_recording_wav(std::string(32000, static_cast<char>(k)));
    earlier_urls[k] = audio::recording_path(sha256_hex(wav));
    std::ofstream(n.vault / earlier_urls[k], std::ios::binary) << wav;
  }
  std::ofstream script(n.reads);
  for (int p = 0; p < kPages; ++p) {
    const std::string page = "page-" + std::to_string(p);
    exec(conn, "INSERT INTO pages (id, workspace_id, title, page_type, file_path, sort_order, created_at, updated_at) "
               "VALUES ('" + page + "', 'w', 'Page " + std::to_string(p) + "', 'markdown', '" + page +
               ".quorvane', " + std::to_string(p) + ", 0, 0)");
    for (int b = 0; b < kBlocksPerPage; ++b) {
      std::string type = "paragraph";
      std::string attributes = "{}";
      if (b == 0 && p < kNamingPages) attributes = "{\"audioAnchor\":" + anchor_json(kRecordingId, 90000, "") + "}";
      if (b == 1 && p < kEarlierRecordings) {
        type = "audio";
        attributes = "{\"durationMs\":1000,\"recordedAt\":0,\"recordingId\":\"" + earlier_id(p) + "\",\"url\":\"" +
                     earlier_urls[p] + "\"}";
      }
      exec(conn, "INSERT INTO blocks (id, page_id, block_type, content, attributes, sort_order, created_at, "
                 "updated_at) VALUES ('" + page + "-b" + std::to_string(b) + "', '" + page + "', '" + type +
                 "', 'Some text of block " + std::to_string(b) + " with a few words in it', '" + attributes + "', " +
                 std::to_string(b) + ", 0, 0)");
    }
    exec(conn, "INSERT INTO ink_layers (id, page_id, created_at, updated_at) VALUES ('" + page + "-l', '" + page +
                   "', 0, 0)");
    for (int s = 0; s < kStrokesPerPage; ++s) {
      const int k = p % kEarlierRecordings;  // a page is written during one recording
      const std::string anchor = p < kNamingPages ? anchor_json(kRecordingId, 1000 * s, "")
                                                  : anchor_json(earlier_id(k), 500, earlier_urls[k]);
      exec(conn, "INSERT INTO ink_strokes (id, layer_id, points, point_count, z_index, created_at, audio_anchor) "
                 "VALUES ('" + page + "-s" + std::to_string(s) + "', '" + page + "-l', zeroblob(400), 20, " +
                 std::to_string(s) + ", 0, '" + anchor + "')");
    }
    script << "SELECT id, parent_block_id, block_type, content, attributes, sort_order FROM blocks WHERE page_id = '"
           << page << "' ORDER BY sort_order;\n"
           << "SELECT s.* FROM ink_strokes s JOIN ink_layers l ON l.id = s.layer_id WHERE l.page_id = '" << page
           << "' ORDER BY s.z_index;\n";
  }
  for (int t = 0; t < kTemplates; ++t) {
    const std::string anchor = t < kNamingTemplates ? anchor_json(kRecordingId, 90000, "")
                                                    : anchor_json(earlier_id(t % kEarlierRecordings), 10, "");
    std::string inner = "{\"audioAnchor\":" + anchor + "}";
    std::string escaped;
    for (char c : inner) escaped += c == '"' ? std::string("\\\"") : std::string(1, c);
    exec(conn, "INSERT INTO user_templates (id, workspace_id, name, kind, template, created_at, updated_at) VALUES "
               "('tpl-" + std::to_string(t) + "', 'w', 'T', 'page', '{\"pages\":[{\"blocks\":[{\"attributes\":\"" +
               escaped + "\",\"content\":\"text\",\"type\":\"paragraph\"}]}]}', 0, 0)");
  }
  exec(conn, "COMMIT");
}

void set_up(Notebook& made) {
  std::string templ = (fs::temp_directory_path() / "qv-propagate-bench-XXXXXX").string();
  made.folder = ::mkdtemp(templ.data());
  made.vault = made.folder / "vault";
  fs::create_directories(made.vault / "blobs");
  made.seed = made.folder / "seed.db";
  made.live = made.folder / "quorvane.db";
  made.reads = made.folder / "reads.sql";
  build_seed(made);
  const std::string wav = audio::encode_recording_wav(std::string(60 * 32000, '\x11'));
  made.url = audio::recording_path(sha256_hex(wav));
  std::ofstream(made.vault / made.url, std::ios::binary) << wav;
}

Notebook& notebook() {
  static Notebook n;
  static const bool ready = (set_up(n), true);
  (void)ready;
  return n;
}

void reopen_from_seed(Notebook& n) {
  n.db.reset();
  for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(n.live.string() + suffix);
  fs::copy_file(n.seed, n.live);
  auto opened = db::open_database(n.live);
  if (!opened) std::abort();
  n.db = db::make_database_state(std::move(opened).value(), n.folder);
}

void BM_PropagateRecordingUrl(benchmark::State& state) {
  Notebook& n = notebook();
  for (auto _ : state) {
    state.PauseTiming();
    reopen_from_seed(n);
    state.ResumeTiming();
    auto done = [&] {
      auto guard = db::lock_database(*n.db);
      if (!guard) std::abort();
      return commands::audio::anchors::propagate_recording_url((*guard)->get(), kRecordingId, n.url, 60000);
    }();
    if (!done) {
      std::fprintf(stderr, "propagate failed: %s\n", done.error().message().c_str());
      std::abort();
    }
  }
}

void BM_Sqlite3ReadsEveryPage(benchmark::State& state) {
  Notebook& n = notebook();
  reopen_from_seed(n);
  for (auto _ : state) shell("sqlite3 '" + n.live.string() + "' <'" + n.reads.string() + "' >/dev/null");
}

BENCHMARK(BM_PropagateRecordingUrl)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Sqlite3ReadsEveryPage)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
