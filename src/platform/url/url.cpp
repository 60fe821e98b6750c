/*
 * Breaks an http or https address into scheme, credentials, host, port, path, query and fragment,
 * each in one normal form, and joins such parts into text again. parse walks a cleaned copy of the
 * input from left to right, and the first broken rule ends it with a Failure. The host goes
 * through parse_host, which sends bracketed text to the IPv6 reader and decodes the rest to an
 * ASCII domain, handing that to the IPv4 reader if its last label is a number. Credentials, path,
 * query and fragment are percent-encoded as they are stored, so serialize only has to add the
 * separators.
 */
#include "platform/url/url.h"

#include <idn2.h>

#include <array>
#include <cstdlib>
#include <memory>
#include <vector>

#include "json/utf8.h"

namespace quorvane_lib::platform::url {

namespace {

// These fixed texts say which rule was broken and never quote the address, which may hold a
// password.
constexpr std::string_view kNotUtf8 = "the address is not valid UTF-8";
constexpr std::string_view kNoScheme = "the address has no scheme";
constexpr std::string_view kNotWeb = "only http and https addresses are supported";
constexpr std::string_view kNoHost = "the address has no host";
constexpr std::string_view kBadPort = "invalid port number";
constexpr std::string_view kBadIpv4 = "invalid IPv4 address";
constexpr std::string_view kBadIpv6 = "invalid IPv6 address";
constexpr std::string_view kForbiddenHost = "the host holds a character that is not allowed";
constexpr std::string_view kBadDomain = "invalid international domain name";

Failure failure(std::string_view message) { return Failure{std::string(message)}; }

// Plain char may be signed, and a byte of 0x80 or more would then compare as negative and pass
// tests such as "<= 0x20".
unsigned char byte(char c) { return static_cast<unsigned char>(c); }
bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// The caller must have checked is_hex first; any other character gives a meaningless number.
int hex_value(char c) {
  if (is_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}
// Changes ASCII letters only and ignores the locale, so the bytes of a multi-byte character pass
// through untouched.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

// The percent-encode sets, as the web platform applies them. Every byte of
// a character beyond ASCII is in all of them, so encoding byte by byte gives
// the character's UTF-8 form.
enum class Set : std::uint8_t { Fragment, SpecialQuery, Path, Userinfo };

bool in_set(Set set, unsigned char c) {
  // "%" is in none of the sets, so an escape already present, such as "%41", is kept and not
  // encoded a second time.
  if (c < 0x20 || c > 0x7E) return true;
  switch (set) {
    case Set::Fragment:
      return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
    case Set::SpecialQuery:
      return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>' || c == '\'';
    case Set::Path:
      return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>' || c == '?' || c == '`' || c == '{' ||
             c == '}';
    case Set::Userinfo:
      // The range from "[" to "^" also covers the backslash and "]".
      return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>' || c == '?' || c == '`' || c == '{' ||
             c == '}' || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' || (c >= '[' && c <= '^') ||
             c == '|';
  }
  return true;
}

void append_encoded(std::string& out, std::string_view text, Set set) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (char ch : text) {
    unsigned char c = byte(ch);
    if (!in_set(set, c)) {
      out.push_back(ch);
      continue;
    }
    // The high half of the byte comes first: "é" is the bytes C3 A9 and becomes "%C3%A9".
    out.push_back('%');
    out.push_back(kHex[c >> 4]);
    out.push_back(kHex[c & 0xF]);
  }
}

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both digits must lie inside the text. A "%" without two hex digits after it is copied as it
    // stands, so "100%" stays "100%".
    if (text[i] == '%' && i + 2 < text.size() && is_hex(text[i + 1]) && is_hex(text[i + 2])) {
      out.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

// --- IPv4 ---------------------------------------------------------------

// Larger than any part can validly be, so that sums never overflow.
constexpr std::uint64_t kNumberCap = std::uint64_t(1) << 40;

// One dotted part: decimal, octal after a leading 0, hexadecimal after 0x.
std::optional<std::uint64_t> ipv4_number(std::string_view part) {
  // An empty part is no number, which is how "1..2" comes to be refused.
  if (part.empty()) return std::nullopt;
  int radix = 10;
  if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
    part.remove_prefix(2);
    radix = 16;
  } else if (part.size() >= 2 && part[0] == '0') {
    part.remove_prefix(1);
    radix = 8;
  }
  // "0x" with nothing after it has no digits left to read and counts as 0.
  std::uint64_t value = 0;
  for (char c : part) {
    int digit;
    if (radix == 16 && is_hex(c)) digit = hex_value(c);
    else if (is_digit(c) && c - '0' < radix) digit = c - '0';
    else return std::nullopt;
    // Once capped, a value stays far above what parse_ipv4 accepts, and the cap times 16 plus a
    // digit still fits in 64 bits, so a part of any length is refused without wrapping round.
    value = std::min(kNumberCap, value * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(digit));
  }
  return value;
}

// Gives at least one part, even for empty text, so callers may use back() unchecked. A trailing
// dot yields an empty last part. The parts are views into the text, which must outlive them.
std::vector<std::string_view> split_dots(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    std::size_t dot = text.find('.', start);
    parts.push_back(text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) return parts;
    start = dot + 1;
  }
}

// Whether the last label is a number, which makes the whole host an IPv4
// address ("example.1" is then refused rather than taken as a name).
bool ends_in_a_number(std::string_view host) {
  std::vector<std::string_view> parts = split_dots(host);
  // One trailing dot is ignored, so "1.2.3.4." still counts as ending in a number.
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  std::string_view last = parts.back();
  if (!last.empty()) {
    // A label of digits counts even when ipv4_number would reject it. "08" is not valid octal, but
    // the host must still reach parse_ipv4 and fail there, not pass as a name.
    bool digits = true;
    for (char c : last) digits = digits && is_digit(c);
    if (digits) return true;
  }
  // This catches the hexadecimal form, such as "0x7f".
  return ipv4_number(last).has_value();
}

Result<std::string, Failure> parse_ipv4(std::string_view host) {
  std::vector<std::string_view> parts = split_dots(host);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  // With at most four parts, the shift in the range check below is at least 8 bits and its
  // subtraction cannot go below zero.
  if (parts.size() > 4) return failure(kBadIpv4);
  std::vector<std::uint64_t> numbers;
  for (std::string_view part : parts) {
    auto n = ipv4_number(part);
    if (!n) return failure(kBadIpv4);
    numbers.push_back(*n);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
    if (numbers[i] > 255) return failure(kBadIpv4);
  const std::uint64_t last = numbers.back();
  if (last >= (std::uint64_t(1) << (8 * (5 - numbers.size())))) return failure(kBadIpv4);
  std::uint64_t address = last;
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    if (shift != 24) out.push_back('.');
    out.append(std::to_string((address >> shift) & 0xFF));
  }
  return out;
}

// --- IPv6 ---------------------------------------------------------------

Result<std::string, Failure> parse_ipv6(std::string_view in) {
  // The text comes without its brackets. Pieces start as zero, and those a "::" leaves out simply
  // stay so. `compress` is the index of the first piece after the "::", or empty while none has
  // been seen.
  std::array<std::uint16_t, 8> address{};
  std::size_t piece = 0;
  std::optional<std::size_t> compress;
  std::size_t p = 0;
  auto at = [&](std::size_t i) -> char { return i < in.size() ? in[i] : '\0'; };
  const auto end = in.size();

  if (at(p) == ':') {
    if (at(p + 1) != ':' || p + 1 >= end) return failure(kBadIpv6);
    p += 2;
    // The increment reserves one zero piece, so "::" stands for at least one.
    compress = ++piece;
  }
  while (p < end) {
    if (piece == 8) return failure(kBadIpv6);
    // The colon that ends a piece is consumed together with that piece, so one met here is the
    // second of a "::". Only one is allowed, since two would leave the lengths of the gaps
    // undecided.
    if (in[p] == ':') {
      if (compress) return failure(kBadIpv6);
      ++p;
      compress = ++piece;
      continue;
    }
    unsigned value = 0;
    std::size_t length = 0;
    while (length < 4 && p < end && is_hex(in[p])) {
      value = value * 16 + static_cast<unsigned>(hex_value(in[p]));
      ++p;
      ++length;
    }
    if (p < end && in[p] == '.') {
      // The last 32 bits written as an IPv4 address.
      if (length == 0) return failure(kBadIpv6);
      // The digits just read as hexadecimal are the first decimal number; go back and read them
      // again in base 10.
      p -= length;
      // The IPv4 form fills two pieces, so it can start at piece 6 at the latest.
      if (piece > 6) return failure(kBadIpv6);
      int numbers_seen = 0;
      while (p < end) {
        std::optional<unsigned> part;
        if (numbers_seen > 0) {
          if (in[p] == '.' && numbers_seen < 4) ++p;
          else return failure(kBadIpv6);
        }
        if (p >= end || !is_digit(in[p])) return failure(kBadIpv6);
        while (p < end && is_digit(in[p])) {
          unsigned number = static_cast<unsigned>(in[p] - '0');
          // A number may not have a leading zero: after a first 0, any further digit is refused.
          if (!part) part = number;
          else if (*part == 0) return failure(kBadIpv6);
          else part = *part * 10 + number;
          if (*part > 255) return failure(kBadIpv6);
          ++p;
        }
        // Two numbers share one piece: 192 then 168 gives 192 * 256 + 168 = 0xC0A8. The index
        // therefore moves on only after the second and the fourth.
        address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + *part);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return failure(kBadIpv6);
      break;
    }
    if (p < end && in[p] == ':') {
      ++p;
      // A single colon at the end promises a piece that never comes, so "1:" fails, while "1::"
      // goes on to the "::" branch.
      if (p >= end) return failure(kBadIpv6);
    } else if (p < end) {
      return failure(kBadIpv6);
    }
    address[piece] = static_cast<std::uint16_t>(value);
    ++piece;
  }
  if (compress) {
    // The pieces read after "::" move to the end, last one first. "1::2:3" is read as 1,0,2,3 with
    // compress 2, so 3 goes to index 7 and 2 to index 6, with zeros left between.
    std::size_t swaps = piece - *compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[*compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return failure(kBadIpv6);
  }

  // The first longest run of two or more zero pieces is written "::".
  std::optional<std::size_t> run_start;
  // Starting at 1 keeps a lone zero piece written as "0", and the strict comparison below keeps
  // the first of two equally long runs.
  std::size_t run_length = 1;
  for (std::size_t i = 0; i < 8;) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < 8 && address[j] == 0) ++j;
    if (j - i > run_length) {
      run_start = i;
      run_length = j - i;
    }
    i = j;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "[";
  bool skipping = false;
  for (std::size_t i = 0; i < 8; ++i) {
    if (skipping && address[i] == 0) continue;
    skipping = false;
    if (run_start == i) {
      // A piece before the run has already written its own colon, so one more completes the "::";
      // at index 0 both are needed.
      out.append(i == 0 ? "::" : ":");
      skipping = true;
      continue;
    }
    std::string hex;
    // Digits are put in front, lowest first, which drops leading zeros but still writes "0" for a
    // zero piece.
    for (unsigned v = address[i];; v >>= 4) {
      hex.insert(hex.begin(), kHex[v & 0xF]);
      if (v < 16) break;
    }
    out.append(hex);
    if (i != 7) out.push_back(':');
  }
  out.push_back(']');
  return out;
}

// --- domains ------------------------------------------------------------

bool is_forbidden_domain_byte(unsigned char c) {
  // Applied to the decoded host, so "%2F" cannot bring in a slash, and "%2541", which decodes to
  // "%41", is refused for its "%".
  if (c <= 0x20 || c == 0x7F) return true;
  switch (c) {
    case '#': case '%': case '/': case ':': case '<': case '>': case '?': case '@':
    case '[': case '\\': case ']': case '^': case '|':
      return true;
    default:
      return false;
  }
}

// libidn2 hands back a malloc'ed string that the caller must release with free.
struct FreeDeleter {
  void operator()(char* p) const { std::free(p); }
};

// An ASCII label starting with "xn--" takes the IDNA route too, so that its encoded form is
// checked and not just lowercased.
Result<std::string, Failure> domain_to_ascii(const std::string& domain) {
  bool ascii = true;
  for (char c : domain) ascii = ascii && byte(c) < 0x80;
  bool punycode = false;
  for (std::string_view label : split_dots(domain))
    punycode = punycode || (label.size() >= 4 && equals_ignoring_case(label.substr(0, 4), "xn--"));
  // Plain ASCII names only change case; the rest goes through IDNA.
  if (ascii && !punycode) {
    std::string out = domain;
    for (char& c : out) c = lower(c);
    return out;
  }
  // libidn2 reads a C string and would stop at a NUL, silently dropping the rest of the name.
  if (domain.find('\0') != std::string::npos) return failure(kForbiddenHost);
  char* raw = nullptr;
  // Nontransitional processing keeps characters such as "ß" distinct instead of turning them into
  // "ss".
  int rc = idn2_to_ascii_8z(domain.c_str(), &raw, IDN2_NONTRANSITIONAL);
  std::unique_ptr<char, FreeDeleter> owned(raw);
  if (rc != IDN2_OK || raw == nullptr) {
    // libidn2's words name the rule broken, never the input.
    std::string message(kBadDomain);
    if (const char* why = idn2_strerror(rc)) message.append(" (").append(why).append(")");
    return Failure{std::move(message)};
  }
  std::string out(raw);
  if (out.empty()) return failure(kBadDomain);
  return out;
}

// The order matters: the forbidden-byte and number tests run on the ASCII result, because decoding
// and IDNA can both produce ASCII characters the input did not show, such as digits from fullwidth
// digits.
Result<std::string, Failure> parse_host(std::string_view input) {
  if (!input.empty() && input.front() == '[') {
    if (input.size() < 2 || input.back() != ']') return failure(kBadIpv6);
    return parse_ipv6(input.substr(1, input.size() - 2));
  }
  std::string domain = percent_decode(input);
  // A decoded byte sequence that is not UTF-8 would become U+FFFD, which
  // no domain may hold.
  if (!json::is_valid_utf8(domain)) return failure(kBadDomain);
  auto ascii = domain_to_ascii(domain);
  if (!ascii) return std::move(ascii).error();
  for (char c : *ascii)
    if (is_forbidden_domain_byte(byte(c))) return failure(kForbiddenHost);
  if (ends_in_a_number(*ascii)) return parse_ipv4(*ascii);
  return std::move(ascii).value();
}

// The path set leaves "%" alone, so an encoded dot reaches these tests still written as "%2e" or
// "%2E".
bool is_single_dot(std::string_view s) { return s == "." || equals_ignoring_case(s, "%2e"); }
bool is_double_dot(std::string_view s) {
  return s == ".." || equals_ignoring_case(s, ".%2e") || equals_ignoring_case(s, "%2e.") ||
         equals_ignoring_case(s, "%2e%2e");
}

bool ends_authority(char c) { return c == '/' || c == '?' || c == '#' || c == '\\'; }

}  // namespace

Result<WebUrl, Failure> parse(std::string_view raw) {
  if (!json::is_valid_utf8(raw)) return failure(kNotUtf8);
  std::size_t first = 0, last = raw.size();
  while (first < last && byte(raw[first]) <= 0x20) ++first;
  while (last > first && byte(raw[last - 1]) <= 0x20) --last;
  std::string in;
  in.reserve(last - first);
  // Tabs and line breaks are dropped wherever they stand, even inside the scheme or host. All
  // later positions refer to this copy.
  for (char c : raw.substr(first, last - first))
    if (c != '\t' && c != '\n' && c != '\r') in.push_back(c);
  const std::size_t end = in.size();

  WebUrl url;
  std::size_t p = 0;
  if (p >= end || !is_alpha(in[p])) return failure(kNoScheme);
  while (p < end && (is_alpha(in[p]) || is_digit(in[p]) || in[p] == '+' || in[p] == '-' || in[p] == '.'))
    url.scheme.push_back(lower(in[p++]));
  // "example.com" runs to its end without a colon and has no scheme, whereas "localhost:3000"
  // reads as the scheme "localhost" and fails the next test.
  if (p >= end || in[p] != ':') return failure(kNoScheme);
  if (url.scheme != "http" && url.scheme != "https") return failure(kNotWeb);
  ++p;
  // Any run of slashes and backslashes may lead to the authority.
  while (p < end && (in[p] == '/' || in[p] == '\\')) ++p;

  // Authority: userinfo up to the last "@", then host and port.
  std::size_t authority_end = p;
  while (authority_end < end && !ends_authority(in[authority_end])) ++authority_end;
  std::string_view authority = std::string_view(in).substr(p, authority_end - p);
  // With several "@", the last one ends the userinfo: "a@b@host" has the user name "a%40b".
  std::size_t at_sign = authority.rfind('@');
  std::string_view host_port = authority;
  if (at_sign != std::string_view::npos) {
    std::string userinfo;
    for (char c : authority.substr(0, at_sign)) {
      if (c == '@') userinfo.append("%40");
      else userinfo.push_back(c);
    }
    // The first colon separates name and password; later ones belong to the password and are
    // encoded as "%3A". Without a colon, the whole text is the name.
    std::size_t colon = userinfo.find(':');
    append_encoded(url.username, std::string_view(userinfo).substr(0, colon), Set::Userinfo);
    if (colon != std::string::npos)
      append_encoded(url.password, std::string_view(userinfo).substr(colon + 1), Set::Userinfo);
    host_port = authority.substr(at_sign + 1);
    if (host_port.empty()) return failure(kNoHost);
  }
  std::size_t port_colon = std::string_view::npos;
  // Colons within brackets belong to an IPv6 address, so in "[::1]:8080" only the last one
  // introduces the port.
  bool in_brackets = false;
  for (std::size_t i = 0; i < host_port.size(); ++i) {
    char c = host_port[i];
    if (c == '[') in_brackets = true;
    else if (c == ']') in_brackets = false;
    else if (c == ':' && !in_brackets) {
      port_colon = i;
      break;
    }
  }
  std::string_view host_text = host_port.substr(0, port_colon);
  if (host_text.empty()) return failure(kNoHost);
  auto host = parse_host(host_text);
  if (!host) return std::move(host).error();
  url.host = std::move(host).value();
  if (port_colon != std::string_view::npos) {
    std::string_view digits = host_port.substr(port_colon + 1);
    std::uint32_t port = 0;
    for (char c : digits) {
      if (!is_digit(c)) return failure(kBadPort);
      // The clamp keeps a long row of digits from overflowing while leaving it above 65535, so it
      // is still refused.
      port = std::min<std::uint32_t>(port * 10 + static_cast<std::uint32_t>(c - '0'), 100000);
    }
    if (port > 65535) return failure(kBadPort);
    const std::uint32_t own = url.scheme == "http" ? 80 : 443;
    if (!digits.empty() && port != own) url.port = static_cast<std::uint16_t>(port);
  }
  p = authority_end;

  // Path: "." and ".." segments (also written with %2e) are resolved here.
  if (p < end && (in[p] == '/' || in[p] == '\\')) ++p;
  std::vector<std::string> segments;
  std::string segment;
  for (;; ++p) {
    const bool done = p >= end;
    const char c = done ? '\0' : in[p];
    if (done || c == '/' || c == '\\' || c == '?' || c == '#') {
      const bool slash = !done && (c == '/' || c == '\\');
      if (is_double_dot(segment)) {
        if (!segments.empty()) segments.pop_back();
        // A final dot segment leaves an empty one behind to keep the trailing slash: "/a/b/.."
        // becomes "/a/". Going above the root has no effect.
        if (!slash) segments.emplace_back();
      } else if (is_single_dot(segment)) {
        if (!slash) segments.emplace_back();
      } else {
        segments.push_back(std::move(segment));
      }
      // The segment may have been moved from, so it is cleared before it is filled again.
      segment.clear();
      // Leaves p on the "?" or "#", or at the end, where the steps below pick it up.
      if (!slash) break;
      continue;
    }
    append_encoded(segment, std::string_view(&in[p], 1), Set::Path);
  }
  for (const std::string& s : segments) url.path.append("/").append(s);

  if (p < end && in[p] == '?') {
    std::size_t hash = in.find('#', p + 1);
    std::size_t query_end = hash == std::string::npos ? end : hash;
    // A bare "?" gives a query that is present but empty, and serialize writes the "?" back; the
    // same holds for "#" and the fragment.
    url.query.emplace();
    append_encoded(*url.query, std::string_view(in).substr(p + 1, query_end - p - 1), Set::SpecialQuery);
    p = query_end;
  }
  if (p < end && in[p] == '#') {
    url.fragment.emplace();
    append_encoded(*url.fragment, std::string_view(in).substr(p + 1), Set::Fragment);
  }
  return url;
}

// Nothing is encoded or checked here, so the parts must already be in the form parse gives them.
// Empty credentials lose their "@", and an empty password its colon.
std::string serialize(const WebUrl& url) {
  std::string out = url.scheme;
  out.append("://");
  if (!url.username.empty() || !url.password.empty()) {
    out.append(url.username);
    if (!url.password.empty()) out.append(":").append(url.password);
    out.push_back('@');
  }
  out.append(url.host);
  if (url.port) out.append(":").append(std::to_string(*url.port));
  out.append(url.path);
  if (url.query) out.append("?").append(*url.query);
  if (url.fragment) out.append("#").append(*url.fragment);
  return out;
}

}  // namespace quorvane_lib::platform::url
