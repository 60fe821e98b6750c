// qv-tray: the tray on its own. Prints whether it was built and what the
// menu does; reads "fr"/"en" (relabel) and "quit" lines on stdin.
#include <gtk/gtk.h>

#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

#include "background/background.h"
#include "background/tray.h"
#include "lib/i18n.h"
#include "platform/shell/shell.h"

namespace shell = quorvane_lib::platform::shell;

int main() {
  if (!gtk_init_check(nullptr, nullptr)) {
    std::puts("no display");
    return 2;
  }
  auto app = std::make_shared<shell::App>();
  app->ops.run_on_main = [](std::function<void()> fn) {
    auto* boxed = new std::function<void()>(std::move(fn));
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer d) -> gboolean {
          (*static_cast<std::function<void()>*>(d))();
          return G_SOURCE_REMOVE;
        },
        boxed, [](gpointer d) { delete static_cast<std::function<void()>*>(d); });
  };
  app->ops.exit = [](int code) {
    std::printf("exit %d\n", code);
    std::fflush(stdout);
    gtk_main_quit();
  };
  quorvane_lib::background::set_second_launch_app(app, [](const shell::AppHandle&) {
    std::puts("main window shown");
    std::fflush(stdout);
  });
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
        app->ops.run_on_main([] { std::puts("relabelled"); std::fflush(stdout); });
      }
      if (line == "host") {
        std::printf("host %s\n", quorvane_lib::background::check_tray_host() ? "true" : "false");
        std::fflush(stdout);
      }
    }
    app->ops.run_on_main([] { gtk_main_quit(); });
  }).detach();
  gtk_main();
  return 0;
}
