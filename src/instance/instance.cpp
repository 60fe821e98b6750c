#include "instance/instance.h"

#include "diagnostics/log.h"

namespace quorvane_lib::instance {

// Every launch runs for now. No log exists this early.
void resolve_instance_launch() {}

void start_instance_listener(const platform::shell::AppHandle&) {
  diagnostics::log_backend_info("start_instance_listener: not built yet");
}

}  // namespace quorvane_lib::instance
