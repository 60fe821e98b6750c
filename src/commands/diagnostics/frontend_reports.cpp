/*
 * Turns records sent by the interface into log lines, report events and timing transactions. The
 * router commands near the end decode one argument each and hand it to a function that takes a
 * plain record, so the real work does not depend on a router call. Hangs, errors and timings are
 * sent only with report consent and a current client, and are otherwise dropped without an error.
 * A bug report skips the consent check and answers an error when it cannot be sent. The one piece
 * of state kept here is a process-wide hang count.
 */
#include "commands/diagnostics/frontend_reports.h"

#include <algorithm>
#include <atomic>

#include "core/i18n.h"
#include "core/ids.h"
#include "diagnostics/log.h"
#include "reports/client/client.h"
#include "reports/consent.h"
#include "reports/report_warning.h"
#include "reports/scrub.h"
#include "router/args.h"
#include "vault/unicode.h"

namespace quorvane_lib::commands::diagnostics {

namespace client = reports::client;
using quorvane_lib::diagnostics::write_log_line;

namespace {

constexpr std::size_t kCrumbsKept = 40;
constexpr std::uint32_t kHangReports = 5;
constexpr std::size_t kDescriptionChars = 10000;
constexpr std::size_t kLogChars = 50000;

// Counts hangs that arrive with consent, not reports sent: the increment comes before the client
// lookup, so a hang that finds no client still uses one of the places.
std::atomic<std::uint32_t> g_hangs{0};

// Decimal digits with an optional "+", within 64 bits.
std::optional<std::uint64_t> read_u64(std::string_view text) {
  // Only one sign is removed. A lone "+" is then empty and gives nothing, and in "++1" the second
  // sign fails the digit test.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t out = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    auto digit = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, because unsigned overflow would wrap silently. With `out` at
    // 1844674407370955161, digit 5 still passes and gives UINT64_MAX, while digit 6 lowers the
    // bound to 1844674407370955160 and is refused.
    if (out > (UINT64_MAX - digit) / 10) return std::nullopt;
    out = out * 10 + digit;
  }
  return out;
}

// `duration_ms` before `instant`, and never before the epoch.
std::int64_t millis_before(std::int64_t instant, std::uint64_t duration_ms) {
  // Compared as unsigned, so a huge duration is not turned into a negative number; the signed cast
  // is reached only for durations below `instant`, which fit. `instant` must not be negative. From
  // 1000, a duration of 400 gives 600, and 1500 gives 0.
  return duration_ms >= static_cast<std::uint64_t>(instant) ? 0 : instant - static_cast<std::int64_t>(duration_ms);
}

}  // namespace

std::optional<client::Frame> parse_js_stack_line(std::string_view line) {
  line = vault::trim(line);
  std::optional<std::string> name;
  std::string_view location;
  if (line.substr(0, 3) == "at ") {
    std::string_view rest = line.substr(3);
    std::size_t open = std::string_view::npos;
    // The last " (" before the closing bracket starts the location, so brackets inside a name stay
    // in the name: "at a (b) (/x.js:1:2)" gives "a (b)". Without both brackets the whole rest is
    // the location.
    if (!rest.empty() && rest.back() == ')') open = rest.substr(0, rest.size() - 1).rfind(" (");
    if (open != std::string_view::npos) {
      name = std::string(rest.substr(0, open));
      // Leaves out the " (" in front and the ")" at the end. For "save (/x.js:1:2)" the size is 16
      // and `open` is 4, so 9 characters are taken from position 6.
      location = rest.substr(open + 2, rest.size() - 1 - (open + 2));
    } else {
      location = rest;
    }
  } else if (std::size_t at = line.rfind('@'); at != std::string_view::npos) {
    // A line that starts with "@" has no function name; the name then stays unset instead of
    // becoming an empty string.
    if (at > 0) name = std::string(line.substr(0, at));
    location = line.substr(at + 1);
  } else {
    location = line;
  }

  // Searched from the right because the file part may hold colons of its own, such as the one
  // before a port.
  std::size_t column_colon = location.rfind(':');
  // The test for 0 also protects the next search: 0 - 1 would wrap to npos and find the same colon
  // again.
  if (column_colon == std::string_view::npos || column_colon == 0) return std::nullopt;
  std::size_t line_colon = location.rfind(':', column_colon - 1);
  // A line needs two colons to give a frame, so a heading such as "TypeError: x is null" yields
  // nothing.
  if (line_colon == std::string_view::npos) return std::nullopt;
  std::string_view file = location.substr(0, line_colon);
  // Host and port are dropped by starting at the first slash after them. If no slash follows, the
  // text after the scheme is kept whole, so the file name does not end up empty for that reason.
  if (std::size_t scheme = file.find("://"); scheme != std::string_view::npos) {
    std::string_view after = file.substr(scheme + 3);
    std::size_t slash = after.find('/');
    file = slash == std::string_view::npos ? after : after.substr(slash);
  }

  client::Frame frame;
  frame.function = std::move(name);
  frame.filename = std::string(file);
  frame.abs_path = std::string(file);
  // Text that is not a number leaves the field unset but keeps the frame, so the file and function
  // are still reported.
  frame.lineno = read_u64(location.substr(line_colon + 1, column_colon - line_colon - 1));
  frame.colno = read_u64(location.substr(column_colon + 1));
  frame.in_app = true;
  return frame;
}

