/*
 * Checks the text forms of a recording id and parses a signed decimal number, without allocating
 * or throwing. The UUID check picks the form by length alone, then tests the characters that form
 * allows. The number parser reads the whole text or gives none, so trailing characters and spaces
 * are refused.
 */
#include "commands/audio/header_values.h"

#include <cctype>
#include <limits>

namespace quorvane_lib::commands::audio {

namespace {

// Without the cast, a byte from 0x80 up could be a negative char, which isxdigit does not accept.
bool is_hex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

bool all_hex(std::string_view text) {
  for (char c : text)
    if (!is_hex(c)) return false;
  return true;
}

bool hyphenated(std::string_view t) {
  if (t.size() != 36) return false;
  for (std::size_t i = 0; i < t.size(); ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? t[i] != '-' : !is_hex(t[i])) return false;
  }
  return true;
}

bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

}  // namespace

bool is_uuid_text(std::string_view t) {
  if (t.size() == 32) return all_hex(t);
  if (t.size() == 36) return hyphenated(t);
  // 38 is the hyphenated 36 plus two braces; 45 below is the same 36 plus the nine characters of
  // the prefix.
  if (t.size() == 38) return t.front() == '{' && t.back() == '}' && hyphenated(t.substr(1, 36));
  if (t.size() == 45) return ascii_iequal(t.substr(0, 9), "urn:uuid:") && hyphenated(t.substr(9));
  return false;
}

std::optional<std::int64_t> parse_decimal_i64(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  // Accumulated as a negative number, which reaches the minimum.
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  std::int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const int digit = c - '0';
    // Tests whether value * 10 - digit would pass the minimum before computing it. With value at
    // -922337203685477580, digit 8 passes and gives exactly the minimum, while digit 9 is refused.
    if (value < (kMin + digit) / 10) return std::nullopt;
    value = value * 10 - digit;
  }
  if (negative) return value;
  // Reached by 9223372036854775808 without a minus: the minimum has no positive counterpart, so
  // negating it would overflow.
  if (value == kMin) return std::nullopt;
  return -value;
}

}  // namespace quorvane_lib::commands::audio
