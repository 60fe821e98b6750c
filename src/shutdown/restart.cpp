/*
 * Runs a full close whose end is a new process instead of a plain exit, and finds the way back
 * when that process does not start. The close must succeed before the relaunch is tried. After a
 * failed relaunch, catalog recovery is checked again before the close is undone, and if that check
 * fails too, the close stays in force and only the exit is opened.
 */
#include "shutdown/restart.h"

#include "core/i18n.h"
#include "db/open.h"
#include "diagnostics/log.h"
#include "launcher/launcher.h"
#include "platform/dialogs/message.h"
#include "platform/opener/opener.h"
#include "platform/runtime/runtime.h"
#include "shutdown/close.h"
#include "shutdown/state/shutdown.h"
#include "vault/task_catalog.h"

namespace quorvane_lib::shutdown {

namespace shell = platform::shell;
using shell::AppHandle;

Result<void> relaunch_application(const AppHandle& app) { return launcher::relaunch_application(app); }

namespace {

// Runs `fn` on the blocking pool and waits; a job that does not complete is
// a Shell failure.
template <class F>
Result<void> on_blocking_pool(const AppHandle& app, F fn) {
  auto rt = app->states.get<platform::runtime::Runtime>();
  if (!rt) return CommandError::shell("the runtime is not registered");
  auto job = rt->spawn_blocking(std::move(fn));
  return job.get();
}

}  // namespace

// A refused request returns without cancel_close, because the close already running belongs to
// someone else. Once the request is accepted, a failed final step must be cancelled here, or the
// close flags would stay set.
Result<void> close_for_restart(const AppHandle& app) {
  QV_TRY(request_close(app, std::nullopt));
  capture_main_window_size(app);
  auto finished = on_blocking_pool(app, [app] { return finish_close(app, CloseMode::Full); });
  if (!finished) {
    cancel_close(app);
    return finished.error();
  }
  return ok();
}

Result<void> resume_catalog_recovery(const AppHandle& app, const std::string& failure) {
  auto checked = on_blocking_pool(app, [app]() -> Result<void> {
    auto database = app->states.get<db::Database>();
    if (!database) return CommandError::shell("the database is not registered");
    auto guard = db::lock_database(*database);
    if (!guard) return std::move(guard).error();
    return vault::task_catalog::check_catalog_clean_exit(guard.value()->get());
  });
  // The lock is written before cancel_close lets work begin again. On failure cancel_close is not
  // called, so commands remain refused.
  if (checked) {
    if (auto steps = app->states.get<CloseSteps>(); steps && steps->beat_data_folder_lock)
      steps->beat_data_folder_lock(app);
    cancel_close(app);
    return ok();
  }
  return stay_closed_after_failure(app, failure, checked.error());
}

// Never answers success: `error` is returned even after the dialog was shown. The exit flag is set
// first, so quitting already passes while the dialog is up.
Result<void> stay_closed_after_failure(const AppHandle& app, const std::string& failure, const CommandError& error) {
  if (auto state = app->states.get<Shutdown>()) {
    std::lock_guard lock(state->mutex);
    state->fields.exit_allowed = true;
  }
  const std::string text = fmt_command_error(error);
  diagnostics::log_backend_warning("cannot resume catalog crash recovery: " + text);
  platform::dialogs::show_message_dialog(
      {platform::dialogs::MessageKind::Error, translate("dialog.resume_failed.title"),
       translate("dialog.resume_failed.message", {{"failure", failure}, {"error", text}}),
       {}});
  return error;
}

// The caller gets the start's error even when resuming fails as well, since that second failure
// shows its own dialog.
Result<void> restart_into_newer_task(const AppHandle& app) {
  QV_TRY(close_for_restart(app));
  auto started = relaunch_application(app);
  if (started) {
    if (auto state = app->states.get<Shutdown>()) exit_application(*state, 0, app->ops.exit);
    return ok();
  }
  (void)resume_catalog_recovery(app, translate("dialog.update_failed"));
  return started.error();
}

// A dialog closed without a button gives an empty `button`, which does not equal 0, so the
// application just quits.
void answer_newer_database_dialog(const AppHandle& app, std::optional<std::size_t> button) {
  if (button == 0) {
    if (auto opened = platform::opener::open_uri(kDefaultDownloadPage); !opened)
      diagnostics::log_backend_warning("cannot open the download page: " + fmt_command_error(opened.error()));
  }
  if (auto state = app->states.get<Shutdown>()) exit_application(*state, 0, app->ops.exit);
  else app->ops.exit(0);
}

}  // namespace quorvane_lib::shutdown
