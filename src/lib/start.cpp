#include "lib/start.h"

#include <thread>

#include "commands/content/page_file_rewriter.h"
#include "data_location/lock/lock.h"
#include "db/open.h"
#include "diagnostics/log.h"
#include "platform/runtime/runtime.h"
#include "shutdown/shutdown.h"
#include "vault/task_catalog.h"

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
  auto state = app->states.get<shutdown::Shutdown>();
  auto rt = app->states.get<runtime::Runtime>();
  // The wait runs off the main thread, which keeps serving the loop meanwhile.
  std::thread([app, state, rt, code] {
    if (state) shutdown::wait_for_in_flight(*state);
    (void)commands::content::flush_page_file_rewrites(app);
    close_database_steps(app);
    if (rt) rt->shutdown();
    app->ops.run_on_main([app, state, code] {
      if (state) shutdown::exit_application(*state, code, app->ops.exit);
      else app->ops.exit(code);
    });
  }).detach();
}

}  // namespace quorvane_lib
