#include "lib/fatal_signal.h"

namespace quorvane_lib {

// No handlers yet; the log bridge already calls this so that the order of
// installation is fixed in one place.
void install_fatal_signal_handlers() {}

}  // namespace quorvane_lib
