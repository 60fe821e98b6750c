// The reminder loop: a scan pass every 30 seconds, the first at once, on the
// blocking pool, for as long as the program runs (hidden in the tray too).
// Setup starts it once the database is open; the close stops it, a
// cancelled close starts a new one. At most one loop runs.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "commands/study/reminders/scan.h"
#include "core/result.h"
#include "db/open.h"
#include "platform/runtime/runtime.h"
#include "platform/shell/shell.h"
#include "platform/timezone/timezone.h"

namespace quorvane_lib::reminder_scheduler {

using commands::study::reminders::ReminderNotice;

inline constexpr std::chrono::seconds kScanInterval{30};

// The managed state: the stop handle of the running loop, none when no loop
// runs. Setting the cell to true, or dropping it, ends the loop's wait.
struct ReminderScheduler {
  std::mutex mutex;
  std::optional<platform::runtime::WatchSender<bool>> stop;
};

// What one pass does, failing with the pass's error.
using ScanPass = std::function<Result<void>()>;

// Shared by the loop and its passes.
struct ReminderLoopState {
  ScanPass scan;
  // The text of the last failure, so that one failing every 30 s is logged
  // once, until a pass succeeds or the failure changes.
  std::mutex failure_mutex;
  std::optional<std::string> last_failure;
};

// Starts the loop unless one runs; nothing before the database is open.
void restart_reminder_scheduler(const platform::shell::AppHandle& app);
// The same with the pass and the pause given.
void start_reminder_loop(const platform::shell::AppHandle& app, std::chrono::steady_clock::duration interval,
                         ScanPass scan);
// Takes the stop handle out, sets it and drops it: a waiting loop ends at
// once, one in a pass once the pass is over. Never waits; called under the
// close state's lock.
void stop_reminder_scheduler(const platform::shell::AppHandle& app);

// The loop's task: a pass on the blocking pool, then the pause, until the
// cell says stop or its sender is gone.
platform::runtime::Task<void> reminder_scheduler_loop(std::shared_ptr<platform::runtime::Runtime> runtime,
                                                      platform::runtime::WatchReceiver<bool> stop,
                                                      std::chrono::steady_clock::duration interval,
                                                      std::shared_ptr<ReminderLoopState> state);

// One pass: the scan, its failure logged once per distinct text.
void run_reminder_pass(ReminderLoopState& state);

// Under the database lock the scan of every workspace and the pending-grades
// check; after it, the notices handed to `deliver` (never an empty list).
// Reminders the scan marked are delivered even when the pending-grades check
// then fails, and that failure is the pass's.
Result<void> scan_due_reminders(db::Database& database, const date::time_zone* zone, std::int64_t now,
                                const std::function<void(std::vector<ReminderNotice>)>& deliver);

}  // namespace quorvane_lib::reminder_scheduler
