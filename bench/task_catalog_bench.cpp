// The task catalog of a large study workspace (20k assignments, 20k events,
// 50k reminders): a full write against a pages-only refresh, and how long a
// concurrent command waits for the database lock while a pass runs.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "core/atomic_file.h"
#include "json/parse.h"

#include "commands/workspace/workspace.h"
#include "db/start.h"
#include "vault/task_catalog.h"

using namespace quorvane_lib;
namespace catalog = quorvane_lib::vault::task_catalog;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// The shared fixture: a database in a temporary folder of its own, filled with one large Study
// workspace whose catalog has been written once. Each benchmark gets it through big(), so the rows
// are made a single time, and study keeps the workspace id that the change marks need.
struct Big {
  fs::path folder;
  std::shared_ptr<db::Database> database;
  std::string study;

  Big() {
    folder = fs::temp_directory_path() / ("qv-catalog-bench-" + std::to_string(::getpid()));
    // A process id can come round again, so a folder left by an earlier run is cleared first; its
    // rows would clash with the fixed ids inserted below.
    fs::remove_all(folder);
    fs::create_directories(folder);
    database = db::open_database_at_start(folder).value();
    // The guard lives to the end of the constructor, so the raw handle is used under the database
    // lock for the whole fill and the first flush.
    auto guard = db::lock_database(*database).value();
    sqlite3* h = guard->get();
    commands::workspace::create_default_workspaces(h, database->vaults);
    study = db::query_one_sql<db::TextColumn>(h, "SELECT id FROM workspaces WHERE name = 'Study'", db::NoParams{}).value();
    std::string w = "'" + study + "'";
    // One transaction spares a commit per statement. Each 25,000 reminders go round 20,000 owners:
    // i = 1 gives a1 with offset 10, and i = 20001 gives a1 again with 10 + 20000 / 20000 = 11. So
    // the first 5,000 owners have two reminders with different offsets and the rest have one.
    std::string sql =
        "BEGIN;"
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000) "
        "INSERT INTO study_assignments (id, workspace_id, title, description, due_at, remind_at, created_at, updated_at) "
        "SELECT 'a' || i, " + w + ", 'Assignment ' || i, 'Read chapter ' || i || ' and answer the questions', "
        "1800000000000 + i * 60000, 1800000000000 + i * 60000 - 3600000, i, i FROM n;"
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000) "
        "INSERT INTO study_events (id, workspace_id, title, starts_at, created_at, updated_at) "
        "SELECT 'e' || i, " + w + ", 'Lecture ' || i, 1800000000000 + i * 60000, i, i FROM n;"
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 25000) "
        "INSERT INTO study_reminders (id, assignment_id, offset_minutes, offset_unit, created_at) "
        "SELECT 'ra' || i, 'a' || ((i - 1) % 20000 + 1), 10 + (i - 1) / 20000, 'minutes', i FROM n;"
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 25000) "
        "INSERT INTO study_reminders (id, event_id, offset_minutes, offset_unit, created_at) "
        "SELECT 're' || i, 'e' || ((i - 1) % 20000 + 1), 10 + (i - 1) / 20000, 'minutes', i FROM n;"
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200) "
        "INSERT INTO pages (id, workspace_id, title, page_type, created_at, updated_at) "
        "SELECT 'p' || i, " + w + ", 'Page ' || i, 'markdown', i, i FROM n;"
        "COMMIT;";
    char* error = nullptr;
    // A partly filled workspace would give figures for the wrong size, so a failed insert ends the
    // process.
    if (sqlite3_exec(h, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
      std::fprintf(stderr, "fixture: %s\n", error);
      std::abort();
    }
    // The mark comes before the flush, which then writes the first catalog. The flush takes the
    // handle already held here, and its file is what catalog_text() reads even when no other
    // benchmark has run.
    catalog::mark_catalog_changed(study);
    catalog::flush_task_catalog(h);
  }
  // This body runs before the members are destroyed, so the folder is unlinked while the database
  // is still open.
  ~Big() { fs::remove_all(folder); }
};

