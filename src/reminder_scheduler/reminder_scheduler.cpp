/*
 * Runs the reminder scan as a repeating background task that can be started and stopped.
 * restart_reminder_scheduler builds a pass that looks up the database and hands it to
 * start_reminder_loop, which stores a stop handle and spawns reminder_scheduler_loop. Each turn of
 * the loop sends run_reminder_pass to the blocking pool, waits for it, then pauses on the stop
 * cell. Inside the pass, scan_due_reminders reads under the database lock and delivers the notices
 * after releasing it. The mutex in ReminderScheduler guards the handle that starting and stopping
 * share.
 */
#include "reminder_scheduler/reminder_scheduler.h"

#include "core/ids.h"
#include "diagnostics/log.h"
#include "reminder_notify/reminder_notify.h"

namespace quorvane_lib::reminder_scheduler {

namespace rt = platform::runtime;
namespace reminders = commands::study::reminders;
using platform::shell::AppHandle;

// The two checks fail differently. An error in the workspace scan ends the pass with nothing
// delivered, while one in the pending-grades check is held back until the notices already marked
// have gone out.
Result<void> scan_due_reminders(db::Database& database, const date::time_zone* zone, std::int64_t now,
                                const std::function<void(std::vector<ReminderNotice>)>& deliver) {
  std::vector<reminders::DueReminder> due;
  std::optional<reminders::PendingGrades> pending;
  std::optional<CommandError> grades_failure;
  {
    // This block sets how long the lock lives: the guard is released at its end, so deliver runs
    // without holding up other users of the database. The raw connection is borrowed from the
    // guard and must not leave the block.
    auto guard = db::lock_database(database);
    if (!guard) return std::move(guard).error();
    sqlite3* conn = guard.value()->get();
    auto scanned = reminders::scan_workspace_reminders(conn, zone, now);
    if (!scanned) return std::move(scanned).error();
    due = std::move(scanned).value();
    auto grades = reminders::check_pending_grade_reminder(conn, zone, now);
    if (grades) pending = std::move(grades).value();
    else grades_failure = std::move(grades).error();
  }
  // The marks are committed: what they marked is shown now or never.
  if (!due.empty() || pending) {
    // May be built from an empty list when just the grades reminder is pending; that notice is
    // then appended last.
    std::vector<ReminderNotice> notices = reminders::build_reminder_notices(due, now);
    if (pending) notices.emplace_back(std::move(*pending));
    deliver(std::move(notices));
  }
  if (grades_failure) return *std::move(grades_failure);
  return ok();
}

void run_reminder_pass(ReminderLoopState& state) {
  auto done = state.scan();
  // Taken after the scan, so the mutex covers the failure text and not the slow work.
  std::lock_guard lock(state.failure_mutex);
  if (done) {
    // Forgetting the text on success lets the same failure be logged again later. The results A,
    // A, success, A, B log A, A and B.
    state.last_failure.reset();
    return;
  }
  std::string text = fmt_command_error(done.error());
  // An empty last_failure never equals a string, so the first failure gets past this test.
  if (state.last_failure == text) return;
  diagnostics::log_backend_warning("cannot scan the due reminders: " + text);
  state.last_failure = std::move(text);
}

// The parameters are taken by value because the coroutine outlives the call that made it: its
// frame must own the runtime, the receiver and the state.
rt::Task<void> reminder_scheduler_loop(std::shared_ptr<rt::Runtime> runtime, rt::WatchReceiver<bool> stop,
                                       std::chrono::steady_clock::duration interval,
                                       std::shared_ptr<ReminderLoopState> state) {
  diagnostics::log_debug_line("backend", "reminder loop started");
  while (!stop.get()) {
    // The lambda holds its own reference to the state, which keeps it alive for the pass whatever
    // happens to the loop.
    auto pass = runtime->spawn_blocking([state] { run_reminder_pass(*state); });
    // Waiting here keeps the passes of one loop from overlapping. The pause starts after the pass,
    // so a 2 s scan with a 30 s interval gives 32 s between starts.
    auto done = co_await pass;
    // The join's own failure: the pass panicked, or was dropped unrun.
    if (!done) diagnostics::log_backend_warning("the reminder scan stopped: " + done.error().text);
    diagnostics::log_debug_line("backend", "reminder pass done");
    auto pause = stop.changed_within(interval);
    // A full pause leads to the next pass; any other outcome of the wait ends the loop.
    if (co_await std::move(pause) != rt::WatchWait::Elapsed) break;
  }
}

void start_reminder_loop(const AppHandle& app, std::chrono::steady_clock::duration interval, ScanPass scan) {
  auto runtime = app->states.get<rt::Runtime>();
  if (!runtime) return diagnostics::log_backend_warning("the reminder loop cannot start: no runtime");
  app->states.manage(std::make_shared<ReminderScheduler>());
  auto scheduler = app->states.get<ReminderScheduler>();
  std::lock_guard lock(scheduler->mutex);
  // The test and the emplace below happen under one lock, so two starts at once cannot both spawn
  // a loop on this scheduler.
  if (scheduler->stop) return;
  auto [sender, receiver] = rt::make_watch<bool>(false);
  scheduler->stop.emplace(std::move(sender));
  auto state = std::make_shared<ReminderLoopState>();
  state->scan = std::move(scan);
  runtime->spawn_detached(reminder_scheduler_loop(runtime, std::move(receiver), interval, std::move(state)));
}

void restart_reminder_scheduler(const AppHandle& app) {
  if (!app->states.get<db::Database>()) return;
  // One notifier per loop: its permission is asked once in its life.
  auto notifier = std::make_shared<reminder_notify::ReminderNotifier>(app);
  // The pass keeps copies of the app handle and the notifier, since it runs long after this
  // function has returned.
  start_reminder_loop(app, kScanInterval, [app, notifier]() -> Result<void> {
    // Looked up again at every pass.
    auto database = app->states.get<db::Database>();
    if (!database) return CommandError::shell("the database is not registered");
    // The zone and the time are asked for at each pass, not fixed at the start. Capturing by
    // reference is enough for the inner lambda, as scan_due_reminders calls it before returning.
    return scan_due_reminders(*database, platform::timezone::local_zone(), now_millis(),
                              [&](std::vector<ReminderNotice> notices) { notifier->notify(std::move(notices)); });
  });
}

void stop_reminder_scheduler(const AppHandle& app) {
  auto scheduler = app->states.get<ReminderScheduler>();
  if (!scheduler) return;
  std::optional<rt::WatchSender<bool>> stop;
  {
    std::lock_guard lock(scheduler->mutex);
    // Emptying the cell under the lock gives the handle to a single caller: a second stop finds
    // none and returns, and a later start may store a new one.
    stop = std::exchange(scheduler->stop, std::nullopt);
  }
  if (!stop) return;
  stop->send(true);
  // Said here, not when the loop sees it: a close that exits next may end
  // the process before a worker runs the loop again.
  diagnostics::log_debug_line("backend", "reminder loop stopped");
}

}  // namespace quorvane_lib::reminder_scheduler
