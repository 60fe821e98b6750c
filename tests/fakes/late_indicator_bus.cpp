// Preloaded into a program: the tray library's own request for the session
// bus is answered $LATE_BUS_MS (default 1000) milliseconds late, on the
// context it was made in; every other caller's request is left alone. The
// library's watcher lookup then answers first, as it does now and then on a
// loaded machine.
#include <dlfcn.h>
#include <gio/gio.h>

#include <cstdlib>
#include <cstring>

namespace {

struct Held {
  GAsyncReadyCallback callback;
  gpointer data;
  GMainContext* context;
  GObject* source = nullptr;
  GAsyncResult* result = nullptr;
};

gboolean hand_over(gpointer p) {
  auto* held = static_cast<Held*>(p);
  held->callback(held->source, held->result, held->data);
  g_object_unref(held->result);
  g_main_context_unref(held->context);
  delete held;
  return G_SOURCE_REMOVE;
}

void answered(GObject* source, GAsyncResult* result, gpointer p) {
  auto* held = static_cast<Held*>(p);
  held->source = source;
  held->result = G_ASYNC_RESULT(g_object_ref(result));
  const char* ms = std::getenv("LATE_BUS_MS");
  GSource* later = g_timeout_source_new(ms ? static_cast<guint>(std::atoi(ms)) : 1000);
  g_source_set_callback(later, hand_over, held, nullptr);
  g_source_attach(later, held->context);
  g_source_unref(later);
}

}  // namespace

extern "C" void g_bus_get(GBusType type, GCancellable* cancellable, GAsyncReadyCallback callback, gpointer data) {
  using Real = void (*)(GBusType, GCancellable*, GAsyncReadyCallback, gpointer);
  static auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "g_bus_get"));
  Dl_info caller;
  if (dladdr(__builtin_return_address(0), &caller) && caller.dli_fname &&
      std::strstr(caller.dli_fname, "appindicator")) {
    real(type, cancellable, answered, new Held{callback, data, g_main_context_ref_thread_default()});
    return;
  }
  real(type, cancellable, callback, data);
}
