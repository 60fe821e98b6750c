// GDK pen events of a window with a native tablet stream: which events
// belong to a pen, duplicates, the tool each pen device carries, the
// position in the web view and the device axes, turned into raw events for
// the stream's state machine. Every GDK accessor goes through an operation
// table, so that tests can stand in for the parts no fabricated device has.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tablet/engine.h"

namespace quorvane_lib::tablet {

struct TabletStream;

// The GDK, GTK, GObject and WebKit calls the stream makes.
struct TabletGdkOps {
  GdkDisplay* (*default_display)();
  // The GObject type name of an instance.
  const char* (*type_name)(gpointer instance);
  GtkWidget* (*widget_toplevel)(GtkWidget* widget);
  gboolean (*widget_is_toplevel)(GtkWidget* widget);
  void (*widget_add_events)(GtkWidget* widget, gint mask);
  GdkWindow* (*widget_window)(GtkWidget* widget);
  gboolean (*widget_has_window)(GtkWidget* widget);
  void (*widget_allocation)(GtkWidget* widget, GtkAllocation* allocation);
  // webkit_web_view_get_zoom_level.
  double (*view_zoom)(GtkWidget* web_view);
  gulong (*connect)(gpointer instance, const char* signal, GCallback handler, gpointer data, GClosureNotify destroy);
  void (*disconnect)(gpointer instance, gulong handler_id);
  // Lists the caller frees with g_list_free.
  GList* (*display_seats)(GdkDisplay* display);
  GdkSeat* (*default_seat)(GdkDisplay* display);
  GList* (*seat_slaves)(GdkSeat* seat, GdkSeatCapabilities capabilities);
  const char* (*device_name)(GdkDevice* device);
  GdkInputSource (*device_source)(GdkDevice* device);
  int (*device_n_axes)(GdkDevice* device);
  GdkDeviceToolType (*tool_type)(GdkDeviceTool* tool);
  GdkEventType (*event_type)(const GdkEvent* event);
  GdkDevice* (*event_source_device)(const GdkEvent* event);
  GdkDeviceTool* (*event_device_tool)(const GdkEvent* event);
  gboolean (*event_button)(const GdkEvent* event, guint* button);
  gboolean (*event_coords)(const GdkEvent* event, gdouble* x, gdouble* y);
  // A motion or button event with an axes array and a device.
  gboolean (*event_has_axes)(const GdkEvent* event);
  gboolean (*event_axis)(const GdkEvent* event, GdkAxisUse use, gdouble* value);
  gboolean (*event_state)(const GdkEvent* event, GdkModifierType* state);
  guint32 (*event_time)(const GdkEvent* event);
  GdkWindow* (*event_window)(const GdkEvent* event);
  void (*window_origin)(GdkWindow* window, gint* x, gint* y);
};

// The real calls.
TabletGdkOps production_tablet_gdk_ops();
// The table in use; tests replace entries and put the production ones back.
TabletGdkOps& tablet_gdk_ops();

// Device kind from a source (pen, eraser, cursor, other) and tool kind
// from a tool type (pen … lens, unknown for anything else).
std::uint8_t device_kind_of(GdkInputSource source);
std::uint8_t tool_kind_of(GdkDeviceToolType type);

// What the duplicate check compares; GUI thread only.
struct LastTabletEvent {
  bool set = false;
  GdkEventType type = GDK_NOTHING;
  guint32 time = 0;
  GdkDevice* device = nullptr;  // an identity, no reference held
  std::uint64_t x_bits = 0, y_bits = 0;
};

// The tool each pen device last carried, and the tools the seats reported
// removed (the last 64, oldest first), which are never asked for their type.
// Devices and tools are identities; no references are held.
struct DeviceToolEntry {
  GdkDevice* device = nullptr;
  GdkDeviceTool* tool = nullptr;
  std::uint8_t kind = kToolNone;
};
inline constexpr std::size_t kRemovedToolMemory = 64;
struct ToolTracking {
  std::vector<DeviceToolEntry> devices;
  std::deque<GdkDeviceTool*> removed;
};

enum class TabletEventFilter : std::uint8_t {
  View,    // every event type but proximity
  Window,  // proximity in and out only
};

// One GDK event that reached a stream's handlers.
void handle_tablet_gdk_event(const std::shared_ptr<TabletStream>& stream, const GdkEvent* event,
                             TabletEventFilter filter);
// The trace line, then the event into the stream.
void accept_raw_tablet_event(const std::shared_ptr<TabletStream>& stream, GdkDevice* source,
                             const RawTabletEvent& raw);
// "<label> read <type> t=<time> source=<name> source-type=<None|Some(…)> tool=<0x…> axes-array=<bool>".
std::string format_gdk_event_trace(std::string_view label, const GdkEvent* event, GdkDevice* source);

// The signal handlers a start connects. The data of the event and seat
// handlers is a `std::shared_ptr<TabletStream>*` owned by the connection.
gboolean on_view_event(GtkWidget* widget, GdkEvent* event, gpointer data);
gboolean on_window_event(GtkWidget* widget, GdkEvent* event, gpointer data);
void on_tool_added(GdkSeat* seat, GdkDeviceTool* tool, gpointer data);
void on_tool_removed(GdkSeat* seat, GdkDeviceTool* tool, gpointer data);

// A device's GDK name; none when it has none.
std::optional<std::string> device_display_name(GdkDevice* device);
// The names of `devices` (a GList of GdkDevice), skipping unnamed ones.
std::vector<std::string> tablet_device_names(GList* devices);

}  // namespace quorvane_lib::tablet
