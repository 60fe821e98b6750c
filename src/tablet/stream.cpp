/*
 * Starts and stops the native tablet stream of a window. A request passes a task to the GUI thread
 * and waits a bounded time for its answer; the task checks the display, connects the signal
 * handlers, starts the watchdog and registers the stream under the window's label. The registry
 * belongs to one thread, so start, lookup and stop must run on the same one to see the same entry.
 * Stopping takes the entry out first, then disconnects its handlers and ends the core, which lets
 * nested calls find a consistent registry.
 */
#include "tablet/stream.h"

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <utility>

#include "diagnostics/glib_bridge.h"
#include "json/write.h"
#include "platform/runtime/channel.h"
#include "tablet/crash_marker.h"

namespace quorvane_lib::tablet {

namespace {

// Follows the constructor and destructor, not the registry, so a stopped stream still counts while
// someone holds a reference. It is atomic because the registries are per thread and this count is
// not.
std::atomic<std::size_t> g_live_streams{0};

void debug_line(const std::string& text) { tablet_log(TabletLogKind::Debug, text); }

}  // namespace

// --- the state --------------------------------------------------------------------

std::string tablet_stream_state_json(const TabletStreamState& state) {
  std::string out;
  json::Writer w(out);
  w.begin_object();
  w.key("state");
  // The two forms share just the state key: an active stream adds backend, tablets and fake, an
  // unavailable one adds reason. A reader has to look at state first.
  if (state.active) {
    w.string("active");
    w.key("backend");
    w.string(state.backend);
    w.key("tablets");
    w.begin_array();
    for (const std::string& name : state.tablets) w.string(name);
    w.end_array();
    w.key("fake");
    w.boolean(state.fake);
  } else {
    w.string("unavailable");
    w.key("reason");
    w.string(state.reason);
  }
  w.end_object();
  return out;
}

std::string tablet_stream_state_text(const TabletStreamState& state) {
  if (!state.active) return "unavailable (" + state.reason + ")";
  return "active on " + state.backend + ", tablets " + names_list_text(state.tablets) + ", fake " +
         (state.fake ? "true" : "false");
}

// --- the record -------------------------------------------------------------------

TabletStream::TabletStream(std::string label_, TabletClock& clock_, TabletStreamHooks hooks_, GtkWidget* view)
    : TabletStreamCore(std::move(label_), clock_, std::move(hooks_)), web_view(view) {
  // Keeps the web view's memory valid for as long as the stream uses it, even after the widget is
  // destroyed. The destructor gives the reference back, and since GTK is not thread-safe, the last
  // owner of a stream should let go on the GUI thread.
  g_object_ref(web_view);
  g_live_streams.fetch_add(1);
}

TabletStream::~TabletStream() {
  g_object_unref(web_view);
  g_live_streams.fetch_sub(1);
}

std::size_t live_tablet_stream_count() { return g_live_streams.load(); }

// --- the registry -----------------------------------------------------------------

namespace {

// One signal connection; it holds its own reference on the object.
struct SignalConnection {
  GObject* object = nullptr;
  gulong id = 0;
};

struct TabletStreamRegistration {
  std::vector<SignalConnection> window_connections;  // view "event", toplevel "event", toplevel "destroy"
  std::vector<SignalConnection> seat_connections;    // "tool-added" and "tool-removed" of every seat
  std::shared_ptr<TabletStream> stream;
};

struct Registry {
  std::map<std::string, TabletStreamRegistration> streams;
  bool in_use = false;
};

// Set while the GUI thread ends: its registry is then left alone.
thread_local bool t_thread_ending = false;

// The registry of this thread. It is never freed: GTK objects may be gone
// by the time a thread's locals are destroyed.
struct RegistryHolder {
  Registry* registry = new Registry;
  // The flag is a plain bool without a destructor, so it can still be read after this holder is
  // gone. Later calls on the thread test it before they touch the registry.
  ~RegistryHolder() { t_thread_ending = true; }
};
// Each thread gets its own registry. A call from another thread would see an empty one instead of
// the streams started on the GUI thread.
thread_local RegistryHolder t_registry;

// Clears the flag on leaving the scope, whatever it was before, so users test in_use first and do
// not nest this.
struct RegistryUse {
  Registry& r;
  explicit RegistryUse(Registry& registry) : r(registry) { r.in_use = true; }
  ~RegistryUse() { r.in_use = false; }
};

void end_tablet_stream(TabletStreamRegistration registration) {
  const TabletGdkOps& ops = tablet_gdk_ops();
  for (auto* list : {&registration.window_connections, &registration.seat_connections}) {
    for (SignalConnection& c : *list) {
      // Disconnecting comes before the unref because it needs a live object. It also destroys the
      // handler's data, which drops the stream reference that connection owned.
      ops.disconnect(c.object, c.id);
      g_object_unref(c.object);
    }
    list->clear();
  }
  // Holds the stream through the last steps, now that the connections have given up theirs. The
  // core ends after the handlers are gone, so no GTK event can reach it afterwards.
  std::shared_ptr<TabletStream> stream = std::move(registration.stream);
  if (!stream) return;
  end_tablet_core(*stream);
  debug_line("stream of " + stream->label + " ended");
}

// Registers under `label`; answers the registration it replaced.
std::optional<TabletStreamRegistration> register_tablet_stream(const std::string& label,
                                                               TabletStreamRegistration registration) {
  if (t_thread_ending) return std::nullopt;
  Registry& r = *t_registry.registry;
  // A nested call cannot register: the new stream ends at once rather than
  // staying connected unseen.
  if (r.in_use) return registration;
  RegistryUse use(r);
  std::optional<TabletStreamRegistration> replaced;
  auto it = r.streams.find(label);
  if (it != r.streams.end()) {
    // The old registration is handed back and not ended here: ending it calls into GTK and the
    // core while in_use is set, and a stop arriving then would be refused.
    replaced = std::move(it->second);
    it->second = std::move(registration);
  } else {
    r.streams.emplace(label, std::move(registration));
  }
  return replaced;
}

SignalConnection connect_stream(gpointer object, const char* signal, GCallback handler,
                                const std::shared_ptr<TabletStream>& stream) {
  // The signal closure owns this heap copy and deletes it on disconnection. The stream holds the
  // web view, whose closure holds the stream, so that cycle lasts until the handler is
  // disconnected.
  auto* data = new std::shared_ptr<TabletStream>(stream);
  gulong id = tablet_gdk_ops().connect(object, signal, handler, data, [](gpointer d, GClosure*) {
    delete static_cast<std::shared_ptr<TabletStream>*>(d);
  });
  return {G_OBJECT(g_object_ref(object)), id};
}

void on_window_destroyed(GtkWidget*, gpointer data) {
  // Copied because the stop disconnects this very handler, which frees the string data points to
  // while label is still needed.
  const std::string label = *static_cast<std::string*>(data);
  guard_tablet_callback(label, "the window handler",
                        [&] { stop_native_tablet_stream(label, "the window was destroyed"); });
}

// Adjacent equal names are one device seen twice.
void collapse_adjacent(std::vector<std::string>& names) {
  // Just neighbours are merged: A, A, B, A becomes A, B, A. Equal names that are apart stay, as
  // does the order.
  names.erase(std::unique(names.begin(), names.end()), names.end());
}

}  // namespace

std::shared_ptr<TabletStream> find_tablet_stream(const std::string& label) {
  if (t_thread_ending) return nullptr;
  Registry& r = *t_registry.registry;
  auto it = r.streams.find(label);
  // Returns a shared reference, so the caller's stream stays valid even if it is stopped
  // meanwhile.
  return it == r.streams.end() ? nullptr : it->second.stream;
}

void stop_native_tablet_stream(const std::string& label, const std::string& reason) {
  if (t_thread_ending) return;
  Registry& r = *t_registry.registry;
  // A stop that arrives while the registry is being changed is dropped, since erasing now could
  // invalidate the outer call's iterator.
  if (r.in_use) return;
  TabletStreamRegistration registration;
  {
    RegistryUse use(r);
    auto it = r.streams.find(label);
    if (it == r.streams.end()) return;
    // Taken out and erased inside the scope, then ended after it. By then the registry is free
    // again, and a second stop for the label, set off by the ending itself, finds nothing and
    // returns.
    registration = std::move(it->second);
    r.streams.erase(it);
  }
  debug_line("stream of " + label + " stopped: " + reason);
  end_tablet_stream(std::move(registration));
}

// --- the start ----------------------------------------------------------------------

TabletStreamState start_native_tablet_stream(const std::string& label, GtkWidget* web_view, BatchChannel channel) {
  const TabletGdkOps& ops = tablet_gdk_ops();
  GdkDisplay* display = ops.default_display();
  if (!display) return TabletStreamState::unavailable("no GDK display");
  const std::string type = ops.type_name(display);
  std::string backend;
  if (type == "GdkWaylandDisplay")
    backend = "wayland";
  else if (type == "GdkX11Display")
    backend = "x11";
  else
    return TabletStreamState::unavailable(type + " has no tablet events");
  // GTK answers the topmost ancestor even when that is not a window, so a detached web view has to
  // be recognised by the second test.
  GtkWidget* toplevel = ops.widget_toplevel(web_view);
  if (!toplevel || !ops.widget_is_toplevel(toplevel))
    return TabletStreamState::unavailable("the webview is not in a window");

  // Placed after the checks, so a start that is refused does not end a stream that is already
  // running.
  stop_native_tablet_stream(label, "replaced by a new start");

  // GLib's own warnings reach the program log from the first start on.
  diagnostics::install_glib_log_bridge();
  // Read once per process, so a later change of the environment has no effect on tracing. The
  // synthetic setting below is read again at each start.
  static const bool trace = tablet_trace_enabled(process_environment());

  TabletStreamHooks hooks;
  hooks.send = std::move(channel);
  // Captures the label and not the stream: the stream owns its hooks, so a shared reference here
  // would keep it alive for good.
  hooks.stop = [label](const std::string& reason) { stop_native_tablet_stream(label, reason); };
  // The bare pointer is enough because the hook lives in the stream, which holds a reference on
  // this web view.
  hooks.zoom = [web_view] { return tablet_gdk_ops().view_zoom(web_view); };
  auto stream = std::make_shared<TabletStream>(label, glib_tablet_clock(), std::move(hooks), web_view);
  stream->trace = trace;

  TabletStreamRegistration registration;
  registration.stream = stream;
  // Without these masks the toplevel's GDK window is not asked to deliver proximity events, and
  // the window handler would have nothing to take.
  ops.widget_add_events(toplevel, GDK_PROXIMITY_IN_MASK | GDK_PROXIMITY_OUT_MASK);
  registration.window_connections.push_back(connect_stream(web_view, "event", G_CALLBACK(on_view_event), stream));
  registration.window_connections.push_back(connect_stream(toplevel, "event", G_CALLBACK(on_window_event), stream));
  GList* seats = ops.display_seats(display);
  for (GList* l = seats; l; l = l->next) {
    registration.seat_connections.push_back(connect_stream(l->data, "tool-added", G_CALLBACK(on_tool_added), stream));
    registration.seat_connections.push_back(
        connect_stream(l->data, "tool-removed", G_CALLBACK(on_tool_removed), stream));
  }
  g_list_free(seats);
  // This handler needs just the label, so it gets its own string, freed with the closure. It stops
  // whatever is registered under that label when the window goes.
  gulong destroy_id = ops.connect(toplevel, "destroy", G_CALLBACK(on_window_destroyed), new std::string(label),
                                  [](gpointer d, GClosure*) { delete static_cast<std::string*>(d); });
  registration.window_connections.push_back({G_OBJECT(g_object_ref(toplevel)), destroy_id});

  const bool fake = synthetic_tablet_enabled(process_environment());
  if (fake) start_synthetic_tablet(stream, synthetic_records_per_tick(process_environment()));
  start_tablet_watchdog(stream);

  std::vector<std::string> tablets;
  if (GdkSeat* seat = ops.default_seat(display)) {
    GList* slaves = ops.seat_slaves(seat, GDK_SEAT_CAPABILITY_TABLET_STYLUS);
    tablets = tablet_device_names(slaves);
    // Frees the list cells and not the devices; the names were copied before.
    g_list_free(slaves);
    collapse_adjacent(tablets);
  }
  debug_line("stream of " + label + " started on " + backend + ": " + std::to_string(tablets.size()) +
             " tablet device(s) " + names_list_text(tablets) + ", synthetic " + (fake ? "true" : "false") +
             ", trace " + (trace ? "true" : "false"));

  // The stop above has normally cleared the label, so nothing comes back. What does come back is
  // an entry made in between or this new one, refused by a nested call, and both have to be ended.
  if (auto replaced = register_tablet_stream(label, std::move(registration))) end_tablet_stream(std::move(*replaced));

  TabletStreamState state;
  state.active = true;
  state.backend = backend;
  state.tablets = std::move(tablets);
  state.fake = fake;
  return state;
}

TabletStreamState start_tablet_stream_on_gui_thread(const RunWithView& run, const std::string& window,
                                                    BatchChannel channel) {
  auto [sender, receiver] = platform::runtime::make_oneshot<TabletStreamState>();
  auto hand_over = std::make_shared<platform::runtime::OneshotSender<TabletStreamState>>(std::move(sender));
  auto task = [window, channel = std::move(channel), hand_over](void* view) mutable {
    // finish_start_on_gui_thread
    TabletStreamState state = start_native_tablet_stream(window, static_cast<GtkWidget*>(view), std::move(channel));
    const bool active = state.active;
    // A stream that no page listens to is not left running; a refused late
    // start leaves an earlier stream of the window alone.
    if (!hand_over->send(std::move(state)) && active) stop_native_tablet_stream(window, "the start timed out");
  };
  if (!run) return TabletStreamState::unavailable("the webview is unreachable: this shell has no web views");
  if (auto scheduled = run(window, std::move(task)); !scheduled)
    return TabletStreamState::unavailable("the webview is unreachable: " + scheduled.error().text);
  // Leaves the task as the sender's owner. If the task is discarded without running, the sender is
  // destroyed with it and not kept alive here through the wait.
  hand_over.reset();

  // Always bounded, on the monotonic clock: a blocked main loop must not
  // hold the command for ever.
  using Clock = std::chrono::steady_clock;
  constexpr auto kWait = std::chrono::seconds(2);
  const Clock::time_point now = Clock::now();
  // Adding two seconds to a time closer than that to the clock's maximum would overflow, so that
  // case waits without a deadline. The wait blocks this thread; a task queued for the same thread
  // could not run until it ended.
  std::optional<TabletStreamState> state = now > Clock::time_point::max() - kWait
                                               ? receiver.blocking_recv()
                                               : receiver.blocking_recv_until(now + kWait);
  // Giving up does not cancel the task. If it runs later, its send fails and it stops the stream
  // it has just started.
  if (!state) return TabletStreamState::unavailable("the webview did not answer");
  return std::move(*state);
}

TabletStreamState request_tablet_stream(const RunWithView& run, const std::string& window, BatchChannel channel) {
  if (!native_tablet_enabled(process_environment())) {
    debug_line("start refused: QUORVANE_TABLET_NATIVE=off");
    return TabletStreamState::unavailable("disabled");
  }
  TabletStreamState state = start_tablet_stream_on_gui_thread(run, window, std::move(channel));
  debug_line("start for window " + window + ": " + tablet_stream_state_text(state));
  if (!state.active) {
    static std::atomic<bool> told{false};
    // exchange returns the former value, so the first failure in the process is logged at Info and
    // later ones appear just in the debug line above.
    if (!told.exchange(true)) tablet_log(TabletLogKind::Info, "native tablet events unavailable: " + state.reason);
  } else {
    write_tablet_stream_marker();
  }
  return state;
}

void request_tablet_stream_stop(const std::function<void(std::function<void()>)>& post, const std::string& window) {
  debug_line("stop for window " + window);
  // The stop is posted and not awaited, so the stream may still be running when this returns. The
  // window name is captured by value because the caller's string may be gone by then.
  if (post) post([window] { stop_native_tablet_stream(window, "stopped by the page"); });
}

}  // namespace quorvane_lib::tablet
