// The vault upgrade of 1,000 legacy Markdown pages: the backup alone, the
// whole upgrade (backup and conversion), and, for comparison, encoding and
// writing the same page files directly.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/atomic_file.h"
#include "db/open.h"
#include "vault/page_io.h"
#include "vault/upgrade/upgrade.h"

namespace {

namespace fs = std::filesystem;
using namespace quorvane_lib;

// Ids run from p0 to p999. make_legacy and the direct encoding loop both build them from this
// count, so they have to agree on it.
constexpr int kPages = 1000;

// Owns a temporary folder with one database and one workspace, w, whose vault path is the folder
// that make_legacy fills.
struct Fixture {
  fs::path root;
  std::shared_ptr<db::Database> database;

  Fixture() {
    // mkdtemp writes the chosen name over the X characters, so it needs a mutable string.
    std::string templ = (fs::temp_directory_path() / "qv-bench-upgrade-XXXXXX").string();
    root = ::mkdtemp(templ.data());
    fs::create_directories(root / "vaults/work");
    auto opened = db::open_database(root / "quorvane.db");
    database = db::make_database_state(std::move(opened).value(), root / "vaults");
    exec("INSERT INTO workspaces (id, name, vault_path, created_at, updated_at) VALUES ('w', 'W', '" +
         (root / "vaults/work").string() + "', 0, 0)");
  }
  ~Fixture() {
    // The database is let go before its folder is deleted. The error_code overload keeps a failed
    // removal from throwing out of the destructor.
    database.reset();
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  void exec(const std::string& sql) {
    // Takes the lock for the whole text. sqlite3_exec runs several statements separated by
    // semicolons, which make_legacy relies on.
    auto guard = db::lock_database(*database);
    sqlite3_exec(guard.value()->get(), sql.c_str(), nullptr, nullptr, nullptr);
  }
  // Every page back to its Markdown file, the version setting gone.
  void make_legacy() {
    fs::remove_all(root / "backups");
    for (const auto& entry : fs::directory_iterator(root / "vaults/work")) fs::remove(entry.path());
    // The old rows must go first, because the same ids are inserted again below.
    exec("DELETE FROM pages; DELETE FROM settings WHERE key = 'vault_format_version';");
    // One transaction spares a commit for each of the thousand inserts.
    std::string sql = "BEGIN;";
    for (int i = 0; i < kPages; ++i) {
      // For i = 7 this gives the row p7, titled "Page p7", created at 7, with the file p7.md.
      std::string id = "p" + std::to_string(i);
      sql += "INSERT INTO pages (id, workspace_id, title, page_type, file_path, created_at, updated_at) VALUES ('" + id +
             "', 'w', 'Page " + id + "', 'markdown', '" + id + ".md', " + std::to_string(i) + ", 0);";
      std::ofstream(root / "vaults/work" / (id + ".md"))
          << "# Page " << id << "\n\nA paragraph of notes with **bold** text.\n\n- one\n- two\n";
    }
    exec(sql + "COMMIT;");
  }
};

void BM_BackupBeforeUpgrade(benchmark::State& state) {
  Fixture f;
  f.make_legacy();
  for (auto _ : state) {
    state.PauseTiming();
    // Removed with the clock stopped, so each pass starts without an earlier backup. The pages
    // themselves are made only once.
    fs::remove_all(f.root / "backups");
    state.ResumeTiming();
    auto guard = db::lock_database(*f.database);
    auto done = vault::upgrade::backup_before_upgrade(guard.value()->get(), f.root / "vaults", f.root / "backups");
    if (!done) state.SkipWithError(done.error().message().c_str());
  }
}

void BM_UpgradeVaultFormat(benchmark::State& state) {
  Fixture f;
  for (auto _ : state) {
    state.PauseTiming();
    // Conversion uses up the legacy state, so it is rebuilt, untimed, before each pass.
    f.make_legacy();
    state.ResumeTiming();
    auto done = vault::upgrade::upgrade_vault_format(*f.database, f.root / "backups");
    if (!done) state.SkipWithError(done.error().message().c_str());
  }
}

void BM_EncodeAndWriteDirectly(benchmark::State& state) {
  Fixture f;
  f.make_legacy();
  for (auto _ : state) {
    auto guard = db::lock_database(*f.database);
    for (int i = 0; i < kPages; ++i) {
      std::string id = "p" + std::to_string(i);
      auto bytes = vault::encode_page_file(guard.value()->get(), id);
      if (!bytes) {
        state.SkipWithError(bytes.error().message().c_str());
        break;
      }
      (void)write_file_atomically(f.root / "vaults/work" / (id + ".quorvane"), *bytes);
    }
  }
}

}  // namespace

// Real time also counts waiting for the disk, which CPU time would leave out.
BENCHMARK(BM_BackupBeforeUpgrade)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_UpgradeVaultFormat)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_EncodeAndWriteDirectly)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
