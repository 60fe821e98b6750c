/*
 * Keeps the program reachable without a window: builds a tray icon from a library opened at run
 * time, chooses on a close between quitting and staying, and brings the window back. The main
 * thread, pool jobs and detached threads share the flags of one Background record, which has to be
 * registered first; without it a close quits and reopening does nothing. A close request goes to a
 * blocking job that reads the setting and looks for a panel, then returns to the main thread to be
 * applied.
 */
#include "background/tray.h"

#include <dlfcn.h>
#include <gio/gio.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <thread>

#include "background/background.h"
#include "background/indicator_context.h"
#include "db/open.h"
#include "db/statement.h"
#include "diagnostics/log.h"
#include "core/i18n.h"
#include "launcher/launcher.h"
#include "commands/window/main_window.h"
#include "commands/window/webview_ops.h"
#include "platform/runtime/runtime.h"
#include "shutdown/close.h"
#include "shutdown/restart.h"
#include "shutdown/state/shutdown.h"

namespace quorvane_lib::background {

namespace {

using namespace std::chrono_literals;

// The few entry points of libappindicator3 that the tray uses; the library
// is opened at run time so that the program starts without it.
using IndicatorNew = void* (*)(const char* id, const char* icon, int category);
using IndicatorSetStatus = void (*)(void* self, int status);
using IndicatorSetMenu = void (*)(void* self, GtkMenu* menu);
using IndicatorSetTitle = void (*)(void* self, const char* title);
// These repeat values of the library's own enums, whose header is not included, and must stay
// equal to them.
constexpr int kCategoryApplicationStatus = 0;
constexpr int kStatusActive = 1;

const char* kLibraries[] = {"libayatana-appindicator3.so.1", "libappindicator3.so.1", "libayatana-appindicator3.so",
                            "libappindicator3.so"};

// Null for an empty handle; callers also take null to mean that Background was not registered.
std::shared_ptr<Background> state_of(const platform::shell::AppHandle& app) {
  return app ? app->states.get<Background>() : nullptr;
}

// Reads window.keepRunningInBackground: on unless exactly "false".
Result<bool> keep_running_setting(const platform::shell::AppHandle& app) {
  auto database = app->states.get<db::Database>();
  if (!database) return CommandError::invalid("the database is not open");
  auto guard = db::lock_database(*database);
  if (!guard) return std::move(guard).error();
  auto value = db::read_global_setting_value((**guard).get(), "window.keepRunningInBackground");
  if (!value) {
    // A missing row means the setting was never stored and counts as on; other database errors go
    // to the caller.
    if (db::is_no_row(value.error())) return true;
    return db::to_command_error(value.error());
  }
  // The comparison is exact: "true", "0" and "False" all leave the setting on.
  return *value != "false";
}

void on_menu_activate(GtkMenuItem*, gpointer data) {
  auto* which = static_cast<std::pair<platform::shell::AppHandle, std::string>*>(data);
  // The two words must match those setup_tray stores in the pairs; another word would make the
  // click do nothing.
  if (which->second == "open") open_main_window(which->first);
  else if (which->second == "quit") quit_application(which->first);
}

// Without a runtime (a shell used on its own) a thread of its own does.
void on_blocking_pool(const platform::shell::AppHandle& app, std::function<void()> job) {
  if (auto rt = app->states.get<platform::runtime::Runtime>()) {
    (void)rt->spawn_blocking(std::move(job));
  } else {
    // Nothing joins this thread, so a job must own what it captures; the callers here capture the
    // handle by value.
    std::thread(std::move(job)).detach();
  }
}

// Checks for a panel up to 21 times with a second's sleep after each miss, because at login the
// panel may start later than this program. A panel found on the third check costs two sleeps; with
// none after at least 21 seconds the window opens, since otherwise the user would see neither
// window nor icon.
void watch_hidden_launch_tray(platform::shell::AppHandle app) {
  auto state = state_of(app);
  bool present = false;
  for (int i = 0; i < 21 && !present; ++i) {
    present = check_tray_host();
    if (!present) {
      diagnostics::log_debug_line("backend", "hidden launch: no panel yet");
      std::this_thread::sleep_for(1s);
    }
  }
  if (state) state->tray_host_present = present;
  if (present) diagnostics::log_debug_line("backend", "hidden launch: a panel shows the tray icon");
  if (!present) {
    diagnostics::log_backend_warning("hidden launch: no panel shows the tray icon, opening the window");
    open_main_window(app);
  }
}

}  // namespace

bool in_background(const platform::shell::AppHandle& app) {
  auto state = state_of(app);
  return state && state->in_background;
}

// Re-arms handle_main_window_close, which ignores close requests while this flag is set.
void clear_close_decision(const platform::shell::AppHandle& app) {
  if (auto state = state_of(app)) state->close_decision_pending = false;
}

void handle_main_window_close(const platform::shell::AppHandle& app) {
  auto state = state_of(app);
  if (!state) {
    // Without Background there is no tray to come back from, so the close takes the same route as
    // the tray's Quit.
    shutdown::start_close(app, std::nullopt, 0);
    return;
  }
  // Two quick close requests make one decision.
  if (state->close_decision_pending.exchange(true)) return;
  // The decision takes the database lock and may wait seconds for the bus, which would freeze the
  // interface on the main thread. Only applying the result goes back there.
  on_blocking_pool(app, [app] {
    const bool quit = should_quit_on_close(app);
    app->ops.run_on_main([app, quit] { shutdown::apply_close_decision(app, quit); });
  });
}

Result<void> enter_background(const platform::shell::AppHandle& app) {
  auto state = state_of(app);
  if (!state) return CommandError::shell("background mode is not set up");
  // Set before the first window goes, so in_background already answers true during the teardown; a
  // window that cannot be destroyed takes it back.
  state->in_background = true;
  if (!app->ops.window_labels || !app->ops.destroy_window) return ok();
  for (const std::string& label : app->ops.window_labels()) {
    commands::window::end_web_process(app, label);
    if (auto removed = app->ops.destroy_window(label); !removed) {
      state->in_background = false;
      return removed;
    }
  }
  return ok();
}

std::vector<std::string> tray_library_names() {
#ifdef QUORVANE_TEST_HOOKS
  // Tests hide the library by naming others.
  if (const char* names = std::getenv("QUORVANE_TEST_TRAY_LIBRARIES")) {
    // The variable is a colon-separated list whose empty parts are skipped: "a.so::b.so" gives two
    // names, and ":" gives none, so setup_tray finds no library.
    std::vector<std::string> out;
    std::stringstream in(names);
    std::string name;
    while (std::getline(in, name, ':'))
      if (!name.empty()) out.push_back(name);
    return out;
  }
#endif
  return {std::begin(kLibraries), std::end(kLibraries)};
}

namespace {
// One session connection for the life of the process. A connection fetched
// and released per check could drop the shared bus to no reference while the
// indicator's own asynchronous fetch was under way, leaving it without one.
std::atomic<GDBusConnection*> g_session_bus{nullptr};

// The static initialiser connects once, and threads arriving meanwhile wait for it. A failure is
// kept too: null then stands for the rest of the process and check_tray_host answers false.
GDBusConnection* session_bus() {
  static GDBusConnection* bus = [] {
    GError* error = nullptr;
    GDBusConnection* connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!connection) {
      diagnostics::log_backend_warning(std::string("no session bus for the tray: ") +
                                       (error ? error->message : "unknown error"));
      g_clear_error(&error);
    }
    // Published apart from the static so that flush_session_bus can tell whether a connection
    // exists without opening one.
    g_session_bus = connection;
    return connection;
  }();
  return bus;
}
}  // namespace

