/*
 * Works on the WebKitGTK view behind a window: it turns pinch gestures into page events, enables
 * media streams, blanks the page and ends the web process. Access goes through the shell's
 * with_native_view, and where the shell lacks it these functions do nothing. For pinches, the
 * view's own gesture handlers are blocked and ours connected; from then on GTK signals run the
 * callbacks, which build a script and evaluate it in the page.
 */
#include "commands/window/webview_ops.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "diagnostics/log.h"
#include "json/number.h"
#include "json/write.h"

namespace quorvane_lib::commands::window {

namespace {

// Each signal connection owns a heap copy, so no callback depends on the caller's objects.
struct PinchTarget {
  platform::shell::AppHandle app;
  std::string window;
};

void send_pinch(const PinchTarget& target, std::string_view phase, double scale, double x, double y) {
  // The lambda borrows this string, so it has to run before the function returns.
  std::string script = pinch_script(phase, scale, x, y);
  // An evaluation failure is of no interest: the next step comes anyway.
  (void)target.app->ops.with_native_view(target.window, [&script](void* view) {
    webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(view), script.c_str(), -1, nullptr, nullptr, nullptr,
                                        nullptr, nullptr);
  });
}

// A gesture with no touch points has no centre: GTK's own query must not
// be asked then.
void gesture_centre(GtkGesture* gesture, double& x, double& y) {
  x = y = 0;
  GList* sequences = gtk_gesture_get_sequences(gesture);
  if (!sequences) return;
  // Only the list is ours to free; the sequences in it belong to GTK.
  g_list_free(sequences);
  if (!gtk_gesture_get_bounding_box_center(gesture, &x, &y)) x = y = 0;
}

void on_pinch_begin(GtkGesture* gesture, GdkEventSequence*, gpointer data) {
  double x = 0, y = 0;
  gesture_centre(gesture, x, y);
  send_pinch(*static_cast<PinchTarget*>(data), "begin", 1, x, y);
}

// GTK measures the scale from the start of the gesture, not from the last step: 1.5 means the
// fingers are half as far apart again as when it began.
void on_pinch_scale(GtkGestureZoom* gesture, gdouble scale, gpointer data) {
  double x = 0, y = 0;
  gesture_centre(GTK_GESTURE(gesture), x, y);
  send_pinch(*static_cast<PinchTarget*>(data), "update", scale, x, y);
}

// Sends fixed values, so the final scale reaches the page only through the last update.
void on_pinch_end(GtkGesture*, GdkEventSequence*, gpointer data) {
  send_pinch(*static_cast<PinchTarget*>(data), "end", 1, 0, 0);
}

// GLib calls this when the connection's closure goes, which ends the life of the copy made in
// connect_pinch.
void free_target(gpointer data, GClosure*) { delete static_cast<PinchTarget*>(data); }

// Blocked, not disconnected: their owners disconnect them by id when the
// gesture goes, which warns for a handler that is no longer there.
void block_every_handler(GObject* gesture) {
  guint count = 0;
  GType type = G_OBJECT_TYPE(gesture);
  // g_signal_list_ids lists only the signals a type declares itself, so the walk climbs through
  // the parents until there is none.
  while (type != 0) {
    guint* ids = g_signal_list_ids(type, &count);
    for (guint i = 0; i < count; ++i) {
      gulong handler = 0;
      // Only unblocked handlers match, so each one found drops out of the next search and the loop
      // ends.
      while ((handler = g_signal_handler_find(gesture, GSignalMatchType(G_SIGNAL_MATCH_ID | G_SIGNAL_MATCH_UNBLOCKED),
                                              ids[i], 0, nullptr, nullptr, nullptr)) != 0)
        g_signal_handler_block(gesture, handler);
    }
    g_free(ids);
    type = g_type_parent(type);
  }
}

void connect_pinch(GObject* gesture, const char* signal, GCallback callback, const PinchTarget& target) {
  g_signal_connect_data(gesture, signal, callback, new PinchTarget(target), free_target, GConnectFlags(0));
}

}  // namespace

// The phase goes between single quotes unchanged, so it must not contain a quote; the callbacks
// pass "begin", "update" and "end". A scale of 1.5 appears as a plain number in the event's
// detail.
std::string pinch_script(std::string_view phase, double scale, double x, double y) {
  std::string out = "window.dispatchEvent(new CustomEvent('quorvane-pinch', { detail: { phase: '";
  out.append(phase);
  out.append("', scale: ");
  json::append_f64(out, scale);
  out.append(", x: ");
  json::append_f64(out, x);
  out.append(", y: ");
  json::append_f64(out, y);
  out.append(" } }))");
  return out;
}

void install_pinch_zoom_handler(const platform::shell::AppHandle& app, const std::string& window) {
  if (!app->ops.with_native_view) return;
  PinchTarget target{app, window};
  auto done = app->ops.with_native_view(window, [&target](void* view) {
    // WebKitGTK's zoom gesture is looked up by name on the view. If it is not there, nothing is
    // blocked and the view keeps its own behaviour, without a warning.
    auto* gesture = static_cast<GObject*>(g_object_get_data(G_OBJECT(view), "wk-view-zoom-gesture"));
    if (!gesture) return;
    // Without its own handlers the web view no longer zooms by itself.
    block_every_handler(gesture);
    // Connected after the blocking, which would otherwise silence these handlers as well. A second
    // install blocks the first set, so a step is not sent twice.
    connect_pinch(gesture, "begin", G_CALLBACK(on_pinch_begin), target);
    connect_pinch(gesture, "scale-changed", G_CALLBACK(on_pinch_scale), target);
    connect_pinch(gesture, "end", G_CALLBACK(on_pinch_end), target);
  });
  if (!done) diagnostics::log_backend_warning("pinch zoom stays the webview's: " + fmt_command_error(done.error()));
}

void allow_microphone_in_webview(const platform::shell::AppHandle& app, const std::string& window) {
  if (!app->ops.with_native_view) return;
  auto done = app->ops.with_native_view(window, [](void* view) {
    webkit_settings_set_enable_media_stream(webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)), TRUE);
  });
  if (!done)
    diagnostics::log_backend_warning("the microphone stays unavailable: " + fmt_command_error(done.error()));
}

// This only starts the load and does not wait for the blank page; a failure is ignored.
void show_blank_page(const platform::shell::AppHandle& app, const std::string& window) {
  if (!app->ops.with_native_view) return;
  (void)app->ops.with_native_view(window,
                                  [](void* view) { webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "about:blank"); });
}

// Ends the process that runs the page, not the window; a failure is only logged, so the caller
// does not learn of it.
void end_web_process(const platform::shell::AppHandle& app, const std::string& window) {
  if (!app->ops.with_native_view) return;
  auto done = app->ops.with_native_view(
      window, [](void* view) { webkit_web_view_terminate_web_process(WEBKIT_WEB_VIEW(view)); });
  if (!done) diagnostics::log_backend_warning("cannot end the web process: " + fmt_command_error(done.error()));
}

}  // namespace quorvane_lib::commands::window
