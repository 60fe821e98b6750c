// Copying the write-ahead log back into the database file off the commit.
//
// SQLite's own automatic checkpoint runs inside the commit that crosses its
// threshold, so one edit pays for copying and syncing everything before it.
// Here a commit past the threshold only marks the checkpoint due; the
// database's idle worker runs it once the lock is free, after the answer is
// on its way. Commits still sync as before (synchronous = NORMAL syncs the
// log at the checkpoint), and a log that grows past the hard bound, because
// the worker cannot get in, is still checkpointed inside the commit.
#pragma once

#include <sqlite3.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "core/poison.h"
#include "db/statement.h"

namespace quorvane_lib::db {

// SQLite's default automatic threshold, and the size past which a commit
// checkpoints itself: 8,192 pages of 4 KiB are 32 MiB of log.
inline constexpr int kCheckpointDuePages = 1000;
inline constexpr int kCheckpointInlinePages = 8192;

// What a commit tells: a checkpoint is due, and whom to wake for it.
struct DeferredCheckpoint {
  std::atomic<bool> due{false};
  void (*wake)(void*) = nullptr;
  void* wake_argument = nullptr;
};

// Replaces the connection's automatic checkpoint: commits past the threshold
// mark `later` due (and wake its worker); past the hard bound they
// checkpoint at once. `later` must outlive the connection's commits.
void defer_checkpoints(sqlite3* handle, DeferredCheckpoint* later);

// A PASSIVE checkpoint of the main database, which never waits for readers.
void checkpoint_passive(sqlite3* handle);

// One thread per database state that runs due checkpoints when it gets the
// lock. It stops (and is joined) before the connection goes.
class CheckpointWorker {
 public:
  explicit CheckpointWorker(Poisonable<Connection>& connection);
  ~CheckpointWorker();
  CheckpointWorker(const CheckpointWorker&) = delete;
  CheckpointWorker& operator=(const CheckpointWorker&) = delete;

  // Ties the connection's commits to this worker (call with the lock held).
  void attach(sqlite3* handle);

 private:
  static void wake(void* self);
  void run();

  Poisonable<Connection>& connection_;
  DeferredCheckpoint later_;
  std::mutex mutex_;
  std::condition_variable woken_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace quorvane_lib::db
