#include "launcher/launcher.h"

#include "diagnostics/log.h"

namespace quorvane_lib::launcher {

// Nothing is staged yet, so every process goes on. No log exists this early.
void launcher_handover(int, char**) {}

void clear_start_attempts() { diagnostics::log_backend_info("clear_start_attempts: not built yet"); }

}  // namespace quorvane_lib::launcher
