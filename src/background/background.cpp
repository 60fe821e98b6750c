/*
 * Lets one process own the single-instance name and turns later launches into a callback inside
 * that owner. The callback takes the application handle from a mutex-guarded global, so the name
 * can be claimed before the application exists; until the handle is set, a forwarded launch has no
 * effect.
 */
#include "background/background.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "background/tray.h"
#include "launcher/launcher.h"
#include "platform/shell/single_instance.h"

namespace quorvane_lib::background {

namespace {

std::mutex g_mutex;
platform::shell::AppHandle g_app;

}  // namespace

void set_second_launch_app(platform::shell::AppHandle app) {
  std::lock_guard lock(g_mutex);
  g_app = std::move(app);
}

void handle_second_launch(const platform::shell::AppHandle& app, const std::vector<std::string>& args) {
  launcher::reset_start_attempts();
  // A login launch finds us already running: nothing to show.
  if (launcher::is_hidden_launch(args)) return;
  open_main_window(app);
}

bool setup_headless_tray(const platform::shell::AppHandle& app) {
  app->states.manage(std::make_shared<Background>());
  return false;
}

void claim_single_instance_or_exit(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  char cwd[4096];
  std::string folder = ::getcwd(cwd, sizeof cwd) ? cwd : "";
  auto claim = platform::shell::claim_single_instance(args, folder, [](const std::vector<std::string>& forwarded) {
    platform::shell::AppHandle app;
    {
      // Copied under the lock and used after it is released, so opening the window never holds up
      // set_second_launch_app.
      std::lock_guard lock(g_mutex);
      app = g_app;
    }
    if (app) handle_second_launch(app, forwarded);
  });
  if (!claim) {
    std::fprintf(stderr, "quorvane: %s\n", fmt_command_error(claim.error()).c_str());
    std::exit(1);
  }
  if (*claim == platform::shell::InstanceClaim::Forwarded) {
    // _Exit skips exit handlers and static destructors and need not flush stdio, hence the flush
    // first.
    std::fflush(nullptr);
    std::_Exit(0);
  }
}

}  // namespace quorvane_lib::background
