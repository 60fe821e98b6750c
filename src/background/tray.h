// Background mode: the Background state, the tray icon and its menu, the
// decision between quitting and closing to the background, and reopening.
#pragma once

#include <atomic>
#include <functional>
#include <optional>
#include <mutex>
#include <string>
#include <vector>

#include "core/result.h"
#include "platform/shell/shell.h"
#include "platform/shell/web_shell.h"

namespace quorvane_lib::background {

struct TrayItems {
  void* open = nullptr;  // GtkMenuItem*
  void* quit = nullptr;
};

struct Background {
  std::mutex items_mutex;
  std::optional<TrayItems> tray_items;
  std::atomic<bool> tray_created{false};
  std::atomic<bool> tray_host_present{false};
  std::atomic<bool> in_background{false};
  std::atomic<bool> close_decision_pending{false};
  std::mutex restart_mutex;
  bool restart_started = false;
};

// Registers Background and builds the tray icon; false when there is none
// (the reason is logged). Main thread.
bool setup_tray(const platform::shell::AppHandle& app);

// Whether a panel owns org.kde.StatusNotifierWatcher.
bool check_tray_host();

// Hidden launch with the setting on and a tray: stays hidden (true).
// Otherwise the main window is opened (false).
Result<bool> setup_background_mode(const platform::shell::AppHandle& app, bool hidden, bool tray);

// Relabels the menu in the current language (any thread).
void retranslate_tray_menu(const platform::shell::AppHandle& app);

// The tray icon exists (app_info's systemTray).
bool system_tray_available(const platform::shell::AppHandle& app);

// True means quit; keeping on needs the setting, the tray and its host.
bool should_quit_on_close(const platform::shell::AppHandle& app);

// Opens (or brings back) the main window on the blocking pool, restarting
// into a newer installed version instead when one waits. Returns at once.
void open_main_window(const platform::shell::AppHandle& app);

// Brings the main window to the front, or builds and prepares it. Blocks.
Result<void> show_main_window(const platform::shell::AppHandle& app);

// The tray's "Quit" and a newer launch's quit: the orderly close.
void quit_application(const platform::shell::AppHandle& app);

// The user asked to close the main window and no exit is allowed yet: decide
// off the main thread between quitting and the background.
void handle_main_window_close(const platform::shell::AppHandle& app);

// Ends every window's web process and destroys the window; the process, its
// reminders and the tray go on.
Result<void> enter_background(const platform::shell::AppHandle& app);

// Whether the process runs without a main window.
bool in_background(const platform::shell::AppHandle& app);

// The close decision was applied: the next close of the main window decides
// again.
void clear_close_decision(const platform::shell::AppHandle& app);

// Sends what the session connection still holds (the reply to the tray
// menu's Quit click is written by the bus's own thread) before the process
// ends. Does nothing when the tray never connected.
void flush_session_bus();

// The libraries the tray probe tries, in order.
std::vector<std::string> tray_library_names();

}  // namespace quorvane_lib::background
