// The program entry: the process checks, the application on the window
// shell, the main window, and the loop.
#include <gtk/gtk.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <cstring>
#include <memory>

#include "background/background.h"
#include "background/tray.h"
#include "commands/window/main_window.h"
#include "diagnostics/log.h"
#include "instance/instance.h"
#include "lib/launcher.h"
#include "lib/error.h"
#include "lib/incoming.h"
#include "lib/start.h"
#include "platform/shell/web_shell.h"

namespace shell = quorvane_lib::platform::shell;

namespace {

// Settings taken from the command line. The flag stays false unless a test build finds its
// argument, so a normal run never turns automation on.
struct Options {
  bool automation = false;
};

// Starts at 1 to pass over the program name. Arguments it does not know are ignored without an
// error, because the launch steps in main read the same argv for their own flags.
Options read_options(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
#ifdef QUORVANE_TEST_HOOKS
    // WebDriver drives the web views only in a test build.
    if (std::strcmp(argv[i], "--automation") == 0) options.automation = true;
#endif
  }
  return options;
}

#ifdef QUORVANE_TEST_HOOKS
// Windows besides main for the end-to-end tests, until page windows and the
// update window have their own commands: "label=address;label=address".
void open_test_windows(const shell::AppHandle& app) {
  const char* spec = std::getenv("QUORVANE_TEST_WINDOWS");
  if (!spec) return;
  std::string text = spec;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find(';', pos);
    // The last item needs no closing semicolon: its end becomes the text's size, pos then lies one
    // past it, and the loop stops.
    if (end == std::string::npos) end = text.size();
    std::string item = text.substr(pos, end - pos);
    pos = end + 1;
    std::size_t eq = item.find('=');
    // An item without "=" is skipped, which also covers the empty one between two semicolons.
    if (eq == std::string::npos) continue;
    quorvane_lib::manifest::WindowConfig config;
    // Only the first "=" splits, so the address may hold more of them: "a=page?x=1" gives the
    // label "a" and the address "page?x=1".
    config.label = item.substr(0, eq);
    config.url = item.substr(eq + 1);
    config.title = config.label;
    config.width = 800;
    config.height = 600;
    config.visible = true;
    if (auto built = shell::build_window(app, config); !built)
      std::fprintf(stderr, "quorvane: %s\n", quorvane_lib::fmt_command_error(built.error()).c_str());
  }
}
#endif

// Handed to the shell as config.setup. A failed core start supplies the exit status itself, and
// the return keeps a window from being built on a core that did not start.
void setup_application(const shell::AppHandle& app) {
  if (auto failure = quorvane_lib::start_native_core(app)) {
    app->ops.exit(*failure);
    return;
  }
  // A hidden launch builds no main window here; the second-launch callback in main can build it
  // later.
  bool hidden = quorvane_lib::launcher::is_hidden_launch(quorvane_lib::launcher::command_line());
  if (!hidden) {
    if (auto built = quorvane_lib::commands::window::create_main_window(app); !built) {
      std::fprintf(stderr, "quorvane: %s\n", quorvane_lib::fmt_command_error(built.error()).c_str());
      app->ops.exit(101);
      return;
    }
  }
  // The tray comes first because background mode is told whether there is one.
  bool tray = quorvane_lib::background::setup_tray(app);
  (void)quorvane_lib::background::setup_background_mode(app, hidden, tray);
#ifdef QUORVANE_TEST_HOOKS
  open_test_windows(app);
#endif
}

}  // namespace

// The handover, the instance choice and the single-instance claim come before gtk_init, so a
// launch that ends in one of them never opens a display connection.
int main(int argc, char** argv) {
  quorvane_lib::launcher::launcher_handover(argc, argv);
  quorvane_lib::instance::resolve_instance_launch(argc, argv);
  quorvane_lib::background::claim_single_instance_or_exit(argc, argv);
  Options options = read_options(argc, argv);
  gtk_init(nullptr, nullptr);

  shell::WebShellConfig config;
  config.invoke = quorvane_lib::dispatch_incoming_command;
  config.setup = setup_application;
  config.automation = options.automation;
  shell::AppHandle app = shell::create_web_app(std::move(config));
  quorvane_lib::background::set_window_hooks({shell::window_labels, shell::remove_web_window, {}});
  quorvane_lib::background::set_second_launch_app(app, [](const shell::AppHandle& app) {
    auto labels = shell::window_labels();
    // With a window labelled "main" present there is nothing to build. After a hidden start there
    // is none, and this launch creates it; a failure is only logged, since the program is already
    // running.
    if (std::find(labels.begin(), labels.end(), "main") != labels.end()) return;
    if (auto built = quorvane_lib::commands::window::create_main_window(app); !built)
      quorvane_lib::diagnostics::log_backend_warning("cannot open the window: " +
                                                     quorvane_lib::fmt_command_error(built.error()));
  });
  return shell::run_web_app(app);
}
