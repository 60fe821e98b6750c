// Reports built from what the interface sends: hangs, caught errors and the
// bug reports users write, and the commands that carry them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/diagnostics/frontend_records.h"
#include "core/result.h"
#include "reports/client/event.h"
#include "router/call.h"

namespace quorvane_lib::commands::diagnostics {

inline constexpr std::size_t kBugScreenshotBytes = 700000;

// One stack line: "at name (loc)", "at loc", "name@loc" or "loc", where
// loc ends in ":line:column"; a web address keeps only its path.
std::optional<reports::client::Frame> parse_js_stack_line(std::string_view line);
// The frames of every line that yields one, in line order.
std::vector<reports::client::Frame> parse_js_stack(std::string_view stack);

// With consent, the first five hangs of a run become reports.
void report_app_hang(std::uint64_t duration_ms, const std::vector<Crumb>& crumbs);
// Logs the error; with consent, reports it.
void report_frontend_error_event(const FrontendError& error);
// Sent whatever the consent; answers the first 8 hex digits of its id.
Result<std::string> submit_bug_report(BugReport report);

// Sync commands; each answers null but `send_bug_report`, which answers the
// report's reference.
router::Answer log_frontend(router::Call& call);
router::Answer report_hang(router::Call& call);
router::Answer report_timing(router::Call& call);
router::Answer report_frontend_error(router::Call& call);
router::Answer send_bug_report(router::Call& call);

void log_frontend_entry(const FrontendLog& entry);
void log_frontend_hang(const Hang& hang);
void record_timing_span(const Timing& timing);

#ifdef QUORVANE_TEST_HOOKS
// A new run's hang count.
void reset_hang_count_for_test();
#endif

}  // namespace quorvane_lib::commands::diagnostics
