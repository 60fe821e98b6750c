// Web addresses as browsers read them: the URL Standard's parser and
// serialiser, for the http and https schemes only. Host names in other
// scripts become their ASCII form by IDNA (UTS #46, non-transitional).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace quorvane_lib::platform::url {

// A parsed http(s) address, every part already in its serialised form.
struct WebUrl {
  std::string scheme;    // "http" or "https"
  std::string username;  // percent-encoded; "" when none
  std::string password;  // percent-encoded; "" when none
  std::string host;      // a lower-case ASCII domain, dotted IPv4 or "[IPv6]"
  std::optional<std::uint16_t> port;  // none for the scheme's own port
  std::string path;                   // "/" at least
  std::optional<std::string> query;     // without its "?"
  std::optional<std::string> fragment;  // without its "#"
};

// Why an address was refused, in a few English words. It never repeats the
// address or any part of it: feed addresses carry tokens and passwords.
struct Failure {
  std::string message;
};

// Reads an absolute address. Blanks and control characters around it are
// dropped and tabs and line breaks inside it ignored, as browsers do; a
// scheme other than http or https is refused.
Result<WebUrl, Failure> parse(std::string_view input);

// The address as text ("https://example.com/").
std::string serialize(const WebUrl& url);

}  // namespace quorvane_lib::platform::url
