// The global search over a generated notebook (10,000 pages of about 2 KB,
// 2,000 assignments, 50 collections of 200 rows, 5,000 annotations),
// against one LIKE scan of the search documents as the baseline.
//
// And over a notebook of 2,000 transcribed audio blocks (100,000 segments
// with their words), against reading and parsing every audio block's
// attributes: the search reconciles the transcript rows before each query,
// which reads every block but writes nothing when nothing changed.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "commands/content/audio_segments.h"
#include "commands/content/search.h"
#include "db/open.h"
#include "db/statement.h"
#include "json/parse.h"

namespace {

namespace fs = std::filesystem;
using namespace quorvane_lib;

// A failed setup statement ends the process, so nothing is timed against a half-filled notebook.
void exec(sqlite3* db, const std::string& sql) {
  char* error = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    std::fprintf(stderr, "bench setup failed: %s\n", error ? error : "?");
    std::abort();
  }
}

// The vocabulary decides what the queries find: "resistance" is one of these 27 words and so turns
// up all over the generated text, while "quixotic" and "zzzz" are absent and appear only where a
// builder adds them.
const std::vector<std::string>& words() {
  static const std::vector<std::string> w = {
      "the",    "resistance", "current", "voltage", "notes",  "chapter", "lecture", "exam",    "study",
      "reading", "history",   "theorem", "proof",   "cell",   "energy",  "market",  "essay",   "lab",
      "review", "question",   "answer",  "summary", "method", "result",  "figure",  "between", "because"};
  return w;
}

// Adds whole words until the size is reached, so the result may run over but is never cut inside a
// word. For 20 bytes the worst case is 30: 19 so far, a blank and the ten letters of "resistance".
std::string text_of(std::mt19937& rng, std::size_t bytes) {
  std::string out;
  std::uniform_int_distribution<std::size_t> pick(0, words().size() - 1);
  while (out.size() < bytes) {
    if (!out.empty()) out.push_back(' ');
    out += words()[pick(rng)];
  }
  return out;
}

struct Vault {
  fs::path folder;
  db::OpenedDatabase db;
  Vault() = default;
  // The folder is exchanged for an empty path, because a moved-from path has no guaranteed value.
  // The emptied source then does nothing in its destructor instead of deleting the folder the new
  // owner is using.
  Vault(Vault&& other) noexcept : folder(std::exchange(other.folder, {})), db(std::move(other.db)) {}
  // The notebooks are large: they go with the run.
  ~Vault() {
    if (folder.empty()) return;
    // The connection is closed before its files are removed. The error_code overload keeps a
    // failed removal from throwing out of the destructor.
    db.connection.reset();
    std::error_code ec;
    fs::remove_all(folder, ec);
  }
};

// A fresh database in a private temporary folder.
Vault empty_vault() {
  Vault made;
  // mkdtemp writes the final name over the X characters, so it needs a mutable buffer that it can
  // change in place.
  std::string templ = (fs::temp_directory_path() / "qv-bench-XXXXXX").string();
  made.folder = ::mkdtemp(templ.data());
  auto opened = db::open_database(made.folder / "quorvane.db");
  if (!opened) std::abort();
  made.db = std::move(opened).value();
  return made;
}

