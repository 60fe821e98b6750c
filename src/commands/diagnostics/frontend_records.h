// The records the interface sends with its diagnostics commands. Keys are
// exact; optional keys may be absent or null; defaulted keys may be absent
// (also at the end of the array form) but not null.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/json.h"
#include "reports/breadcrumbs.h"

namespace quorvane_lib::commands::diagnostics {

using reports::Crumb;

struct FrontendLog {
  std::string level;  // "warn" and "error" are recognised; anything else is info
  std::string message;
  bool report = false;
  std::vector<Crumb> breadcrumbs;
};

inline auto json_mapping(json::tag<FrontendLog>) {
  return json::record<FrontendLog>("FrontendLog", json::field("level", &FrontendLog::level),
                                   json::field("message", &FrontendLog::message),
                                   json::field("report", &FrontendLog::report, json::defaulted),
                                   json::field("breadcrumbs", &FrontendLog::breadcrumbs, json::defaulted));
}

struct Hang {
  std::uint64_t duration_ms = 0;
  std::vector<Crumb> breadcrumbs;
};

inline auto json_mapping(json::tag<Hang>) {
  return json::record<Hang>("Hang", json::field("durationMs", &Hang::duration_ms),
                            json::field("breadcrumbs", &Hang::breadcrumbs, json::defaulted));
}

struct Timing {
  std::string kind;  // "startup" or "command"
  std::uint64_t duration_ms = 0;
  std::string name;
};

inline auto json_mapping(json::tag<Timing>) {
  return json::record<Timing>("Timing", json::field("kind", &Timing::kind),
                              json::field("durationMs", &Timing::duration_ms),
                              json::field("name", &Timing::name, json::defaulted));
}

struct FrontendError {
  std::string kind;  // "uncaught", "rejection" or "handled"
  std::string name;
  std::string message;
  std::optional<std::string> stack;
  std::optional<std::string> action;
  std::vector<Crumb> breadcrumbs;
};

inline auto json_mapping(json::tag<FrontendError>) {
  return json::record<FrontendError>(
      "FrontendError", json::field("kind", &FrontendError::kind), json::field("name", &FrontendError::name),
      json::field("message", &FrontendError::message), json::field("stack", &FrontendError::stack),
      json::field("action", &FrontendError::action),
      json::field("breadcrumbs", &FrontendError::breadcrumbs, json::defaulted));
}

struct BugReport {
  std::string description;
  std::optional<std::string> logs;
  std::optional<std::string> screenshot;  // Base64 of a JPEG file
};

inline auto json_mapping(json::tag<BugReport>) {
  return json::record<BugReport>("BugReport", json::field("description", &BugReport::description),
                                 json::field("logs", &BugReport::logs),
                                 json::field("screenshot", &BugReport::screenshot));
}

}  // namespace quorvane_lib::commands::diagnostics
