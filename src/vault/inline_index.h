// Closer positions of inline text, computed once per text so that the
// inline readers look every closer up instead of searching for it.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "vault/inline.h"

namespace quorvane_lib::vault {

inline constexpr std::size_t no_position = static_cast<std::size_t>(-1);

// Where a raw link destination ends: ASCII or Unicode white space.
bool is_link_destination_stop(char32_t c);

// "The first position at or after i that has the property", for every i,
// from one bit per character and the first marked position of each 64-bit
// word onwards: a constant-time lookup in about a fifth of a byte per
// character, so a megabyte of text does not cost tens of megabytes of tables.
class NextPositions {
 public:
  void start(std::size_t n) {
    n_ = n;
    bits_.assign(n / 64 + 1, 0);
  }
  void mark(std::size_t i) { bits_[i >> 6] |= std::uint64_t{1} << (i & 63); }
  // After the last mark.
  void finish();
  std::size_t operator[](std::size_t i) const {
    if (i >= n_) return no_position;
    const std::size_t w = i >> 6;
    const std::uint64_t m = bits_[w] & (~std::uint64_t{0} << (i & 63));
    if (m != 0) return (w << 6) + static_cast<std::size_t>(__builtin_ctzll(m));
    const std::uint32_t next = first_from_[w + 1];
    return next == UINT32_MAX ? no_position : next;
  }
  // How many marked positions come before i (i up to n).
  std::size_t rank(std::size_t i) const {
    const std::size_t w = i >> 6;
    const std::uint64_t below = (i & 63) == 0 ? 0 : bits_[w] & (~std::uint64_t{0} >> (64 - (i & 63)));
    return rank_before_[w] + static_cast<std::size_t>(__builtin_popcountll(below));
  }

 private:
  std::size_t n_ = 0;
  std::vector<std::uint64_t> bits_;
  std::vector<std::uint32_t> first_from_;   // by word, one past the last
  std::vector<std::uint32_t> rank_before_;  // by word
};

// The "[" that match a "]", by their rank among the "[" that may match.
class BracketMatches {
 public:
  std::size_t operator[](std::size_t i) const {
    if (opens_[i] != i) return no_position;
    const std::uint32_t close = close_[opens_.rank(i)];
    return close == UINT32_MAX ? no_position : close;
  }

 private:
  friend struct InlineIndex;
  NextPositions opens_;
  std::vector<std::uint32_t> close_;
};

// The first unbalanced ")" from i: a ")" after which the balance of the
// parentheses from the start falls below what it was at i. Kept by the
// parentheses alone (their positions, and for each the first later one at
// which the balance falls below its own), not by character.
class ParenDrops {
 public:
  std::size_t operator[](std::size_t i) const {
    const std::size_t r = parens_.rank(std::min(i, n_));
    const std::uint32_t t = first_below_[r];
    return t == UINT32_MAX ? no_position : positions_[t - 1];
  }

 private:
  friend struct InlineIndex;
  std::size_t n_ = 0;
  NextPositions parens_;
  std::vector<std::uint32_t> positions_;    // of each parenthesis
  std::vector<std::uint32_t> first_below_;  // over the balances, the start's 0 first
};

// Positions precomputed once per text, so that every closer search is a
// lookup: the reduction stays linear on text built to defeat it.
struct InlineIndex {
  std::u32string_view s;
  BracketMatches bracket_match;  // "[" → its "]", or no_position
  NextPositions next_dest_stop;  // first white space at or after i
  ParenDrops paren_drop;         // first unbalanced ")" from i
  NextPositions next_paren;      // first ")" at or after i
  NextPositions next_gt;         // first unescaped ">" at or after i
  NextPositions next_lf;         // first line feed at or after i
  NextPositions next_raw_gt;     // first ">" at or after i
  NextPositions next_double_close;    // first "]]" at or after i
  NextPositions next_scheme_slashes;  // first "://" at or after i
  // Emphasis closers by character (0 "*", 1 "_", 2 "~") and run length 1-3.
  std::array<std::array<std::vector<std::size_t>, 4>, 3> closers;
  // Backtick runs by length: starts, sorted.
  std::vector<std::pair<std::size_t, std::size_t>> tick_runs;  // (length, start)

  explicit InlineIndex(std::u32string_view text);

  std::size_t closer(int mark, std::size_t len, std::size_t from) const {
    const auto& v = closers[mark][len];
    auto it = std::lower_bound(v.begin(), v.end(), from);
    return it == v.end() ? no_position : *it;
  }

  std::size_t tick_closer(std::size_t len, std::size_t from) const {
    auto it = std::lower_bound(tick_runs.begin(), tick_runs.end(), std::make_pair(len, from));
    return it == tick_runs.end() || it->first != len ? no_position : it->second;
  }
};

// The link "[text](destination)" at `start`, from the index.
std::optional<InlineLink> inline_link_at(const InlineIndex& ix, std::size_t start);

}  // namespace quorvane_lib::vault
