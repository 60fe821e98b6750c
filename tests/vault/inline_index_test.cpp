/*
 * Checks the lookup tables of InlineIndex against plain searches that are slow but easy to follow.
 * Each helper computes one answer straight from the text, and check compares it with the table
 * entry at every position. The escape marks are worked out once per text and shared by the helpers
 * that must skip escaped characters. Texts are a few written by hand, then pseudo-random ones.
 */
#include "vault/inline_index.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace qv = quorvane_lib::vault;

namespace {

constexpr std::size_t none = qv::no_position;

// The tables' meaning, searched for the slow way.
std::vector<bool> escapes(std::u32string_view s) {
  std::vector<bool> escaped(s.size(), false);
  // The extra step passes over the escaped character, so in two backslashes before a bracket the
  // second is spent and the bracket stays live. A backslash at the very end escapes nothing.
  for (std::size_t i = 0; i + 1 < s.size(); ++i)
    if (s[i] == U'\\') escaped[++i] = true;
  return escaped;
}

template <class F>
std::size_t first_from(std::u32string_view s, std::size_t i, F&& holds) {
  // A start at or past the end skips the loop and gives none, which is what the tables must hold
  // there too.
  for (std::size_t k = i; k < s.size(); ++k)
    if (holds(k)) return k;
  return none;
}

std::size_t bracket_match(std::u32string_view s, const std::vector<bool>& escaped, std::size_t at) {
  if (s[at] != U'[' || escaped[at]) return none;
  std::vector<std::size_t> stack;
  // Scanning starts at 0 rather than at the bracket, and a closer with no opener is ignored. In
  // "[a [b]" the closer takes the bracket at 3, so the one at 0 has no match.
  for (std::size_t k = 0; k < s.size(); ++k) {
    if (escaped[k]) continue;
    if (s[k] == U'[') stack.push_back(k);
    else if (s[k] == U']' && !stack.empty()) {
      if (stack.back() == at) return k;
      stack.pop_back();
    }
  }
  return none;
}

std::size_t paren_drop(std::u32string_view s, const std::vector<bool>& escaped, std::size_t i) {
  int balance = 0;
  for (std::size_t k = i; k < s.size(); ++k) {
    if (escaped[k]) continue;
    if (s[k] == U'(') ++balance;
    // From the b in "b (c) d)" the balance goes 1, 0, then -1 at the last parenthesis, which is
    // the answer.
    if (s[k] == U')' && --balance < 0) return k;
  }
  return none;
}

void check(std::u32string_view s) {
  qv::InlineIndex ix(s);
  const auto escaped = escapes(s);
  const std::size_t n = s.size();
  // The next_ tables are read up to n + 1, so they need two entries beyond the text; paren_drop is
  // read up to n and bracket_match only at real characters.
  for (std::size_t i = 0; i <= n + 1; ++i) {
    auto at = [&](std::size_t k, char32_t c) { return k < n && s[k] == c; };
    const std::string where = "at " + std::to_string(i) + " of a text of " + std::to_string(n);
    EXPECT_EQ(ix.next_paren[i], first_from(s, i, [&](std::size_t k) { return at(k, U')'); })) << where;
    EXPECT_EQ(ix.next_raw_gt[i], first_from(s, i, [&](std::size_t k) { return at(k, U'>'); })) << where;
    EXPECT_EQ(ix.next_gt[i], first_from(s, i, [&](std::size_t k) { return at(k, U'>') && !escaped[k]; })) << where;
    EXPECT_EQ(ix.next_lf[i], first_from(s, i, [&](std::size_t k) { return at(k, U'\n'); })) << where;
    EXPECT_EQ(ix.next_dest_stop[i], first_from(s, i, [&](std::size_t k) { return qv::is_link_destination_stop(s[k]); }))
        << where;
    EXPECT_EQ(ix.next_double_close[i], first_from(s, i, [&](std::size_t k) { return at(k, U']') && at(k + 1, U']'); }))
        << where;
    EXPECT_EQ(ix.next_scheme_slashes[i],
              first_from(s, i, [&](std::size_t k) { return at(k, U':') && at(k + 1, U'/') && at(k + 2, U'/'); }))
        << where;
    if (i <= n) EXPECT_EQ(ix.paren_drop[i], paren_drop(s, escaped, i)) << where;
    if (i < n) EXPECT_EQ(ix.bracket_match[i], bracket_match(s, escaped, i)) << where;
  }
}

}  // namespace

TEST(InlineIndex, TablesAnswerAsASearchWould) {
  for (std::u32string_view s : {std::u32string_view(U""), std::u32string_view(U"plain words"),
                                std::u32string_view(U"[a](b (c) d) \\) e) [[x]] \\[y] <a>\\> http://q\nz")})
    check(s);
  // Texts of the characters the tables look for, across several 64-bit
  // words, from a fixed generator.
  const std::u32string alphabet = U"[]()<>\\:/ \n\u3000xé";
  std::uint32_t state = 12345;
  for (std::size_t length : {63u, 64u, 65u, 200u, 700u}) {
    for (int round = 0; round < 4; ++round) {
      std::u32string s;
      for (std::size_t k = 0; k < length; ++k) {
        // Unsigned arithmetic wraps, so the sequence is the same on every run; the state carries
        // over between rounds, which makes their texts differ. The character is picked from the
        // high bits, as the low bits of such a generator repeat quickly.
        state = state * 1664525u + 1013904223u;
        s.push_back(alphabet[(state >> 16) % alphabet.size()]);
      }
      check(s);
    }
  }
}
