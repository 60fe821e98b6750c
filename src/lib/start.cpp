#include "lib/start.h"

#include "platform/runtime/runtime.h"
#include "shutdown/close.h"

namespace quorvane_lib {

void close_native_core(const platform::shell::AppHandle& app, int code) {
  // The orderly close, as for an exit request; one already running goes on.
  platform::shell::RunEvent request{platform::shell::RunEventKind::ExitRequested, {}, code, 0, 0};
  if (!shutdown::handle_run_event(app, request)) app->ops.exit(code);
}

void stop_native_core(const platform::shell::AppHandle& app) {
  if (auto rt = app->states.get<platform::runtime::Runtime>()) rt->shutdown();
}

}  // namespace quorvane_lib
