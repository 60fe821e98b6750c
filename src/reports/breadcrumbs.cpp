/*
 * Turns the crumbs recorded by the interface into the form an error report carries.
 * to_report_breadcrumbs picks the newest ones and passes each through to_report_breadcrumb, which
 * formats the time, scrubs the texts and maps the level.
 */
#include "reports/breadcrumbs.h"

#include <algorithm>
#include <cmath>

#include "core/ids.h"
#include "reports/scrub.h"

namespace quorvane_lib::reports {

namespace {

constexpr std::size_t kCrumbChars = 200;
// 9999-12-31T23:59:59.999Z: the last instant with a four-digit year.
constexpr double kLastWrittenMillis = 253402300799999.0;

// Written as a negated comparison so that NaN also gives 0, like zero and negative times. The cap
// is applied before the cast, because converting a double too large for the integer is undefined.
// 1700000000123.9 becomes 1700000000123.
std::int64_t crumb_millis(double timestamp) {
  if (!(timestamp > 0)) return 0;
  return static_cast<std::int64_t>(std::trunc(std::min(timestamp, kLastWrittenMillis)));
}

}  // namespace

client::Breadcrumb to_report_breadcrumb(const Crumb& crumb) {
  client::Breadcrumb out;
  out.timestamp = format_utc_millis(crumb_millis(crumb.timestamp));
  out.type = crumb.category == "ipc" ? "query" : "user";
  // Scrubbed before it is cut: a home path crossing the 200-character limit would otherwise be
  // truncated first and might not be recognised.
  out.category = truncate_to_chars(scrub_home_paths(crumb.category), kCrumbChars);
  out.message = truncate_to_chars(scrub_home_paths(crumb.message), kCrumbChars);
  out.level = crumb.level == "error" ? client::Level::Error : client::Level::Info;
  out.data = crumb.data;
  return out;
}

std::vector<client::Breadcrumb> to_report_breadcrumbs(const std::vector<Crumb>& crumbs, std::size_t keep) {
  // With 150 crumbs and a keep of 100 this starts at 50. The comparison avoids the wrap-around of
  // an unsigned subtraction when there are fewer crumbs than keep.
  std::size_t from = crumbs.size() > keep ? crumbs.size() - keep : 0;
  std::vector<client::Breadcrumb> out;
  out.reserve(crumbs.size() - from);
  for (std::size_t i = from; i < crumbs.size(); ++i) out.push_back(to_report_breadcrumb(crumbs[i]));
  return out;
}

}  // namespace quorvane_lib::reports
