/*
 * Remembers the main window's size while it is being resized and writes it to the database away
 * from the main thread. Each resize stores the newest size and marks it dirty; at most one saver
 * job loops until nothing is dirty. The saver holds one unit of `in_flight`, so a final close
 * waits for it. At the close, the remembered size is captured again and written a last time.
 */
#include "shutdown/window_size.h"

#include <chrono>

#include "db/open.h"
#include "db/settings.h"
#include "diagnostics/log.h"
#include "platform/runtime/runtime.h"
#include "shutdown/close.h"

namespace quorvane_lib::shutdown {

namespace shell = platform::shell;
using shell::AppHandle;

namespace {

constexpr auto kSettleTime = std::chrono::milliseconds(400);

void lower_in_flight(Shutdown& state) {
  std::lock_guard lock(state.mutex);
  if (state.fields.in_flight > 0) --state.fields.in_flight;
  if (state.fields.in_flight == 0) state.wakeup.notify_all();
}

// For resizes at 0, 100 and 300 ms the first starts the saver, which normally wakes near 400 ms
// and writes only the last size. One arriving during that write sets the flag again and causes
// another pass.
void run_size_saver(const AppHandle& app, const std::shared_ptr<Shutdown>& state) {
  for (;;) {
    std::optional<WindowSize> size;
    {
      std::unique_lock lock(state->mutex);
      ShutdownFields& f = state->fields;
      // The flag is tested and the saver signed off under one lock. A resize therefore either is
      // seen here or finds no saver running and starts one.
      if (!f.size_dirty) {
        f.size_saver_running = false;
        break;
      }
      // Any notification ends the wait early: a close that set `closed`
      // wants the size written now.
      if (!f.closed) state->wakeup.wait_for(lock, kSettleTime);
      f.size_dirty = false;
      // Read after the wait, so sizes that arrived meanwhile replace the older one.
      size = f.last_window_size;
    }
    if (auto stored = store_window_size(app, size); !stored)
      diagnostics::log_backend_warning("cannot remember the window size: " + fmt_command_error(stored.error()));
  }
  lower_in_flight(*state);
}

}  // namespace

void note_main_window_size(const AppHandle& app, std::uint32_t width, std::uint32_t height) {
  auto state = app->states.get<Shutdown>();
  auto rt = app->states.get<platform::runtime::Runtime>();
  if (!state || !rt) return;
  {
    std::lock_guard lock(state->mutex);
    ShutdownFields& f = state->fields;
    // Refusing under the lock that also raises `in_flight` means no saver starts once the close
    // has stopped commands.
    if (f.closed) return;
    f.last_window_size = WindowSize{width, height};
    f.size_dirty = true;
    if (f.size_saver_running) return;
    f.size_saver_running = true;
    ++f.in_flight;
  }
  // The job's handle is dropped: the saver accounts for itself in `in_flight`.
  auto job = rt->spawn_blocking([app, state] { run_size_saver(app, state); });
  (void)job;
}

// Under a tiling compositor the passed size is ignored; the measured one is written and kept for
// the closing write. With no size or no database this succeeds without writing.
Result<void> store_window_size(const AppHandle& app, std::optional<WindowSize> size) {
  auto state = app->states.get<Shutdown>();
  bool tiling = false;
  if (state) {
    std::lock_guard lock(state->mutex);
    tiling = state->fields.tiling_compositor;
  }
  if (tiling) {
    // The compositor is asked without the mutex held, so a slow answer does not block resizes or
    // the gate.
    auto steps = app->states.get<CloseSteps>();
    auto measured = steps && steps->own_window_size ? steps->own_window_size() : std::nullopt;
    if (!measured) {
      diagnostics::log_backend_warning("cannot query the compositor window size; keeping the remembered geometry");
      return ok();
    }
    size = WindowSize{measured->first, measured->second};
    std::lock_guard lock(state->mutex);
    state->fields.compositor_window_size = size;
  }
  if (!size) return ok();
  auto database = app->states.get<db::Database>();
  if (!database) return ok();
  return db::save_window_size(*database, size->width, size->height);
}

// Does not ask the compositor again but uses the answer that store_window_size kept. If there was
// none, nothing is written.
Result<void> save_closing_window_size(const AppHandle& app) {
  auto state = app->states.get<Shutdown>();
  if (!state) return ok();
  std::optional<WindowSize> size;
  {
    std::lock_guard lock(state->mutex);
    size = state->fields.tiling_compositor ? state->fields.compositor_window_size : state->fields.last_window_size;
  }
  if (size) {
    if (auto database = app->states.get<db::Database>())
      QV_TRY(db::save_window_size(*database, size->width, size->height));
  }
  return ok();
}

// Without a "main" window the remembered size stays as it is. If the window exists but gives no
// visible size, the memory is cleared, so an outdated size is not written.
void capture_main_window_size(const AppHandle& app) {
  auto state = app->states.get<Shutdown>();
  if (!state || !app->ops.window_labels) return;
  auto labels = app->ops.window_labels();
  if (std::find(labels.begin(), labels.end(), "main") == labels.end()) return;
  std::optional<std::pair<std::uint32_t, std::uint32_t>> size;
  if (app->ops.visible_inner_size) size = app->ops.visible_inner_size("main");
  std::lock_guard lock(state->mutex);
  if (size) state->fields.last_window_size = WindowSize{size->first, size->second};
  else state->fields.last_window_size.reset();
}

}  // namespace quorvane_lib::shutdown
