// Semantic Versioning 2.0.0: one parser and one order for every place that
// compares or names versions (launcher, instance handshake, staging).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane_lib::semver {

struct Version {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre;    // pre-release identifiers
  std::vector<std::string> build;  // build metadata identifiers
};

// A strict parse: no leading "v", no leading zeros in numbers, no empty
// identifiers, only [0-9A-Za-z-] in identifiers.
std::optional<Version> parse_version(std::string_view text);

// The canonical text ("1.2.3-rc.1+b5").
std::string version_text(const Version& v);

// Precedence only: build metadata is ignored, so "1.0.0+b7" is the same
// release as "1.0.0". This is the order that decides whether an offered
// release is newer.
int compare_precedence(const Version& a, const Version& b);

// Precedence first; build metadata breaks a tie, identifier by identifier
// (a total order, for choosing among staged copies).
int compare_versions(const Version& a, const Version& b);

// Equal in all five parts.
bool exactly_equal(const Version& a, const Version& b);

}  // namespace quorvane_lib::semver
