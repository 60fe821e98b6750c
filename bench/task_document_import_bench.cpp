// Figures of attaching a 200 MB file to a task by path: the read and the
// store of the import command (time, and peak RSS growth over the file's
// size) against the same work done plainly in this process: the file read
// into one buffer, its hash, an atomic write into a new task-files/<id>/
// folder and the three rows inserted in one transaction through prepared
// statements.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "commands/task_documents/attachments.h"
#include "commands/transfer/import_file.h"
#include "core/atomic_file.h"
#include "core/ids.h"
#include "core/sha256.h"
#include "pdf_bench_support.h"
#include "workspace_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace quorvane_lib;
namespace documents = commands::task_documents;

// Decimal megabytes, so the size is no multiple of the 1 MiB block the file is written from.
constexpr std::size_t kFileBytes = 200u * 1000 * 1000;
// This is 512 * 1024 * 1024, and it must stay above kFileBytes for the baseline's read to succeed.
constexpr std::uint64_t kReadLimit = 536'870'912;

// The input file and the database that both sides of the comparison use. The fixture must stay the
// first member, since the two paths after it are built from its root. Its task 't' in workspace
// 'w' is the one that both imports link to.
struct Bench {
  qvbench::WorkspaceFixture fixture{
      "INSERT INTO study_assignments (id, workspace_id, title, created_at, updated_at) VALUES ('t', 'w', 'T', 0, 0);"};
  fs::path file = fixture.root / "lecture-recording.bin";
  fs::path vault = fixture.root / "vault";

  Bench() {
    // Bytes that do not start like a PDF, so the file road is taken.
    std::string block(1 << 20, '\0');
    std::uint32_t state = 12345;
    // A fixed seed gives the same bytes in each run. The unsigned arithmetic wraps at 32 bits, and
    // the shift by 24 keeps the top byte of each state.
    for (char& c : block) c = static_cast<char>((state = state * 1103515245u + 12345u) >> 24);
    block[0] = 'Z';
    std::ofstream out(file, std::ios::binary);
    // The block is repeated until the size is reached: 190 whole blocks make 199,229,440 bytes,
    // and min() cuts the last one to 770,560. The stream closes at the end of the constructor, so
    // the file is complete before anything reads it.
    for (std::size_t written = 0; written < kFileBytes; written += block.size())
      out.write(block.data(), static_cast<std::streamsize>(std::min(block.size(), kFileBytes - written)));
  }
  sqlite3* conn() { return fixture.conn(); }
};

Bench& bench() {
  static Bench b;
  return b;
}

// Each run stores a new copy; the copies of earlier runs go untimed.
void forget_task_files(Bench& b) { fs::remove_all(b.vault / "task-files"); }

void BM_ImportTaskDocument(benchmark::State& state) {
  Bench& b = bench();
  double growth = 0;
  for (auto _ : state) {
    // Removing the copy of the run before is disk work that the import does not do, so the clock
    // stands still for it.
    state.PauseTiming();
    forget_task_files(b);
    state.ResumeTiming();
    // The read result stays alive until the store has ended, so the peak covers both steps. The
    // largest growth of all runs is kept, not the mean.
    growth = std::max(growth, pdf_bench::peak_growth([&] {
      auto read = documents::read_attachment(b.file.string());
      if (!read) std::abort();
      auto stored = documents::store_attachment(b.conn(), "t", *read);
      if (!stored) std::abort();
    }));
  }
  // A growth of 200,000,000 bytes gives 1.0, which is one whole copy of the file in memory.
  state.counters["rss_growth_x_file"] = growth / double(kFileBytes);
}

// For statements that return no rows: anything but SQLITE_DONE aborts. It also finalizes the
// statement, so the pointer must not be used afterwards.
void step(sqlite3_stmt* stmt) {
  if (sqlite3_step(stmt) != SQLITE_DONE) std::abort();
  sqlite3_finalize(stmt);
}

sqlite3_stmt* prepare(sqlite3* conn, const char* sql) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(conn, sql, -1, &stmt, nullptr) != SQLITE_OK) std::abort();
  return stmt;
}

// Indexes count from 1. SQLITE_TRANSIENT makes SQLite copy the text, so the string need not
// outlive the call.
void bind(sqlite3_stmt* stmt, int index, const std::string& text) {
  sqlite3_bind_text(stmt, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

// Does the import by hand: read, hash, write the file, then insert its rows. The file is in place
// before the transaction begins, so no committed row names a file still to be written, and the
// database's write lock is not held during the large write.
void baseline_import(Bench& b) {
  auto bytes = commands::transfer::read_import_file(b.file.string(), kReadLimit);
  if (!bytes) std::abort();
  const std::string hash = sha256_hex(*bytes);
  // The file id serves twice, as the folder name under task-files and as the key of the file's
  // row.
  const std::string link_id = new_id(), asset_id = new_id(), file_id = new_id();
  const std::string name = b.file.filename().string();
  const std::string relative = "task-files/" + file_id + "/" + name;
  fs::create_directories(b.vault / "task-files" / file_id);
  if (!write_file_atomically(b.vault / relative, *bytes)) std::abort();
  const std::int64_t now = now_millis();
  sqlite3* conn = b.conn();
  // IMMEDIATE takes the write lock at the start and not at the first insert.
  pdf_bench::exec(conn, "BEGIN IMMEDIATE");
  // The rows go in the order in which they refer to each other: the file row carries the asset's
  // id, and the link row carries the file's id.
  sqlite3_stmt* asset = prepare(conn,
                                "INSERT INTO assets (id, workspace_id, content_hash, mime_type, byte_size, "
                                "original_name, created_at) VALUES (?1, 'w', ?2, 'application/octet-stream', ?3, ?4, ?5)");
  bind(asset, 1, asset_id);
  bind(asset, 2, hash);
  sqlite3_bind_int64(asset, 3, static_cast<sqlite3_int64>(bytes->size()));
  bind(asset, 4, name);
  sqlite3_bind_int64(asset, 5, now);
  step(asset);
  sqlite3_stmt* file = prepare(conn,
                               "INSERT INTO task_document_files (id, workspace_id, asset_id, file_path, original_name, "
                               "created_at) VALUES (?1, 'w', ?2, ?3, ?4, ?5)");
  bind(file, 1, file_id);
  bind(file, 2, asset_id);
  bind(file, 3, relative);
  bind(file, 4, name);
  sqlite3_bind_int64(file, 5, now);
  step(file);
  sqlite3_stmt* link = prepare(conn,
                               "INSERT INTO task_document_links (id, assignment_id, workspace_id, file_id, created_at) "
                               "VALUES (?1, 't', 'w', ?2, ?3)");
  bind(link, 1, link_id);
  bind(link, 2, file_id);
  sqlite3_bind_int64(link, 3, now);
  step(link);
  pdf_bench::exec(conn, "COMMIT");
}

void BM_Baseline(benchmark::State& state) {
  Bench& b = bench();
  double growth = 0;
  for (auto _ : state) {
    state.PauseTiming();
    forget_task_files(b);
    state.ResumeTiming();
    // Measured the same way as the import command, with the whole baseline inside the call, so the
    // two growth figures can be set side by side.
    growth = std::max(growth, pdf_bench::peak_growth([&] { baseline_import(b); }));
  }
  state.counters["rss_growth_x_file"] = growth / double(kFileBytes);
}

}  // namespace

// Wall-clock time is used because waiting for the disk is part of the work and CPU time would miss
// it. Both benchmarks need the same settings to stay comparable.
BENCHMARK(BM_ImportTaskDocument)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_Baseline)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
