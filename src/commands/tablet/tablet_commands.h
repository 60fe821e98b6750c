// The commands of the native tablet stream: start a window's stream on a
// channel, stop it, and whether the previous run ended with one on.
#pragma once

#include "router/call.h"
#include "router/router.h"

namespace quorvane_lib::commands::tablet {

// {onBatch}: the stream's state; every failure is an unavailable state.
router::Answer tablet_native_start(router::Call& call);
// null at once; the stop runs on the GUI thread.
router::Answer tablet_native_stop(router::Call& call);
// Whether this start-up found the crash marker.
router::Answer tablet_native_crashed(router::Call& call);

}  // namespace quorvane_lib::commands::tablet
