/*
 * Runs the orderly close of a page window, of the whole application, or into the background.
 * request_close marks the close as under way and asks the windows to save; their replies arrive
 * through acknowledge_close, or forget_destroyed_window if one vanishes. Meanwhile a task runs
 * finish_close on a blocking thread, which waits for those replies and then does the final writes,
 * after which the task exits, destroys the window or enters the background. The Shutdown fields,
 * guarded by its mutex, tie these together, and a failure reported along the way goes through
 * cancel_close, which reopens the application.
 */
#include "shutdown/close.h"

#include <algorithm>
#include <chrono>

#include "core/i18n.h"
#include "db/open.h"
#include "diagnostics/log.h"
#include "platform/dialogs/message.h"
#include "platform/runtime/runtime.h"
#include "shutdown/state/shutdown.h"
#include "shutdown/window_size.h"

namespace quorvane_lib::shutdown {

namespace shell = platform::shell;
namespace runtime = platform::runtime;
using shell::AppHandle;

namespace {

// One limit for all the windows together, not for each.
constexpr auto kAnswerWait = std::chrono::seconds(15);

// Request 7 gives {"requestId":7}; a window has to return the same number for its answer to count.
std::string prepare_payload(std::uint64_t id) { return "{\"requestId\":" + std::to_string(id) + "}"; }

// Without the shell operation the list is empty, so request_close asks nobody and the close waits
// for no answers.
std::vector<std::string> current_windows(const AppHandle& app) {
  return app->ops.window_labels ? app->ops.window_labels() : std::vector<std::string>{};
}

// The prefix must stand at the very start: page-1 matches, while page and my-page-1 do not.
bool is_page_window_label(const std::string& label) { return label.size() >= 5 && label.rfind("page-", 0) == 0; }

bool runs_in(const CloseWrite& write, CloseMode mode) {
  return std::find(write.modes.begin(), write.modes.end(), mode) != write.modes.end();
}

// Writes on the connection, under one hold of the database lock.
Result<void> write_on_connection(const AppHandle& app, CloseMode mode, const CloseWrite* first, const CloseWrite* end) {
  // Looked at before the database is touched, so the lock is not taken when none of these writes
  // belongs to this mode.
  if (std::none_of(first, end, [mode](const CloseWrite& write) { return runs_in(write, mode); })) return ok();
  auto database = app->states.get<db::Database>();
  if (!database) return ok();  // a start that stopped before the database
  auto guard = db::lock_database(*database);
  if (!guard) return std::move(guard).error();
  sqlite3* handle = guard.value()->get();
  for (const CloseWrite* write = first; write != end; ++write)
    if (runs_in(*write, mode)) QV_TRY(write->run_on_connection(app, handle));
  return ok();
}

// The registered writes of the final step, in their order.
Result<void> run_final_writes(const AppHandle& app, CloseMode mode) {
  auto steps = app->states.get<CloseSteps>();
  if (!steps) return ok();
  const std::vector<CloseWrite>& writes = steps->final_writes;
  // Neighbouring entries without a run function share one hold of the database lock. For run A,
  // connection B, connection C, run D: A is called, B and C go together as the range 1 to 3, then
  // D is called after that lock is released.
  for (std::size_t i = 0; i < writes.size();) {
    if (writes[i].run) {
      if (runs_in(writes[i], mode)) QV_TRY(writes[i].run(app));
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < writes.size() && !writes[end].run) ++end;
    QV_TRY(write_on_connection(app, mode, writes.data() + i, writes.data() + end));
    i = end;
  }
  return ok();
}

// The parameters are taken by value because the coroutine outlives the caller's references; its
// frame keeps them, and the runtime, alive.
runtime::Task<void> close_task(AppHandle app, std::optional<std::string> target, int code,
                               std::shared_ptr<runtime::Runtime> rt) {
  CloseMode mode = target ? CloseMode::Window : CloseMode::Full;
  // finish_close blocks on a condition variable and on database work, so it runs on the blocking
  // pool while this task is suspended.
  auto job = rt->spawn_blocking([app, mode] { return finish_close(app, mode); });
  Result<void> finished = co_await job;
  if (!finished) {
    report_close_failure(app, finished.error());
    co_return;
  }
  auto state = app->states.get<Shutdown>();
  if (!target) {
    if (state) exit_application(*state, code, app->ops.exit);
    else app->ops.exit(code);
    co_return;
  }
  auto labels = current_windows(app);
  // A window that went away by itself in the meantime counts as closed, not as a failure.
  if (std::find(labels.begin(), labels.end(), *target) != labels.end() && app->ops.destroy_window) {
    if (auto destroyed = app->ops.destroy_window(*target); !destroyed) {
      report_close_failure(app, CommandError::shell(fmt_command_error(destroyed.error())));
      co_return;
    }
  }
  // Only now can another close begin; until this point request_close refuses one.
  if (state) {
    std::lock_guard lock(state->mutex);
    state->fields.closing = false;
  }
}

runtime::Task<void> background_close_task(AppHandle app, std::shared_ptr<runtime::Runtime> rt) {
  auto job = rt->spawn_blocking([app] { return finish_close(app, CloseMode::Background); });
  Result<void> finished = co_await job;
  if (!finished) {
    report_close_failure(app, finished.error());
    co_return;
  }
  auto steps = app->states.get<CloseSteps>();
  // With no hook registered, entering the background counts as done.
  if (auto entered = steps && steps->enter_background ? steps->enter_background(app) : ok(); !entered) {
    report_close_failure(app, entered.error());
    co_return;
  }
  if (auto state = app->states.get<Shutdown>()) {
    std::lock_guard lock(state->mutex);
    state->fields.closing = false;
  }
}

}  // namespace

// Opens a new close request. A null target means the whole application, which the background close
// uses too. The request number goes up each time, so late answers to an earlier request can be
// told apart.
Result<void> request_close(const AppHandle& app, const std::optional<std::string>& target) {
  auto state = app->states.get<Shutdown>();
  if (!state) return CommandError::shell("the close state is not registered");
  std::vector<std::string> snapshot = current_windows(app);
  std::uint64_t id = 0;
  std::vector<std::string> pending;
  {
    std::lock_guard lock(state->mutex);
    ShutdownFields& f = state->fields;
    if (f.closing) return CommandError::invalid(translate("error.already_closing"));
    f.closing = true;
    f.close_target = target;
    ++f.close_request_id;
    f.close_error.reset();
    f.pending_answers.clear();
    // Asks only windows that registered a handler and still exist. With handlers main, page-1 and
    // page-2 but only main and page-2 open, a full close asks those two and a close of page-2 asks
    // just page-2.
    for (const std::string& label : f.handler_windows) {
      if (std::find(snapshot.begin(), snapshot.end(), label) == snapshot.end()) continue;
      if (target && label != *target) continue;
      f.pending_answers.insert(label);
    }
    id = f.close_request_id;
    // Copied so that the events go out after the mutex is released, when answers can already be
    // recorded.
    pending.assign(f.pending_answers.begin(), f.pending_answers.end());
  }
  // Our shells queue every emit, so sending cannot fail here.
  for (const std::string& label : pending) app->ops.emit(label, kPrepareCloseEvent, prepare_payload(id));
  return ok();
}

Result<void> register_close_handler(const AppHandle& app, const std::string& window) {
  auto state = app->states.get<Shutdown>();
  if (!state) return CommandError::shell("the close state is not registered");
  std::optional<std::uint64_t> ask;
  {
    std::lock_guard lock(state->mutex);
    ShutdownFields& f = state->fields;
    f.handler_windows.insert(window);
    // A window that registers during a close without a target joins it under the current number.
    // Once closed is set the wait is over, so it is no longer asked.
    if (f.closing && !f.close_target && !f.closed) {
      f.pending_answers.insert(window);
      ask = f.close_request_id;
    }
  }
  if (ask) app->ops.emit(window, kPrepareCloseEvent, prepare_payload(*ask));
  diagnostics::log_debug_line("backend", "close handler registered for " + window);
  return ok();
}

void acknowledge_close(const AppHandle& app, const std::string& window, std::uint64_t request_id,
                       const std::optional<std::string>& error) {
  auto state = app->states.get<Shutdown>();
  if (!state) return;
  std::lock_guard lock(state->mutex);
  ShutdownFields& f = state->fields;
  // With request 4 under way, an answer to request 3 is dropped, as is one that arrives after a
  // cancel.
  if (!f.closing || request_id != f.close_request_id) return;
  // A second answer, or one from a window that was not asked, must not set an error.
  if (f.pending_answers.erase(window) == 0) return;
  if (error) f.close_error = *error;
  state->wakeup.notify_all();
}

void forget_destroyed_window(const AppHandle& app, const std::string& window) {
  auto state = app->states.get<Shutdown>();
  if (!state) return;
  std::lock_guard lock(state->mutex);
  ShutdownFields& f = state->fields;
  f.handler_windows.erase(window);
  // A window that still owed an answer may have lost its changes, so its end is recorded as an
  // error and wakes finish_close at once instead of leaving it to run into the deadline. One that
  // had already answered is merely unregistered.
  if (f.pending_answers.erase(window) > 0) {
    f.close_error = "window " + window + " disappeared before finishing its save";
    state->wakeup.notify_all();
  }
}

// Blocks the calling thread until the asked windows have answered, one reports an error or the
// deadline passes, then runs the final writes for the mode. It expects request_close to have
// filled the pending set.
Result<void> finish_close(const AppHandle& app, CloseMode mode) {
  auto state = app->states.get<Shutdown>();
  if (!state) return CommandError::shell("the close state is not registered");
  auto steps = app->states.get<CloseSteps>();
  const auto deadline = std::chrono::steady_clock::now() + kAnswerWait;
  {
    std::unique_lock lock(state->mutex);
    ShutdownFields& f = state->fields;
    // The conditions are checked again after each wakeup, since a wait can end without cause. An
    // error ends the wait even if other windows have not answered yet.
    while (!f.pending_answers.empty()) {
      if (f.close_error) {
        std::string text = std::move(*f.close_error);
        f.close_error.reset();
        return CommandError::invalid(std::move(text));
      }
      if (std::chrono::steady_clock::now() >= deadline)
        return CommandError::invalid(translate("error.window_not_saved"));
      state->wakeup.wait_until(lock, deadline);
    }
    // The last answer can carry an error too: it empties the pending set, so the loop ends without
    // looking at it.
    if (f.close_error) {
      std::string text = std::move(*f.close_error);
      f.close_error.reset();
      return CommandError::invalid(std::move(text));
    }
    // Set under the same hold of the mutex that saw the pending set empty, so
    // register_close_handler cannot add a window in between.
    if (mode == CloseMode::Full) {
      f.closed = true;
      state->wakeup.notify_all();
      if (steps && steps->stop_reminder_scheduler) steps->stop_reminder_scheduler(app);
    }
  }
  if (steps && steps->cancel_transcription) steps->cancel_transcription(app);
  // Comes before the final writes, so that they follow the work already admitted, and after the
  // mutex is released.
  wait_for_in_flight(*state);
  return run_final_writes(app, mode);
}

// Puts the flags back so that commands and a later close can proceed. close_error and close_target
// are left alone because request_close resets both.
void cancel_close(const AppHandle& app) {
  if (auto state = app->states.get<Shutdown>()) {
    std::lock_guard lock(state->mutex);
    ShutdownFields& f = state->fields;
    f.closing = false;
    f.closed = false;
    f.exit_allowed = false;
    f.pending_answers.clear();
    state->wakeup.notify_all();
  }
  app->ops.emit(std::nullopt, kCloseCancelledEvent, "null");
  // Called whichever mode failed, so the hook must cope with a scheduler that was not stopped.
  if (auto steps = app->states.get<CloseSteps>(); steps && steps->restart_reminder_scheduler)
    steps->restart_reminder_scheduler(app);
}

void report_close_failure(const AppHandle& app, const CommandError& error) {
  // Undone before the dialog is shown, so the application is already out of its closing state when
  // the user reads the message.
  cancel_close(app);
  const std::string text = fmt_command_error(error);
  diagnostics::log_backend_warning("cannot finish closing the application: " + text);
  platform::dialogs::show_message_dialog({platform::dialogs::MessageKind::Warning,
                                          translate("dialog.closing_failed.title"),
                                          translate("dialog.closing_failed.message", {{"error", text}}),
                                          {}});
}

void start_close(const AppHandle& app, const std::optional<std::string>& target, int code) {
  auto state = app->states.get<Shutdown>();
  if (!state) return;
  {
    std::lock_guard lock(state->mutex);
    // A repeated close is ignored quietly here, whereas request_close answers it with an error.
    // The lock is released first because request_close takes the same mutex.
    if (state->fields.closing) return;
  }
  if (auto requested = request_close(app, target); !requested) {
    report_close_failure(app, requested.error());
    return;
  }
  if (!target) capture_main_window_size(app);
  auto rt = app->states.get<runtime::Runtime>();
  // The close is already marked as under way, so giving up has to go through report_close_failure
  // to clear it.
  if (!rt) {
    report_close_failure(app, CommandError::shell("the runtime is not registered"));
    return;
  }
  rt->spawn_detached(close_task(app, target, code, rt));
}

// Asks the same windows as a full close, but its task ends by entering the background and leaves
// the closed flag unset.
void close_to_background(const AppHandle& app) {
  auto state = app->states.get<Shutdown>();
  if (!state) return;
  {
    std::lock_guard lock(state->mutex);
    if (state->fields.closing) return;
  }
  if (auto requested = request_close(app, std::nullopt); !requested) {
    report_close_failure(app, requested.error());
    return;
  }
  capture_main_window_size(app);
  auto rt = app->states.get<runtime::Runtime>();
  if (!rt) {
    report_close_failure(app, CommandError::shell("the runtime is not registered"));
    return;
  }
  rt->spawn_detached(background_close_task(app, rt));
}

void apply_close_decision(const AppHandle& app, bool quit) {
  if (auto steps = app->states.get<CloseSteps>(); steps && steps->close_decided) steps->close_decided(app);
  if (quit) start_close(app, std::nullopt, 0);
  else close_to_background(app);
}

bool handle_run_event(const AppHandle& app, const shell::RunEvent& event) {
  using shell::RunEventKind;
  auto state = app->states.get<Shutdown>();
  auto steps = app->states.get<CloseSteps>();
  // Without a registered state there is nothing to wait for, so leaving counts as allowed.
  auto exit_allowed = [&] {
    if (!state) return true;
    std::lock_guard lock(state->mutex);
    return state->fields.exit_allowed;
  };
  switch (event.kind) {
    case RunEventKind::ExitRequested:
      // The last window went, but the process runs on in the background.
      if (!event.code && steps && steps->in_background && steps->in_background(app)) return true;
      // Once the exit is allowed the request passes through; otherwise it is held back and an
      // orderly close begins, with code 0 if none was given.
      if (exit_allowed()) return false;
      start_close(app, std::nullopt, event.code.value_or(0));
      return true;
    case RunEventKind::CloseRequested:
      // Closing the main window concerns the whole application, so a registered hook may take the
      // decision over; without one a full close starts.
      if (event.window == "main") {
        if (exit_allowed()) {
          if (state) exit_application(*state, 0, app->ops.exit);
          return true;
        }
        if (steps && steps->main_window_close) steps->main_window_close(app);
        else start_close(app, std::nullopt, 0);
        return true;
      }
      if (exit_allowed()) return false;
      // A page window closes alone, with itself as the target. Windows with other labels are left
      // to the shell.
      if (is_page_window_label(event.window)) {
        start_close(app, event.window, 0);
        return true;
      }
      return false;
    case RunEventKind::Destroyed:
      forget_destroyed_window(app, event.window);
      // The shell may still list the window at this moment.
      if (is_page_window_label(event.window) && steps && steps->page_window_gone)
        steps->page_window_gone(app, event.window);
      return false;
    case RunEventKind::Resized:
      // Sizes of zero, such as a minimised window may report, are not noted.
      if (event.window == "main" && event.width > 0 && event.height > 0)
        note_main_window_size(app, std::uint32_t(event.width), std::uint32_t(event.height));
      return false;
    case RunEventKind::Exit:
      if (steps && steps->remove_tablet_stream_marker) steps->remove_tablet_stream_marker(app);
      return false;
  }
  return false;
}

}  // namespace quorvane_lib::shutdown
