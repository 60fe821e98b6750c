#include "lib/setup.h"

#include <filesystem>
#include <memory>

#include "background/tray.h"
#include "commands/content/page_file_rewriter.h"
#include "commands/export/journal.h"
#include "commands/pdf/deleted_pages.h"
#include "commands/settings/settings.h"
#include "commands/task_documents/leftovers.h"
#include "commands/transcription/transcriber.h"
#include "commands/window/hyprland.h"
#include "commands/window/main_window.h"
#include "commands/window/page_windows.h"
#include "commands/window/webview_ops.h"
#include "commands/workspace/workspace.h"
#include "core/i18n.h"
#include "data_location/location.h"
#include "data_location/lock/lock.h"
#include "data_location/move.h"
#include "db/start.h"
#include "diagnostics/fault.h"
#include "diagnostics/log.h"
#include "export/cache/cache.h"
#include "instance/instance.h"
#include "launcher/autostart.h"
#include "launcher/launcher.h"
#include "lib/handlers.h"
#include "platform/notifications/notifications.h"
#include "platform/runtime/runtime.h"
#include "reminder_notify/reminder_notify.h"
#include "reminder_scheduler/reminder_scheduler.h"
#include "reports/reporter/error_reporting.h"
#include "shutdown/close.h"
#include "shutdown/state/shutdown.h"
#include "tablet/crash_marker.h"
#include "update/pending_update.h"
#include "update/update.h"
#include "vault/leftovers.h"
#include "vault/task_catalog.h"
#include "vault/upgrade/upgrade.h"

