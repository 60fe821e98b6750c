// Opening the database: size independence, the write-ahead-log probe against
// a plain copy, the upgrade from version 1 against its VACUUM INTO backup, and
// the one-value member against hand-written SQLite calls.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "db/open.h"
#include "db/schema.h"
#include "db/statement.h"

namespace {

namespace fs = std::filesystem;
using namespace quorvane_lib;
using namespace quorvane_lib::db;

// Removed with everything in it when the run ends.
struct BenchRoot {
  fs::path path;
  BenchRoot() {
    std::string templ = (fs::temp_directory_path() / "qv-bench-XXXXXX").string();
    // mkdtemp writes the chosen name over the X's in place, so it needs the string's own mutable
    // buffer.
    path = ::mkdtemp(templ.data());
  }
  ~BenchRoot() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

// The folder is made on the first call and shared by the benchmarks that put files under it. Each
// of them takes its own subfolder name.
fs::path bench_root() {
  static BenchRoot root;
  return root.path;
}

// Aborts the whole run on the first SQL error, since timings over half-built data would mean
// nothing. BM_VacuumIntoVersion1 also calls it inside its timed loop.
void exec(sqlite3* db, const std::string& sql) {
  char* error = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    std::fprintf(stderr, "bench setup failed: %s\n", error ? error : "?");
    std::abort();
  }
}

// A current database of about `megabytes`, its bulk in ink stroke points,
// folded into the main file (no write-ahead log left).
fs::path current_database(int megabytes) {
  // One file is kept per size, so the three benchmarks that ask for 500 share a single database
  // and the slow fill happens once.
  static std::map<int, fs::path> made;
  if (auto it = made.find(megabytes); it != made.end()) return it->second;
  fs::path folder = bench_root() / ("current-" + std::to_string(megabytes));
  fs::create_directories(folder);
  fs::path path = folder / "quorvane.db";
  auto opened = open_database(path);
  if (!opened) std::abort();
  sqlite3* db = opened.value().connection.get();
  // The strokes below name layer 'l', which names page 'p', which names workspace 'w', so the
  // parents go in first.
  exec(db, "INSERT INTO workspaces (id, name, vault_path, created_at, updated_at) VALUES ('w', 'W', '/w', 1, 1);"
           "INSERT INTO pages (id, workspace_id, created_at, updated_at) VALUES ('p', 'w', 1, 1);"
           "INSERT INTO ink_layers (id, page_id, created_at, updated_at) VALUES ('l', 'p', 1, 1);");
  // 64 strokes of 16 KiB make 1 MiB: an argument of 10 gives 640 strokes and 500 gives 32,000.
  const int strokes = megabytes * 64;  // 16 KiB of points each
  // The recursive query counts from 1 to strokes and yields one row for each number. The single
  // transaction spares a commit per stroke.
  exec(db, "BEGIN; WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(strokes) +
               ") INSERT INTO ink_strokes (id, layer_id, points, point_count, created_at) "
               "SELECT 's' || i, 'l', randomblob(16384), 1024, i FROM n; COMMIT;");
  // Copies the logged pages into the main file and cuts the log to zero length. This has to come
  // before the log file is removed below, or the rows still in it would be lost.
  exec(db, "PRAGMA wal_checkpoint(TRUNCATE)");
  // The connection is closed before its side files go. SQLite may have deleted them itself on
  // closing, and fs::remove just returns false for a missing file.
  opened.value().connection.reset();
  fs::remove(folder / "quorvane.db-wal");
  fs::remove(folder / "quorvane.db-shm");
  made[megabytes] = path;
  return path;
}

void BM_OpenCurrent(benchmark::State& state) {
  fs::path path = current_database(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    // The result dies at the end of each round, so the time covers closing the database as well as
    // opening it.
    auto opened = open_database(path);
    if (!opened) state.SkipWithError("open failed");
    benchmark::DoNotOptimize(opened);
  }
  state.counters["MB"] = static_cast<double>(fs::file_size(path)) / 1e6;
}
// The two sizes are fifty times apart: if opening does not depend on size, their times should come
// out close.
BENCHMARK(BM_OpenCurrent)->Arg(10)->Arg(500)->Unit(benchmark::kMillisecond);

// A second connection keeps a transaction in the write-ahead log and stays
// open, so closing the benchmarked connection never folds the log back.
struct LogHolder {
  Connection holder;
  explicit LogHolder(const fs::path& path) {
    sqlite3* raw = nullptr;
    sqlite3_open(path.c_str(), &raw);
    holder.reset(raw);
    // Automatic checkpoints are turned off before the update, or a log grown past the page limit
    // would be folded back on commit. The update touches one stroke in 50, which is 640 of 32,000
    // for the 500 size.
    exec(raw, "PRAGMA wal_autocheckpoint = 0; PRAGMA journal_mode = WAL;"
              "UPDATE ink_strokes SET z_index = z_index + 1 WHERE rowid % 50 = 0;");
  }
};

void BM_OpenWithLog(benchmark::State& state) {
  fs::path path = current_database(static_cast<int>(state.range(0)));
  // Lives until the function returns, so the log is there for each open in the loop and for the
  // size read after it.
  LogHolder log(path);
  for (auto _ : state) {
    auto opened = open_database(path);
    if (!opened) state.SkipWithError("open failed");
    benchmark::DoNotOptimize(opened);
  }
  fs::path wal = path;
  // += appends to the file name and gives quorvane.db-wal, where / would name a child of the
  // database file.
  wal += "-wal";
  state.counters["wal_MB"] = static_cast<double>(fs::file_size(wal)) / 1e6;
}
BENCHMARK(BM_OpenWithLog)->Arg(500)->Unit(benchmark::kMillisecond);

void BM_PlainCopyWithLog(benchmark::State& state) {
  fs::path path = current_database(static_cast<int>(state.range(0)));
  LogHolder log(path);
  fs::path wal = path;
  wal += "-wal";
  fs::path target = bench_root() / "plain-copy";
  // copy_file fails on an existing target, so the copies are removed each round. That removal is
  // part of the measured time.
  for (auto _ : state) {
    fs::create_directories(target);
    fs::copy_file(path, target / "quorvane.db");
    fs::copy_file(wal, target / "quorvane.db-wal");
    fs::remove_all(target);
  }
}
BENCHMARK(BM_PlainCopyWithLog)->Arg(500)->Unit(benchmark::kMillisecond);

// Version 1 with 100k blocks, 50k strokes, 20k assignments and 20k events.
fs::path version1_database() {
  // Built once; the upgrade benchmarks then copy this file and leave it unchanged, so each round
  // starts from version 1 again.
  static const fs::path path = [] {
    fs::path p = bench_root() / "v1" / "template.db";
    fs::create_directories(p.parent_path());
    // If the file cannot be read, the schema text is empty and the first INSERT below aborts the
    // run for want of its table.
    std::ifstream in(std::string(QV_SOURCE_DIR) + "/tests/db/fixtures/schema-v1.sql");
    std::string schema((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    sqlite3* db = nullptr;
    sqlite3_open(p.c_str(), &db);
    exec(db, schema);
    // Puts a counting query in front of an INSERT ... SELECT, so series(1000, ...) runs it with i
    // from 1 to 1000.
    auto series = [](int n, const std::string& insert) {
      return "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(n) + ") " + insert;
    };
    // The remainders spread children evenly: 100 blocks on each of 1,000 pages, 50 strokes on each
    // layer, 10,000 assignments for each subject. Each third assignment has no due date. A quarter
    // of the events are deadlines, a quarter reminders and half exams.
    exec(db, "BEGIN;"
             "INSERT INTO workspaces (id, name, vault_path, created_at, updated_at) VALUES ('w', 'W', '/w', 1, 1);"
             "INSERT INTO study_subjects (id, workspace_id, name, created_at, updated_at) VALUES ('s1', 'w', 'A', 1, 1), ('s2', 'w', 'B', 1, 1);" +
                 series(1000, "INSERT INTO pages (id, workspace_id, created_at, updated_at) SELECT 'p' || i, 'w', i, i FROM n;") +
                 series(100000, "INSERT INTO blocks (id, page_id, content, created_at, updated_at) SELECT 'b' || i, 'p' || (i % 1000 + 1), 'text of block ' || i, i, i FROM n;") +
                 series(1000, "INSERT INTO ink_layers (id, page_id, created_at, updated_at) SELECT 'l' || i, 'p' || i, i, i FROM n;") +
                 series(50000, "INSERT INTO ink_strokes (id, layer_id, points, point_count, created_at) SELECT 'k' || i, 'l' || (i % 1000 + 1), randomblob(256), 32, i FROM n;") +
                 series(20000, "INSERT INTO study_assignments (id, subject_id, title, due_at, created_at, updated_at) SELECT 'a' || i, 's' || (i % 2 + 1), 'Task ' || i, CASE WHEN i % 3 = 0 THEN NULL ELSE i * 1000 END, i, i FROM n;") +
                 series(20000, "INSERT INTO study_events (id, workspace_id, subject_id, title, event_type, starts_at, created_at, updated_at) SELECT 'e' || i, 'w', 's' || (i % 2 + 1), 'Event ' || i, CASE i % 4 WHEN 0 THEN 'deadline' WHEN 1 THEN 'reminder' ELSE 'exam' END, i * 1000, i, i FROM n;") +
                 "COMMIT;");
    sqlite3_close(db);
    return p;
  }();
  return path;
}

void BM_UpgradeFromVersion1(benchmark::State& state) {
  fs::path folder = bench_root() / "upgrade";
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(folder);
    fs::create_directories(folder);
    // Opening upgrades the file in place, so each round needs a fresh copy. The first call also
    // builds the template, which the pause keeps out of the time.
    fs::copy_file(version1_database(), folder / "quorvane.db");
    state.ResumeTiming();
    auto opened = open_database(folder / "quorvane.db");
    if (!opened) state.SkipWithError(fmt_command_error(opened.error()).c_str());
    benchmark::DoNotOptimize(opened);
  }
}
BENCHMARK(BM_UpgradeFromVersion1)->Unit(benchmark::kMillisecond);

// The upgrade alone, without the backup that comes before it.
void BM_MigrateFromVersion1(benchmark::State& state) {
  fs::path folder = bench_root() / "migrate";
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(folder);
    fs::create_directories(folder);
    fs::copy_file(version1_database(), folder / "quorvane.db");
    auto connection = open_connection(folder / "quorvane.db");
    // The upgrade is called directly here instead of through open_database, so the benchmark sets
    // these modes on the connection itself.
    exec(connection.value().get(), "PRAGMA journal_mode = WAL; PRAGMA foreign_keys = ON; PRAGMA synchronous = NORMAL");
    state.ResumeTiming();
    auto upgraded = upgrade_database_if_needed(connection.value().get());
    if (!upgraded) state.SkipWithError(fmt_command_error(upgraded.error()).c_str());
    benchmark::DoNotOptimize(upgraded);
  }
}
BENCHMARK(BM_MigrateFromVersion1)->Unit(benchmark::kMillisecond);

