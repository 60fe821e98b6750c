// The cold-start benchmark's baseline: a bare GTK 3 window with one web view
// that loads a one-line page from the same custom scheme and paints it.
// Linked to GTK and WebKitGTK alone. It answers like the program's start
// probe: the script of QUORVANE_TEST_START_PROBE is run in the page until it
// answers, then "start-probe <answer>" is printed with the native steps
// merged in (epoch milliseconds) and the process ends.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

double epoch_ms() {
  using namespace std::chrono;
  return double(duration_cast<microseconds>(system_clock::now().time_since_epoch()).count()) / 1000.0;
}

struct Steps {
  double main_entered = 0, gtk_ready = 0, context_made = 0, window_shown = 0, first_request = 0;
};

Steps g_steps;
WebKitWebView* g_view = nullptr;
std::string g_body;
bool g_asking = false;

constexpr const char kPage[] = "<!doctype html><p data-app-root=\"mounted\">Quorvane</p>";

void serve(WebKitURISchemeRequest* request, gpointer) {
  if (!g_steps.first_request) g_steps.first_request = epoch_ms();
  GInputStream* stream = g_memory_input_stream_new_from_data(kPage, sizeof kPage - 1, nullptr);
  webkit_uri_scheme_request_finish(request, stream, sizeof kPage - 1, "text/html");
  g_object_unref(stream);
}

void answered(GObject* view, GAsyncResult* result, gpointer) {
  g_asking = false;
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (error) g_error_free(error);
  if (!value) return;
  char* json = jsc_value_is_object(value) ? jsc_value_to_json(value, 0) : nullptr;
  g_object_unref(value);
  if (!json) return;
  std::string out = json;
  g_free(json);
  if (out.size() < 2 || out.back() != '}') return;
  char native[256];
  std::snprintf(native, sizeof native,
                ",\"native\":{\"main_entered\":%.3f,\"gtk_ready\":%.3f,\"context_made\":%.3f,"
                "\"window_shown\":%.3f,\"first_request\":%.3f}}",
                g_steps.main_entered, g_steps.gtk_ready, g_steps.context_made, g_steps.window_shown,
                g_steps.first_request);
  out.pop_back();
  std::printf("start-probe %s%s\n", out.c_str(), native);
  std::fflush(stdout);
  gtk_main_quit();
}

gboolean ask(gpointer) {
  if (g_asking) return G_SOURCE_CONTINUE;
  g_asking = true;
  webkit_web_view_call_async_javascript_function(g_view, g_body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                                 answered, nullptr);
  return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
  g_steps.main_entered = epoch_ms();
  const char* body = std::getenv("QUORVANE_TEST_START_PROBE");
  // Asked before the page has committed, a script would wait in the blank
  // document until the web view gives the call up; the program's probe asks
  // the same way.
  g_body = std::string("if (!document.querySelector('[data-app-root=\"mounted\"]')) return null;") +
           (body ? body : "return {};");
  gtk_init(&argc, &argv);
  g_steps.gtk_ready = epoch_ms();

  WebKitWebContext* context = webkit_web_context_new();
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "quorvane");
  webkit_web_context_register_uri_scheme(context, "quorvane", serve, nullptr, nullptr);
  g_steps.context_made = epoch_ms();

  g_view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, nullptr));
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Baseline");
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 820);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(g_view));
  webkit_web_view_load_uri(g_view, "quorvane://localhost/index.html");
  gtk_widget_show_all(window);
  g_steps.window_shown = epoch_ms();
  g_timeout_add(5, ask, nullptr);
  gtk_main();
  return 0;
}
