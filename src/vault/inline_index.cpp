/*
 * Builds lookup tables over one inline text and reads inline links from them. The InlineIndex
 * constructor marks positions in a single pass, finishes the position maps, derives the
 * parenthesis drops, and then collects emphasis and backtick runs in two further passes. The
 * lookups give right answers once the maps are finished, so the constructor does all of this
 * before anyone can query the index. inline_link_at then jumps from the opening bracket to its
 * closer, to the end of the destination and to the closing parenthesis, and copies text only once
 * all of them are found.
 */
#include "vault/inline_index.h"

#include <algorithm>

#include "vault/unicode.h"

namespace quorvane_lib::vault {

namespace {

constexpr std::size_t none = no_position;

}  // namespace

bool is_link_destination_stop(char32_t c) { return c == ' ' || (c >= 0x09 && c <= 0x0D) || is_white_space(c); }

// The words are walked backwards so that a word without marks takes the answer of the word after
// it. The slot past the last stays UINT32_MAX, which lets operator[] read w + 1 unchecked. Marks
// at 3 and 130 in three words give 3, 130, 130 and none, with 0, 1 and 1 marks before each word.
void NextPositions::finish() {
  const std::size_t words = bits_.size();
  first_from_.assign(words + 1, UINT32_MAX);
  for (std::size_t w = words; w-- > 0;) {
    first_from_[w] = bits_[w] != 0 ? static_cast<std::uint32_t>((w << 6) + __builtin_ctzll(bits_[w]))
                                   : first_from_[w + 1];
  }
  rank_before_.assign(words, 0);
  std::uint32_t count = 0;
  for (std::size_t w = 0; w < words; ++w) {
    rank_before_[w] = count;
    count += static_cast<std::uint32_t>(__builtin_popcountll(bits_[w]));
  }
}

InlineIndex::InlineIndex(std::u32string_view text) : s(text) {
  const std::size_t n = s.size();
  for (NextPositions* v : {&next_dest_stop, &next_paren, &next_gt, &next_lf, &next_raw_gt, &next_scheme_slashes,
                           &next_double_close, &bracket_match.opens_, &paren_drop.parens_})
    v->start(n);
  paren_drop.n_ = n;
  // One pass. Escapes: a backslash takes the character after it, whatever
  // it is. Brackets match innermost first; each "[" that may match gets its
  // slot by rank.
  std::vector<std::uint32_t> open_slots;
  std::vector<std::int32_t> balances{0};  // after each parenthesis, the start's first
  bool escaped = false;
  for (std::size_t i = 0; i < n; ++i) {
    const char32_t c = s[i];
    const bool taken = escaped;  // this character is escaped
    // A backslash that is itself escaped escapes nothing: in "\\[" the second backslash is taken
    // by the first, so the bracket still opens.
    escaped = !taken && c == U'\\' && i + 1 < n;
    if (is_link_destination_stop(c)) next_dest_stop.mark(i);
    switch (c) {
      case U')':
        next_paren.mark(i);
        break;
      case U'>':
        next_raw_gt.mark(i);
        if (!taken) next_gt.mark(i);
        break;
      case U'\n':
        next_lf.mark(i);
        break;
      case U':':
        if (i + 2 < n && s[i + 1] == U'/' && s[i + 2] == U'/') next_scheme_slashes.mark(i);
        break;
      case U']':
        if (i + 1 < n && s[i + 1] == U']') next_double_close.mark(i);
        if (!taken && !open_slots.empty()) {
          bracket_match.close_[open_slots.back()] = static_cast<std::uint32_t>(i);
          open_slots.pop_back();
        }
        break;
      case U'[':
        if (!taken) {
          bracket_match.opens_.mark(i);
          open_slots.push_back(static_cast<std::uint32_t>(bracket_match.close_.size()));
          // The slot starts as unmatched and is filled when its "]" arrives, so a bracket that
          // stays open reads as no_position.
          bracket_match.close_.push_back(UINT32_MAX);
        }
        break;
      default: break;
    }
    if (!taken && (c == U'(' || c == U')')) {
      paren_drop.parens_.mark(i);
      paren_drop.positions_.push_back(static_cast<std::uint32_t>(i));
      balances.push_back(balances.back() + (c == U'(' ? 1 : -1));
    }
  }
  for (NextPositions* v : {&next_dest_stop, &next_paren, &next_gt, &next_lf, &next_raw_gt, &next_scheme_slashes,
                           &next_double_close, &bracket_match.opens_, &paren_drop.parens_})
    v->finish();
  // For each balance, the first later one below it.
  {
    // Scanning from the right, the stack drops every balance not below the current one, which
    // leaves the nearest lower balance on top. For "(a))" the balances are 0, 1, 0, -1: entry 0
    // gets index 3, and the parenthesis before that index, the third, is the unbalanced one.
    auto& below = paren_drop.first_below_;
    below.assign(balances.size(), UINT32_MAX);
    std::vector<std::uint32_t> stack;  // indices with increasing balance
    for (std::size_t t = balances.size(); t-- > 0;) {
      while (!stack.empty() && balances[stack.back()] >= balances[t]) stack.pop_back();
      if (!stack.empty()) below[t] = stack.back();
      stack.push_back(static_cast<std::uint32_t>(t));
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
    // White space before a run, or the start of the text, keeps it from closing. An underscore run
    // must also not be followed by a letter or digit, so the underscore in "a_b" closes nothing.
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
  // Ordered by length and then start, as the binary search in tick_closer requires.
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
    // A raw destination ends at white space, at an unbalanced ")" or at the end of the text,
    // whichever comes first. In "[a](b(c)d)" the inner pair balances, so the drop from position 4
    // is at 9 and the destination is "b(c)d".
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
    // After an empty destination nothing but white space and quote characters may stand before the
    // closing parenthesis.
    while (i < n && s[i] != U')') {
      if (is_white_space(s[i]) || s[i] == U'"' || s[i] == U'\'') ++i;
      else return std::nullopt;
    }
    if (i >= n) return std::nullopt;
  } else {
    // What stands between the destination and the next ")", such as a title, is passed over and
    // not kept.
    i = i >= n ? none : ix.next_paren[i];
    if (i == none) return std::nullopt;
  }
  InlineLink link;
  link.text = std::u32string(s.substr(start + 1, close - start - 1));
  for (std::size_t k = dest_begin; k < dest_end; ++k) {
    // The backslash goes only before ASCII punctuation; elsewhere it is part of the address.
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
