// The WebKitGTK shell: GTK windows by label, each holding one web view that
// loads the embedded interface, the command channel, events to the pages,
// run events and the setup hook. All GTK work happens on the main loop; the
// operations below that say "any thread" post themselves there.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "platform/shell/manifest.h"
#include "platform/shell/shell.h"

namespace quorvane_lib::platform::shell {

enum class RunEventKind { CloseRequested, Destroyed, ExitRequested, Exit, Resized };

struct RunEvent {
  RunEventKind kind = RunEventKind::Exit;
  std::string window;         // CloseRequested, Destroyed, Resized
  std::optional<int> code;    // ExitRequested, Exit
  int width = 0, height = 0;  // Resized, in logical pixels
};

// "close-requested", "destroyed", "exit-requested", "exit", "resized".
const char* run_event_name(RunEventKind kind);

struct WebShellConfig {
  // The program's own commands (not "plugin:"). Answers false for a name it
  // does not know; the shell then rejects with "Command <name> not found".
  std::function<bool(const AppHandle&, IncomingCommand)> invoke;
  // Runs once on the main loop before anything else there.
  std::function<void(const AppHandle&)> setup;
  // Answers true to prevent the default action (a close request closing the
  // window, an exit request ending the loop).
  std::function<bool(const AppHandle&, const RunEvent&)> on_run_event;
  // WebDriver may drive the web views (test-hook builds only).
  bool automation = false;
};

// Builds the application on the shell: the web context with its persistent
// data folders under the application folder, the schemes and the operations
// of `ShellOps`. Call once, on the main thread, after gtk_init.
AppHandle create_web_app(WebShellConfig config);

// Runs the setup hook and the main loop; answers the exit code.
int run_web_app(const AppHandle& app);

// Builds a window from `config` (main thread). Fails with a Shell error when
// the label is taken.
Result<void> build_window(const AppHandle& app, const manifest::WindowConfig& config);

// Labels of the windows that exist now (main thread).
std::vector<std::string> window_labels();

// Sends one message of a streaming channel that `window` created; messages of
// one channel reach the page in the order of these calls. Any thread.
void send_channel_message(const std::string& window, std::uint64_t channel, std::string payload_json);

// Runs `body` as the body of an async function in the page of `window` and
// hands its awaited result, as JSON text, to `done` (none on failure or when
// the window is gone). Main thread.
void call_in_page(const std::string& window, const std::string& body,
                  std::function<void(std::optional<std::string> json)> done);

// The channel id that an argument value "__CHANNEL__:<id>" names.
std::optional<std::uint64_t> parse_channel_argument(std::string_view value);

// Whether the arrays and objects of a JSON text nest at most `limit` deep
// (strings are skipped); deeper arguments are refused before parsing.
bool json_nesting_within(std::string_view text, int limit);

// The origin of every page of the interface.
inline constexpr std::string_view kAppOrigin = "quorvane://localhost";

// Whether `uri` is a page of our own origin.
bool is_app_uri(std::string_view uri);

// The permission decision for a capture request: granted only for the
// microphone alone, asked by a page of our origin.
bool grants_capture(std::string_view page_uri, bool audio, bool video);

enum class PermissionKind { Microphone, Camera, MicrophoneAndCamera, DisplayCapture, Geolocation, Notifications,
                            PointerLock, Other };
enum class PermissionDecision { Grant, NoDecision };

// The one web-view permission policy: a microphone request from a page of
// our origin in a window we built is granted; everything else is left to
// the web view's default, which refuses.
PermissionDecision decide_permission(PermissionKind kind, std::string_view page_uri, bool our_window);

}  // namespace quorvane_lib::platform::shell
