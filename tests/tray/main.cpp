// qv-tray: the tray on its own. Prints whether it was built and what the
// menu does; reads "fr"/"en" (relabel) and "quit" lines on stdin.
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

#include "background/background.h"
#include "db/open.h"
#include "db/start.h"
#include "db/statement.h"
#include "background/tray.h"
#include "core/i18n.h"
#include "launcher/launcher.h"
#include "lib/setup.h"
#include "platform/shell/shell.h"

namespace shell = quorvane_lib::platform::shell;

// Runs the tray against an App whose window hooks flip a flag or print, so that a script can
// follow it on stdout. Startup states and the optional database go in before the tray is set up. A
// detached thread then reads commands from stdin and posts most of their work to the main loop,
// where gtk_main runs. The end of input or the exit hook ends the loop. Output is flushed because
// stdout is fully buffered on a pipe.
int main(int argc, char** argv) {
  quorvane_lib::launcher::remember_command_line(argc, argv);
  if (!gtk_init_check(nullptr, nullptr)) {
    std::puts("no display");
    return 2;
  }
  auto app = std::make_shared<shell::App>();
  app->ops.run_on_main = [](std::function<void()> fn) {
    // GLib carries a single pointer, so the function moves to the heap. The destroy notify frees
    // it, also when the source is removed without having run.
    auto* boxed = new std::function<void()>(std::move(fn));
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer d) -> gboolean {
          (*static_cast<std::function<void()>*>(d))();
          // Without this the idle source would run the function again and again.
          return G_SOURCE_REMOVE;
        },
        boxed, [](gpointer d) { delete static_cast<std::function<void()>*>(d); });
  };
  // The code is only printed; main still returns 0 once the loop has ended.
  app->ops.exit = [](int code) {
    std::printf("exit %d\n", code);
    std::fflush(stdout);
    gtk_main_quit();
  };
  // The window the tray opens and closing to the background removes.
  static bool main_window = true;
  app->ops.has_window = [](const std::string& label) { return label == "main" && main_window; };
  app->ops.present_window = [](const std::string&) -> quorvane_lib::Result<void> {
    std::puts("main window shown");
    std::fflush(stdout);
    return quorvane_lib::ok();
  };
  app->ops.window_labels = [] { return main_window ? std::vector<std::string>{"main"} : std::vector<std::string>{}; };
  app->ops.destroy_window = [](const std::string& label) -> quorvane_lib::Result<void> {
    main_window = false;
    std::printf("removed %s\n", label.c_str());
    std::fflush(stdout);
    return quorvane_lib::ok();
  };
  app->ops.emit = [](const std::optional<std::string>&, const std::string&, const std::string&) {};
  quorvane_lib::register_startup_states(app, false);
  quorvane_lib::background::set_second_launch_app(app);
  // A database in $QV_TRAY_DATA holds the background setting.
  if (const char* data = std::getenv("QV_TRAY_DATA")) {
    // A database that fails to open is not reported; the tray then starts without one.
    auto database = quorvane_lib::db::open_database_at_start(data);
    if (database) app->states.manage(std::move(database).value());
  }
  bool tray = quorvane_lib::background::setup_tray(app);
  std::printf("tray %s\n", tray ? "true" : "false");
  std::fflush(stdout);
  std::thread([app] {
    std::string line;
    while (std::getline(std::cin, line)) {
      if (line == "fr" || line == "en") {
        quorvane_lib::set_ui_language(line == "fr" ? quorvane_lib::UiLanguage::French
                                                   : quorvane_lib::UiLanguage::English);
        quorvane_lib::background::retranslate_tray_menu(app);
        // Posted rather than printed here, so it comes out after main-loop work already queued at
        // the same priority.
        app->ops.run_on_main([] { std::puts("relabelled"); std::fflush(stdout); });
      }
      if (line == "hidden") {
        app->ops.run_on_main([app] {
          auto stays = quorvane_lib::background::setup_background_mode(app, true, quorvane_lib::background::system_tray_available(app));
          // An error and a plain false both print "false".
          std::printf("hidden %s\n", stays && *stays ? "true" : "false");
          std::fflush(stdout);
        });
      }
      if (line == "close") {
        app->ops.run_on_main([app] { quorvane_lib::background::handle_main_window_close(app); });
      }
      if (line == "state") {
        app->ops.run_on_main([app] {
          std::printf("background %s\n", quorvane_lib::background::in_background(app) ? "true" : "false");
          std::fflush(stdout);
        });
      }
      if (line == "host") {
        // Runs on the reader thread, so its line may appear before the output of commands posted
        // earlier.
        std::printf("host %s\n", quorvane_lib::background::check_tray_host() ? "true" : "false");
        std::fflush(stdout);
      }
    }
    // gtk_main_quit belongs on the loop's thread. If input ends before gtk_main starts, the queued
    // call simply waits for the loop.
    app->ops.run_on_main([] { gtk_main_quit(); });
  }).detach();
  gtk_main();
  return 0;
}
