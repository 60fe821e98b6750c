/*
 * Turns GTK events from a pen, eraser or tablet cursor into raw tablet events and passes them to
 * the stream's queue. The view handler takes what is not proximity and the window handler takes
 * proximity; both lead to handle_tablet_gdk_event, which filters, drops repeats, settles the tool
 * kind, converts the position and reads the axes before accept_raw_tablet_event enqueues the
 * result. Seat signals adjust the tool lists, which live in the stream beside the flags that turn
 * nested calls away. GDK is reached through one shared operation table, so a replaced entry takes
 * effect for the whole path.
 */
#include "tablet/gdk_events.h"

#include <webkit2/webkit2.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "tablet/stream.h"

namespace quorvane_lib::tablet {

// --- the operation table --------------------------------------------------------

namespace {

// GdkEvent is a union, so the type has to be checked before a member is read. A plain mouse event
// can carry a null axes array, and then no axis may be asked for.
gboolean event_has_axes_real(const GdkEvent* event) {
  switch (event->type) {
    case GDK_MOTION_NOTIFY: return event->motion.axes != nullptr && event->motion.device != nullptr;
    case GDK_BUTTON_PRESS:
    case GDK_BUTTON_RELEASE: return event->button.axes != nullptr && event->button.device != nullptr;
    default: return FALSE;
  }
}

}  // namespace

TabletGdkOps production_tablet_gdk_ops() {
  TabletGdkOps ops{};
  ops.default_display = [] { return gdk_display_get_default(); };
  // G_OBJECT_TYPE_NAME is a macro and has no address, so a lambda without captures wraps it; such
  // a lambda converts to the plain function pointer the table stores.
  ops.type_name = [](gpointer instance) -> const char* { return G_OBJECT_TYPE_NAME(instance); };
  ops.widget_toplevel = gtk_widget_get_toplevel;
  ops.widget_is_toplevel = gtk_widget_is_toplevel;
  ops.widget_add_events = gtk_widget_add_events;
  ops.widget_window = gtk_widget_get_window;
  ops.widget_has_window = gtk_widget_get_has_window;
  ops.widget_allocation = gtk_widget_get_allocation;
  ops.view_zoom = [](GtkWidget* view) { return webkit_web_view_get_zoom_level(WEBKIT_WEB_VIEW(view)); };
  ops.connect = [](gpointer instance, const char* signal, GCallback handler, gpointer data, GClosureNotify destroy) {
    return g_signal_connect_data(instance, signal, handler, data, destroy, GConnectFlags(0));
  };
  // A widget that was destroyed on its own has lost its handlers already.
  ops.disconnect = [](gpointer instance, gulong id) {
    // The check reads the instance, so its memory must still be live even when the widget was
    // destroyed. The reference kept in each SignalConnection provides that.
    if (g_signal_handler_is_connected(instance, id)) g_signal_handler_disconnect(instance, id);
  };
  ops.display_seats = gdk_display_list_seats;
  ops.default_seat = gdk_display_get_default_seat;
  ops.seat_slaves = gdk_seat_get_slaves;
  ops.device_name = gdk_device_get_name;
  ops.device_source = gdk_device_get_source;
  ops.device_n_axes = gdk_device_get_n_axes;
  ops.tool_type = gdk_device_tool_get_tool_type;
  ops.event_type = gdk_event_get_event_type;
  ops.event_source_device = gdk_event_get_source_device;
  ops.event_device_tool = gdk_event_get_device_tool;
  ops.event_button = gdk_event_get_button;
  ops.event_coords = gdk_event_get_coords;
  ops.event_has_axes = event_has_axes_real;
  ops.event_axis = [](const GdkEvent* event, GdkAxisUse use, gdouble* value) {
    return gdk_event_get_axis(event, use, value);
  };
  ops.event_state = gdk_event_get_state;
  ops.event_time = gdk_event_get_time;
  ops.event_window = gdk_event_get_window;
  // The wrapper drops the gint that gdk_window_get_origin returns, to fit the void entry.
  ops.window_origin = [](GdkWindow* window, gint* x, gint* y) { gdk_window_get_origin(window, x, y); };
  return ops;
}

TabletGdkOps& tablet_gdk_ops() {
  // Allocated once and not freed, so the table stays usable while other statics are torn down.
  // Callers get a reference to the one mutable table, and nothing here locks it.
  static TabletGdkOps* ops = new TabletGdkOps(production_tablet_gdk_ops());
  return *ops;
}

std::uint8_t device_kind_of(GdkInputSource source) {
  switch (source) {
    case GDK_SOURCE_PEN: return kDevicePen;
    case GDK_SOURCE_ERASER: return kDeviceEraser;
    case GDK_SOURCE_CURSOR: return kDeviceCursor;
    default: return kDeviceOther;
  }
}

// The kinds are written out rather than cast from GDK's enum: that enum starts with an unknown
// type, so a cast would give the pen 1 where this gives 0.
std::uint8_t tool_kind_of(GdkDeviceToolType type) {
  switch (type) {
    case GDK_DEVICE_TOOL_TYPE_PEN: return 0;
    case GDK_DEVICE_TOOL_TYPE_ERASER: return 1;
    case GDK_DEVICE_TOOL_TYPE_BRUSH: return 2;
    case GDK_DEVICE_TOOL_TYPE_PENCIL: return 3;
    case GDK_DEVICE_TOOL_TYPE_AIRBRUSH: return 4;
    case GDK_DEVICE_TOOL_TYPE_MOUSE: return 5;
    case GDK_DEVICE_TOOL_TYPE_LENS: return 6;
    default: return kToolUnknown;
  }
}

// --- trace texts ----------------------------------------------------------------

namespace {

const char* event_type_name(GdkEventType type) {
  switch (type) {
    case GDK_MOTION_NOTIFY: return "MotionNotify";
    case GDK_BUTTON_PRESS: return "ButtonPress";
    case GDK_BUTTON_RELEASE: return "ButtonRelease";
    case GDK_PROXIMITY_IN: return "ProximityIn";
    case GDK_PROXIMITY_OUT: return "ProximityOut";
    default: return "Other";
  }
}

const char* source_name(GdkInputSource source) {
  switch (source) {
    case GDK_SOURCE_MOUSE: return "Mouse";
    case GDK_SOURCE_PEN: return "Pen";
    case GDK_SOURCE_ERASER: return "Eraser";
    case GDK_SOURCE_CURSOR: return "Cursor";
    case GDK_SOURCE_KEYBOARD: return "Keyboard";
    case GDK_SOURCE_TOUCHSCREEN: return "Touchscreen";
    case GDK_SOURCE_TOUCHPAD: return "Touchpad";
    case GDK_SOURCE_TRACKPOINT: return "Trackpoint";
    case GDK_SOURCE_TABLET_PAD: return "TabletPad";
  }
  return "Other";
}

// The view points into the string GDK owns, so it must be used before the device can go away. Null
// is turned into an empty text because a string_view cannot be built from a null pointer.
std::string_view name_or_empty(GdkDevice* device) {
  const char* name = device ? tablet_gdk_ops().device_name(device) : nullptr;
  return name ? name : "";
}

}  // namespace

std::string format_gdk_event_trace(std::string_view label, const GdkEvent* event, GdkDevice* source) {
  const TabletGdkOps& ops = tablet_gdk_ops();
  std::string out;
  out.append(label).append(" read ").append(event_type_name(ops.event_type(event)));
  out.append(" t=").append(std::to_string(ops.event_time(event)));
  out.append(" source=").append(name_or_empty(source));
  out.append(" source-type=");
  if (source)
    out.append("Some(").append(source_name(ops.device_source(source))).append(")");
  else
    out.append("None");
  // The tool is printed as an address and not dereferenced, so this works for a null tool and for
  // one the seat has already reported removed.
  out.append(" tool=").append(hex_text(std::uint64_t(reinterpret_cast<std::uintptr_t>(ops.event_device_tool(event)))));
  out.append(" axes-array=").append(ops.event_has_axes(event) ? "true" : "false");
  return out;
}

// --- one event ------------------------------------------------------------------

namespace {

// A flag held for the length of a scope.
struct Mark {
  // The destructor clears the flag instead of restoring its former value. Each user therefore
  // tests the flag first and backs out when it is set; a nested Mark would release the outer one
  // early.
  bool& flag;
  explicit Mark(bool& f) : flag(f) { flag = true; }
  ~Mark() { flag = false; }
};

// Comparing bits makes a NaN equal to the same NaN, which a double comparison denies. It also
// tells 0.0 from -0.0, which a double comparison does not.
std::uint64_t bits_of(double value) { return std::bit_cast<std::uint64_t>(value); }

bool takes_type(TabletEventFilter filter, GdkEventType type) {
  const bool proximity = type == GDK_PROXIMITY_IN || type == GDK_PROXIMITY_OUT;
  // The two filters are exact complements, so an event seen by both the view and the window
  // handler is processed by one of them and not twice.
  return filter == TabletEventFilter::Window ? proximity : !proximity;
}

// The tool kind of the event, updating the device-tool list; the tool
// lists are marked in use by the caller.
std::uint8_t track_tool(ToolTracking& tools, GdkDevice* device, GdkDeviceTool* tool, std::uint32_t kind) {
  const TabletGdkOps& ops = tablet_gdk_ops();
  // Devices are matched by address, and a device has at most one entry, because the push below
  // happens just when this search fails.
  auto entry = std::find_if(tools.devices.begin(), tools.devices.end(),
                            [&](const DeviceToolEntry& e) { return e.device == device; });
  const bool found = entry != tools.devices.end();
  // Leaving proximity ends the device's entry but still answers its last kind. With an eraser
  // stored as 1, the leave event reports 1, and the next lookup finds nothing.
  if (kind == kRawProximityOut) {
    if (!found) return kToolNone;
    // Read before the entry is overwritten with the last one. The list has no order to keep, so
    // filling the gap from the back is enough.
    const std::uint8_t known = entry->kind;
    *entry = tools.devices.back();
    tools.devices.pop_back();
    return known;
  }
  // A search by address, which does not touch the tool. It has to come before tool_type, since a
  // removed tool may no longer be a live object.
  const bool removed = tool && std::find(tools.removed.begin(), tools.removed.end(), tool) != tools.removed.end();
  // An entering pen is not asked for its tool type here; it gets the kind of an earlier entry or
  // kToolNone. The first later event with a usable tool fills the entry in.
  if (kind != kRawProximityIn && tool && !removed) {
    const std::uint8_t type = tool_kind_of(ops.tool_type(tool));
    if (found)
      *entry = {device, tool, type};
    else
      tools.devices.push_back({device, tool, type});
    return type;
  }
  return found ? entry->kind : kToolNone;
}

}  // namespace

void handle_tablet_gdk_event(const std::shared_ptr<TabletStream>& stream, const GdkEvent* event,
                             TabletEventFilter filter) {
  TabletStream& s = *stream;
  const TabletGdkOps& ops = tablet_gdk_ops();
  // Counted before the checks, so events that are dropped below are included.
  s.events_seen += 1;

  const GdkEventType type = ops.event_type(event);
  if (!takes_type(filter, type)) return;
  std::uint32_t kind;
  guint button = 0;
  switch (type) {
    case GDK_MOTION_NOTIFY: kind = kRawMotion; break;
    case GDK_BUTTON_PRESS: kind = kRawPress; break;
    case GDK_BUTTON_RELEASE: kind = kRawRelease; break;
    case GDK_PROXIMITY_IN: kind = kRawProximityIn; break;
    case GDK_PROXIMITY_OUT: kind = kRawProximityOut; break;
    // The view filter lets through everything but proximity, so key, scroll and other events end
    // here.
    default: return;
  }
  // Motion and proximity have no button and keep 0, so a failed read is a reason to drop just a
  // press or release.
  if ((kind == kRawPress || kind == kRawRelease) && !ops.event_button(event, &button)) return;

  GdkDevice* source = ops.event_source_device(event);
  if (!source) return;
  const GdkInputSource source_type = ops.device_source(source);
  if (source_type != GDK_SOURCE_PEN && source_type != GDK_SOURCE_ERASER && source_type != GDK_SOURCE_CURSOR) return;

  // A call from inside a running one, on the same stream, is dropped instead of waiting; handling
  // it would change the state halfway through the outer event.
  if (s.busy) return;
  Mark busy(s.busy);

  gdouble gx = 0, gy = 0;
  const bool has_position = ops.event_coords(event, &gx, &gy);
  {
    if (s.last_event_in_use) return;
    Mark use(s.last_event_in_use);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The same event can arrive more than once, so type, time, device and position are compared
    // with the previous one. Without coordinates both position fields hold the bits of NaN, and
    // two such events still compare equal.
    LastTabletEvent now{true, type, ops.event_time(event), source, bits_of(has_position ? gx : nan),
                        bits_of(has_position ? gy : nan)};
    const LastTabletEvent& last = s.last_event;
    if (last.set && last.type == now.type && last.time == now.time && last.device == now.device &&
        last.x_bits == now.x_bits && last.y_bits == now.y_bits)
      return;
    // Stored before the later steps, so an event that is dropped further down still counts as the
    // previous one.
    s.last_event = now;
  }

  if (s.trace) tablet_log(TabletLogKind::Trace, format_gdk_event_trace(s.label, event, source));

  RawTabletEvent raw;
  raw.kind = kind;
  raw.button = button;
  {
    if (s.tools_in_use) return;
    // The mark covers the search and change of the tool lists. The tool-added and tool-removed
    // handlers test the same flag, so they cannot invalidate an entry while it is in use.
    Mark use(s.tools_in_use);
    raw.zoom = ops.view_zoom(s.web_view);
    raw.tool_kind = track_tool(s.tools, source, ops.event_device_tool(event), kind);
    raw.device_kind = device_kind_of(source_type);
    if (raw.tool_kind == kToolNone && raw.device_kind == kDeviceOther) return;
  }

  if (has_position) {
    double x = gx, y = gy;
    GdkWindow* event_window = ops.event_window(event);
    GdkWindow* view_window = ops.widget_window(s.web_view);
    // Coordinates are relative to the window that got the event. Without both windows there is
    // nothing to convert by, and they stay as they are.
    if (event_window && view_window) {
      if (event_window != view_window) {
        gint ex = 0, ey = 0, vx = 0, vy = 0;
        ops.window_origin(event_window, &ex, &ey);
        ops.window_origin(view_window, &vx, &vy);
        // Moves the point through root coordinates. With the event window at 100, the view window
        // at 40 and x at 10, the result is 10 + 100 - 40 = 70.
        x += ex - vx;
        y += ey - vy;
      }
      // A widget without its own window reports its parent's, so the point is still relative to
      // that parent. Subtracting the allocation makes it relative to the web view: 70 with an
      // allocation at 20 gives 50.
      if (!ops.widget_has_window(s.web_view)) {
        GtkAllocation allocation{};
        ops.widget_allocation(s.web_view, &allocation);
        x -= allocation.x;
        y -= allocation.y;
      }
    }
    raw.position = std::pair(x, y);
  }

  if (kind != kRawProximityIn && kind != kRawProximityOut && ops.event_has_axes(event)) {
    // An axis the device does not report stays empty, which keeps it apart from a real reading of
    // 0.
    auto axis = [&](GdkAxisUse use) -> std::optional<double> {
      gdouble value = 0;
      if (ops.event_axis(event, use, &value)) return value;
      return std::nullopt;
    };
    raw.pressure = axis(GDK_AXIS_PRESSURE);
    raw.x_tilt = axis(GDK_AXIS_XTILT);
    raw.y_tilt = axis(GDK_AXIS_YTILT);
    raw.distance = axis(GDK_AXIS_DISTANCE);
    raw.rotation = axis(GDK_AXIS_ROTATION);
    raw.slider = axis(GDK_AXIS_SLIDER);
  }

  GdkModifierType state{};
  // GDK keeps buttons 1 to 5 in bits 8 to 12 of the state. Buttons 1 and 3 held give 0x500, which
  // becomes 5, with button 1 in the lowest bit.
  raw.held = ops.event_state(event, &state) ? (std::uint32_t(state) >> 8) & 0x1f : 0;
  raw.time = ops.event_time(event);
  accept_raw_tablet_event(stream, source, raw);
}

void accept_raw_tablet_event(const std::shared_ptr<TabletStream>& stream, GdkDevice* source,
                             const RawTabletEvent& raw) {
  if (stream->trace) {
    // The source may be null, which traces as an empty name and no axes. A negative count is
    // raised to 0 below, since the cast to unsigned would turn -1 into 4294967295.
    const int axes = source ? tablet_gdk_ops().device_n_axes(source) : 0;
    tablet_log(TabletLogKind::Trace,
               format_event_trace(stream->label, name_or_empty(source), std::uint32_t(std::max(axes, 0)), raw));
  }
  enqueue_tablet_event(stream, raw);
}

// --- the handlers -----------------------------------------------------------------

namespace {

// A copy of the connection's reference, so that a stop inside the handler
// cannot free the stream under it.
std::shared_ptr<TabletStream> stream_of(gpointer data) { return *static_cast<std::shared_ptr<TabletStream>*>(data); }

void on_event(GdkEvent* event, gpointer data, TabletEventFilter filter, const char* where) {
  auto stream = stream_of(data);
  guard_tablet_callback(stream->label, where, [&] { handle_tablet_gdk_event(stream, event, filter); });
}

}  // namespace

gboolean on_view_event(GtkWidget*, GdkEvent* event, gpointer data) {
  on_event(event, data, TabletEventFilter::View, "the view handler");
  // FALSE lets GTK go on delivering the event, so listening here does not take input away from the
  // page.
  return FALSE;
}

gboolean on_window_event(GtkWidget*, GdkEvent* event, gpointer data) {
  on_event(event, data, TabletEventFilter::Window, "the window handler");
  return FALSE;
}

void on_tool_added(GdkSeat*, GdkDeviceTool* tool, gpointer data) {
  auto stream = stream_of(data);
  guard_tablet_callback(stream->label, "tool-added", [&] {
    if (stream->tools_in_use) return;
    Mark use(stream->tools_in_use);
    auto& removed = stream->tools.removed;
    // The tool is present again, or a new one has the same address. Left in the list, it would not
    // be asked for its type by track_tool.
    removed.erase(std::remove(removed.begin(), removed.end(), tool), removed.end());
  });
}

void on_tool_removed(GdkSeat*, GdkDeviceTool* tool, gpointer data) {
  auto stream = stream_of(data);
  guard_tablet_callback(stream->label, "tool-removed", [&] {
    if (stream->tools_in_use) return;
    Mark use(stream->tools_in_use);
    auto& devices = stream->tools.devices;
    // Entries of this tool go as well, so track_tool cannot answer with the kind of a tool that
    // has left.
    devices.erase(std::remove_if(devices.begin(), devices.end(), [&](const DeviceToolEntry& e) { return e.tool == tool; }),
                  devices.end());
    auto& removed = stream->tools.removed;
    // Dropping the oldest before adding keeps the list at 64 or fewer: the 65th removal pushes out
    // the first.
    if (removed.size() >= kRemovedToolMemory) removed.pop_front();
    removed.push_back(tool);
  });
}

// --- device names -------------------------------------------------------------------

std::optional<std::string> device_display_name(GdkDevice* device) {
  const char* name = device ? tablet_gdk_ops().device_name(device) : nullptr;
  if (!name) return std::nullopt;
  return std::string(name);
}

std::vector<std::string> tablet_device_names(GList* devices) {
  std::vector<std::string> out;
  // The names are copied, so the result stays valid after the caller frees the list. The list
  // itself is left untouched.
  for (GList* l = devices; l; l = l->next)
    if (auto name = device_display_name(static_cast<GdkDevice*>(l->data))) out.push_back(std::move(*name));
  return out;
}

}  // namespace quorvane_lib::tablet