// Built on first use and shared by the benchmarks that call it; the static is destroyed at normal
// exit, which removes the folder. The fixed seed makes repeated runs with the same standard
// library search the same text.
Vault& vault() {
  static Vault v = [] {
    Vault made = empty_vault();
    sqlite3* h = made.db.connection.get();
    std::mt19937 rng(7);
    // One transaction holds all the inserts; without it each statement would commit on its own and
    // the setup would take far longer.
    exec(h, "BEGIN");
    exec(h, "INSERT INTO workspaces (id, name, vault_path, created_at, updated_at) VALUES ('w', 'W', '/v', 1, 1)");
    exec(h, "INSERT INTO assets (id, workspace_id, content_hash, mime_type, byte_size, created_at) "
            "VALUES ('as', 'w', 'h', 'application/pdf', 1, 1)");
    auto page = db::prepare(h, "INSERT INTO pages (id, workspace_id, title, page_type, created_at, updated_at) "
                               "VALUES (?1, 'w', ?2, ?3, 1, ?4)");
    auto doc = db::prepare(h, "INSERT INTO search_documents VALUES ('page', ?1, 'w', ?2, ?3, ?4)");
    for (int i = 0; i < 10000; ++i) {
      std::string id = "p" + std::to_string(i);
      std::string body = text_of(rng, 2000);
      // Pages 0, 1000 and so on up to 9000 get the rare word, so exactly ten of the 10,000 bodies
      // contain it.
      if (i % 1000 == 0) body += " quixotic";
      std::string title = "Page " + std::to_string(i);
      // The first 100 pages are of type pdf, and the annotations below are attached to exactly
      // these. The update time grows with the index, so later pages count as newer.
      db::db_execute(page.value(), db::ParamList{{id, title, i < 100 ? "pdf" : "markdown", 1000 + i}});
      db::db_execute(doc.value(), db::ParamList{{id, title, body, 1000 + i}});
    }
    auto task = db::prepare(h, "INSERT INTO study_assignments (id, workspace_id, title, description, created_at, "
                               "updated_at) VALUES (?1, 'w', ?2, ?3, 1, ?4)");
    for (int i = 0; i < 2000; ++i)
      db::db_execute(task.value(), db::ParamList{{"a" + std::to_string(i), text_of(rng, 30), text_of(rng, 300), i}});
    auto coll = db::prepare(h, "INSERT INTO collections (id, workspace_id, name, created_at, updated_at) "
                               "VALUES (?1, 'w', ?1, 1, 1)");
    auto prop = db::prepare(h, "INSERT INTO collection_properties VALUES (?1, ?2, 'P', 'text', '{}', ?3)");
    auto row = db::prepare(h, "INSERT INTO collection_rows VALUES (?1, ?2, ?3, ?4, 1, ?4)");
    auto value = db::prepare(h, "INSERT INTO collection_values VALUES (?1, ?2, ?3)");
    for (int c = 0; c < 50; ++c) {
      std::string cid = "c" + std::to_string(c);
      db::db_execute(coll.value(), db::OneText{cid});
      for (int p = 0; p < 3; ++p)
        db::db_execute(prop.value(), db::ParamList{{cid + "p" + std::to_string(p), cid, p}});
      // Each row gets one value per property: 50 collections of 200 rows with 3 properties make
      // 30,000 values. Ids are composed from the parents, such as "c7r12" and "c7p2", which keeps
      // them unique.
      for (int r = 0; r < 200; ++r) {
        std::string rid = cid + "r" + std::to_string(r);
        db::db_execute(row.value(), db::ParamList{{rid, cid, text_of(rng, 20), r}});
        for (int p = 0; p < 3; ++p)
          db::db_execute(value.value(), db::ParamList{{rid, cid + "p" + std::to_string(p), text_of(rng, 20)}});
      }
    }
    auto note = db::prepare(h, "INSERT INTO pdf_annotations (id, page_id, asset_id, pdf_page_index, annotation_type, "
                               "rect_x, rect_y, rect_width, rect_height, content, created_at, updated_at) "
                               "VALUES (?1, ?2, 'as', 0, 'note', 0, 0, 1, 1, ?3, 1, ?4)");
    // The remainder spreads the notes evenly over pages p0 to p99, 50 on each.
    for (int i = 0; i < 5000; ++i)
      db::db_execute(note.value(),
                     db::ParamList{{"n" + std::to_string(i), "p" + std::to_string(i % 100), text_of(rng, 60), i}});
    exec(h, "COMMIT");
    return made;
  }();
  return v;
}

// From a frequent word through a rare one to one that is nowhere in the text. The last is the LIKE
// wildcard, which in the baseline's pattern matches every body.
const char* kQueries[] = {"resistance", "quixotic", "zzzz", "%"};

void BM_SearchEverything(benchmark::State& state) {
  // The notebook is fetched before the loop, so building it on first use is not part of the
  // measured time.
  sqlite3* h = vault().db.connection.get();
  std::string query = kQueries[state.range(0)];
  for (auto _ : state) {
    auto hits = commands::content::global_search(h, query, std::nullopt);
    if (!hits) state.SkipWithError("search failed");
    benchmark::DoNotOptimize(hits);
  }
  state.SetLabel(query);
}
// The range includes both ends and each number is an index into kQueries, so it has to change
// together with that array.
BENCHMARK(BM_SearchEverything)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

// The leading wildcard rules out an index lookup, so counting has to test the body of every search
// document. Titles and the other tables are not read, which makes this a floor for comparison and
// not an equivalent search.
void BM_BaselineLikeCount(benchmark::State& state) {
  sqlite3* h = vault().db.connection.get();
  std::string pattern = std::string("%") + kQueries[state.range(0)] + "%";
  auto stmt = db::prepare(h, "SELECT count(*) FROM search_documents WHERE body LIKE ?1");
  for (auto _ : state) {
    auto n = db::db_query_one<db::IntColumn>(stmt.value(), db::OneText{pattern});
    benchmark::DoNotOptimize(n);
  }
  state.SetLabel(kQueries[state.range(0)]);
}
BENCHMARK(BM_BaselineLikeCount)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

