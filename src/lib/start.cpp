#include "lib/start.h"

#include <iostream>
#include <system_error>
#include <thread>

#include "commands/content/page_file_rewriter.h"
#include "commands/workspace/workspace.h"
#include "data_location/location.h"
#include "data_location/move/move.h"
#include "data_location/move/tree.h"
#include "data_location/lock/lock.h"
#include "commands/window/hyprland.h"
#include "db/start.h"
#include "shutdown/close.h"
#include "diagnostics/fault.h"
#include "diagnostics/log.h"
#include "lib/i18n.h"
#include "platform/runtime/runtime.h"
#include "shutdown/shutdown.h"
#include "vault/task_catalog.h"
#include "vault/upgrade/upgrade.h"

namespace quorvane_lib {

namespace fs = std::filesystem;
namespace runtime = platform::runtime;
namespace catalog = vault::task_catalog;

namespace {

constexpr int kFatal = 101;

// A fatal start step: the error goes to the log (and with it to stderr).
int fatal(std::string_view text) {
  diagnostics::write_log_line(diagnostics::LogLevel::Error, "panic", text);
  return kFatal;
}

int fatal(const CommandError& error) { return fatal(fmt_command_error(error)); }

}  // namespace

std::optional<int> start_native_core(const platform::shell::AppHandle& app, const StartOptions& options) {
  runtime::set_panic_reporter(&diagnostics::log_panic);
  app->states.manage(std::make_shared<runtime::Runtime>());
  app->states.manage(std::make_shared<shutdown::Shutdown>(commands::window::is_tiling_compositor()));
  app->states.manage(std::make_shared<shutdown::TranscriberCancel>());
  app->states.manage(std::make_shared<data_location::PendingDataFolder>());

  if (app->app_folder.empty()) {
    auto folder = platform::shell::resolve_app_folder();
    if (!folder) {
      diagnostics::write_log_line(diagnostics::LogLevel::Error, "backend", fmt_command_error(folder.error()));
      return 101;
    }
    app->app_folder = std::move(folder).value();
  }
  diagnostics::open_program_log(app->app_folder);
  const fs::path app_folder = app->app_folder;
  data_location::make_app_dir_private(app_folder);
  // The interface language from the environment until the database says more.
  set_ui_language(system_ui_language("system"));

  auto resolved = data_location::resolve_database_path(app_folder);
  if (!resolved) return fatal(resolved.error());
  const fs::path data_folder = resolved.value().folder;
  if (resolved.value().database_missing) {
    data_location::ask_missing_data_folder(app, data_folder);
    return std::nullopt;
  }

  auto other = data_location::lock::check_data_folder_lock(app_folder, data_folder);
  if (!other) return fatal(other.error());
  if (other.value()) {
    data_location::lock::ask_other_device(app, app_folder, *other.value());
    return std::nullopt;
  }

  auto database = db::open_database_at_start(data_folder);
  if (!database) {
    const CommandError& error = database.error();
    if (error.kind == CommandError::Kind::NewerDatabase) {
      data_location::ask_newer_database(app, data_folder, error.found, error.supported, options.hidden);
      return std::nullopt;
    }
    return fatal(error);
  }
  std::shared_ptr<db::Database> state = std::move(database).value();
  {
    auto guard = db::lock_database(*state);
    if (!guard) return fatal(guard.error());
    sqlite3* handle = guard.value()->get();
    auto rebased = data_location::move::rebase_vault_paths(handle, state->vaults);
    if (!rebased) return fatal(rebased.error());
    for (const std::string& id : *rebased) catalog::mark_catalog_changed(id);
    fs::path failed_file;
    if (auto restored = catalog::restore_task_catalog(handle, state->vaults, &failed_file); !restored) {
      // A catalog that cannot be restored stops the start; the user learns which.
      if (!options.hidden && !failed_file.empty()) data_location::show_catalog_damaged(failed_file, restored.error());
      return fatal(restored.error());
    }
    if (auto made = commands::workspace::create_default_workspaces(handle, state->vaults); !made) return fatal(made.error());
  }
  app->states.manage(state);
  commands::content::set_page_file_rewriter_app(app);
  data_location::move::delete_moved_data_leftovers(app_folder, data_folder);

  const bool differs = !data_location::paths_equal(data_folder, app_folder);
  if (auto beating = data_location::lock::start_data_lock_heartbeat(app, app_folder, data_folder, differs); !beating)
    return fatal(beating.error());
  {
    auto guard = db::lock_database(*state);
    if (!guard) return fatal(guard.error());
    if (auto checked = catalog::check_catalog_clean_exit(guard.value()->get()); !checked) return fatal(checked.error());
  }
  catalog::start_task_catalog_export(app);
  if (auto upgraded = vault::upgrade::upgrade_vault_format(*state, data_folder / "backups"); !upgraded)
    diagnostics::log_backend_warning("cannot upgrade the vault files: " + fmt_command_error(upgraded.error()));
  return std::nullopt;
}

void close_database_steps(const platform::shell::AppHandle& app) {
  auto state = app->states.get<db::Database>();
  if (!state) return;
  auto guard = db::lock_database(*state);
  if (!guard) {
    diagnostics::log_backend_warning("cannot close the data folder: " + fmt_command_error(guard.error()));
    return;
  }
  sqlite3* handle = guard.value()->get();
  if (auto flushed = catalog::flush_task_catalog(handle); !flushed)
    diagnostics::log_backend_warning("cannot write the task catalog: " + fmt_command_error(flushed.error()));
  else if (auto marked = catalog::write_catalog_clean_exit(handle, true); !marked)
    diagnostics::log_backend_warning("cannot write the task catalog: " + fmt_command_error(marked.error()));
  data_location::lock::fold_wal_on_close(app, handle);
}

void close_native_core(const platform::shell::AppHandle& app, int code) {
  // The orderly close, as for an exit request; one already running goes on.
  platform::shell::RunEvent request{platform::shell::RunEventKind::ExitRequested, {}, code, 0, 0};
  if (!shutdown::handle_run_event(app, request)) app->ops.exit(code);
}

void stop_native_core(const platform::shell::AppHandle& app) {
  if (auto rt = app->states.get<runtime::Runtime>()) rt->shutdown();
}

}  // namespace quorvane_lib