Big& big() {
  // Built on the first call and destroyed at exit. The benchmarks call it ahead of their loops,
  // which keeps the fill out of the timing.
  static Big b;
  return b;
}

void BM_CatalogFullWrite(benchmark::State& state) {
  Big& b = big();
  for (auto _ : state) {
    // Marked again in each iteration, so that every pass is asked for a full write and not just
    // the first.
    catalog::mark_catalog_changed(b.study);
    auto done = catalog::run_export_pass(*b.database);
    if (!done) state.SkipWithError("pass failed");
  }
}
BENCHMARK(BM_CatalogFullWrite)->Unit(benchmark::kMillisecond);

// Runs the same pass as the full write and differs only in the mark, so the gap between the two
// figures shows what a change of pages alone saves.
void BM_CatalogPagesRefresh(benchmark::State& state) {
  Big& b = big();
  for (auto _ : state) {
    catalog::mark_catalog_pages_changed(b.study);
    auto done = catalog::run_export_pass(*b.database);
    if (!done) state.SkipWithError("pass failed");
  }
}
BENCHMARK(BM_CatalogPagesRefresh)->Unit(benchmark::kMillisecond);

// A command that takes the database lock every millisecond during full
// passes: its longest wait against the pass time.
void BM_CommandWaitDuringPass(benchmark::State& state) {
  Big& b = big();
  double longest_wait = 0, pass_time = 0;
  for (auto _ : state) {
    std::atomic<bool> running{true};
    // A plain double is enough: only the command thread writes it while running, and it is read
    // here after the join.
    double worst = 0;
    std::thread command([&] {
      while (running) {
        // The clock starts before the lock is asked for. The inner braces release the guard at
        // once, so the command never holds the lock while it sleeps.
        auto asked = Clock::now();
        { auto guard = db::lock_database(*b.database); }
        worst = std::max(worst, std::chrono::duration<double>(Clock::now() - asked).count());
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
    catalog::mark_catalog_changed(b.study);
    auto start = Clock::now();
    auto done = catalog::run_export_pass(*b.database);
    // Read before the thread is stopped, so the join and the last sleep do not count as pass time.
    double took = std::chrono::duration<double>(Clock::now() - start).count();
    running = false;
    // The join must come before worst is read and before the thread object goes out of scope, as
    // destroying a joinable thread ends the process.
    command.join();
    if (!done) state.SkipWithError("pass failed");
    longest_wait = std::max(longest_wait, worst);
    pass_time += took;
  }
  state.counters["longest_wait_ms"] = longest_wait * 1000;
  // The longest single wait over the mean pass. With 5 passes of 2 s in total and a longest wait
  // of 0.1 s this is 0.1 / (2 / 5) = 0.25.
  state.counters["wait_share_of_pass"] = longest_wait / (pass_time / state.iterations());
}
BENCHMARK(BM_CommandWaitDuringPass)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

namespace {

std::string catalog_text() {
  Big& b = big();
  std::ifstream in(b.database->vaults / "study" / "task-documents.json", std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void BM_ParseCatalogOnly(benchmark::State& state) {
  std::string text = catalog_text();
  state.counters["bytes"] = static_cast<double>(text.size());
  // The parsed document is a temporary, so each iteration times its destruction as well as the
  // parse.
  for (auto _ : state) benchmark::DoNotOptimize(quorvane_lib::json::parse_document(text, quorvane_lib::json::Input::Bytes));
}
BENCHMARK(BM_ParseCatalogOnly)->Unit(benchmark::kMillisecond);

void BM_WriteCatalogOnly(benchmark::State& state) {
  std::string text = catalog_text();
  // The copy lies beside the database in the fixture's folder: the first iteration creates it,
  // later ones replace it, and it is removed with the folder.
  for (auto _ : state) quorvane_lib::write_file_atomically(big().folder / "copy.json", text);
}
BENCHMARK(BM_WriteCatalogOnly)->Unit(benchmark::kMillisecond);

}  // namespace