// 200 pages of 10 audio blocks; each transcript 50 segments of 8 words.
Vault& spoken() {
  static Vault v = [] {
    Vault made = empty_vault();
    sqlite3* h = made.db.connection.get();
    std::mt19937 rng(11);
    std::uniform_int_distribution<std::size_t> pick(0, words().size() - 1);
    exec(h, "BEGIN");
    exec(h, "INSERT INTO workspaces (id, name, vault_path, created_at, updated_at) VALUES ('w', 'W', '/v', 1, 1)");
    auto page = db::prepare(h, "INSERT INTO pages (id, workspace_id, title, created_at, updated_at) "
                               "VALUES (?1, 'w', ?2, 1, ?3)");
    auto block = db::prepare(h, "INSERT INTO blocks (id, page_id, block_type, attributes, sort_order, created_at, "
                                "updated_at) VALUES (?1, ?2, 'audio', ?3, ?4, 1, 1)");
    for (int p = 0; p < 200; ++p) {
      std::string pid = "p" + std::to_string(p);
      db::db_execute(page.value(), db::ParamList{{pid, "Lecture " + std::to_string(p), 1000 + p}});
      for (int b = 0; b < 10; ++b) {
        // The JSON is joined by hand without escaping, which works because the inserted words
        // consist of letters, blanks and full stops only.
        std::string attributes = "{\"durationMs\":300000,\"transcription\":{\"language\":\"en\",\"model\":"
                                 "\"ggml-small-q5_1.bin\",\"modelSha256\":\"" + std::string(64, 'a') +
                                 "\",\"segments\":[";
        // The clock runs on through all segments of a block. A word lasts 250 ms and the next
        // starts 300 ms after it began, so the first segment spans 0 to 2400 while its last word
        // ends at 2350.
        std::uint64_t at = 0;
        for (int g = 0; g < 50; ++g) {
          std::string text, list;
          const std::uint64_t start = at;
          for (int w = 0; w < 8; ++w) {
            std::string word = words()[pick(rng)];
            // The last word of a segment closes the sentence. The rare word goes into every fifth
            // segment of block 3 on pages 0, 50, 100 and 150: 4 blocks with 10 segments each, 40
            // in all. It shares one word entry with the word before it.
            if (w == 7) word += (g % 5 == 0 && b == 3 && p % 50 == 0) ? " quixotic." : ".";
            text += (w ? " " : "") + word;
            list += (w ? "," : "") + std::string("{\"endMs\":") + std::to_string(at + 250) +
                    ",\"startMs\":" + std::to_string(at) + ",\"text\":\"" + word + "\"}";
            at += 300;
          }
          attributes += (g ? "," : "") + std::string("{\"endMs\":") + std::to_string(at) +
                        ",\"startMs\":" + std::to_string(start) + ",\"text\":\"" + text +
                        "\",\"words\":[" + list + "]}";
        }
        attributes += "],\"version\":1},\"url\":\"blobs/" + std::string(64, 'b') + ".wav\"}";
        db::db_execute(block.value(), db::ParamList{{pid + "b" + std::to_string(b), pid, attributes, b}});
      }
    }
    exec(h, "COMMIT");
    // The rows written once; every search after this finds them unchanged.
    if (!commands::content::reindex_audio_segments(h, std::nullopt)) std::abort();
    return made;
  }();
  return v;
}

const char* kSpokenQueries[] = {"resistance", "quixotic", "zzzz"};

void BM_SearchEverythingTranscripts(benchmark::State& state) {
  sqlite3* h = spoken().db.connection.get();
  std::string query = kSpokenQueries[state.range(0)];
  // Read after spoken() has returned, so the rows written by the setup and the first reindexing
  // are already in the count. SQLite keeps this total per connection, and any row inserted,
  // updated or deleted during the loop would raise it.
  const int before = sqlite3_total_changes(h);
  for (auto _ : state) {
    auto hits = commands::content::global_search(h, query, std::nullopt);
    if (!hits) state.SkipWithError("search failed");
    benchmark::DoNotOptimize(hits);
  }
  if (sqlite3_total_changes(h) != before) state.SkipWithError("a search over unchanged transcripts wrote rows");
  state.SetLabel(query);
}
BENCHMARK(BM_SearchEverythingTranscripts)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

void BM_BaselineReadAndParseAudioAttributes(benchmark::State& state) {
  sqlite3* h = spoken().db.connection.get();
  // Prepared once and run again in each iteration, so the loop measures reading and parsing
  // without compiling the SQL.
  auto stmt = db::prepare(h, "SELECT attributes FROM blocks WHERE block_type = 'audio'");
  for (auto _ : state) {
    auto rows = db::db_query_rows(stmt.value(), db::NoParams{});
    std::size_t parsed = 0;
    while (true) {
      auto next = rows->next();
      // A read error and the end of the rows both leave the loop. The count below tells them
      // apart, since a read that broke off early stays under 2000, the 200 pages times 10 blocks.
      if (!next || !next.value()) break;
      auto text = db::row_text(*next.value(), 0);
      if (text && json::parse(text.value())) ++parsed;
    }
    if (parsed != 2000) state.SkipWithError("not every block parsed");
    benchmark::DoNotOptimize(parsed);
  }
}
BENCHMARK(BM_BaselineReadAndParseAudioAttributes)->Unit(benchmark::kMillisecond);

}  // namespace
