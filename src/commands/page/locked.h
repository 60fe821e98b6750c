// Running a command body on the locked database connection.
#pragma once

#include <sqlite3.h>

#include <type_traits>
#include <utility>

#include "db/open.h"
#include "router/call.h"

namespace quorvane_lib::commands::page {

// Locks the managed database, runs `body(conn)` and unlocks before
// returning, so the caller emits its events after the lock is gone.
template <class F>
auto with_connection(db::Database& database, F&& body) -> decltype(body(std::declval<sqlite3*>())) {
  auto guard = db::lock_database(database);
  if (!guard) return std::move(guard).error();
  return body((*guard)->get());
}

// The managed database of a call, or its refusal.
inline router::ArgResult<std::shared_ptr<db::Database>> database_of(router::Call& call) {
  return call.state<db::Database>("database");
}

// A JSON text or a command error as the command's answer.
inline router::Answer json_answer(Result<std::string>&& result) {
  if (!result) return std::move(result).error();
  return router::Answer::json(std::move(result).value());
}
inline router::Answer null_answer(Result<void>&& result) {
  if (!result) return std::move(result).error();
  return router::Answer::null();
}

}  // namespace quorvane_lib::commands::page
