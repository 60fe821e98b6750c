/*
 * Turns the heading blocks of a page into number texts, anchors and an outline. Both entry points,
 * number_headings and heading_outline, walk the blocks in page order, drop the headings they don't
 * want, collect raw levels and let depths_of turn these into nesting depths. Numbers then come
 * from a stack of counters, anchors from slugs with a suffix on repeats. The two filter
 * differently, so one heading can have different depths in the two results.
 */
#include "vault/numbering.h"

#include <algorithm>
#include <optional>
#include <unordered_map>

#include "vault/attrs.h"
#include "vault/inline.h"
#include "vault/unicode.h"

namespace quorvane_lib::numbering {

namespace {

struct Kept {
  const ContentBlock* block;
  int level;
};

// Depths count from the shallowest level present and rise by at most one per heading, so skipped
// levels leave no gap. Levels 2, 4, 3, 2 have base 2 and give 0, 1, 1, 0: the 4 would be 2 deep
// but is held to 1.
std::vector<std::uint64_t> depths_of(const std::vector<int>& levels) {
  int base = levels.empty() ? 1 : *std::min_element(levels.begin(), levels.end());
  std::vector<std::uint64_t> out;
  out.reserve(levels.size());
  std::uint64_t prev = 0;
  for (std::size_t i = 0; i < levels.size(); ++i) {
    std::uint64_t depth = 0;
    // The first heading stays at 0 even when its level lies below the base heading's. Since base
    // is the minimum, the difference can't be negative before the cast.
    if (i > 0) depth = std::min<std::uint64_t>(prev + 1, static_cast<std::uint64_t>(levels[i] - base));
    out.push_back(depth);
    prev = depth;
  }
  return out;
}

}  // namespace

std::string heading_plain_text(std::string_view content) {
  std::string plain = vault::rich_text_to_plain(content);
  std::string out;
  for (auto piece : vault::split_white_space(plain)) {
    if (!out.empty()) out.push_back(' ');
    out.append(piece);
  }
  return out;
}

std::string heading_anchor_slug(std::string_view text) {
  std::u32string lower = vault::decode_utf8(vault::to_lower(text));
  std::string out;
  // Punctuation is dropped but the spaces around it stay, so "C++ & Rust" becomes "c--rust".
  for (char32_t c : lower) {
    if (c == U' ') out.push_back('-');
    else if (c == U'-' || c == U'_' || vault::is_alphanumeric(c)) vault::append_utf8(out, c);
  }
  return out;
}

std::string roman_numeral(std::uint64_t n) {
  // The order must be descending, with the subtractive pairs as entries of their own: 94 takes XC,
  // then IV. Zero gives an empty text.
  static const std::pair<std::uint64_t, const char*> symbols[] = {
      {1000, "M"}, {900, "CM"}, {500, "D"}, {400, "CD"}, {100, "C"}, {90, "XC"}, {50, "L"},
      {40, "XL"},  {10, "X"},   {9, "IX"},  {5, "V"},    {4, "IV"},  {1, "I"}};
  std::string out;
  for (auto& [value, sym] : symbols) {
    while (n >= value) {
      out += sym;
      n -= value;
    }
  }
  return out;
}

std::string alphabetic_numeral(std::uint64_t n) {
  std::string out;
  if (n == 0) return out;
  while (true) {
    // There is no zero digit, so each round works on n - 1. For 28, m is 27 and gives B with 1
    // left over, which gives A; reversed, that is AB.
    std::uint64_t m = n - 1;
    out.push_back(static_cast<char>('A' + m % 26));
    n = m / 26;
    if (m <= 25) break;
  }
  std::reverse(out.begin(), out.end());
  return out;
}

std::string decimal_heading_number(const std::vector<std::uint64_t>& counters) {
  std::string out;
  for (std::size_t i = 0; i < counters.size(); ++i) {
    if (i) out.push_back('.');
    out += std::to_string(counters[i]);
  }
  // A lone counter gets a closing dot, deeper ones don't: "3." but "3.1".
  if (counters.size() == 1) out.push_back('.');
  return out;
}

std::string outline_heading_number(const std::vector<std::uint64_t>& counters) {
  if (counters.empty()) return {};
  // Only the last counter is shown; the stack's length just picks the style, so {2, 3} gives "C.".
  std::size_t depth = counters.size() - 1;
  std::uint64_t n = counters.back();
  std::string out;
  switch (depth) {
    case 0: out = roman_numeral(n); break;
    case 1: out = alphabetic_numeral(n); break;
    case 2: out = std::to_string(n); break;
    case 3: out = vault::ascii_lower(alphabetic_numeral(n)); break;
    default: out = vault::ascii_lower(roman_numeral(n)); break;
  }
  out.push_back('.');
  return out;
}

NumberMap number_headings(std::string_view style, const std::vector<ContentBlock>& blocks) {
  NumberMap map;
  bool decimal = style == "decimal";
  if (!decimal && style != "outline") return map;
  std::vector<const ContentBlock*> kept;
  std::vector<int> levels;
  for (const auto& b : blocks) {
    if (b.blockType != "heading") continue;
    auto attrs = vault::parse_block_attributes(b.attributes);
    // An unnumbered attribute that is present decides alone: set to false, it numbers even a
    // heading with tocExclude.
    if (auto unnumbered = attrs.boolean("unnumbered")) {
      if (*unnumbered) continue;
    } else if (attrs.boolean("tocExclude").value_or(false)) {
      continue;
    }
    if (heading_plain_text(b.content).empty()) continue;
    kept.push_back(&b);
    levels.push_back(vault::heading_level(attrs));
  }
  auto depths = depths_of(levels);
  std::vector<std::uint64_t> counters;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    // Shrinking drops the deeper counters, so they restart at 1 under the next parent. Depths 0,
    // 1, 1, 0, 1 give 1., 1.1, 1.2, 2., 2.1.
    counters.resize(depths[i] + 1, 0);
    counters[depths[i]] += 1;
    map[kept[i]->id] = decimal ? decimal_heading_number(counters) : outline_heading_number(counters);
  }
  return map;
}

std::vector<HeadingOutlineEntry> heading_outline(const std::vector<ContentBlock>& blocks) {
  std::vector<HeadingOutlineEntry> out;
  std::vector<int> levels;
  std::unordered_map<std::string, std::uint64_t> counts;
  for (const auto& b : blocks) {
    if (b.blockType != "heading") continue;
    std::string text = heading_plain_text(b.content);
    if (text.empty()) continue;
    std::string slug = heading_anchor_slug(text);
    std::string anchor;
    auto it = counts.find(slug);
    if (it == counts.end()) {
      anchor = slug;
      counts.emplace(slug, 1);
    } else {
      anchor = slug + "-" + std::to_string(it->second);
      it->second += 1;
    }
    auto attrs = vault::parse_block_attributes(b.attributes);
    // Tested only after the slug is counted, so an excluded heading still uses up its anchor and
    // later repeats keep their suffix.
    if (attrs.boolean("tocExclude").value_or(false)) continue;
    out.push_back({b.id, std::move(text), std::move(anchor), 0});
    levels.push_back(vault::heading_level(attrs));
  }
  auto depths = depths_of(levels);
  for (std::size_t i = 0; i < out.size(); ++i) out[i].depth = depths[i];
  return out;
}

}  // namespace quorvane_lib::numbering
