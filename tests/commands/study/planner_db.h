// A planner database in a temporary folder, with workspace w1, and the local
// dates the date tests state their cases in.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "commands/recurrence/expand.h"
#include "db/open.h"
#include "db/statement.h"
#include "platform/timezone/timezone.h"
#include "test_support/temp_dir.h"
#include "vault/task_catalog.h"

namespace qvtest::planner {

namespace db = quorvane_lib::db;

inline date::local_days ymd(int y, unsigned m, unsigned d) {
  return date::local_days{date::year{y} / date::month{m} / date::day{d}};
}

// The instant `zone`'s clocks show hh:mm on `day`.
inline std::int64_t local_ms(const date::time_zone* zone, date::local_days day, int hour = 0, int minute = 0) {
  return quorvane_lib::commands::recurrence::local_datetime_to_epoch_ms(
             zone, day, std::chrono::hours{hour} + std::chrono::minutes{minute})
      .value();
}

// The instant of a UTC date and time.
inline std::int64_t utc_ms(date::local_days day, int hour, int minute = 0) {
  return (date::sys_days{day.time_since_epoch()}.time_since_epoch() + std::chrono::hours{hour} +
          std::chrono::minutes{minute}) /
         std::chrono::milliseconds{1};
}

// "YYYY-MM-DD" or "YYYY-MM-DD HH:MM" of an instant in `zone`.
inline std::string local_text(const date::time_zone* zone, std::int64_t ms, bool with_time = false) {
  auto local = quorvane_lib::platform::timezone::to_local(zone, ms).value();
  return date::format(with_time ? "%F %R" : "%F", date::floor<std::chrono::minutes>(local));
}

struct PlannerDb {
  TempDir dir;
  std::shared_ptr<db::Database> database;
  sqlite3* conn = nullptr;
  std::optional<db::DatabaseGuard> guard;

  PlannerDb() {
    database = db::make_database_state(std::move(db::open_database(dir.path() / "quorvane.db")).value(),
                                       dir.path() / "vaults");
    lock();
    exec("INSERT INTO workspaces (id, name, vault_path, created_at, updated_at) VALUES ('w1', 'One', '/v1', 0, 0)");
    quorvane_lib::vault::task_catalog::clear_pending_catalog_entries();
  }
  // Bodies that lock the database themselves run between unlock() and lock().
  void lock() { guard.emplace(std::move(db::lock_database(*database)).value()); conn = (*guard)->get(); }
  void unlock() { guard.reset(); conn = nullptr; }
  void exec(const std::string& sql) { ASSERT_TRUE(db::execute_batch(conn, sql)) << sql; }
  std::string text(const std::string& sql) {
    auto value = db::query_one_sql<db::OptTextColumn>(conn, sql, db::NoParams{});
    EXPECT_TRUE(value) << sql;
    return value && *value ? **value : "NULL";
  }
};

}  // namespace qvtest::planner
