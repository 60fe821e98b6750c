#include "platform/dialogs/message.h"

#include <gtk/gtk.h>

#include <mutex>

#include <nlohmann/json.hpp>

#include "diagnostics/log.h"
#include "json/write.h"
#include "platform/dialogs/pickers.h"

namespace quorvane_lib::platform::dialogs {

namespace {

std::mutex g_mutex;
MessagePresenter g_presenter;

struct Shown {
  MessageDialog dialog;
  MessageAnswer answer;
};

// Built and shown on the main loop; the answer comes with the response.
gboolean show_with_toolkit(gpointer data) {
  auto* shown = static_cast<Shown*>(data);
  const MessageDialog& d = shown->dialog;
  GtkMessageType type = d.kind == MessageKind::Error     ? GTK_MESSAGE_ERROR
                        : d.kind == MessageKind::Warning ? GTK_MESSAGE_WARNING
                                                         : GTK_MESSAGE_INFO;
  GtkWidget* widget = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, type,
                                             d.buttons.empty() ? GTK_BUTTONS_OK : GTK_BUTTONS_NONE, "%s", d.title.c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(widget), "%s", d.text.c_str());
  gtk_window_set_title(GTK_WINDOW(widget), d.title.c_str());
  for (std::size_t i = 0; i < d.buttons.size(); ++i)
    gtk_dialog_add_button(GTK_DIALOG(widget), d.buttons[i].c_str(), static_cast<gint>(i));
  g_signal_connect_data(
      widget, "response",
      G_CALLBACK(+[](GtkDialog* dialog, gint response, gpointer user) {
        auto* s = static_cast<Shown*>(user);
        std::optional<std::size_t> button;
        if (response >= 0 && static_cast<std::size_t>(response) < s->dialog.buttons.size())
          button = static_cast<std::size_t>(response);
        MessageAnswer answer = std::move(s->answer);
        gtk_widget_destroy(GTK_WIDGET(dialog));
        answer(button);
      }),
      shown, [](gpointer user, GClosure*) { delete static_cast<Shown*>(user); }, GConnectFlags(0));
  gtk_widget_show_all(widget);
  return G_SOURCE_REMOVE;
}

}  // namespace

const char* message_kind_name(MessageKind kind) {
  switch (kind) {
    case MessageKind::Info: return "info";
    case MessageKind::Warning: return "warning";
    case MessageKind::Error: return "error";
  }
  return "info";
}

std::string describe_message_dialog(const MessageDialog& dialog) {
  std::string out = "{\"kind\":\"";
  out += message_kind_name(dialog.kind);
  out += "\",\"title\":";
  json::append_string(out, dialog.title);
  out += ",\"text\":";
  json::append_string(out, dialog.text);
  out += ",\"buttons\":[";
  for (std::size_t i = 0; i < dialog.buttons.size(); ++i) {
    if (i) out += ',';
    json::append_string(out, dialog.buttons[i]);
  }
  out += "]}";
  return out;
}

std::optional<std::size_t> button_by_label(const MessageDialog& dialog, const std::string& label) {
  for (std::size_t i = 0; i < dialog.buttons.size(); ++i)
    if (dialog.buttons[i] == label) return i;
  return std::nullopt;
}

void set_message_presenter(MessagePresenter presenter) {
  std::lock_guard lock(g_mutex);
  g_presenter = std::move(presenter);
}

void show_message_dialog(MessageDialog dialog, MessageAnswer on_answer) {
  MessagePresenter presenter;
  {
    std::lock_guard lock(g_mutex);
    presenter = g_presenter;
  }
  if (!on_answer) on_answer = [](std::optional<std::size_t>) {};
  if (presenter) {
    presenter(dialog, std::move(on_answer));
    return;
  }
#ifdef QUORVANE_TEST_HOOKS
  if (auto scripted = next_scripted_dialog_answer(describe_message_dialog(dialog))) {
    std::optional<std::size_t> button;
    if (!dialog.buttons.empty()) {
      auto value = nlohmann::json::parse(*scripted, nullptr, false);
      if (value.is_object() && value.contains("button")) {
        const auto& b = value["button"];
        if (b.is_number_unsigned()) button = b.get<std::size_t>();
        else if (b.is_string()) button = button_by_label(dialog, b.get<std::string>());
      }
    }
    // Answered from the main loop, as a shown dialog would be.
    auto* later = new std::function<void()>([on_answer = std::move(on_answer), button] { on_answer(button); });
    g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE,
        [](gpointer data) -> gboolean {
          (*static_cast<std::function<void()>*>(data))();
          return G_SOURCE_REMOVE;
        },
        later, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    return;
  }
#endif
  if (gdk_display_get_default() == nullptr) {
    // No toolkit to show it with: keep its text in the log.
    diagnostics::log_backend_info("dialog: " + dialog.title + ": " + dialog.text);
    on_answer(std::nullopt);
    return;
  }
  g_main_context_invoke(nullptr, show_with_toolkit, new Shown{std::move(dialog), std::move(on_answer)});
}

}  // namespace quorvane_lib::platform::dialogs
