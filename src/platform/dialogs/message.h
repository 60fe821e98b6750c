// Native message dialogs (info, warning, error) with up to three buttons.
// Showing never blocks the caller: the answer arrives later through a
// callback, on the thread that delivers it.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quorvane_lib::platform::dialogs {

enum class MessageKind { Info, Warning, Error };

struct MessageDialog {
  MessageKind kind = MessageKind::Info;
  std::string title;
  std::string text;
  // Labels in shown order: the affirmative first, then the negative, the
  // cancelling last. Empty means the default single button.
  std::vector<std::string> buttons;
};

// The pressed button by position in `buttons`, or none when the dialog was
// closed without one (and for the default single button).
using MessageAnswer = std::function<void(std::optional<std::size_t> button)>;

// "info", "warning", "error".
const char* message_kind_name(MessageKind kind);

// Shows the dialog and returns at once.
void show_message_dialog(MessageDialog dialog, MessageAnswer on_answer = {});

// The position of `label` among the buttons, for a toolkit that reports the
// pressed button by its label.
std::optional<std::size_t> button_by_label(const MessageDialog& dialog, const std::string& label);

// {"kind":…,"title":…,"text":…,"buttons":[…]}, compact.
std::string describe_message_dialog(const MessageDialog& dialog);

// Who shows message dialogs. The window shell installs the toolkit's; tests
// and the command harness install a scripted one. Without any, the dialog is
// written to the log and counts as closed without a button.
using MessagePresenter = std::function<void(const MessageDialog& dialog, MessageAnswer on_answer)>;
void set_message_presenter(MessagePresenter presenter);

}  // namespace quorvane_lib::platform::dialogs
