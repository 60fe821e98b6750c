/*
 * Supplies the presenter behind show_message_dialog: one builds a GTK dialog, and in test-hook
 * builds another reads its answers from a script file. A dialog may be requested from another
 * thread; the request or its answer then travels to the default main context in a heap object that
 * is freed after use. The script position is shared state behind a mutex and moves on only for
 * dialogs that list buttons.
 */
#include "platform/dialogs/message_presenters.h"

#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/dialogs/message.h"

namespace quorvane_lib::platform::dialogs {

namespace {

struct Pending {
  MessageDialog dialog;
  MessageAnswer answer;
};

gboolean show_on_main(gpointer data) {
  auto* pending = static_cast<Pending*>(data);
  GtkMessageType type = pending->dialog.kind == MessageKind::Error     ? GTK_MESSAGE_ERROR
                        : pending->dialog.kind == MessageKind::Warning ? GTK_MESSAGE_WARNING
                                                                       : GTK_MESSAGE_INFO;
  // The message parameters are printf formats, so title and text go through "%s"; a percent sign
  // in them would otherwise be read as a conversion.
  GtkWidget* widget = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, type,
                                             pending->dialog.buttons.empty() ? GTK_BUTTONS_OK : GTK_BUTTONS_NONE,
                                             "%s", pending->dialog.title.c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(widget), "%s", pending->dialog.text.c_str());
  gtk_window_set_title(GTK_WINDOW(widget), pending->dialog.title.c_str());
  // Each button's position serves as its response id. GTK's own ids, for OK or for closing the
  // window, are negative, so they fail the range test in the handler and yield no button.
  for (std::size_t i = 0; i < pending->dialog.buttons.size(); ++i)
    gtk_dialog_add_button(GTK_DIALOG(widget), pending->dialog.buttons[i].c_str(), int(i));
  g_signal_connect(widget, "response", G_CALLBACK(+[](GtkDialog* dialog, gint response, gpointer data) {
                     auto* pending = static_cast<Pending*>(data);
                     std::optional<std::size_t> button;
                     if (response >= 0 && std::size_t(response) < pending->dialog.buttons.size())
                       button = std::size_t(response);
                     gtk_widget_destroy(GTK_WIDGET(dialog));
                     // The callback is moved out so that the widget and the Pending are gone
                     // before it runs.
                     MessageAnswer answer = std::move(pending->answer);
                     delete pending;
                     answer(button);
                   }),
                   pending);
  gtk_widget_show_all(widget);
  return G_SOURCE_REMOVE;
}

void present_with_gtk(const MessageDialog& dialog, MessageAnswer answer) {
  // The dialog is copied because the call may be queued for the main loop and run after the
  // caller's reference has gone.
  g_main_context_invoke(nullptr, show_on_main, new Pending{dialog, std::move(answer)});
}

#ifdef QUORVANE_TEST_HOOKS
std::mutex g_script_mutex;
std::size_t g_script_next = 0;

// Prints the dialog to stderr and takes the next line of the script; a
// dialog with the default single button takes none.
void present_scripted(const std::string& file, const MessageDialog& dialog, MessageAnswer answer) {
  std::optional<std::size_t> button;
  {
    std::lock_guard lock(g_script_mutex);
    std::string line = "{\"dialog\":" + describe_message_dialog(dialog) + "}\n";
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
    if (!dialog.buttons.empty()) {
      std::ifstream in(file);
      std::string text;
      bool found = true;
      // The file is read from its start each time: with g_script_next at 2, three lines are read
      // and the third is kept. When the script is shorter, no button is chosen and the position
      // stays.
      for (std::size_t i = 0; i <= g_script_next; ++i)
        if (!std::getline(in, text)) found = false;
      if (found) {
        ++g_script_next;
        // Without exceptions, bad JSON gives a discarded value that is not an object, so the line
        // is used up and means no button.
        auto value = nlohmann::json::parse(text, nullptr, false);
        if (value.is_object() && value.contains("button")) {
          auto& b = value["button"];
          if (b.is_number_unsigned()) button = b.get<std::size_t>();
          else if (b.is_string()) button = button_by_label(dialog, b.get<std::string>());
        }
        // With two buttons, {"button":1} picks the second, while 2 is dropped.
        if (button && *button >= dialog.buttons.size()) button.reset();
      }
    }
  }
  // The script lock is already released here, since the callback may run on this thread at once
  // and show the next scripted dialog.
  auto* boxed = new std::pair<MessageAnswer, std::optional<std::size_t>>(std::move(answer), button);
  g_main_context_invoke(nullptr, +[](gpointer data) -> gboolean {
    auto* boxed = static_cast<std::pair<MessageAnswer, std::optional<std::size_t>>*>(data);
    boxed->first(boxed->second);
    delete boxed;
    return G_SOURCE_REMOVE;
  }, boxed);
}
#endif

}  // namespace

void install_program_message_presenter() {
#ifdef QUORVANE_TEST_HOOKS
  if (const char* file = std::getenv("QUORVANE_TEST_DIALOGS"); file && *file) {
    std::string script = file;
    set_message_presenter([script](const MessageDialog& dialog, MessageAnswer answer) {
      present_scripted(script, dialog, std::move(answer));
    });
    return;
  }
#endif
  set_message_presenter(present_with_gtk);
}

}  // namespace quorvane_lib::platform::dialogs
