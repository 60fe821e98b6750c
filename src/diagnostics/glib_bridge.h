// GTK, GDK and GLib warnings copied into the program log.
#pragma once

#include <string_view>

namespace quorvane_lib::diagnostics {

// Once per process (later calls do nothing): installs the fatal-signal
// handlers, then bridges warnings, criticals and errors of the domains
// "Gdk", "Gtk", "GLib" and "GLib-GObject" as WARN lines under "glib".
void install_glib_log_bridge();

#ifdef QUORVANE_TEST_HOOKS
// Installs the bridge, then sends one message through g_log. The level is
// "error", "critical", "warning", "message", "info" or "debug" (an error
// aborts, as GLib makes it); false for another level.
bool send_glib_log_for_test(std::string_view domain, std::string_view level, std::string_view message);
#endif

}  // namespace quorvane_lib::diagnostics
