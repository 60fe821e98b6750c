// qv-pinch: a web view with the pinch handler installed; emits the zoom
// gesture's signals as a touchpad would and prints what the page received
// and its visual viewport scale, as JSON.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <memory>

#include "commands/window/webview_ops.h"
#include "platform/shell/shell.h"

namespace shell = quorvane_lib::platform::shell;

namespace {

// Set in main before the page loads and read by pinch and the native-view callback. The window
// owns the widget; this is a borrowed pointer.
WebKitWebView* g_view = nullptr;

// The script runs while the page is parsed, so the listener is in place before the load-finished
// event starts the gesture.
const char* kPage =
    "<!doctype html><html><body><script>"
    "window.pinches = [];"
    "window.addEventListener('quorvane-pinch', e => window.pinches.push(e.detail));"
    "</script></body></html>";

// Both outcomes quit the main loop, without which main would not return. The script already
// returns JSON text, so converting that string again prints it quoted and escaped, as JSON inside
// a JSON string.
void print_result(GObject* view, GAsyncResult* result, gpointer) {
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (!value) {
    std::printf("error %s\n", error->message);
    g_error_free(error);
  } else {
    char* json = jsc_value_to_json(value, 0);
    std::printf("%s\n", json);
    g_free(json);
    g_object_unref(value);
  }
  std::fflush(stdout);
  gtk_main_quit();
}

void pinch(const shell::AppHandle& app) {
  quorvane_lib::commands::window::install_pinch_zoom_handler(app, "main");
  // WebKitGTK keeps its zoom gesture as data on the view under this key. The pointer is borrowed
  // and null when the view has no such gesture.
  auto* gesture = static_cast<GObject*>(g_object_get_data(G_OBJECT(g_view), "wk-view-zoom-gesture"));
  if (!gesture) {
    std::puts("no zoom gesture");
    gtk_main_quit();
    return;
  }
  // The handler was installed above, so it sees the whole sequence. No touch sequence exists,
  // hence the null arguments; the scale must be written as a double because it travels through
  // variable arguments.
  g_signal_emit_by_name(gesture, "begin", nullptr);
  g_signal_emit_by_name(gesture, "scale-changed", 1.5);
  g_signal_emit_by_name(gesture, "end", nullptr);
  // Queued after the three dispatches, so it sees them all.
  const char* read = "return JSON.stringify({pinches: window.pinches, scale: window.visualViewport.scale});";
  // The text runs as a function body, which is why it can use return; -1 means that it ends at its
  // terminating zero.
  webkit_web_view_call_async_javascript_function(g_view, read, -1, nullptr, nullptr, nullptr, nullptr, print_result,
                                                 nullptr);
}

}  // namespace

int main() {
  if (!gtk_init_check(nullptr, nullptr)) {
    std::puts("no display");
    return 2;
  }
  auto app = std::make_shared<shell::App>();
  // The handler under test reaches the web view through this operation, so the stub lends it the
  // view for "main" and reports an error for other labels.
  app->ops.with_native_view = [](const std::string& label,
                                 const std::function<void(void*)>& fn) -> quorvane_lib::Result<void> {
    if (label != "main") return quorvane_lib::CommandError::shell("no window " + label);
    fn(g_view);
    return quorvane_lib::ok();
  };
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 400, 300);
  g_view = WEBKIT_WEB_VIEW(webkit_web_view_new());
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(g_view));
  gtk_widget_show_all(window);
  // The signal carries a plain pointer, so the handle lives on the heap and is deleted after the
  // main loop has ended.
  auto* held = new shell::AppHandle(app);
  g_signal_connect(g_view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                     // The signal fires at several stages of a load; the gesture waits for the
                     // last, when the page's script has run.
                     if (event == WEBKIT_LOAD_FINISHED) pinch(*static_cast<shell::AppHandle*>(data));
                   }),
                   held);
  webkit_web_view_load_html(g_view, kPage, "http://localhost/");
  gtk_main();
  delete held;
  return 0;
}
