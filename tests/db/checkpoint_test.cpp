/*
 * Checks when the write-ahead log is copied into the main database file, taking the size of that
 * file as evidence. The first test drives a bare connection with a flag attached through commits
 * of three sizes and then forces the copy. The second commits through the shared database state
 * while holding its lock, and waits for the copy to appear after the lock is released.
 */
#include "db/checkpoint.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "db/open.h"
#include "db/statement.h"
#include "test_support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace quorvane_lib;

// The main file only grows when a checkpoint copies the log into it.
std::uint64_t stored_size(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
}

void write_pages(sqlite3* conn, int pages) {
  ASSERT_TRUE(db::execute_batch(conn, "CREATE TABLE IF NOT EXISTS filler (b BLOB); INSERT INTO filler VALUES "
                                      "(randomblob(" + std::to_string(pages * 4096) + "))"));
}

struct Case {
  const char* name;
  int pages;
  bool due;     // left to the worker
  bool copied;  // checkpointed inside the commit
};

TEST(DeferredCheckpoint, CommitsMarkItDueAndOnlyAHugeLogIsCopiedAtOnce) {
  const Case cases[] = {
      {"small commit", 10, false, false},
      {"past the threshold", db::kCheckpointDuePages + 200, true, false},
      {"past the hard bound", db::kCheckpointInlinePages + 200, false, true},
  };
  for (const auto& c : cases) {
    qvtest::TempDir dir;
    const fs::path file = dir.path() / "quorvane.db";
    auto opened = db::open_database(file);
    ASSERT_TRUE(opened) << c.name;
    sqlite3* conn = opened->connection.get();
    db::DeferredCheckpoint later;
    db::defer_checkpoints(conn, &later);
    const std::uint64_t before = stored_size(file);
    write_pages(conn, c.pages);
    EXPECT_EQ(later.due.load(), c.due) << c.name;
    // Half of the written bytes is the dividing line, which leaves room for other small changes of
    // size: for 10 pages the file may grow by up to 20480 bytes and still count as not copied.
    EXPECT_EQ(stored_size(file) > before + 4096u * c.pages / 2, c.copied) << c.name;
    db::checkpoint_passive(conn);
    EXPECT_GT(stored_size(file), before + 4096u * c.pages / 2) << c.name;
    // The flag is declared after the connection and so is destroyed before it; the connection has
    // to let go of the flag first.
    db::defer_checkpoints(conn, nullptr);
  }
}

TEST(DeferredCheckpoint, TheDatabaseStateCopiesTheLogOnceTheLockIsFree) {
  qvtest::TempDir dir;
  const fs::path file = dir.path() / "quorvane.db";
  auto opened = db::open_database(file);
  ASSERT_TRUE(opened);
  auto state = db::make_database_state(std::move(opened).value(), dir.path() / "vaults");
  const std::uint64_t before = stored_size(file);
  const int pages = db::kCheckpointDuePages + 200;
  {
    auto guard = db::lock_database(*state);
    ASSERT_TRUE(guard);
    write_pages((*guard)->get(), pages);
    // The commit is done and the worker cannot have copied anything yet.
    EXPECT_LT(stored_size(file), before + 4096u * pages / 2);
  }
  // The copy happens on another thread at no fixed moment, so the size is polled. The limit turns
  // a copy that does not come into a failed expectation instead of an endless loop.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (stored_size(file) < before + 4096u * pages / 2 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_GE(stored_size(file), before + 4096u * pages / 2);
  // Later commits still work, and the state goes with its worker.
  auto guard = db::lock_database(*state);
  ASSERT_TRUE(guard);
  write_pages((*guard)->get(), 1);
}

}  // namespace
