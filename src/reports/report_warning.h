// Warnings sent to error reporting, at most once per text and run, and only
// with the user's consent.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/log_level.h"
#include "reports/breadcrumbs.h"

namespace quorvane_lib::reports {

// Native callers pass "backend", Warn and no crumbs; the interface's
// entries pass "frontend", their level and their crumbs. Never fails toward
// the caller.
void report_warning(std::string_view target, LogLevel level, std::string_view message,
                    const std::vector<Crumb>& crumbs = {}) noexcept;

// The text warnings are grouped by: every word (a run of letters, digits,
// "-" and "_") holding an ASCII digit becomes "#".
std::string warning_grouping_text(std::string_view scrubbed);

}  // namespace quorvane_lib::reports
