// The list_pages answer for 50 and 5,000 pages (the tree of
// bench/page_tree_bench.py: a folder every 25 pages, four pages of five in
// a folder), against a bare SELECT of the same columns stepped to its end.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "commands/page/page_list.h"
#include "commands/page/page_record.h"
#include "core/allocator.h"
#include "db/open.h"
#include "db/statement.h"

namespace {

namespace fs = std::filesystem;
using namespace quorvane_lib;

// The allocator as the program sets it at start: the answer's few MiB stay
// in the heap rather than being mapped anew for every call.
const bool allocator_tuned = (tune_allocator(), true);

void exec(sqlite3* db, const std::string& sql) {
  char* error = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    std::fprintf(stderr, "bench setup failed: %s\n", error ? error : "?");
    std::abort();
  }
}

struct Notebook {
  fs::path folder;
  db::OpenedDatabase db;
  sqlite3* conn() { return db.connection.get(); }
  ~Notebook() {
    db = {};
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }
};

// One workspace per page count, filled as the interface benchmark fills it.
Notebook& notebook() {
  static Notebook made;
  if (!made.folder.empty()) return made;
  {
    std::string templ = (fs::temp_directory_path() / "qv-page-list-bench-XXXXXX").string();
    made.folder = ::mkdtemp(templ.data());
    auto opened = db::open_database(made.folder / "quorvane.db");
    if (!opened) std::abort();
    made.db = std::move(opened).value();
    sqlite3* h = made.conn();
    exec(h, "BEGIN");
    auto page = db::prepare(h,
                            "INSERT INTO pages (id, workspace_id, parent_id, title, page_type, file_path, sort_order, "
                            "created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, 1765000000000, 1765000000000)");
    if (!page) std::abort();
    for (int count : {50, 5000}) {
      // Appended rather than joined: the compiler's overlap check misreads
      // the joined form.
      std::string ws = "w";
      ws += std::to_string(count);
      exec(h, "INSERT INTO workspaces (id, name, vault_path, created_at, updated_at) VALUES ('" + ws + "', '" + ws +
                  "', '/v/" + ws + "', 1, 1)");
      std::vector<std::string> folders;
      std::map<std::string, std::int64_t> next_order;
      for (int i = 0; i < count; ++i) {
        std::optional<std::string> parent;
        if (!folders.empty() && i % 5) parent = folders[static_cast<std::size_t>(i) % folders.size()];
        const bool folder = i % 25 == 0;
        char id[40];
        std::snprintf(id, sizeof id, "0193b6a2-%04x-7000-8000-%012d", count % 0x10000, i);
        std::optional<std::string> file;
        if (!folder) file = std::string(id) + ".qvpage";
        std::int64_t order = next_order[parent.value_or("")]++;
        db::SqlParams row{std::string(id), ws, parent, "Page " + std::to_string(i),
                          folder ? "folder" : "markdown", file, order};
        if (!db::db_execute(page.value(), db::ParamList{row})) std::abort();
        if (folder) folders.emplace_back(id);
      }
    }
    exec(h, "COMMIT");
  }
  return made;
}

void BM_ListPages(benchmark::State& state) {
  Notebook& n = notebook();
  std::string ws = "w";
  ws += std::to_string(state.range(0));
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto out = commands::page::list_pages_body(n.conn(), ws);
    if (!out) std::abort();
    bytes = out->size();
    benchmark::DoNotOptimize(out);
  }
  state.counters["answer_bytes"] = static_cast<double>(bytes);
}

void BM_BareSelect(benchmark::State& state) {
  Notebook& n = notebook();
  std::string ws = "w";
  ws += std::to_string(state.range(0));
  auto stmt = db::prepare(n.conn(), "SELECT " + std::string(commands::page::page_columns) +
                                        " FROM pages WHERE workspace_id = ?1 AND deleted_at IS NULL");
  if (!stmt) std::abort();
  for (auto _ : state) {
    auto rows = db::db_query_rows(stmt.value(), db::OneText{ws});
    if (!rows) std::abort();
    for (;;) {
      auto row = rows->next();
      if (!row) std::abort();
      if (!row.value()) break;
    }
  }
}

}  // namespace

BENCHMARK(BM_ListPages)->Arg(50)->Arg(5000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BareSelect)->Arg(50)->Arg(5000)->Unit(benchmark::kMillisecond)->UseRealTime();