void BM_VacuumIntoVersion1(benchmark::State& state) {
  fs::path folder = bench_root() / "vacuum";
  sqlite3* db = nullptr;
  sqlite3_open(version1_database().c_str(), &db);
  for (auto _ : state) {
    state.PauseTiming();
    // VACUUM INTO refuses a target file that already has content, so the previous round's backup
    // has to go first.
    fs::remove_all(folder);
    fs::create_directories(folder);
    std::string sql = "VACUUM INTO '" + (folder / "backup.db").string() + "'";
    state.ResumeTiming();
    exec(db, sql);
  }
  sqlite3_close(db);
}
BENCHMARK(BM_VacuumIntoVersion1)->Unit(benchmark::kMillisecond);

// A private in-memory database with a single workspace row, so the one-value lookups wait on no
// disk and the cost around the query shows.
struct SmallDb {
  Connection conn;
  SmallDb() {
    sqlite3* raw = nullptr;
    sqlite3_open(":memory:", &raw);
    conn.reset(raw);
    exec(raw, std::string(BASE_SCHEMA_SQL) + std::string(INDEX_SCHEMA_SQL));
    exec(raw, "INSERT INTO workspaces (id, name, vault_path, created_at, updated_at) VALUES ('w1', 'W', '/vaults/w1', 1, 1)");
  }
};

