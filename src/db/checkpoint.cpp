#include "db/checkpoint.h"

#include <pthread.h>

namespace quorvane_lib::db {

namespace {

int after_commit(void* argument, sqlite3* handle, const char* name, int pages) {
  auto* later = static_cast<DeferredCheckpoint*>(argument);
  if (pages >= kCheckpointInlinePages || (!later && pages >= kCheckpointDuePages)) {
    sqlite3_wal_checkpoint_v2(handle, name, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    if (later) later->due = false;
  } else if (later && pages >= kCheckpointDuePages && !later->due.exchange(true) && later->wake) {
    later->wake(later->wake_argument);
  }
  // The commit itself succeeded; a checkpoint that could not run now runs
  // at the next one.
  return SQLITE_OK;
}

}  // namespace

void defer_checkpoints(sqlite3* handle, DeferredCheckpoint* later) { sqlite3_wal_hook(handle, after_commit, later); }

void checkpoint_passive(sqlite3* handle) {
  sqlite3_wal_checkpoint_v2(handle, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
}

CheckpointWorker::CheckpointWorker(Poisonable<Connection>& connection) : connection_(connection) {
  later_.wake = &CheckpointWorker::wake;
  later_.wake_argument = this;
  thread_ = std::thread([this] {
    pthread_setname_np(pthread_self(), "db-checkpoint");
    run();
  });
}

CheckpointWorker::~CheckpointWorker() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  woken_.notify_one();
  thread_.join();
  // Commits after this point checkpoint as SQLite would by itself.
  auto guard = connection_.lock_ignoring_poison();
  if (*guard) defer_checkpoints(guard->get(), nullptr);
}

void CheckpointWorker::attach(sqlite3* handle) { defer_checkpoints(handle, &later_); }

void CheckpointWorker::wake(void* self) {
  auto* worker = static_cast<CheckpointWorker*>(self);
  // Only marks: the committing thread holds the database lock, which the
  // worker takes after it.
  { std::lock_guard lock(worker->mutex_); }
  worker->woken_.notify_one();
}

void CheckpointWorker::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    woken_.wait(lock, [this] { return stopping_ || later_.due.load(); });
    if (stopping_) return;
    later_.due = false;
    lock.unlock();
    {
      // A poisoned connection is left alone, as every other holder does.
      auto guard = connection_.lock();
      if (guard && **guard) checkpoint_passive((*guard)->get());
    }
    lock.lock();
  }
}

}  // namespace quorvane_lib::db