std::vector<client::Frame> parse_js_stack(std::string_view stack) {
  std::vector<client::Frame> frames;
  while (!stack.empty()) {
    std::size_t end = stack.find('\n');
    // On the last line `end` is npos, and substr then takes all that is left, so a stack without a
    // final newline loses nothing.
    std::string_view line = stack.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (auto frame = parse_js_stack_line(line)) frames.push_back(std::move(*frame));
    // Must come before the prefix is removed: npos + 1 wraps to 0, nothing would be removed and
    // the loop would not end.
    if (end == std::string_view::npos) break;
    stack.remove_prefix(end + 1);
  }
  return frames;
}

void report_app_hang(std::uint64_t duration_ms, const std::vector<Crumb>& crumbs) {
  // Checked before counting, so hangs without consent do not use up the places of later ones.
  if (!reports::report_consent()) return;
  // fetch_add answers the count before this hang, so 0 to 4 pass and the sixth hang is the first
  // one stopped. Being one atomic step, it gives simultaneous calls different numbers.
  if (g_hangs.fetch_add(1) >= kHangReports) return;
  auto reporting = client::current_client();
  if (!reporting) return;

  // The event and its hang crumb read one clock, so the crumb is exactly
  // the hang's length before the report.
  const std::int64_t now = now_millis();
  client::Event event = reporting->new_event();
  event.timestamp = format_utc_millis(now);
  event.breadcrumbs.values = reports::to_report_breadcrumbs(crumbs, kCrumbsKept);
  client::Breadcrumb hang;
  hang.timestamp = format_utc_millis(millis_before(now, duration_ms));
  hang.type = "error";
  hang.category = "app.hang";
  hang.message = "Interface stopped answering";
  hang.level = client::Level::Warning;
  // Added after the limit was applied to the interface's crumbs, so the hang crumb does not push
  // one of them out and stands last.
  event.breadcrumbs.values.push_back(std::move(hang));

  event.level = client::Level::Warning;
  event.logger = "frontend";
  // One fixed fingerprint puts all hangs in one group, although the exception text differs with
  // each duration.
  event.fingerprint = std::vector<std::string>{"app-hang"};
  client::ExceptionValue exception;
  exception.type = "App Hanging";
  exception.value = "App hanging for at least " + std::to_string(duration_ms) + " ms.";
  exception.mechanism = {"AppHang", true};
  event.exception = client::Exceptions{{std::move(exception)}};
  event.tags["layer"] = "frontend";
  event.extra["duration_ms"] = json::Value::from_uint(duration_ms);
  reporting->capture_event(std::move(event));
}

void report_frontend_error_event(const FrontendError& error) {
  // With action "save", name "TypeError" and message "x is null" the line reads "save: TypeError:
  // x is null"; without an action it starts at the name. The stack is not logged.
  std::string line = error.action ? *error.action + ": " : std::string();
  line.append(error.name).append(": ").append(error.message);
  // Written ahead of the consent and client checks, so the local log has the error even when no
  // report leaves.
  write_log_line(LogLevel::Error, "frontend", line);
  if (!reports::report_consent()) return;
  auto reporting = client::current_client();
  if (!reporting) return;

  client::ExceptionValue exception;
  exception.type = error.name;
  exception.value = error.message;
  // The flag is true only for "handled"; "uncaught", "rejection" and any unknown kind count as
  // unhandled.
  exception.mechanism = {error.kind, error.kind == "handled"};
  if (error.stack) {
    std::vector<client::Frame> frames = parse_js_stack(*error.stack);
    std::reverse(frames.begin(), frames.end());  // outermost call first
    // If no line could be parsed, the exception goes out without a stack trace instead of with an
    // empty one.
    if (!frames.empty()) exception.stacktrace = client::Stacktrace{std::move(frames)};
  }
  client::Event event = reporting->new_event();
  event.level = client::Level::Error;
  event.logger = "frontend";
  event.platform = "javascript";
  event.breadcrumbs.values = reports::to_report_breadcrumbs(error.breadcrumbs, kCrumbsKept);
  event.tags["layer"] = "frontend";
  if (error.action) event.tags["action"] = *error.action;
  event.exception = client::Exceptions{{std::move(exception)}};
  reporting->capture_event(std::move(event));
}

