// Operations on a window's web view that the main window and page windows
// share: the touchpad pinch goes to the page, the microphone is allowed, and
// the web content process can be ended.
#pragma once

#include <string>
#include <string_view>

#include "platform/shell/shell.h"

namespace quorvane_lib::commands::window {

// The script that hands one pinch step to the page as a `quorvane-pinch`
// event; the numbers come from the JSON writer.
std::string pinch_script(std::string_view phase, double scale, double x, double y);

// Each logs a warning when the window's web view cannot be reached; a shell
// without web views has nothing to do.
void install_pinch_zoom_handler(const platform::shell::AppHandle& app, const std::string& window);
void allow_microphone_in_webview(const platform::shell::AppHandle& app, const std::string& window);
// Replaces the window's page with an empty one (behind a start-up dialog).
void show_blank_page(const platform::shell::AppHandle& app, const std::string& window);
void end_web_process(const platform::shell::AppHandle& app, const std::string& window);

}  // namespace quorvane_lib::commands::window
