// Warnings sent to error reporting, at most once per text and run.
#pragma once

#include <string_view>

namespace quorvane_lib::reports {

// Never fails toward the caller.
void report_warning(std::string_view message) noexcept;

}  // namespace quorvane_lib::reports
