/*
 * Parses, prints and orders version texts. parse_version cuts the text from the right, build part
 * first, then pre-release, then the three numbers, and rejects the whole on the first bad piece.
 * The comparisons return -1, 0 or 1 and build on each other: identifiers, lists of identifiers,
 * precedence, then the full order with build metadata.
 */
#include "core/semver.h"

#include <algorithm>
#include <charconv>

namespace quorvane_lib::semver {

namespace {

bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool identifier_chars(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
  });
}

// Accepts "0" but not "01"; a number above 2^64 - 1 makes from_chars report an error and gives
// none.
std::optional<std::uint64_t> number(std::string_view s) {
  if (!all_digits(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  std::uint64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

// Empty pieces are kept, so "1..2" gives three parts and the empty one then fails the callers'
// checks. The views point into the text behind `s`.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    std::size_t at = s.find(sep, start);
    if (at == std::string_view::npos) {
      parts.push_back(s.substr(start));
      return parts;
    }
    parts.push_back(s.substr(start, at - start));
    start = at + 1;
  }
}

int compare_identifier(const std::string& a, const std::string& b) {
  bool na = all_digits(a), nb = all_digits(b);
  if (na && nb) {
    // Compares digits without converting them, so long identifiers cannot overflow: "9" is shorter
    // than "10" and ranks lower.
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
  }
  // Numeric identifiers rank below alphanumeric ones: "1" comes before "alpha".
  if (na) return -1;
  if (nb) return 1;
  int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

int compare_lists(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i)
    if (int c = compare_identifier(a[i], b[i])) return c;
  // When the shared part ties, the longer list is higher: "alpha" comes before "alpha.1".
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

}  // namespace

std::optional<Version> parse_version(std::string_view text) {
  Version v;
  std::string_view core = text;
  // The build part goes first because it may contain a hyphen: in "1.0.0+a-b" the hyphen must not
  // start a pre-release.
  std::size_t plus = core.find('+');
  if (plus != std::string_view::npos) {
    for (auto id : split(core.substr(plus + 1), '.')) {
      if (!identifier_chars(id)) return std::nullopt;
      v.build.emplace_back(id);
    }
    core = core.substr(0, plus);
  }
  // Just the first hyphen separates; "1.0.0-rc-1" has the single identifier "rc-1".
  std::size_t dash = core.find('-');
  if (dash != std::string_view::npos) {
    for (auto id : split(core.substr(dash + 1), '.')) {
      if (!identifier_chars(id)) return std::nullopt;
      // Numeric pre-release identifiers carry no leading zeros.
      if (all_digits(id) && id.size() > 1 && id[0] == '0') return std::nullopt;
      v.pre.emplace_back(id);
    }
    core = core.substr(0, dash);
  }
  auto nums = split(core, '.');
  if (nums.size() != 3) return std::nullopt;
  auto ma = number(nums[0]), mi = number(nums[1]), pa = number(nums[2]);
  if (!ma || !mi || !pa) return std::nullopt;
  v.major = *ma;
  v.minor = *mi;
  v.patch = *pa;
  return v;
}

std::string version_text(const Version& v) {
  std::string out = std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.patch);
  for (std::size_t i = 0; i < v.pre.size(); ++i) out += (i ? "." : "-") + v.pre[i];
  for (std::size_t i = 0; i < v.build.size(); ++i) out += (i ? "." : "+") + v.build[i];
  return out;
}

int compare_precedence(const Version& a, const Version& b) {
  if (a.major != b.major) return a.major < b.major ? -1 : 1;
  if (a.minor != b.minor) return a.minor < b.minor ? -1 : 1;
  if (a.patch != b.patch) return a.patch < b.patch ? -1 : 1;
  // A release ranks above its pre-releases.
  if (a.pre.empty() != b.pre.empty()) return a.pre.empty() ? 1 : -1;
  return compare_lists(a.pre, b.pre);
}

int compare_versions(const Version& a, const Version& b) {
  // "1.0.0" and "1.0.0+b7" tie on precedence; the empty build list is shorter, so the first sorts
  // lower.
  if (int c = compare_precedence(a, b)) return c;
  return compare_lists(a.build, b.build);
}

bool exactly_equal(const Version& a, const Version& b) {
  return a.major == b.major && a.minor == b.minor && a.patch == b.patch && a.pre == b.pre && a.build == b.build;
}

}  // namespace quorvane_lib::semver