void flush_session_bus() {
  GDBusConnection* bus = g_session_bus.load();
  if (!bus) return;
  GError* error = nullptr;
  // Blocks until the queued messages are written out; a failure is logged and the shutdown goes
  // on.
  if (!g_dbus_connection_flush_sync(bus, nullptr, &error)) {
    diagnostics::log_backend_warning(std::string("cannot send the session bus's last messages: ") + error->message);
    g_clear_error(&error);
  }
}

// The bus daemon itself answers this question, so a hung panel does not delay it. The call can
// still block its thread for up to 5000 ms, and an error or timeout counts as no panel.
bool check_tray_host() {
  GError* error = nullptr;
  GDBusConnection* bus = session_bus();
  if (!bus) return false;
  GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "NameHasOwner",
                                                g_variant_new("(s)", "org.kde.StatusNotifierWatcher"),
                                                G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
  if (!reply) {
    g_clear_error(&error);
    return false;
  }
  gboolean owned = FALSE;
  g_variant_get(reply, "(b)", &owned);
  g_variant_unref(reply);
  return owned;
}

bool setup_tray(const platform::shell::AppHandle& app) {
  // Registered before the first check that can fail, so a run without an icon still has the state
  // that closing and reopening rely on.
  app->states.manage(std::make_shared<Background>());
  auto state = state_of(app);
  auto no_tray = [](const std::string& error) {
    diagnostics::log_backend_warning("no system tray, closing the window quits: " + error);
    return false;
  };
  // Without a display (the command harness, a session without graphics)
  // there is no panel to show an icon.
  if (!gdk_display_get_default()) return no_tray("no display");
  void* library = nullptr;
  for (auto& name : tray_library_names()) {
    library = ::dlopen(name.c_str(), RTLD_LAZY);
    if (library) break;
  }
  if (!library) return no_tray(translate("error.tray_library_missing"));
  // Kept open: the indicator lives as long as the process.
  auto indicator_new = reinterpret_cast<IndicatorNew>(::dlsym(library, "app_indicator_new"));
  auto set_status = reinterpret_cast<IndicatorSetStatus>(::dlsym(library, "app_indicator_set_status"));
  auto set_menu = reinterpret_cast<IndicatorSetMenu>(::dlsym(library, "app_indicator_set_menu"));
  auto set_title = reinterpret_cast<IndicatorSetTitle>(::dlsym(library, "app_indicator_set_title"));
  // The title setter may be missing and is then skipped; the other three are required.
  if (!indicator_new || !set_status || !set_menu) return no_tray(translate("error.tray_library_missing"));

  // Held before the indicator asks for it (see session_bus).
  GDBusConnection* bus = session_bus();
  GtkWidget* menu = gtk_menu_new();
  GtkWidget* open = gtk_menu_item_new_with_label(translate("tray.open").c_str());
  GtkWidget* quit = gtk_menu_item_new_with_label(translate("tray.quit").c_str());
  // Each item gets its own heap-allocated pair, owned by the signal connection: the closure's
  // notify deletes it when the handler is disconnected or the item is destroyed.
  g_signal_connect_data(open, "activate", G_CALLBACK(on_menu_activate),
                        new std::pair<platform::shell::AppHandle, std::string>(app, "open"),
                        [](gpointer d, GClosure*) { delete static_cast<std::pair<platform::shell::AppHandle, std::string>*>(d); },
                        GConnectFlags(0));
  g_signal_connect_data(quit, "activate", G_CALLBACK(on_menu_activate),
                        new std::pair<platform::shell::AppHandle, std::string>(app, "quit"),
                        [](gpointer d, GClosure*) { delete static_cast<std::pair<platform::shell::AppHandle, std::string>*>(d); },
                        GConnectFlags(0));
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), open);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), quit);
  gtk_widget_show_all(menu);

  void* indicator = make_indicator_in_own_context(bus, [&] {
    // The second argument is the icon's name, despite an ending that looks like a desktop file.
    return static_cast<GObject*>(indicator_new("main", "app.quorvane.desktop", kCategoryApplicationStatus));
  });
  if (!indicator) return no_tray("the tray icon cannot be built");
  // The menu first: with it the item gets its bus path, which the title's
  // and status's change signals are sent on.
  set_menu(indicator, GTK_MENU(menu));
  if (set_title) set_title(indicator, "Quorvane");
  set_status(indicator, kStatusActive);

  // Set only once the icon is active: each early return above leaves it false, and
  // should_quit_on_close then answers quit.
  state->tray_created = true;
  {
    std::lock_guard lock(state->items_mutex);
    // Borrowed pointers: the menu owns both items, and retranslate_tray_menu uses them under the
    // same lock.
    state->tray_items = TrayItems{open, quit};
  }
  // On its own thread so that a slow bus does not delay the start; the captured shared pointer
  // keeps the state alive. The result is provisional, as a close with the setting on asks again.
  std::thread([state] { state->tray_host_present = check_tray_host(); }).detach();
  return true;
}