constexpr const char* kVaultSql = "SELECT vault_path FROM workspaces WHERE id = ?1";

void BM_OneValueMember(benchmark::State& state) {
  SmallDb db;
  const std::string id = "w1";
  for (auto _ : state) {
    // Preparing inside the loop matches the version by hand, which also compiles its statement
    // each round.
    auto stmt = prepare(db.conn.get(), kVaultSql);
    auto value = db_query_text_by_str(stmt.value(), id);
    benchmark::DoNotOptimize(value);
  }
}
BENCHMARK(BM_OneValueMember);

void BM_OneValueByHand(benchmark::State& state) {
  SmallDb db;
  const std::string id = "w1";
  for (auto _ : state) {
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db.conn.get(), kVaultSql, -1, &stmt, nullptr);
    // Parameters count from 1, while the result columns read below count from 0. SQLITE_TRANSIENT
    // has SQLite take its own copy of the id.
    sqlite3_bind_text(stmt, 1, id.data(), static_cast<int>(id.size()), SQLITE_TRANSIENT);
    std::string value;
    if (sqlite3_step(stmt) == SQLITE_ROW)
      value.assign(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)),
                   static_cast<std::size_t>(sqlite3_column_bytes(stmt, 0)));
    // The column text belongs to the statement, so it has been copied into value before this call
    // frees it.
    sqlite3_finalize(stmt);
    benchmark::DoNotOptimize(value);
  }
}
BENCHMARK(BM_OneValueByHand);

}  // namespace
