// One transaction on the locked connection around a body.
#pragma once

#include <sqlite3.h>

#include <type_traits>
#include <utility>

#include "core/result.h"
#include "db/statement.h"

namespace quorvane_lib::db {

// BEGIN, the body, COMMIT; a failing body or commit rolls everything back
// and gives that failure.
template <class F>
auto in_transaction(sqlite3* handle, F&& body) -> decltype(body()) {
  if (auto begun = run_statement(handle, "BEGIN"); !begun) return to_command_error(begun.error());
  auto result = body();
  if (result) {
    if (auto committed = run_statement(handle, "COMMIT"); committed) return result;
    else result = to_command_error(committed.error());
  }
  (void)run_statement(handle, "ROLLBACK");
  return result;
}

// Keeps the pages a transaction changes in memory until its commit. With the
// cache full, SQLite would write them to the log one call per page, and
// again for each page changed after; the commit writes them in one pass.
// Only memory use differs; the previous setting is put back on leaving.
class CacheSpillOff {
 public:
  explicit CacheSpillOff(sqlite3* handle) : handle_(handle) {
    auto spill = query_one_sql<IntColumn>(handle, "PRAGMA cache_spill", NoParams{});
    on_ = spill && *spill != 0 && run_statement(handle, "PRAGMA cache_spill = OFF");
  }
  ~CacheSpillOff() {
    if (on_) (void)run_statement(handle_, "PRAGMA cache_spill = ON");
  }
  CacheSpillOff(const CacheSpillOff&) = delete;
  CacheSpillOff& operator=(const CacheSpillOff&) = delete;

 private:
  sqlite3* handle_;
  bool on_ = false;
};

}  // namespace quorvane_lib::db
