/*
 * Routes message dialogs to the installed presenter, and turns a dialog into JSON or a label into
 * a button position for presenters that need it. The presenter is process-wide state behind a
 * mutex. With none installed, the dialog is logged and answered with no button before
 * show_message_dialog returns.
 */
#include "platform/dialogs/message.h"

#include <mutex>

#include "diagnostics/log.h"
#include "json/write.h"

namespace quorvane_lib::platform::dialogs {

namespace {

std::mutex g_mutex;
MessagePresenter g_presenter;

}  // namespace

const char* message_kind_name(MessageKind kind) {
  switch (kind) {
    case MessageKind::Info: return "info";
    case MessageKind::Warning: return "warning";
    case MessageKind::Error: return "error";
  }
  // Reached only for a value outside the enumerators, which is reported as info.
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
    // The lock covers just the copy, so a presenter may itself show a dialog or install another
    // presenter without deadlocking on this mutex.
    std::lock_guard lock(g_mutex);
    presenter = g_presenter;
  }
  // Calling an empty std::function throws, so a caller that wants no answer gets a callback that
  // does nothing.
  if (!on_answer) on_answer = [](std::optional<std::size_t>) {};
  if (presenter) {
    presenter(dialog, std::move(on_answer));
    return;
  }
  // No toolkit to show it with: keep its text in the log.
  diagnostics::log_backend_info("dialog: " + dialog.title + ": " + dialog.text);
  on_answer(std::nullopt);
}

}  // namespace quorvane_lib::platform::dialogs
