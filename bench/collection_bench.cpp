// get_collection's read with 1,000 rows and 10 properties (2 relations of 5
// ids, 2 rollups, 2 formulas) against the same collection without the
// computed properties. It runs on the main thread.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "commands/collection/collection.h"
#include "db/open.h"
#include "db/statement.h"

namespace {

namespace fs = std::filesystem;
using namespace quorvane_lib;

// Any SQL error ends the process, so no benchmark runs against a half-filled database. On success
// SQLite leaves the error pointer null, and there is nothing to free.
void exec(sqlite3* db, const std::string& sql) {
  char* error = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    std::fprintf(stderr, "bench setup failed: %s\n", error ? error : "?");
    std::abort();
  }
}

struct Vault {
  db::OpenedDatabase db;
};

// Collection "computed" and, with the rollups and formulas replaced by
// number properties, collection "plain".
Vault& vault() {
  // Built on the first call and shared by both benchmark arguments, so "plain" and "computed" are
  // read from the same database file.
  static Vault v = [] {
    Vault made;
    std::string templ = (fs::temp_directory_path() / "qv-bench-XXXXXX").string();
    fs::path folder = ::mkdtemp(templ.data());
    auto opened = db::open_database(folder / "quorvane.db");
    if (!opened) std::abort();
    made.db = std::move(opened).value();
    sqlite3* h = made.db.connection.get();
    // One transaction holds the whole setup; without it each of the thousands of INSERT statements
    // would commit on its own.
    exec(h, "BEGIN");
    exec(h, "INSERT INTO workspaces (id, name, vault_path, created_at, updated_at) VALUES ('w', 'W', '/v', 1, 1)");
    for (std::string c : {"computed", "plain"}) {
      bool computed = c == "computed";
      exec(h, "INSERT INTO collections (id, workspace_id, name, created_at, updated_at) VALUES ('" + c +
                  "', 'w', 'C', 1, 1)");
      struct P {
        const char *id, *name, *type, *config;
      };
      // The formulas refer to other properties by name ("Amount * Price", "Sum + Top"), so
      // renaming a property here means changing the expressions too.
      const P props[] = {
          {"t", "Title", "text", "{}"},
          {"a", "Amount", "number", "{}"},
          {"b", "Price", "number", "{}"},
          {"s", "State", "select", "{}"},
          {"r1", "Links", "relation", "{}"},
          {"r2", "Parts", "relation", "{}"},
          {"u1", "Sum", computed ? "rollup" : "number",
           R"({"relationPropertyId":"r1","targetPropertyId":"a","aggregation":"sum"})"},
          {"u2", "Top", computed ? "rollup" : "number",
           R"({"relationPropertyId":"r2","targetPropertyId":"b","aggregation":"max"})"},
          {"f1", "Total", computed ? "formula" : "number", R"({"expression":"Amount * Price"})"},
          {"f2", "Share", computed ? "formula" : "number", R"({"expression":"(Sum + Top) / 2"})"},
      };
      int order = 0;
      // Property ids are unique across both collections because the collection's name is put in
      // front, as in "plaina" and "computeda". The INSERT names no columns, so its values must
      // follow the table's column order.
      for (const auto& p : props)
        exec(h, "INSERT INTO collection_properties VALUES ('" + c + p.id + "', '" + c + "', '" + p.name + "', '" +
                    p.type + "', '" + p.config + "', " + std::to_string(order++) + ")");
      for (int r = 0; r < 1000; ++r) {
        std::string rid = c + "row" + std::to_string(r);
        exec(h, "INSERT INTO collection_rows VALUES ('" + rid + "', '" + c + "', 'Row', " + std::to_string(r) +
                    ", 1, 1)");
        std::string links = "[";
        // Five distinct rows of the same collection, 37 apart and wrapped at 1000: row 990 links
        // to 27, 64, 101, 138 and 175. The largest step is 185, so a row does not link to itself.
        for (int k = 1; k <= 5; ++k)
          links += std::string(k > 1 ? "," : "") + "\"" + c + "row" + std::to_string((r + k * 37) % 1000) + "\"";
        links += "]";
        // Six values a row and none for u1, u2, f1 and f2, so both collections store the same
        // amount of data. Row 20 gets amount 3 (20 % 17) and price 7.5 (20 % 13, then ".5"). Both
        // relations hold the same links.
        exec(h, "INSERT INTO collection_values VALUES ('" + rid + "', '" + c + "t', 'text " + std::to_string(r) +
                    "'), ('" + rid + "', '" + c + "a', '" + std::to_string(r % 17) + "'), ('" + rid + "', '" + c +
                    "b', '" + std::to_string(r % 13) + ".5'), ('" + rid + "', '" + c + "s', 'open'), ('" + rid +
                    "', '" + c + "r1', '" + links + "'), ('" + rid + "', '" + c + "r2', '" + links + "')");
      }
    }
    exec(h, "COMMIT");
    return made;
  }();
  return v;
}

void BM_LoadCollection(benchmark::State& state) {
  // The first call fills the database, so it stays outside the timed loop.
  sqlite3* h = vault().db.connection.get();
  const char* id = state.range(0) ? "computed" : "plain";
  for (auto _ : state) {
    auto data = commands::collection::load_collection(h, id);
    if (!data) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(data);
  }
  state.SetLabel(id);
}
// Argument 0 reads "plain" and 1 reads "computed"; the gap between the two times is the cost of
// the computed properties.
BENCHMARK(BM_LoadCollection)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
