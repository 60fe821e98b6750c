#include "reports/consent.h"

#include <atomic>

namespace quorvane_lib::reports {

namespace {
std::atomic<bool> g_consent{false};
}

bool report_consent() noexcept { return g_consent.load(std::memory_order_relaxed); }
void set_report_consent(bool on) noexcept { g_consent.store(on, std::memory_order_relaxed); }

}  // namespace quorvane_lib::reports
