#include "background/indicator_context.h"

#include <gio/gio.h>
#include <glib.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "diagnostics/log.h"

namespace quorvane_lib::background {

namespace {

// How long the start waits for the indicator's bus answer: a hand-over
// between threads, so only a stalled machine comes near it.
constexpr guint kAnswerBoundMs = 5000;

// A source of the default context that runs one inner context's iterations
// as its own: the inner context's file descriptors (its wakeup among them)
// are polled with the outer ones, so sources attached to it from any thread
// are dispatched.
struct ContextSource {
  GSource source;
  GMainContext* inner;
  gint priority;
  std::vector<GPollFD>* fds;
};

gboolean context_prepare(GSource* source, gint* timeout) {
  auto* self = reinterpret_cast<ContextSource*>(source);
  const gboolean ready = g_main_context_prepare(self->inner, &self->priority);
  std::vector<GPollFD> fds(self->fds->size() + 1);
  gint count;
  while ((count = g_main_context_query(self->inner, self->priority, timeout, fds.data(), static_cast<gint>(fds.size()))) >
         static_cast<gint>(fds.size()))
    fds.resize(count);
  fds.resize(count);
  auto same = [&] {
    if (fds.size() != self->fds->size()) return false;
    for (size_t i = 0; i < fds.size(); ++i)
      if (fds[i].fd != (*self->fds)[i].fd || fds[i].events != (*self->fds)[i].events) return false;
    return true;
  };
  // The polled records are the vector's own: re-register them only when the
  // set changed.
  if (!same()) {
    for (auto& fd : *self->fds) g_source_remove_poll(source, &fd);
    *self->fds = std::move(fds);
    for (auto& fd : *self->fds) g_source_add_poll(source, &fd);
  }
  // Not ready here: the inner context's check, which picks what it
  // dispatches, runs in ours.
  if (ready) *timeout = 0;
  return FALSE;
}

gboolean context_check(GSource* source) {
  auto* self = reinterpret_cast<ContextSource*>(source);
  return g_main_context_check(self->inner, self->priority, self->fds->data(), static_cast<gint>(self->fds->size()));
}

gboolean context_dispatch(GSource* source, GSourceFunc, gpointer) {
  g_main_context_dispatch(reinterpret_cast<ContextSource*>(source)->inner);
  return G_SOURCE_CONTINUE;
}

void context_finalize(GSource* source) {
  auto* self = reinterpret_cast<ContextSource*>(source);
  delete self->fds;
  g_main_context_unref(self->inner);
}

GSourceFuncs context_funcs = {context_prepare, context_check, context_dispatch, context_finalize, nullptr, nullptr};

// Made once, owned by the main thread for the life of the process.
GMainContext* indicator_context() {
  static GMainContext* context = [] {
    GMainContext* inner = g_main_context_new();
    g_main_context_acquire(inner);
    GSource* source = g_source_new(&context_funcs, sizeof(ContextSource));
    auto* self = reinterpret_cast<ContextSource*>(source);
    self->inner = g_main_context_ref(inner);
    self->priority = G_PRIORITY_DEFAULT;
    self->fds = new std::vector<GPollFD>();
    g_source_set_static_name(source, "tray indicator context");
    g_source_attach(source, g_main_context_default());
    g_source_unref(source);
    return inner;
  }();
  return context;
}

// Holds the bus's incoming messages on its worker thread until opened. The
// name lookup's reply is one: while it waits, the library cannot see the
// watcher before its own connection came.
struct Gate {
  std::mutex mutex;
  std::condition_variable opened_cv;
  bool opened = false;
};

GDBusMessage* hold_incoming(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer data) {
  if (!incoming) return message;
  auto* gate = static_cast<Gate*>(data);
  std::unique_lock lock(gate->mutex);
  // The bound only keeps a stalled start from stopping the bus for good.
  gate->opened_cv.wait_for(lock, std::chrono::milliseconds(2 * kAnswerBoundMs), [gate] { return gate->opened; });
  return message;
}

void open_gate(gpointer data) {
  auto* gate = static_cast<Gate*>(data);
  {
    std::lock_guard lock(gate->mutex);
    gate->opened = true;
  }
  gate->opened_cv.notify_all();
}

void on_toggle(gpointer data, GObject*, gboolean is_last_ref) {
  if (is_last_ref) *static_cast<bool*>(data) = true;
}

}  // namespace

GObject* make_indicator_in_own_context(GDBusConnection* bus, const std::function<GObject*()>& make) {
  GMainContext* context = indicator_context();
  // Freed by the bus once the filter can no longer run.
  auto* gate = new Gate();
  const guint filter =
      bus ? g_dbus_connection_add_filter(bus, hold_incoming, gate, [](gpointer data) { delete static_cast<Gate*>(data); })
          : 0;
  auto release = [&] {
    if (!filter) {
      delete gate;
      return;
    }
    open_gate(gate);
    g_dbus_connection_remove_filter(bus, filter);
  };
  g_main_context_push_thread_default(context);
  GObject* indicator = make();
  g_main_context_pop_thread_default(context);
  if (!indicator) {
    release();
    return nullptr;
  }

  // The library holds a reference on the indicator until its bus answer was
  // handled: with ours as a toggle reference, its release says so. Only this
  // context runs meanwhile: the rest of the program does nothing that could
  // wait on the held bus.
  bool answered = false, bound_passed = false;
  g_object_add_toggle_ref(indicator, on_toggle, &answered);
  g_object_unref(indicator);
  GSource* bound = g_timeout_source_new(kAnswerBoundMs);
  g_source_set_callback(
      bound, [](gpointer data) -> gboolean {
        *static_cast<bool*>(data) = true;
        return G_SOURCE_REMOVE;
      },
      &bound_passed, nullptr);
  g_source_attach(bound, context);
  while (!answered && !bound_passed) g_main_context_iteration(context, TRUE);
  g_source_destroy(bound);
  g_source_unref(bound);
  g_object_ref(indicator);
  g_object_remove_toggle_ref(indicator, on_toggle, &answered);
  release();
  if (!answered)
    diagnostics::log_backend_warning("the tray icon's bus connection did not come in time; the panel may not show it");
  return indicator;
}

}  // namespace quorvane_lib::background
