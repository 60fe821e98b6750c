#include "lib/start.h"

#include <thread>

#include "db/start.h"
#include "diagnostics/fault.h"
#include "diagnostics/log.h"
#include "instance/instance.h"
#include "lib/autostart.h"
#include "lib/launcher.h"
#include "lib/i18n.h"
#include "platform/runtime/runtime.h"
#include "shutdown/shutdown.h"

namespace quorvane_lib {

namespace runtime = platform::runtime;

std::optional<int> start_native_core(const platform::shell::AppHandle& app) {
  runtime::set_panic_reporter(&diagnostics::log_panic);
  app->states.manage(std::make_shared<runtime::Runtime>());
  app->states.manage(std::make_shared<shutdown::Shutdown>(false));

  if (app->app_folder.empty()) {
    auto folder = platform::shell::resolve_app_folder();
    if (!folder) {
      diagnostics::write_log_line(diagnostics::LogLevel::Error, "backend", fmt_command_error(folder.error()));
      return 101;
    }
    app->app_folder = std::move(folder).value();
  }
  diagnostics::open_program_log(app->app_folder);
  instance::start_instance_listener(app);
  // The interface language from the environment until the database says more.
  set_ui_language(system_ui_language("system"));

  // The data folder is the application folder until its location can be chosen.
  auto database = db::open_database_at_start(app->app_folder);
  if (!database) {
    const CommandError& error = database.error();
    if (error.kind == CommandError::Kind::NewerDatabase) {
      // The start stops here; the commands that need the database refuse.
      diagnostics::log_backend_warning("cannot open the database: " + fmt_command_error(error));
      return std::nullopt;
    }
    diagnostics::write_log_line(diagnostics::LogLevel::Error, "backend",
                                "cannot open the database: " + fmt_command_error(error));
    return 101;
  }
  app->states.manage(std::move(database).value());
  launcher::clear_start_attempts();
  refresh_launch_at_login_at_start(app);
  return std::nullopt;
}

void close_native_core(const platform::shell::AppHandle& app, int code) {
  auto state = app->states.get<shutdown::Shutdown>();
  auto rt = app->states.get<runtime::Runtime>();
  // The wait runs off the main thread, which keeps serving the loop meanwhile.
  std::thread([app, state, rt, code] {
    if (state) shutdown::wait_for_in_flight(*state);
    if (rt) rt->shutdown();
    app->ops.run_on_main([app, state, code] {
      if (state) shutdown::exit_application(*state, code, app->ops.exit);
      else app->ops.exit(code);
    });
  }).detach();
}

}  // namespace quorvane_lib