Result<bool> setup_background_mode(const platform::shell::AppHandle& app, bool hidden, bool tray) {
  auto database = app->states.get<db::Database>();
  if (!database) return CommandError::invalid("the database is not open");
  if (hidden) {
    auto setting = keep_running_setting(app);
    if (!setting)
      diagnostics::log_backend_warning("cannot read the background setting: " + fmt_command_error(setting.error()));
    auto state = state_of(app);
    // Staying hidden needs all of these at once. With the setting on but tray false, or with a
    // setting that could not be read, the window opens and the result is false.
    if (setting && *setting && tray && state) {
      state->in_background = true;
      diagnostics::log_backend_info("hidden launch: no window, reminders keep running");
      // The icon was built, but a panel may not be there to show it yet; this thread opens the
      // window if none turns up.
      std::thread(watch_hidden_launch_tray, app).detach();
      return true;
    }
    diagnostics::log_backend_info("hidden launch opens the window: background mode is off or there is no tray");
  }
  // An existing main window is kept; where the shell cannot tell, one is created.
  if (!app->ops.has_window || !app->ops.has_window("main")) QV_TRY(commands::window::create_main_window(app));
  QV_TRY(commands::window::apply_saved_window_setting(app, "main", *database));
  return false;
}

void retranslate_tray_menu(const platform::shell::AppHandle& app) {
  auto state = state_of(app);
  if (!state) return;
  // Translated on the calling thread and carried over as copies, because GTK widgets may only be
  // touched on the main thread.
  std::string open = translate("tray.open"), quit = translate("tray.quit");
  app->ops.run_on_main([state, open, quit] {
    std::lock_guard lock(state->items_mutex);
    // Nothing is stored when the icon could not be built.
    if (!state->tray_items) return;
    gtk_menu_item_set_label(GTK_MENU_ITEM(state->tray_items->open), open.c_str());
    gtk_menu_item_set_label(GTK_MENU_ITEM(state->tray_items->quit), quit.c_str());
  });
}

