// Closer positions of inline text, computed once per text so that the
// inline readers look every closer up instead of searching for it.
#pragma once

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

// A position table in 32 bits (texts are far below 4 G characters), with
// `no_position` for "no such position".
class Positions {
 public:
  void assign(std::size_t n) { v_.assign(n, UINT32_MAX); }
  std::size_t operator[](std::size_t i) const { return v_[i] == UINT32_MAX ? no_position : v_[i]; }
  void set(std::size_t i, std::size_t at) { v_[i] = at == no_position ? UINT32_MAX : static_cast<std::uint32_t>(at); }

 private:
  std::vector<std::uint32_t> v_;
};

// Positions precomputed once per text, so that every closer search is a
// lookup: the reduction stays linear on text built to defeat it.
struct InlineIndex {
  std::u32string_view s;
  Positions bracket_match;  // "[" → its "]", or no_position
  Positions next_dest_stop;  // first white space at or after i
  Positions paren_drop;     // first unbalanced ")" from i
  Positions next_paren;     // first ")" at or after i
  Positions next_gt;        // first unescaped ">" at or after i
  Positions next_lf;        // first line feed at or after i
  Positions next_raw_gt;    // first ">" at or after i
  Positions next_double_close;  // first "]]" at or after i
  Positions next_scheme_slashes;  // first "://" at or after i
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
