// qv-tablet-gtk: the native tablet stream on a real display, window and web
// view. Pen devices and tools are made from the display's own classes,
// events are built with gdk_event_new and emitted on the widgets' "event"
// signals, seat tool changes with g_signal_emit_by_name. Prints one JSON
// line per case; tablet_gtk_test.sh compares them.
//
//   qv-tablet-gtk LOG_FOLDER            the cases on the default display
//   qv-tablet-gtk LOG_FOLDER broadway   only the display check
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "diagnostics/log.h"
#include "platform/shell/shell.h"
#include "tablet/engine.h"
#include "tablet/gdk_events.h"
#include "tablet/stream.h"

namespace tablet = quorvane_lib::tablet;
using Json = nlohmann::ordered_json;

namespace {

// Set once in main; case_bridge looks for the program log below it.
std::filesystem::path g_log_folder;
std::vector<std::string> g_lines;  // the stream's own log lines

// Installed as the stream's log sink in main. The kind is dropped, and the text is copied because
// the view is only lent for the call.
void record_line(tablet::TabletLogKind, std::string_view message) { g_lines.emplace_back(message); }

// Compares whole lines, so the text must match a message exactly. Cases clear the list before the
// step they watch, which keeps lines of earlier cases from matching.
bool has_line(std::string_view text) {
  for (const std::string& l : g_lines)
    if (l == text) return true;
  return false;
}

// Flushed after each line, so the cases already finished can be read even if a later one crashes.
void print(const Json& line) {
  std::puts(line.dump().c_str());
  std::fflush(stdout);
}

// Runs the main loop until `done` holds or `limit_ms` passed; answers done.
bool run_until(const std::function<bool()>& done, int limit_ms = 5000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
  // Wakes the loop now and then so that the deadline is seen.
  guint tick = g_timeout_add(5, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  // Tested once before the loop runs, so a condition that already holds dispatches no events. The
  // same test after each iteration makes `ok` current when the deadline ends the loop.
  bool ok = done();
  while (!ok && std::chrono::steady_clock::now() < end) {
    g_main_context_iteration(nullptr, TRUE);
    ok = done();
  }
  g_source_remove(tick);
  return ok;
}

// Runs the loop until a one-shot timer of `ms` has fired: everything due
// before it has run by then.
void run_past(int ms) {
  // The timer writes to this local through a pointer, so the function must not return before it
  // has fired. The limit of ms + 10000 leaves it ample room.
  bool fired = false;
  g_timeout_add(ms, [](gpointer data) -> gboolean {
    *static_cast<bool*>(data) = true;
    return G_SOURCE_REMOVE;
  }, &fired);
  run_until([&] { return fired; }, ms + 10000);
}

// A channel that keeps its batches, or fails with a text.
struct FakeChannel {
  std::vector<std::string> batches;
  std::optional<std::string> fail;
  // Counts failed sends too, which `batches` does not show; case_channel_fails uses it to see
  // whether a stream tries again.
  int attempts = 0;
  // The returned function points back to this object, so the object must live for as long as the
  // stream may still send a batch. No value means sent; a text is the reason for the failure.
  tablet::BatchChannel channel() {
    return [this](std::string json) -> std::optional<std::string> {
      ++attempts;
      if (fail) return fail;
      batches.push_back(std::move(json));
      return std::nullopt;
    };
  }
};

// Display and seat are GDK's own. The other objects are made once in main and kept until the
// process ends, as all cases share them.
struct Devices {
  GdkDisplay* display = nullptr;
  GdkSeat* seat = nullptr;
  GdkDevice* pen = nullptr;
  GdkDevice* eraser = nullptr;
  GdkDevice* mouse = nullptr;
  GdkDevice* touch = nullptr;
  GdkDeviceTool* eraser_tool = nullptr;
  GdkDeviceTool* pen_tool = nullptr;
};

GdkDevice* make_device(Devices& d, const char* name, GdkInputSource source, int id) {
  // The class is taken from the seat's real pointer, so the made device has the type this
  // display's backend works with and not the abstract GdkDevice.
  GType type = G_OBJECT_TYPE(gdk_seat_get_pointer(d.seat));
  // The device manager is deprecated in GTK 3, and the macros silence the warning for this one
  // call.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  GdkDeviceManager* manager = gdk_display_get_device_manager(d.display);
  G_GNUC_END_IGNORE_DEPRECATIONS
  return GDK_DEVICE(g_object_new(type, "display", d.display, "device-manager", manager, "seat", d.seat, "name", name,
                                 "type", GDK_DEVICE_TYPE_SLAVE, "input-source", source, "input-mode", GDK_MODE_SCREEN,
                                 "has-cursor", FALSE, "device-id", id, nullptr));
}

GdkDeviceTool* make_tool(GdkDeviceToolType type, guint64 serial) {
  return GDK_DEVICE_TOOL(g_object_new(GDK_TYPE_DEVICE_TOOL, "tool-type", type, "serial", serial, nullptr));
}

// The cases fill this by position, as in {type, window, device, tool, x, y, time, state, button}.
// A field moved or inserted would silently shift the numbers of the cases, since most of them
// convert to one another.
struct EventSpec {
  GdkEventType type = GDK_MOTION_NOTIFY;
  GdkWindow* window = nullptr;
  GdkDevice* device = nullptr;
  GdkDeviceTool* tool = nullptr;
  double x = 0, y = 0;
  guint32 time = 0;
  guint state = 0;
  guint button = 0;
};

GdkEvent* make_event(const EventSpec& s) {
  GdkEvent* e = gdk_event_new(s.type);
  switch (s.type) {
    case GDK_MOTION_NOTIFY:
      // gdk_event_free releases the event's window, so each event has to hold a reference of its
      // own.
      e->motion.window = GDK_WINDOW(g_object_ref(s.window));
      e->motion.x = s.x;
      e->motion.y = s.y;
      e->motion.time = s.time;
      e->motion.state = s.state;
      break;
    case GDK_BUTTON_PRESS:
    case GDK_BUTTON_RELEASE:
      e->button.window = GDK_WINDOW(g_object_ref(s.window));
      e->button.x = s.x;
      e->button.y = s.y;
      e->button.time = s.time;
      e->button.state = s.state;
      e->button.button = s.button;
      break;
    // Meant for proximity events: any other type would be filled through the wrong member of the
    // union.
    default:
      e->proximity.window = GDK_WINDOW(g_object_ref(s.window));
      e->proximity.time = s.time;
      break;
  }
  gdk_event_set_device(e, s.device);
  // Set to the same device, as there is no separate master device behind the made ones.
  // gdk_event_get_source_device therefore finds the pen or the mouse itself.
  gdk_event_set_source_device(e, s.device);
  // Without a tool the event is left with none, which is how the cases send pens that report no
  // tool.
  if (s.tool) gdk_event_set_device_tool(e, s.tool);
  return e;
}

// The signal is emitted on this widget alone, so GTK does not pass the event on to its parents.
// Handlers have run when the call returns, and their samples can be read at once. The signal
// returns a boolean, so a place for it is required, though the result is not used.
void emit(GtkWidget* widget, GdkEvent* event) {
  gboolean handled = FALSE;
  g_signal_emit_by_name(widget, "event", event, &handled);
}

void emit_one(GtkWidget* widget, const EventSpec& spec) {
  GdkEvent* e = make_event(spec);
  emit(widget, e);
  gdk_event_free(e);
}

// "kind/tool/buttons" of each pending sample.
Json shapes(const tablet::TabletStream& s) {
  // Shows only what still waits to be sent. It has to be called before the main loop runs, since a
  // batch that goes out may empty the list.
  Json out = Json::array();
  for (const tablet::TabletSample& x : s.pending)
    out.push_back(std::string(tablet::sample_kind_name(x.kind)) + "/" + std::string(tablet::sample_tool_name(x.tool)) +
                  "/" + std::to_string(x.buttons));
  return out;
}

std::string read_file(const std::filesystem::path& path) {
  // A file that cannot be opened gives an empty text, which a search then reports as not found.
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

struct TestWindow {
  GtkWidget* toplevel = nullptr;
  GtkWidget* view = nullptr;
};

// A toplevel holding a 40 px bar above a web view, shown and laid out.
TestWindow make_window(const char* title) {
  TestWindow w;
  w.toplevel = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(w.toplevel), title);
  gtk_window_set_default_size(GTK_WINDOW(w.toplevel), 400, 300);
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  GtkWidget* bar = gtk_drawing_area_new();
  // The bar pushes the view down, so the two have different origins: the point (10, 100) of the
  // toplevel is (10, 60) in the view.
  gtk_widget_set_size_request(bar, -1, 40);
  w.view = GTK_WIDGET(webkit_web_view_new());
  gtk_widget_set_vexpand(w.view, TRUE);
  gtk_box_pack_start(GTK_BOX(box), bar, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), w.view, TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(w.toplevel), box);
  gtk_widget_show_all(w.toplevel);
  // The window gets its size and place while the loop runs, and the coordinates used by the cases
  // are right only after that. The check for y == 40 waits for the final layout, not just for the
  // window to appear.
  run_until([&] {
    GtkAllocation a;
    gtk_widget_get_allocation(w.view, &a);
    return gtk_widget_get_mapped(w.view) && a.y == 40 && a.height > 1;
  });
  return w;
}

// Starts a stream and hands back its registered record, which is null if the start was refused.
// The state text is parsed only when a case asks for it. Most cases start "main" again, each with
// a channel of its own.
std::shared_ptr<tablet::TabletStream> start(const std::string& label, GtkWidget* view, FakeChannel& channel,
                                            Json* state = nullptr) {
  auto s = tablet::start_native_tablet_stream(label, view, channel.channel());
  if (state) *state = Json::parse(tablet::tablet_stream_state_json(s));
  return tablet::find_tablet_stream(label);
}

// How many of our handlers an object still has.
int our_handlers(gpointer object) {
  // Each of the four functions adds at most one, however often it is connected, so the result lies
  // between 0 and 4.
  int n = 0;
  for (gpointer fn : {(gpointer)tablet::on_view_event, (gpointer)tablet::on_window_event,
                      (gpointer)tablet::on_tool_added, (gpointer)tablet::on_tool_removed})
    if (g_signal_handler_find(object, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr, fn, nullptr) != 0) ++n;
  return n;
}

GdkWindow* top_window(const TestWindow& w) { return gtk_widget_get_window(w.toplevel); }

// --- the cases ---------------------------------------------------------------------

void case_bridge(const TestWindow& w) {
  // Written before any stream has started, which is why this case must be the first one main runs.
  // The two warnings differ only in their text, so the log shows whether the first start is what
  // connects GTK's messages to it.
  g_log("Gtk", G_LOG_LEVEL_WARNING, "qv-tablet: before the first start");
  FakeChannel channel;
  Json state;
  start("main", w.view, channel, &state);
  g_log("Gtk", G_LOG_LEVEL_WARNING, "qv-tablet: after the first start");
  const std::string log = read_file(g_log_folder / "logs" / "quorvane.log");
  print({{"case", "bridge"},
         {"state", state},
         {"before", log.find("before the first start") != std::string::npos},
         {"after", log.find("Gtk Warning: qv-tablet: after the first start") != std::string::npos}});
}

void case_filters(const TestWindow& w, Devices& d) {
  FakeChannel channel;
  auto s = start("main", w.view, channel);
  GdkWindow* top = top_window(w);
  // The mouse and the touch screen come first and use the same point, so a pen filter that lets
  // them through shows up in `seen` or in the samples.
  emit_one(w.view, {GDK_MOTION_NOTIFY, top, d.mouse, nullptr, 5, 50, 10});
  emit_one(w.view, {GDK_MOTION_NOTIFY, top, d.touch, nullptr, 5, 50, 11});
  // The same event object is emitted twice, with equal time and position, to show how the stream
  // treats an event that reaches the view a second time.
  GdkEvent* twice = make_event({GDK_MOTION_NOTIFY, top, d.pen, nullptr, 10, 100, 12});
  emit(w.view, twice);
  emit(w.view, twice);
  gdk_event_free(twice);
  emit_one(w.view, {GDK_PROXIMITY_IN, top, d.pen, nullptr, 0, 0, 13});    // the toplevel's
  emit_one(w.toplevel, {GDK_MOTION_NOTIFY, top, d.pen, nullptr, 1, 1, 14});  // the view's
  emit_one(w.toplevel, {GDK_PROXIMITY_OUT, top, d.pen, nullptr, 0, 0, 15});
  emit_one(w.view, {GDK_BUTTON_PRESS, top, d.eraser, nullptr, 12, 100, 16, 0, 1});
  // Taken before the loop runs, while the samples are still pending.
  Json out = {{"case", "filters"}, {"seen", s->events_seen}, {"samples", shapes(*s)}};
  // The real one-shot timer sends them as one batch.
  const bool sent = run_until([&] { return !channel.batches.empty(); });
  out["batches"] = channel.batches.size();
  // Without a batch there is no first element to parse, so the count is 0.
  out["sent"] = sent ? Json::parse(channel.batches[0])["samples"].size() : 0;
  print(out);
}

void case_origin(const TestWindow& w, Devices& d) {
  FakeChannel channel;
  auto s = start("main", w.view, channel);
  Json points = Json::array();
  auto last_point = [&] {
    const auto& p = s->pending.back();
    points.push_back({p.x, p.y});
  };
  emit_one(w.view, {GDK_MOTION_NOTIFY, top_window(w), d.pen, nullptr, 10, 100, 20});
  last_point();
  // If the view has a GdkWindow of its own, the second event gives the same spot in that window's
  // coordinates: y 60 there is y 100 in the toplevel, 40 px further up. Otherwise the first event
  // is repeated with a new time, so there are three points either way.
  if (GdkWindow* own = gtk_widget_get_window(w.view); own != top_window(w)) {
    emit_one(w.view, {GDK_MOTION_NOTIFY, own, d.pen, nullptr, 10, 60, 21});
  } else {
    emit_one(w.view, {GDK_MOTION_NOTIFY, top_window(w), d.pen, nullptr, 10, 100, 21});
  }
  last_point();
  // The third point repeats the first position at double zoom and so shows what the zoom does to
  // the coordinates. The level is set back because later cases use the same view.
  webkit_web_view_set_zoom_level(WEBKIT_WEB_VIEW(w.view), 2.0);
  emit_one(w.view, {GDK_MOTION_NOTIFY, top_window(w), d.pen, nullptr, 10, 100, 22});
  last_point();
  webkit_web_view_set_zoom_level(WEBKIT_WEB_VIEW(w.view), 1.0);
  // Compared with the whole mask, so both bits must be set; a plain test for nonzero would pass
  // with one.
  const bool mask = (gtk_widget_get_events(w.toplevel) & 0xc0000) == 0xc0000;
  print({{"case", "origin"}, {"points", points}, {"mask", mask}});
}

void case_later_handler(const TestWindow& w, Devices& d) {
  FakeChannel channel;
  auto s = start("main", w.view, channel);
  int on_view = 0, on_top = 0;
  // The plus turns the lambda into a plain function pointer, which G_CALLBACK can cast.
  auto count = +[](GtkWidget*, GdkEvent*, gpointer n) -> gboolean {
    ++*static_cast<int*>(n);
    return FALSE;
  };
  // Connected after the stream's own handlers. An "event" handler that returns TRUE ends the
  // emission, so these counters reach 3 and 2 only if the stream lets the events pass.
  gulong a = g_signal_connect(w.view, "event", G_CALLBACK(count), &on_view);
  gulong b = g_signal_connect(w.toplevel, "event", G_CALLBACK(count), &on_top);
  for (guint32 t = 30; t < 33; ++t) emit_one(w.view, {GDK_MOTION_NOTIFY, top_window(w), d.pen, nullptr, 10, 50, t});
  emit_one(w.toplevel, {GDK_PROXIMITY_OUT, top_window(w), d.pen, nullptr, 0, 0, 33});
  emit_one(w.toplevel, {GDK_PROXIMITY_IN, top_window(w), d.pen, nullptr, 0, 0, 34});
  // The counters live on this function's stack, so both handlers must be gone before it returns.
  g_signal_handler_disconnect(w.view, a);
  g_signal_handler_disconnect(w.toplevel, b);
  print({{"case", "later handler"}, {"view", on_view}, {"toplevel", on_top}, {"samples", shapes(*s)}});
}

void case_state(const TestWindow& w, Devices& d) {
  FakeChannel channel;
  auto s = start("main", w.view, channel);
  // GDK's state holds the buttons down before the event. Here button 1 is pressed while only
  // button 3 is in the state, so the new button has to come from the event itself; the release
  // below has button 1 in both places.
  emit_one(w.view, {GDK_BUTTON_PRESS, top_window(w), d.pen, nullptr, 10, 50, 500, GDK_BUTTON3_MASK, 1});
  emit_one(w.view, {GDK_MOTION_NOTIFY, top_window(w), d.pen, nullptr, 11, 50, 501, GDK_BUTTON1_MASK | GDK_BUTTON2_MASK});
  // The highest 32-bit time, followed by 3: the clock has wrapped and the two events are 4 ms
  // apart. `times` shows what the stream makes of it.
  emit_one(w.view, {GDK_BUTTON_RELEASE, top_window(w), d.pen, nullptr, 12, 50, 4294967295u, GDK_BUTTON1_MASK, 1});
  emit_one(w.view, {GDK_MOTION_NOTIFY, top_window(w), d.pen, nullptr, 13, 50, 3});
  Json times = Json::array();
  for (const auto& x : s->pending) times.push_back(x.time);
  print({{"case", "state"}, {"samples", shapes(*s)}, {"times", times}});
}

void case_axes(const TestWindow& w, Devices& d) {
  FakeChannel channel;
  auto s = start("main", w.view, channel);
  auto axes_of = [&](const tablet::TabletSample& x) {
    // An axis without a value is printed as null, which keeps it apart from a real 0.
    auto v = [](const std::optional<double>& a) { return a ? Json(*a) : Json(nullptr); };
    return Json{v(x.pressure), v(x.tilt_x), v(x.tilt_y), v(x.twist), v(x.distance), v(x.slider)};
  };
  emit_one(w.view, {GDK_MOTION_NOTIFY, top_window(w), d.pen, nullptr, 10, 50, 40});
  Json real = axes_of(s->pending.back());
  tablet::TabletGdkOps& ops = tablet::tablet_gdk_ops();
  // The table of GDK calls is shared by all streams. A copy is kept and put back before the case
  // ends, or later cases would see the made-up axes.
  const tablet::TabletGdkOps saved = ops;
  // Fabricated devices have only x and y: the values come from the table.
  ops.event_has_axes = [](const GdkEvent*) -> gboolean { return TRUE; };
  ops.event_axis = [](const GdkEvent*, GdkAxisUse use, gdouble* value) -> gboolean {
    switch (use) {
      case GDK_AXIS_PRESSURE: *value = 0.5; return TRUE;
      // Beyond the -1 to 1 that GDK uses for tilt, so the output shows how a value out of range is
      // handled.
      case GDK_AXIS_XTILT: *value = -1.5; return TRUE;
      case GDK_AXIS_YTILT: *value = 0.2; return TRUE;
      case GDK_AXIS_ROTATION: *value = 0.25; return TRUE;
      case GDK_AXIS_SLIDER: *value = 0.3; return TRUE;
      default: return FALSE;
    }
  };
  emit_one(w.view, {GDK_MOTION_NOTIFY, top_window(w), d.pen, nullptr, 11, 50, 41});
  Json faked = axes_of(s->pending.back());
  // The table still offers all axes here, so a missing value in this sample is the stream's choice
  // for proximity and not a lack of data.
  emit_one(w.toplevel, {GDK_PROXIMITY_OUT, top_window(w), d.pen, nullptr, 0, 0, 42});
  Json proximity = axes_of(s->pending.back());
  ops = saved;
  print({{"case", "axes"}, {"fabricated", real}, {"table", faked}, {"proximity", proximity}});
}

// A running total, not a count per step: a step that asks GDK for no tool type prints the same
// number as the one before. It is global because the replaced function has no captures.
int g_type_asks = 0;

void case_tools(const TestWindow& w, Devices& d) {
  FakeChannel channel;
  auto s = start("main", w.view, channel);
  tablet::TabletGdkOps& ops = tablet::tablet_gdk_ops();
  const tablet::TabletGdkOps saved = ops;
  ops.tool_type = [](GdkDeviceTool* tool) {
    ++g_type_asks;
    return gdk_device_tool_get_tool_type(tool);
  };
  Json steps = Json::array();
  // Index of the first pending sample not yet printed. Each step reports only what was added since
  // the last one, which works because the loop does not run and no batch leaves in between.
  std::size_t shown = 0;
  auto step = [&](const char* what) {
    Json made = Json::array();
    for (; shown < s->pending.size(); ++shown) {
      const auto& x = s->pending[shown];
      made.push_back(std::string(tablet::sample_kind_name(x.kind)) + "/" + std::string(tablet::sample_tool_name(x.tool)));
    }
    steps.push_back({what, made, g_type_asks});
  };
  guint32 t = 50;
  // The time grows with each call, so moves at the same point are still different events.
  auto move = [&](GdkDeviceTool* tool) { emit_one(w.view, {GDK_MOTION_NOTIFY, top_window(w), d.pen, tool, 10, 50, ++t}); };
  move(d.eraser_tool);
  step("eraser tool");
  // Emitted by hand on the seat, as GDK would when a tool goes away. The tool object itself stays
  // valid, so the moves below can still carry it.
  g_signal_emit_by_name(d.seat, "tool-removed", d.eraser_tool);
  move(d.eraser_tool);
  step("removed: by the device");
  move(d.eraser_tool);
  step("still removed");
  g_signal_emit_by_name(d.seat, "tool-added", d.eraser_tool);
  move(d.eraser_tool);
  step("added back");
  // Carries no tool, so a tool in this sample must come from what the stream remembers of the pen.
  emit_one(w.toplevel, {GDK_PROXIMITY_OUT, top_window(w), d.pen, nullptr, 0, 0, ++t});
  step("proximity out: the entry's tool");
  move(d.pen_tool);
  step("pen tool");
  // The eraser tool is removed while the pen tool was the last one in use, unlike the first
  // removal, where the removed tool was also the current one.
  g_signal_emit_by_name(d.seat, "tool-removed", d.eraser_tool);
  move(d.eraser_tool);
  step("removed elsewhere: the entry's");
  ops = saved;
  print({{"case", "tools"}, {"steps", steps}});
}

// Lets the captureless function in case_tablets reach the devices; main sets it before the first
// case.
Devices* g_devices = nullptr;

void case_tablets(const TestWindow& w) {
  tablet::TabletGdkOps& ops = tablet::tablet_gdk_ops();
  const tablet::TabletGdkOps saved = ops;
  // Fabricated devices are not slaves of the seat.
  ops.seat_slaves = [](GdkSeat*, GdkSeatCapabilities caps) -> GList* {
    // Any other kind of device gets the null pointer, which is GLib's empty list.
    if (caps != GDK_SEAT_CAPABILITY_TABLET_STYLUS) return nullptr;
    // Static, so the devices are made on the first call and reused if the stream asks again. "Pen
    // A" comes three times, twice in a row and once after "Pen B", to show how repeated names are
    // listed.
    static GdkDevice* named[] = {make_device(*g_devices, "Pen A", GDK_SOURCE_PEN, 920),
                                 make_device(*g_devices, "Pen A", GDK_SOURCE_PEN, 921),
                                 make_device(*g_devices, "Pen B", GDK_SOURCE_PEN, 922),
                                 make_device(*g_devices, "Pen A", GDK_SOURCE_PEN, 923)};
    // A new list on each call, because gdk_seat_get_slaves gives its caller a list to free.
    GList* list = nullptr;
    for (GdkDevice* device : named) list = g_list_append(list, device);
    return list;
  };
  FakeChannel channel;
  Json state;
  // Cleared so that the last line afterwards belongs to this start.
  g_lines.clear();
  start("main", w.view, channel, &state);
  ops = saved;
  print({{"case", "tablets"}, {"state", state}, {"started", g_lines.empty() ? "" : g_lines.back()}});
}

void case_unavailable(const TestWindow& w) {
  FakeChannel channel;
  Json out = {{"case", "unavailable"}};
  tablet::TabletGdkOps& ops = tablet::tablet_gdk_ops();
  const tablet::TabletGdkOps saved = ops;
  ops.default_display = []() -> GdkDisplay* { return nullptr; };
  out["no display"] = tablet::start_native_tablet_stream("other", w.view, channel.channel()).reason;
  // The table is put back between the attempts, so each refusal has one cause only.
  ops = saved;
  ops.type_name = [](gpointer) -> const char* { return "GdkBroadwayDisplay"; };
  out["broadway by the table"] = tablet::start_native_tablet_stream("other", w.view, channel.channel()).reason;
  ops = saved;
  // A new widget has a floating reference. Sinking it makes this function the owner, as no
  // container will take the view, and the unref below then lets it go.
  GtkWidget* loose = GTK_WIDGET(g_object_ref_sink(webkit_web_view_new()));
  out["no window"] = tablet::start_native_tablet_stream("other", loose, channel.channel()).reason;
  g_object_unref(loose);
  out["registered"] = tablet::find_tablet_stream("other") != nullptr;
  print(out);
}

void case_destroy(Devices& d) {
  // Alone, so that the seat's handlers are this stream's.
  tablet::stop_native_tablet_stream("main", "stopped by the page");
  TestWindow w = make_window("second");
  FakeChannel channel;
  // Only a weak pointer is kept: the shared one from start() ends with this statement, so expiry
  // tells when the stream's own holders have let go.
  std::weak_ptr<tablet::TabletStream> record = start("second", w.view, channel);
  // The extra references keep both widgets valid after the destroy, so their handlers can still be
  // counted.
  g_object_ref(w.view);
  g_object_ref(w.toplevel);
  const int view_before = our_handlers(w.view), top_before = our_handlers(w.toplevel), seat_before = our_handlers(d.seat);
  g_lines.clear();
  gtk_widget_destroy(w.toplevel);
  Json out = {{"case", "destroy"},
              {"handlers before", {view_before, top_before, seat_before}},
              {"handlers after", {our_handlers(w.view), our_handlers(w.toplevel), our_handlers(d.seat)}},
              {"lines", g_lines},
              {"registered", tablet::find_tablet_stream("second") != nullptr}};
  // The timers see the stream stopped at their next tick and let go.
  out["freed"] = run_until([&] { return record.expired(); });
  g_object_unref(w.view);
  g_object_unref(w.toplevel);
  print(out);
}

void case_channel_fails(const TestWindow& w, Devices& d) {
  FakeChannel channel;
  channel.fail = "gone";
  auto s = start("main", w.view, channel);
  // The case's own reference is given up, so it does not keep the stream alive after the stop.
  s.reset();
  g_lines.clear();
  emit_one(w.view, {GDK_MOTION_NOTIFY, top_window(w), d.pen, nullptr, 10, 50, 60});
  const bool stopped = run_until([] { return has_line("stream of main stopped: the channel is closed (gone)"); });
  // Three more events after the stop, with time for a batch to go out. If `attempts` stays at 1,
  // the stopped stream no longer uses its channel.
  for (guint32 t = 61; t < 64; ++t) emit_one(w.view, {GDK_MOTION_NOTIFY, top_window(w), d.pen, nullptr, 10, 50, t});
  run_past(40);
  print({{"case", "channel fails"}, {"stopped", stopped}, {"attempts", channel.attempts},
         {"registered", tablet::find_tablet_stream("main") != nullptr}});
}

void case_hand_over(const TestWindow& w) {
  FakeChannel channel;
  GtkWidget* view = w.view;
  // The shell's way: queued on the main loop, at once when already there.
  tablet::RunWithView run = [view](const std::string&, std::function<void(void*)> task) -> quorvane_lib::Result<void> {
    quorvane_lib::platform::shell::invoke_on_main_loop([view, task = std::move(task)] { task(view); });
    return quorvane_lib::ok();
  };
  // On the GUI thread itself the start is done before the wait begins.
  const auto direct = tablet::start_tablet_stream_on_gui_thread(run, "direct", channel.channel());
  tablet::stop_native_tablet_stream("direct", "stopped by the page");

  // Set after `answer` is written and read before it, so the plain string is passed safely between
  // the two threads.
  std::atomic<bool> answered{false};
  std::string answer;
  std::thread worker;
  g_lines.clear();
  // The main loop sleeps past the hand-over's limit while a worker starts.
  bool slept = false;
  // Run from an idle callback, so it blocks the main loop itself. The start requested by the
  // worker then waits in the queue until the sleep is over, when the worker has already given up.
  auto block = [&] {
    worker = std::thread([&] {
      answer = tablet::start_tablet_stream_on_gui_thread(run, "late", channel.channel()).reason;
      answered = true;
    });
    g_usleep(2'500'000);
    slept = true;
  };
  // Passes a pointer to a local lambda. That holds because the wait below can only succeed once
  // the callback has run and its worker has answered.
  g_idle_add([](gpointer data) -> gboolean {
    (*static_cast<decltype(block)*>(data))();
    return G_SOURCE_REMOVE;
  }, &block);
  // Both are needed: the worker's timeout answer comes while the loop is blocked, and the late
  // start can run and be stopped only after it wakes.
  const bool late_stopped = run_until([&] { return answered && has_line("stream of late stopped: the start timed out"); },
                                      15000);
  // Joined before the locals used by the worker go out of scope.
  worker.join();
  print({{"case", "hand-over"}, {"direct", direct.active}, {"slept", slept}, {"answer", answer},
         {"late start stopped", late_stopped}, {"registered", tablet::find_tablet_stream("late") != nullptr}});
}

void case_real_pointer(const TestWindow& w) {
  FakeChannel channel;
  auto s = start("main", w.view, channel);
  const TestWindow* win = &w;
  // Exists only on X11, as does the tool that moves the pointer.
  const unsigned long xid = GDK_WINDOW_XID(top_window(*win));
  const std::uint64_t before = s->events_seen;
  int moves = 0;
  // Real X motion over the view, until GDK has delivered some of it.
  const bool seen = run_until([&] {
    if (s->events_seen > before) return true;
    // Moves the pointer on every 20th check, since starting a program each time would be slow. The
    // target changes, because a pointer set to the same place makes no motion: 40,120 first, then
    // 60,140, then 80,160. These points lie below the bar, over the view.
    if (moves % 20 == 0) {
      const std::string command = "xdotool mousemove --window " + std::to_string(xid) + " " +
                                  std::to_string(40 + moves % 100) + " " + std::to_string(120 + moves % 50);
      // Errors are ignored; without the program no motion arrives, and `seen` is false after ten
      // seconds.
      g_spawn_command_line_sync(command.c_str(), nullptr, nullptr, nullptr, nullptr);
    }
    ++moves;
    return false;
  }, 10000);
  // Gives the pending samples time to go out, so `batches` includes them.
  run_past(40);
  print({{"case", "real pointer"}, {"seen", seen}, {"samples", s->samples_seen}, {"batches", channel.batches.size()}});
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: qv-tablet-gtk LOG_FOLDER [broadway]\n");
    return 2;
  }
  // The error goes to standard output as JSON, where the caller already looks for the cases.
  if (!gtk_init_check(&argc, &argv)) {
    std::puts("{\"error\":\"no display\"}");
    return 2;
  }
  g_log_folder = argv[1];
  // Has to come before case_bridge, which reads this log.
  quorvane_lib::diagnostics::open_program_log(g_log_folder);
  tablet::set_tablet_log_sink(record_line);

