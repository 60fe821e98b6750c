// A content save of 100, 1,000 and 5,000 blocks, whole and split into its
// parts: the version render, the block replace, the package write and the
// index. The page file's size is reported as a counter.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "commands/content/content_save.h"
#include "commands/content/page_links.h"
#include "core/ids.h"
#include "db/open.h"
#include "db/statement.h"
#include "vault/page_io.h"

namespace {

namespace fs = std::filesystem;
using namespace quorvane_lib;
namespace content = quorvane_lib::commands::content;

// One temporary folder with a database, a workspace whose vault lies beside it, and a single page.
// The id "bench-page" is repeated in the SQL, in make_blocks and in report_size, and must stay the
// same in all of them.
struct Fixture {
  fs::path root;
  db::OpenedDatabase opened;
  std::string page = "bench-page";

  Fixture() {
    std::string templ = (fs::temp_directory_path() / "qv-bench-XXXXXX").string();
    root = ::mkdtemp(templ.data());
    fs::create_directories(root / "vault");
    opened = std::move(db::open_database(root / "quorvane.db")).value();
    std::string sql = "INSERT INTO workspaces (id, name, vault_path, created_at, updated_at) VALUES ('w', 'W', '" +
                      (root / "vault").string() +
                      "', 0, 0); INSERT INTO pages (id, workspace_id, title, page_type, file_path, created_at, "
                      "updated_at) VALUES ('bench-page', 'w', 'Bench', 'markdown', 'bench-page.quorvane', 0, 0);";
    (void)db::execute_batch(conn(), sql);
  }
  ~Fixture() {
    // The connection is closed before its folder is deleted. Left to the member's own destructor,
    // it would close only after this body had removed the files.
    opened.connection.reset();
    // The error code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  sqlite3* conn() { return opened.connection.get(); }
};

// All the benchmarks share this page, so each one starts with the blocks that the one before it
// left there.
Fixture& fixture() {
  static Fixture f;
  return f;
}

// The editor's save keeps its blocks' ids; `fresh_ids` gives every block a
// new one, the worst case (every stored row is deleted).
std::vector<vault::ContentBlock> make_blocks(std::size_t n, int round, bool fresh_ids = false) {
  std::vector<vault::ContentBlock> blocks;
  for (std::size_t i = 0; i < n; ++i) {
    // Every tenth block is a heading, so 100 blocks hold 10. The round number goes into the text,
    // which makes each save differ from the last, and each block carries one [[Bench]] link for
    // the index to find.
    auto b = vault::new_content_block(
        "bench-page", i % 10 == 0 ? "heading" : "paragraph",
        "Round " + std::to_string(round) + ", block " + std::to_string(i) + ": some **bold** text and [[Bench]]",
        i % 10 == 0 ? "{\"level\":2}" : "{}");
    // Replaces the id made by new_content_block with one built from the position, so block 7 is
    // "block-7" in every round and matches the row already stored.
    if (!fresh_ids) b.id = "block-" + std::to_string(i);
    b.sortOrder = static_cast<std::int64_t>(i);
    blocks.push_back(std::move(b));
  }
  return blocks;
}

// Reads the size the last write left on disk, and reports 0 when the file cannot be read.
void report_size(benchmark::State& state) {
  std::error_code ec;
  auto size = fs::file_size(fixture().root / "vault" / "bench-page.quorvane", ec);
  state.counters["file_bytes"] = ec ? 0 : static_cast<double>(size);
}

void BM_Save(benchmark::State& state) {
  auto& f = fixture();
  int round = 0;
  for (auto _ : state) {
    // The blocks are built inside the timed loop, so their making counts in the result here and in
    // BM_SaveFreshIds. The other benchmarks build theirs beforehand.
    auto blocks = make_blocks(static_cast<std::size_t>(state.range(0)), ++round);
    auto saved = content::save_page_content(f.conn(), f.page, blocks, true, std::nullopt, std::nullopt);
    if (!saved) state.SkipWithError(saved.error().message().c_str());
  }
  report_size(state);
}

void BM_SaveFreshIds(benchmark::State& state) {
  auto& f = fixture();
  int round = 0;
  for (auto _ : state) {
    auto blocks = make_blocks(static_cast<std::size_t>(state.range(0)), ++round, true);
    auto saved = content::save_page_content(f.conn(), f.page, blocks, true, std::nullopt, std::nullopt);
    if (!saved) state.SkipWithError(saved.error().message().c_str());
  }
}

void BM_VersionRender(benchmark::State& state) {
  // The page is saved once, untimed, so that the render has exactly the requested number of blocks
  // to read.
  auto& f = fixture();
  (void)content::save_page_content(f.conn(), f.page, make_blocks(state.range(0), 0), false, std::nullopt, std::nullopt);
  for (auto _ : state) benchmark::DoNotOptimize(vault::render_page_markdown(f.conn(), f.page));
}

void BM_BlockReplace(benchmark::State& state) {
  auto& f = fixture();
  auto blocks = make_blocks(state.range(0), 1);
  // Each replace runs in a transaction of its own, and the commit is part of the time. COMMIT is
  // also run after a failed replace, so the next BEGIN does not meet an open transaction.
  for (auto _ : state) {
    (void)db::run_statement(f.conn(), "BEGIN");
    auto done = content::replace_page_blocks(f.conn(), f.page, blocks, now_millis());
    (void)db::run_statement(f.conn(), "COMMIT");
    if (!done) state.SkipWithError(done.error().message().c_str());
  }
}

// Writes the same blocks each time without saving them first, which times the page file apart from
// the block rows.
void BM_PackageWrite(benchmark::State& state) {
  auto& f = fixture();
  auto blocks = make_blocks(state.range(0), 2);
  for (auto _ : state) {
    auto done = vault::write_page_file(f.conn(), f.page, blocks);
    if (!done) state.SkipWithError(done.error().message().c_str());
  }
  report_size(state);
}

void BM_Index(benchmark::State& state) {
  auto& f = fixture();
  auto blocks = make_blocks(state.range(0), 3);
  for (auto _ : state) {
    auto done = content::index_page_links(f.conn(), f.page, blocks);
    if (!done) state.SkipWithError(done.error().message().c_str());
  }
}

}  // namespace

BENCHMARK(BM_Save)->Arg(100)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveFreshIds)->Arg(100)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VersionRender)->Arg(100)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlockReplace)->Arg(100)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PackageWrite)->Arg(100)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Index)->Arg(100)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);
