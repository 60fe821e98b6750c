// GTK, GDK and GLib warnings copied into the program log.
#pragma once

namespace quorvane_lib::diagnostics {

// Once per process (later calls do nothing): installs the fatal-signal
// handlers, then bridges warnings, criticals and errors of the domains
// "Gdk", "Gtk", "GLib" and "GLib-GObject" as WARN lines under "glib".
void install_glib_log_bridge();

}  // namespace quorvane_lib::diagnostics