namespace quorvane_lib {

namespace fs = std::filesystem;
namespace shell = platform::shell;
namespace catalog = vault::task_catalog;

namespace {

constexpr int kFatalStatus = 101;

// Nothing of the interface may run behind a start-up dialog.
void blank_main_window(const shell::AppHandle& app) { commands::window::show_blank_page(app, "main"); }

// What the orderly close does in other subsystems. The final step's writes,
// once the admitted work has ended, in this order: the pending page files
// (every mode), the main window's size (background and full), then on the
// database connection the task catalogs (every mode), the clean-exit marker
// and the fold of the write-ahead log that releases the data folder (full).
shutdown::CloseSteps close_steps() {
  using shutdown::CloseMode;
  const std::vector<CloseMode> every{CloseMode::Window, CloseMode::Background, CloseMode::Full};
  const std::vector<CloseMode> full{CloseMode::Full};
  shutdown::CloseSteps steps;
  steps.final_writes = {
      // Tries every page and logs each failure itself; the close goes on.
      {every, commands::content::flush_page_file_rewrites, {}},
      {{CloseMode::Background, CloseMode::Full}, shutdown::save_closing_window_size, {}},
      {every, {}, [](const shell::AppHandle&, sqlite3* handle) { return catalog::flush_task_catalog(handle); }},
      {full, {}, [](const shell::AppHandle&, sqlite3* handle) { return catalog::write_catalog_clean_exit(handle, true); }},
      // Logs its own failures; the close goes on either way.
      {full, {}, [](const shell::AppHandle& app, sqlite3* handle) -> Result<void> {
         data_location::lock::fold_wal_on_close(app, handle);
         return ok();
       }},
  };
  steps.enter_background = background::enter_background;
  steps.in_background = background::in_background;
  steps.main_window_close = background::handle_main_window_close;
  steps.close_decided = background::clear_close_decision;
  steps.page_window_gone = [](const shell::AppHandle& app, const std::string& label) {
    commands::window::emit_page_windows(app, label);
  };
  steps.beat_data_folder_lock = data_location::lock::beat_data_folder_lock_now;
  steps.own_window_size = [] { return commands::window::query_own_window_size(); };
  steps.remove_tablet_stream_marker = [](const shell::AppHandle&) { tablet::remove_tablet_stream_marker(); };
  steps.stop_reminder_scheduler = reminder_scheduler::stop_reminder_scheduler;
  steps.restart_reminder_scheduler = reminder_scheduler::restart_reminder_scheduler;
  return steps;
}

}  // namespace

bool is_hidden_launch(const std::vector<std::string>& arguments) {
  for (const std::string& argument : arguments)
    if (argument == "--hidden") return true;
  return false;
}

void register_startup_states(const shell::AppHandle& app, bool tiling_compositor) {
  router::set_handler_table(command_handlers());
  app->states.manage(std::make_shared<export_::cache::ExportCache>());
  app->states.manage(std::make_shared<commands::pdf::DeletedPdfPages>());
  app->states.manage(std::make_shared<commands::transcription::Transcriber>());
  app->states.manage(std::make_shared<update::PendingUpdate>());
  app->states.manage(std::make_shared<reminder_notify::PendingOpen>());
  app->states.manage(platform::notifications::desktop_notifications());
  app->states.manage(std::make_shared<data_location::PendingDataFolder>());
  platform::runtime::set_panic_reporter(&diagnostics::log_panic);
  app->states.manage(std::make_shared<platform::runtime::Runtime>());
  app->states.manage(std::make_shared<shutdown::Shutdown>(tiling_compositor));
  app->states.manage(std::make_shared<shutdown::CloseSteps>(close_steps()));
}

Result<void> setup_application(const shell::AppHandle& app, const std::vector<std::string>& arguments) {
  // The listener, the hidden flag and, for a visible launch, main.
  instance::start_instance_listener(app);
  const bool hidden = is_hidden_launch(arguments);
  if (!hidden) QV_TRY(commands::window::create_main_window(app));

  // The application folder, its log, the pen marker, privacy and the
  // language of the start-up dialogs.
  if (app->app_folder.empty()) {
    auto folder = shell::resolve_app_folder();
    if (!folder) return folder.error();
    app->app_folder = std::move(folder).value();
  }
  const fs::path app_folder = app->app_folder;
  diagnostics::open_program_log(app_folder);
  tablet::check_tablet_crash_marker(app_folder);
  data_location::make_app_dir_private(app_folder);
  set_ui_language(system_ui_language("system"));

  // The data folder and its lock; either may stop at a dialog.
  auto resolved = data_location::resolve_database_path(app_folder);
  if (!resolved) return resolved.error();
  const fs::path data_folder = resolved.value().folder;
  if (resolved.value().database_missing) {
    blank_main_window(app);
    data_location::ask_missing_data_folder(app, data_folder);
    return ok();
  }
  auto other = data_location::lock::check_data_folder_lock(app_folder, data_folder);
  if (!other) return other.error();
  if (other.value()) {
    blank_main_window(app);
    data_location::lock::ask_other_device(app, app_folder, *other.value());
    return ok();
  }

  // The vaults folder, the database and its stored language.
  auto opened = db::open_database_at_start(data_folder);
  if (!opened) {
    const CommandError& error = opened.error();
    if (error.kind != CommandError::Kind::NewerDatabase) return error;
    blank_main_window(app);
    data_location::ask_newer_database(app, data_folder, error.found, error.supported, hidden);
    return ok();
  }
  std::shared_ptr<db::Database> database = std::move(opened).value();

  // Vault paths after a move, the catalog into an empty database and
  // the default workspaces.
  {
    auto guard = db::lock_database(*database);
    if (!guard) return guard.error();
    sqlite3* handle = guard.value()->get();
    auto rebased = data_location::rebase_vault_paths(handle, database->vaults);
    if (!rebased) return rebased.error();
    for (const std::string& workspace : rebased.value()) catalog::mark_catalog_changed(workspace);
    fs::path failed_file;
    if (auto restored = catalog::restore_task_catalog(handle, database->vaults, &failed_file); !restored) {
      // The start stays stopped, but the user learns which file is damaged.
      if (!hidden && !failed_file.empty()) data_location::show_catalog_damaged(failed_file, restored.error());
      return restored.error();
    }
    QV_TRY(commands::workspace::create_default_workspaces(handle, database->vaults));
  }
  data_location::delete_moved_data_leftovers(app_folder, data_folder);

  // From here on every command body reaches the database.
  app->states.manage(database);
  commands::content::set_page_file_rewriter_app(app);

  // A run that ended inside the native pen stream turns it off.
  if (tablet::previous_run_ended_with_native_pen()) {
    auto guard = db::lock_database(*database);
    if (!guard) return guard.error();
    QV_TRY(commands::settings::write_global_setting(guard.value()->get(), "ink.nativePen", "false"));
  }

  reports::init_error_reporting(app, app_folder, *database);
  launcher::clear_start_attempts();

  const bool elsewhere = !data_location::paths_equal(data_folder, app_folder);
  QV_TRY(data_location::lock::start_data_lock_heartbeat(app, app_folder, data_folder, elsewhere));

  // The folder is ours now, and no command has run: what writes cut short
  // by a crash left goes (our temporary files only), then exports note
  // theirs for the next start. In a folder opened anyway beside another
  // device, that device's writes may be under way: its vaults stay as they are.
  if (data_location::lock::other_device_uses_data_folder(app)) {
    diagnostics::log_backend_info("another device uses the data folder: temporary files in the vaults stay");
  } else if (auto guard = db::lock_database(*database)) {
    vault::remove_blob_leftovers(guard.value()->get());
    commands::task_documents::remove_task_file_leftovers(guard.value()->get());
  }
  commands::export_::remove_export_leftovers(app_folder);
  app->states.manage(
      std::make_shared<commands::export_::ExportJournal>(app_folder / commands::export_::kExportJournalName));

  if (auto upgraded = vault::upgrade::upgrade_vault_format(*database, data_folder / "backups"); !upgraded)
    diagnostics::log_backend_warning("cannot upgrade the vault files: " + fmt_command_error(upgraded.error()));

  {
    auto guard = db::lock_database(*database);
    if (!guard) return guard.error();
    QV_TRY(catalog::check_catalog_clean_exit(guard.value()->get()));
  }
  {
    auto guard = db::lock_database(*database);
    if (!guard) return guard.error();
    refresh_launch_at_login(app, guard.value()->get());
  }

  // The workers, the tray and background mode, the update task.
  catalog::start_task_catalog_export(app);
  reminder_notify::listen_notification_clicks(app);
  reminder_scheduler::restart_reminder_scheduler(app);
  const bool tray = background::setup_tray(app);
  auto stay_hidden = background::setup_background_mode(app, hidden, tray);
  if (!stay_hidden) return stay_hidden.error();
  update::spawn_update_task(app, stay_hidden.value());
  return ok();
}

void run_setup_application(const shell::AppHandle& app, const std::vector<std::string>& arguments) {
  auto done = setup_application(app, arguments);
  if (done) return;
  // Before the log is open the line reaches stderr only.
  diagnostics::write_log_line(diagnostics::LogLevel::Error, "panic", fmt_command_error(done.error()));
  app->ops.exit(kFatalStatus);
}

}  // namespace quorvane_lib
