// Logging of fatal signals.
#pragma once

namespace quorvane_lib {

// Installs the handlers that write a line for a fatal signal to the log's
// published descriptor and to stderr.
void install_fatal_signal_handlers();

}  // namespace quorvane_lib