// Tells that the icon was built, not that a panel shows it; should_quit_on_close tests both.
bool system_tray_available(const platform::shell::AppHandle& app) {
  auto state = state_of(app);
  return state && state->tray_created;
}

// Every doubt ends in quitting, because a process with neither window nor visible icon would be
// out of the user's reach. Setting on and icon built but no panel gives true; with a panel as well
// it gives false.
bool should_quit_on_close(const platform::shell::AppHandle& app) {
  auto setting = keep_running_setting(app);
  if (!setting) {
    diagnostics::log_backend_warning("cannot read the background setting: " + fmt_command_error(setting.error()));
    return true;
  }
  auto state = state_of(app);
  if (!state) return true;
  // Asked anew because a panel can come or go while the program runs. With the setting off the
  // answer is quit anyway, so the bus call is spared.
  if (*setting) state->tray_host_present = check_tray_host();
  return !(*setting && state->tray_created && state->tray_host_present);
}

void open_main_window(const platform::shell::AppHandle& app) {
  // show_main_window can block on its mutex and on window creation. The caller has moved on by the
  // time it ends, so an error can only be logged.
  on_blocking_pool(app, [app] {
    if (auto shown = show_main_window(app); !shown)
      diagnostics::log_backend_warning("cannot open the window: " + fmt_command_error(shown.error()));
  });
}

Result<void> show_main_window(const platform::shell::AppHandle& app) {
  auto state = state_of(app);
  if (!state) return ok();
  // Held to the end, so a tray click and a second launch arriving together build one window: the
  // later one waits, finds it and presents it.
  std::lock_guard lock(state->restart_mutex);
  if (app->ops.has_window && app->ops.has_window("main")) {
    if (app->ops.present_window) return app->ops.present_window("main");
    return ok();
  }
  // A restart is already under way, so this process builds no further window.
  if (state->restart_started) return ok();
  // Reached only without a main window, so an open window is never replaced by a restart.
  if (launcher::newer_version_available()) {
    diagnostics::log_backend_info("a newer version is installed: restarting into it to open the window");
    auto restarted = shutdown::restart_into_newer_task(app);
    if (restarted) {
      state->restart_started = true;
      return ok();
    }
    // Falls through to a window in the running version. restart_started stays false, so a later
    // opening without a window tries the restart again.
    diagnostics::log_backend_warning("cannot restart into the newer version: " + fmt_command_error(restarted.error()));
  }
  QV_TRY(commands::window::create_main_window(app));
  // Cleared only after the window was created; a failed creation leaves the process marked as in
  // the background.
  state->in_background = false;
  if (auto database = app->states.get<db::Database>())
    QV_TRY(commands::window::apply_saved_window_setting(app, "main", *database));
  if (app->ops.present_window) return app->ops.present_window("main");
  return ok();
}

void quit_application(const platform::shell::AppHandle& app) {
  app->ops.run_on_main([app] {
    auto shutdown_state = app->states.get<shutdown::Shutdown>();
    bool allowed = false;
    if (shutdown_state) {
      // The lock ends with this block, so exit_application receives the state unlocked.
      std::lock_guard lock(shutdown_state->mutex);
      allowed = shutdown_state->fields.exit_allowed;
    }
    // True only when the shutdown state exists, which makes the dereference below valid; a missing
    // state goes to start_close instead.
    if (allowed) {
      shutdown::exit_application(*shutdown_state, 0, app->ops.exit);
      return;
    }
    shutdown::start_close(app, std::nullopt, 0);
  });
}

}  // namespace quorvane_lib::background
