// Breadcrumbs the interface records, and their report form.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "json/json.h"
#include "reports/client/event.h"

namespace quorvane_lib::reports {

struct Crumb {
  double timestamp = 0;  // Unix milliseconds, fractions allowed
  std::string category;
  std::string message;
  std::string level;
  std::map<std::string, json::Value> data;
};

inline auto json_mapping(json::tag<Crumb>) {
  return json::record<Crumb>("Crumb", json::field("timestamp", &Crumb::timestamp),
                             json::field("category", &Crumb::category), json::field("message", &Crumb::message),
                             json::field("level", &Crumb::level), json::field("data", &Crumb::data, json::defaulted));
}

// Type "query" for category "ipc", else "user"; category and message
// scrubbed and cut to 200 characters; level error only for "error".
client::Breadcrumb to_report_breadcrumb(const Crumb& crumb);
// The last `keep` crumbs, converted, in their order.
std::vector<client::Breadcrumb> to_report_breadcrumbs(const std::vector<Crumb>& crumbs, std::size_t keep);

}  // namespace quorvane_lib::reports
