// Hand-over to a newer staged version and the start-attempt count.
#pragma once

namespace quorvane_lib::launcher {

// Returns when this process is to go on; otherwise ends or replaces it.
void launcher_handover(int argc, char** argv);

// This start counts as successful for the running staged version.
void clear_start_attempts();

}  // namespace quorvane_lib::launcher
