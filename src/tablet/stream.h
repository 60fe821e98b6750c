// The per-window native tablet stream: the start and its checks of display
// and window, the GDK signals it connects, the registry of live streams on
// the GUI thread, the stop, and the crash marker written by an active start.
#pragma once

#include <gtk/gtk.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"
#include "tablet/engine.h"
#include "tablet/gdk_events.h"

namespace quorvane_lib::tablet {

// The answer to a start.
struct TabletStreamState {
  bool active = false;
  std::string backend;               // "x11" or "wayland"
  std::vector<std::string> tablets;  // device names
  bool fake = false;
  std::string reason;  // unavailable only

  static TabletStreamState unavailable(std::string why) {
    TabletStreamState s;
    s.reason = std::move(why);
    return s;
  }
};

// {"state":"active","backend":…,"tablets":[…],"fake":…} or
// {"state":"unavailable","reason":…}.
std::string tablet_stream_state_json(const TabletStreamState& state);
// The form of the start's debug line.
std::string tablet_stream_state_text(const TabletStreamState& state);

// The live record of one window's stream. Its handlers and timers each hold
// a reference; it is freed when the last of them lets go. GUI thread only.
struct TabletStream final : TabletStreamCore {
  TabletStream(std::string label, TabletClock& clock, TabletStreamHooks hooks, GtkWidget* web_view);
  ~TabletStream() override;
  TabletStream(const TabletStream&) = delete;
  TabletStream& operator=(const TabletStream&) = delete;

  GtkWidget* web_view;  // a reference is held
  LastTabletEvent last_event;
  bool last_event_in_use = false;
  ToolTracking tools;
  bool tools_in_use = false;
};

// Streams whose record still exists (handlers or timers still hold them).
std::size_t live_tablet_stream_count();

// Sends one batch; the error text when it could not be sent.
using BatchChannel = std::function<std::optional<std::string>(std::string json)>;
// Runs a task on the GUI thread with the window's native web view (at once
// when already there); an error when it cannot be scheduled. Never waits.
using RunWithView = std::function<Result<void>(const std::string& window, std::function<void(void* web_view)> task)>;

// The body of tablet_native_start. Any thread.
TabletStreamState request_tablet_stream(const RunWithView& run, const std::string& window, BatchChannel channel);
// Hands the start to the GUI thread and waits at most 2 s for its answer.
TabletStreamState start_tablet_stream_on_gui_thread(const RunWithView& run, const std::string& window,
                                                    BatchChannel channel);
// The start itself; GUI thread only.
TabletStreamState start_native_tablet_stream(const std::string& label, GtkWidget* web_view, BatchChannel channel);

// The body of tablet_native_stop: hands the stop to the GUI thread through
// `post` (unset: nothing) and returns at once.
void request_tablet_stream_stop(const std::function<void(std::function<void()>)>& post, const std::string& window);
// Ends the window's stream, if any; GUI thread only.
void stop_native_tablet_stream(const std::string& label, const std::string& reason);

// The window's live stream on this thread, or none.
std::shared_ptr<TabletStream> find_tablet_stream(const std::string& label);

}  // namespace quorvane_lib::tablet
