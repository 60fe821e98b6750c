#include "tablet/crash_marker.h"

#include <atomic>

#include "diagnostics/log.h"

namespace quorvane_lib::tablet {

namespace {
std::atomic<bool> g_ended_with_native_pen{false};
}

void check_tablet_crash_marker(const std::filesystem::path&) {
  diagnostics::log_backend_info("check_tablet_crash_marker: not built yet");
}

bool previous_run_ended_with_native_pen() { return g_ended_with_native_pen.load(); }

}  // namespace quorvane_lib::tablet