Result<std::string> submit_bug_report(BugReport report) {
  auto reporting = client::current_client();
  if (!reporting) return CommandError::invalid(translate("error.reports_unavailable"));
  // A view into `report`, which must keep its description untouched until the message is built.
  // Only the screenshot is moved out further down.
  std::string_view description = vault::trim(report.description);
  if (description.empty()) return CommandError::invalid(translate("error.report_description_empty"));
  // Measures the Base64 text, not the decoded picture: 700000 characters hold at most 525000
  // bytes. Exactly 700000 is still accepted.
  if (report.screenshot && report.screenshot->size() > kBugScreenshotBytes)
    return CommandError::invalid(translate("error.report_screenshot_too_large"));

  client::Event event = reporting->new_event();
  // Copied now because the fingerprint and the screenshot tag both need the id while the event is
  // being filled.
  const std::string id = event.event_id;
  // Long text is cut to the limit, as the logs are below, whereas an oversized screenshot refuses
  // the whole report.
  event.message = reports::truncate_to_chars(description, kDescriptionChars);
  event.level = client::Level::Info;
  event.logger = "user-report";
  // Including the event's own id makes every bug report its own group, even when two users write
  // the same text.
  event.fingerprint = std::vector<std::string>{"bug-report", id};
  event.tags["kind"] = "bug-report";
  if (report.logs) event.extra["logs"] = json::Value::from_string(reports::truncate_to_chars(*report.logs, kLogChars));
  if (report.screenshot) {
    event.tags["screenshot"] = client::screenshot_viewer(reporting->options().dsn) + id;
    event.extra["screenshot"] = json::Value::from_string(std::move(*report.screenshot));
  }
  std::string captured = reporting->capture_event(std::move(event));
  // The nil id means that the event was not captured. Hang and error reports ignore this answer,
  // but here a user is waiting for a reference and must be told.
  if (captured == client::kNilEventId) return CommandError::invalid(translate("error.report_not_saved"));
  return captured.substr(0, 8);
}

void log_frontend_entry(const FrontendLog& entry) {
  // The match is exact: "warning" or "ERROR" would be logged as info.
  LogLevel level = entry.level == "warn" ? LogLevel::Warn : entry.level == "error" ? LogLevel::Error : LogLevel::Info;
  write_log_line(level, "frontend", entry.message);
  // An info entry is not reported even when its `report` flag is set.
  if (level != LogLevel::Info && entry.report) reports::report_warning("frontend", level, entry.message, entry.breadcrumbs);
}

void log_frontend_hang(const Hang& hang) {
  // Every hang is logged; consent and the limit on hangs apply only to the report that follows.
  write_log_line(LogLevel::Warn, "slow", "interface frozen for " + std::to_string(hang.duration_ms) + " ms");
  report_app_hang(hang.duration_ms, hang.breadcrumbs);
}

void record_timing_span(const Timing& timing) {
  if (!reports::report_consent()) return;
  std::string_view name, op;
  // A startup span has a fixed name and ignores the one sent. A command span needs a name, and any
  // other kind is dropped silently.
  if (timing.kind == "startup") {
    name = "startup";
    op = "app.start";
  } else if (timing.kind == "command" && !timing.name.empty()) {
    name = timing.name;
    op = "ipc.command";
  } else {
    return;
  }
  auto reporting = client::current_client();
  if (!reporting) return;
  // The interface sends only a length, so the arrival time here serves as the end and the start is
  // worked back from it: end 5000 and duration 1200 give start 3800.
  std::int64_t end = now_millis();
  reporting->capture_transaction(name, op, millis_before(end, timing.duration_ms), end, {{"os.name", "linux"}});
}

namespace {

// Reads the record under `key`, runs `body` on it and answers null.
template <class Record, void (*body)(const Record&)>
router::Answer null_after(router::Call& call, std::string_view key) {
  // A record that cannot be read answers its error and `body` does not run. `body` returns
  // nothing, so a report that was dropped or limited still looks like success to the interface.
  auto record = router::read_arg<Record>(call, key);
  if (!record) return std::move(record).error();
  body(record.value());
  return router::Answer::null();
}

}  // namespace

router::Answer log_frontend(router::Call& call) { return null_after<FrontendLog, log_frontend_entry>(call, "entry"); }
router::Answer report_hang(router::Call& call) { return null_after<Hang, log_frontend_hang>(call, "hang"); }
router::Answer report_timing(router::Call& call) { return null_after<Timing, record_timing_span>(call, "timing"); }
router::Answer report_frontend_error(router::Call& call) {
  return null_after<FrontendError, report_frontend_error_event>(call, "error");
}

// Does not use `null_after`, because the interface needs the reference or the reason for the
// refusal.
router::Answer send_bug_report(router::Call& call) {
  auto report = router::read_arg<BugReport>(call, "report");
  if (!report) return std::move(report).error();
  auto reference = submit_bug_report(std::move(report).value());
  if (!reference) return std::move(reference).error();
  std::string out;
  // Answer::json takes finished JSON text, so the reference has to be written as a quoted string
  // first.
  json::append_string(out, reference.value());
  return router::Answer::json(std::move(out));
}

#ifdef QUORVANE_TEST_HOOKS
void reset_hang_count_for_test() { g_hangs.store(0); }
#endif

}  // namespace quorvane_lib::commands::diagnostics
