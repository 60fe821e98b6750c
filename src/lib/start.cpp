#include "lib/start.h"

#include <thread>

#include "commands/content/page_file_rewriter.h"
#include "commands/window/hyprland.h"
#include "commands/workspace/workspace.h"
#include "data_location/location.h"
#include "data_location/lock/lock.h"
#include "db/open.h"
#include "db/start.h"
#include "diagnostics/fault.h"
#include "shutdown/close.h"
#include "diagnostics/log.h"
#include "platform/runtime/runtime.h"
#include "shutdown/shutdown.h"
#include "vault/task_catalog.h"
#include "vault/upgrade/upgrade.h"

namespace quorvane_lib {

namespace runtime = platform::runtime;
namespace catalog = vault::task_catalog;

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
