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

}  // namespace quorvane_lib::db
