#include "vault/inline_index.h"

#include <algorithm>

#include "vault/unicode.h"

namespace quorvane_lib::vault {

namespace {

constexpr std::size_t none = no_position;

}  // namespace

bool is_link_destination_stop(char32_t c) { return c == ' ' || (c >= 0x09 && c <= 0x0D) || is_white_space(c); }

InlineIndex::InlineIndex(std::u32string_view text) : s(text) {
  const std::size_t n = s.size();
  // Escapes: a backslash takes the character after it, whatever it is.
  std::vector<bool> escaped(n, false);
  for (std::size_t i = 0; i < n; ++i) {
    if (s[i] == U'\\' && i + 1 < n) {
      escaped[i + 1] = true;
      ++i;
    }
  }
  bracket_match.assign(n);
  {
    std::vector<std::size_t> stack;
    for (std::size_t i = 0; i < n; ++i) {
      if (escaped[i] || s[i] == U'\\') continue;
      if (s[i] == U'[') stack.push_back(i);
      else if (s[i] == U']' && !stack.empty()) {
        bracket_match.set(stack.back(), i);
        stack.pop_back();
      }
    }
  }
  // The "first at or after i" tables, filled in one pass from the end.
  for (Positions* v : {&next_dest_stop, &next_paren, &next_gt, &next_lf, &next_raw_gt, &next_scheme_slashes,
                       &next_double_close})
    v->assign(n + 1);
  std::size_t stop = none, paren = none, gt = none, lf = none, raw_gt = none, slashes = none, double_close = none;
  for (std::size_t i = n; i-- > 0;) {
    const char32_t c = s[i];
    if (is_link_destination_stop(c)) stop = i;
    if (c == U')') paren = i;
    if (c == U'>') {
      raw_gt = i;
      if (!escaped[i]) gt = i;
    }
    if (c == U'\n') lf = i;
    if (c == U':' && i + 2 < n && s[i + 1] == U'/' && s[i + 2] == U'/') slashes = i;
    if (c == U']' && i + 1 < n && s[i + 1] == U']') double_close = i;
    next_dest_stop.set(i, stop);
    next_paren.set(i, paren);
    next_gt.set(i, gt);
    next_lf.set(i, lf);
    next_raw_gt.set(i, raw_gt);
    next_scheme_slashes.set(i, slashes);
    next_double_close.set(i, double_close);
  }
  // Paren balance: prefix[k] = balance of [0, k); the first unbalanced ")"
  // from i is the first k > i with prefix[k] < prefix[i], minus one.
  std::vector<std::int32_t> prefix(n + 1, 0);
  for (std::size_t i = 0; i < n; ++i) {
    std::int32_t d = 0;
    if (!escaped[i]) {
      if (s[i] == U'(') d = 1;
      else if (s[i] == U')') d = -1;
    }
    prefix[i + 1] = prefix[i] + d;
  }
  paren_drop.assign(n + 1);
  {
    std::vector<std::size_t> stack;  // indices k with increasing prefix
    for (std::size_t k = n + 1; k-- > 0;) {
      while (!stack.empty() && prefix[stack.back()] >= prefix[k]) stack.pop_back();
      paren_drop.set(k, stack.empty() ? none : stack.back() - 1);
      stack.push_back(k);
    }
  }
  // Runs of "*", "_", "~" as the closer search sees them (backslash pairs
  // skipped, runs taken whole).
  const char32_t marks[3] = {U'*', U'_', U'~'};
  for (std::size_t i = 0; i < n;) {
    if (s[i] == U'\\') {
      i += 2;
      continue;
    }
    int m = s[i] == U'*' ? 0 : s[i] == U'_' ? 1 : s[i] == U'~' ? 2 : -1;
    if (m < 0) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < n && s[j] == marks[m]) ++j;
    std::size_t k = j - i;
    bool closes = i > 0 && !is_white_space(s[i - 1]);
    if (m == 1 && j < n && is_alphanumeric(s[j])) closes = false;
    if (closes && k <= 3) closers[m][k].push_back(i);
    i = j;
  }
  for (std::size_t i = 0; i < n;) {
    if (s[i] != U'`') {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < n && s[j] == U'`') ++j;
    tick_runs.emplace_back(j - i, i);
    i = j;
  }
  std::sort(tick_runs.begin(), tick_runs.end());
}


// Positions are settled before anything is copied, so a failed attempt
// costs nothing however far its searches reach.
std::optional<InlineLink> inline_link_at(const InlineIndex& ix, std::size_t start) {
  auto s = ix.s;
  const std::size_t n = s.size();
  if (start >= n || s[start] != U'[') return std::nullopt;
  std::size_t close = ix.bracket_match[start];
  if (close == none) return std::nullopt;
  std::size_t i = close + 1;
  if (i >= n || s[i] != U'(' || i + 1 >= n) return std::nullopt;
  ++i;
  std::size_t dest_begin, dest_end;
  if (s[i] == U'<') {
    std::size_t gt = ix.next_gt[i + 1];
    std::size_t lf = ix.next_lf[i + 1];
    if (gt == none || (lf != none && lf < gt)) return std::nullopt;
    dest_begin = i + 1;
    dest_end = gt;
    i = gt + 1;
  } else {
    std::size_t stop = ix.next_dest_stop[i];
    std::size_t drop = ix.paren_drop[i];
    std::size_t end = n;
    if (stop != none) end = stop;
    if (drop != none && drop < end) end = drop;
    dest_begin = i;
    dest_end = end;
    i = end;
  }
  if (dest_begin == dest_end) {
    while (i < n && s[i] != U')') {
      if (is_white_space(s[i]) || s[i] == U'"' || s[i] == U'\'') ++i;
      else return std::nullopt;
    }
    if (i >= n) return std::nullopt;
  } else {
    i = i >= n ? none : ix.next_paren[i];
    if (i == none) return std::nullopt;
  }
  InlineLink link;
  link.text = std::u32string(s.substr(start + 1, close - start - 1));
  for (std::size_t k = dest_begin; k < dest_end; ++k) {
    if (s[k] == U'\\' && k + 1 < dest_end && is_ascii_punctuation(s[k + 1])) {
      link.destination.push_back(s[k + 1]);
      ++k;
    } else {
      link.destination.push_back(s[k]);
    }
  }
  link.end = i + 1;
  return link;
}

}  // namespace quorvane_lib::vault
