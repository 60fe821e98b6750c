// Heading numbers and the heading outline of a page.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "vault/records.h"

namespace quorvane_lib::numbering {

using vault::ContentBlock;

// Block id → number text of every numbered heading.
using NumberMap = std::map<std::string, std::string>;

struct HeadingOutlineEntry {
  std::string blockId;
  std::string text;
  std::string anchor;
  std::uint64_t depth = 0;
  bool operator==(const HeadingOutlineEntry&) const = default;
};

// "decimal" and "outline" number the headings; any other style none.
NumberMap number_headings(std::string_view style, const std::vector<ContentBlock>& blocks);
std::vector<HeadingOutlineEntry> heading_outline(const std::vector<ContentBlock>& blocks);

// Inline text reduced and its white space collapsed to single spaces.
std::string heading_plain_text(std::string_view content);
std::string heading_anchor_slug(std::string_view text);
std::string roman_numeral(std::uint64_t n);
std::string alphabetic_numeral(std::uint64_t n);
std::string decimal_heading_number(const std::vector<std::uint64_t>& counters);
std::string outline_heading_number(const std::vector<std::uint64_t>& counters);

}  // namespace quorvane_lib::numbering
