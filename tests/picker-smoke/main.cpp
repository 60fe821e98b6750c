// Opens one real picker from a worker thread while the main loop runs, and
// prints the chosen paths, one a line. Driven by xdotool in a smoke test.
#include <gtk/gtk.h>

#include <cstdio>
#include <cstring>
#include <thread>

#include "platform/dialogs/pickers.h"
#include "../test_support/focus_report.h"

namespace dialogs = quorvane_lib::platform::dialogs;

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  qvtest::report_focus_changes();
  dialogs::PickerRequest request;
  request.kind = argc > 1 && std::strcmp(argv[1], "folder") == 0 ? dialogs::PickerKind::Folder
                 : argc > 1 && std::strcmp(argv[1], "save") == 0 ? dialogs::PickerKind::Save
                                                                 : dialogs::PickerKind::Open;
  request.title = "Picker smoke";
  std::thread worker([&] {
    for (const auto& path : dialogs::pick_paths(request)) std::printf("%s\n", path.c_str());
    std::fflush(stdout);
    g_idle_add([](gpointer) -> gboolean {
      gtk_main_quit();
      return G_SOURCE_REMOVE;
    }, nullptr);
  });
  gtk_main();
  worker.join();
  return 0;
}
