#include "reports/report_warning.h"

namespace quorvane_lib::reports {

// Error reporting is not wired up yet: nothing is recorded.
void report_warning(std::string_view) noexcept {}

}  // namespace quorvane_lib::reports