  if (argc > 2 && std::string_view(argv[2]) == "broadway") {
    // A plain label stands in for the web view, as only the display check is of interest here.
    GtkWidget* top = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWidget* label = gtk_label_new("x");
    gtk_container_add(GTK_CONTAINER(top), label);
    FakeChannel channel;
    auto state = tablet::start_native_tablet_stream("main", label, channel.channel());
    print({{"case", "broadway"}, {"display", G_OBJECT_TYPE_NAME(gdk_display_get_default())}, {"reason", state.reason}});
    return 0;
  }

  Devices d;
  g_devices = &d;
  d.display = gdk_display_get_default();
  d.seat = gdk_display_get_default_seat(d.display);
  d.pen = make_device(d, "Fake Pen", GDK_SOURCE_PEN, 901);
  d.eraser = make_device(d, "Fake Eraser", GDK_SOURCE_ERASER, 902);
  d.mouse = make_device(d, "Fake Mouse", GDK_SOURCE_MOUSE, 903);
  d.touch = make_device(d, "Fake Touch", GDK_SOURCE_TOUCHSCREEN, 904);
  d.eraser_tool = make_tool(GDK_DEVICE_TOOL_TYPE_ERASER, 1);
  d.pen_tool = make_tool(GDK_DEVICE_TOOL_TYPE_PEN, 2);

  TestWindow w = make_window("main");
  case_bridge(w);
  case_filters(w, d);
  case_origin(w, d);
  case_later_handler(w, d);
  case_state(w, d);
  case_axes(w, d);
  case_tools(w, d);
  case_tablets(w);
  case_unavailable(w);
  case_destroy(d);
  case_channel_fails(w, d);
  case_hand_over(w);
  case_real_pointer(w);
  // Ends the stream left by the last case while display and widgets still exist.
  tablet::stop_native_tablet_stream("main", "stopped by the page");
  return 0;
}
