// The indicator's own main context: the tray library asks for its bus
// connection and, separately, watches the panel's watcher name, and it builds
// its watcher proxy with that connection when the name shows up. A connection
// that arrives after the name is lost for good: the item never registers.
// The bus's incoming messages (the name lookup's reply among them) are held
// until the library's own connection came; meanwhile only a context of our
// own, in which the indicator was made, runs.
#pragma once

#include <gio/gio.h>

#include <functional>

namespace quorvane_lib::background {

// Builds the indicator with `make` bound to the tray's context and returns
// once the indicator's bus answer was handled (or a bound passed, logged).
// `bus` is the shared session connection the library uses (may be null).
// The context is dispatched from the default main loop from then on. Main
// thread.
GObject* make_indicator_in_own_context(GDBusConnection* bus, const std::function<GObject*()>& make);

}  // namespace quorvane_lib::background
