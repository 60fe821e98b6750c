// For the tools that a script drives with xdotool: "focus <type>" on stderr
// each time a widget gains the keyboard focus, once GTK itself has taken it.
// Keys the script sends after such a line reach that widget.
#pragma once

#include <gtk/gtk.h>

#include <cstdio>

namespace qvtest {

inline void report_focus_changes() {
  g_type_class_unref(g_type_class_ref(GTK_TYPE_WIDGET));
  g_signal_add_emission_hook(
      g_signal_lookup("focus-in-event", GTK_TYPE_WIDGET), 0,
      [](GSignalInvocationHint*, guint, const GValue* params, gpointer) -> gboolean {
        std::fprintf(stderr, "focus %s\n", G_OBJECT_TYPE_NAME(g_value_get_object(&params[0])));
        std::fflush(stderr);
        return TRUE;
      },
      nullptr, nullptr);
}

}  // namespace qvtest
