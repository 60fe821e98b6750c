/*
 * Splits a service address into its parts and builds the addresses and the header derived from
 * them. parse_dsn works from left to right, cutting off the scheme, the key and the host before it
 * reads the project from the end of the path, and returns at the first part that does not fit. The
 * other functions join the stored parts without checking them again, so they rely on a Dsn that
 * came from parse_dsn.
 */
#include "reports/client/dsn.h"

namespace quorvane_lib::reports::client {

namespace {

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// True for an empty text, so callers that need at least one character test for that themselves.
bool all_of(std::string_view text, bool (*test)(char)) {
  for (char c : text)
    if (!test(c)) return false;
  return true;
}

// host, "[v6]" or either with ":port" (1 to 65535).
Result<void, std::string> check_host(std::string_view host) {
  std::string_view name = host;
  std::string_view port;
  if (!host.empty() && host.front() == '[') {
    std::size_t close = host.find(']');
    // A closing bracket at index 1 means "[]", an address with nothing in it.
    if (close == std::string_view::npos || close == 1) return std::string("the DSN's host is not valid");
    name = host.substr(0, close + 1);
    std::string_view rest = host.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return std::string("the DSN's host is not valid");
      port = rest.substr(1);
      if (port.empty()) return std::string("the DSN's port is not a number from 1 to 65535");
    }
  } else if (std::size_t colon = host.find(':'); colon != std::string_view::npos) {
    // Splits at the first colon, so an IPv6 address without brackets fails: "::1" leaves an empty
    // name and the port ":1", and is refused for having no digits-only port or no host.
    name = host.substr(0, colon);
    port = host.substr(colon + 1);
    // "host:" must be refused here, since an empty port means further down that none was given.
    if (port.empty()) return std::string("the DSN's port is not a number from 1 to 65535");
  }
  if (name.empty()) return std::string("the DSN has no host");
  for (char c : name)
    if (c == '@' || c == ' ' || static_cast<unsigned char>(c) < 0x21) return std::string("the DSN's host is not valid");
  if (!port.empty()) {
    // At most five digits keeps std::stol from overflowing and throwing; 99999 still gets through
    // and is caught by the range test.
    if (port.size() > 5 || !all_of(port, is_digit)) return std::string("the DSN's port is not a number from 1 to 65535");
    long value = std::stol(std::string(port));
    if (value < 1 || value > 65535) return std::string("the DSN's port is not a number from 1 to 65535");
  }
  return {};
}

}  // namespace

Result<Dsn, std::string> parse_dsn(std::string_view text) {
  Dsn dsn;
  std::size_t sep = text.find("://");
  if (sep == std::string_view::npos) return std::string("the DSN is not an http or https address");
  dsn.scheme = std::string(text.substr(0, sep));
  if (dsn.scheme != "http" && dsn.scheme != "https") return std::string("the DSN is not an http or https address");
  std::string_view rest = text.substr(sep + 3);
  if (rest.find_first_of("?#") != std::string_view::npos) return std::string("the DSN has a query or a fragment");

  std::size_t at = rest.find('@');
  std::size_t slash = rest.find('/');
  // A slash before the '@' means that the '@' belongs to the path, not to a key in front of the
  // host.
  if (at == std::string_view::npos || (slash != std::string_view::npos && slash < at))
    return std::string("the DSN has no public key");
  std::string_view key = rest.substr(0, at);
  if (key.size() != 32 || !all_of(key, is_hex)) return std::string("the DSN's public key is not 32 hexadecimal digits");
  dsn.public_key = std::string(key);
  rest = rest.substr(at + 1);

  slash = rest.find('/');
  if (slash == std::string_view::npos) return std::string("the DSN has no project");
  std::string_view host = rest.substr(0, slash);
  if (auto checked = check_host(host); !checked) return std::move(checked).error();
  dsn.host = std::string(host);

  std::string_view path = rest.substr(slash);  // "/…/<project>"
  // The last slash separates project and prefix. For "/a/b/42" it is at index 4, giving the
  // project "42" and the prefix "/a/b"; for "/42" it is at 0 and the prefix is empty.
  std::size_t last = path.rfind('/');
  std::string_view project = path.substr(last + 1);
  if (project.empty() || !all_of(project, is_digit)) return std::string("the DSN has no project number");
  // Kept as text, so leading zeros and numbers of any length come through unchanged.
  dsn.project = std::string(project);
  dsn.prefix = std::string(path.substr(0, last));
  return dsn;
}

std::string envelope_endpoint(const Dsn& dsn) {
  return dsn.scheme + "://" + dsn.host + dsn.prefix + "/api/" + dsn.project + "/envelope/";
}

std::string auth_header(const Dsn& dsn, std::string_view client_name) {
  std::string out = "Sentry sentry_key=" + dsn.public_key + ", sentry_version=7, sentry_client=";
  out.append(client_name);
  return out;
}

// Uses https even for an http DSN and leaves out the prefix; the host keeps its port if it has
// one.
std::string screenshot_viewer(const Dsn& dsn) { return "https://" + dsn.host + "/report-screenshot/"; }

}  // namespace quorvane_lib::reports::client
