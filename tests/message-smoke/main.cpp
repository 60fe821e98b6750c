// Shows one real message dialog of the kind named by the first argument and
// prints the answer (the button's position, or "none"). Driven by xdotool
// in a smoke test.
#include <gtk/gtk.h>

#include <cstdio>
#include <cstring>

#include "platform/dialogs/message.h"
#include "../test_support/focus_report.h"

namespace dialogs = quorvane_lib::platform::dialogs;

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  qvtest::report_focus_changes();
  dialogs::MessageDialog dialog;
  const char* kind = argc > 1 ? argv[1] : "info";
  dialog.kind = std::strcmp(kind, "error") == 0     ? dialogs::MessageKind::Error
                : std::strcmp(kind, "warning") == 0 ? dialogs::MessageKind::Warning
                                                    : dialogs::MessageKind::Info;
  dialog.title = "Message smoke";
  dialog.text = "Is the data folder there?";
  if (dialog.kind == dialogs::MessageKind::Warning) dialog.buttons = {"Retry", "Open anyway", "Quit"};
  dialogs::show_message_dialog(dialog, [](std::optional<std::size_t> button) {
    if (button) std::printf("%zu\n", *button);
    else std::printf("none\n");
    std::fflush(stdout);
    gtk_main_quit();
  });
  gtk_main();
  return 0;
}
