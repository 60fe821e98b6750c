// The address of the error-report service: scheme, public key, host and
// project, as in "https://<32 hex>@host[:port][/prefix]/<project>".
#pragma once

#include <string>
#include <string_view>

#include "core/result.h"

namespace quorvane_lib::reports::client {

struct Dsn {
  std::string scheme;      // "http" or "https"
  std::string public_key;  // 32 hexadecimal digits
  std::string host;        // with ":port" when given
  std::string prefix;      // the path before the project, "" or "/…"
  std::string project;     // decimal digits
};

// The parse error is a short lower-case text.
Result<Dsn, std::string> parse_dsn(std::string_view text);

// "<scheme>://<host><prefix>/api/<project>/envelope/"
std::string envelope_endpoint(const Dsn& dsn);
// "Sentry sentry_key=<key>, sentry_version=7, sentry_client=<client>"
std::string auth_header(const Dsn& dsn, std::string_view client_name);
// "https://<host>/report-screenshot/", the viewer of attached screenshots.
std::string screenshot_viewer(const Dsn& dsn);

}  // namespace quorvane_lib::reports::client
