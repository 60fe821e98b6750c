#include "vault/inline.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "vault/unicode.h"

namespace quorvane_lib::vault {

namespace {

constexpr std::size_t none = static_cast<std::size_t>(-1);

bool is_dest_stop(char32_t c) { return c == ' ' || (c >= 0x09 && c <= 0x0D) || is_white_space(c); }

// A position table in 32 bits (texts are far below 4 G characters), with
// `none` for "no such position".
class Positions {
 public:
  void assign(std::size_t n) { v_.assign(n, UINT32_MAX); }
  std::size_t operator[](std::size_t i) const { return v_[i] == UINT32_MAX ? none : v_[i]; }
  void set(std::size_t i, std::size_t at) { v_[i] = at == none ? UINT32_MAX : static_cast<std::uint32_t>(at); }

 private:
  std::vector<std::uint32_t> v_;
};

// Positions precomputed once per text, so that every closer search is a
// lookup: the reduction stays linear on text built to defeat it.
struct InlineIndex {
  std::u32string_view s;
  Positions bracket_match;  // "[" → its "]", or none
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

  explicit InlineIndex(std::u32string_view text) : s(text) {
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
    auto fill_next = [&](Positions& v, auto pred) {
      v.assign(n + 1);
      for (std::size_t i = n; i-- > 0;) v.set(i, pred(i) ? i : v[i + 1]);
    };
    fill_next(next_dest_stop, [&](std::size_t i) { return is_dest_stop(s[i]); });
    fill_next(next_paren, [&](std::size_t i) { return s[i] == U')'; });
    fill_next(next_gt, [&](std::size_t i) { return s[i] == U'>' && !escaped[i]; });
    fill_next(next_lf, [&](std::size_t i) { return s[i] == U'\n'; });
    fill_next(next_raw_gt, [&](std::size_t i) { return s[i] == U'>'; });
    fill_next(next_scheme_slashes,
              [&](std::size_t i) { return i + 2 < n && s[i] == U':' && s[i + 1] == U'/' && s[i + 2] == U'/'; });
    fill_next(next_double_close, [&](std::size_t i) { return i + 1 < n && s[i] == U']' && s[i + 1] == U']'; });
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

  std::size_t closer(int mark, std::size_t len, std::size_t from) const {
    const auto& v = closers[mark][len];
    auto it = std::lower_bound(v.begin(), v.end(), from);
    return it == v.end() ? none : *it;
  }

  std::size_t tick_closer(std::size_t len, std::size_t from) const {
    auto it = std::lower_bound(tick_runs.begin(), tick_runs.end(), std::make_pair(len, from));
    return it == tick_runs.end() || it->first != len ? none : it->second;
  }
};

// Positions are settled before anything is copied, so a failed attempt
// costs nothing however far its searches reach.
std::optional<InlineLink> link_at(const InlineIndex& ix, std::size_t start) {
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

std::optional<char32_t> entity(std::u32string_view name) {
  static const std::pair<std::u32string_view, char32_t> named[] = {
      {U"lt", U'<'}, {U"gt", U'>'}, {U"amp", U'&'}, {U"quot", U'"'}, {U"apos", U'\''}, {U"nbsp", U' '}};
  for (auto& [k, v] : named)
    if (name == k) return v;
  if (name.size() < 2 || name[0] != U'#') return std::nullopt;
  std::size_t i = 1;
  int base = 10;
  if (name[i] == U'x' || name[i] == U'X') {
    base = 16;
    ++i;
  }
  if (i < name.size() && name[i] == U'+') ++i;
  if (i >= name.size()) return std::nullopt;
  std::uint64_t v = 0;
  for (; i < name.size(); ++i) {
    char32_t c = name[i];
    int d;
    if (c >= U'0' && c <= U'9') d = static_cast<int>(c - U'0');
    else if (base == 16 && c >= U'a' && c <= U'f') d = static_cast<int>(c - U'a' + 10);
    else if (base == 16 && c >= U'A' && c <= U'F') d = static_cast<int>(c - U'A' + 10);
    else return std::nullopt;
    v = v * base + d;
    if (v > 0x10FFFF) return std::nullopt;
  }
  if (v >= 0xD800 && v <= 0xDFFF) return std::nullopt;
  return static_cast<char32_t>(v);
}

void reduce(std::u32string_view s, std::u32string& out, int depth);

void reduce_into(std::u32string_view s, std::u32string& out, int depth) {
  if (depth >= max_inline_depth) {
    out.append(s);
    return;
  }
  reduce(s, out, depth);
}

void reduce(std::u32string_view s, std::u32string& out, int depth) {
  InlineIndex ix(s);
  const std::size_t n = s.size();
  std::size_t i = 0;
  while (i < n) {
    char32_t c = s[i];
    if (c == U'[' && i + 1 < n && s[i + 1] == U'[') {
      std::size_t close = i + 2 <= n ? ix.next_double_close[i + 2] : none;
      if (close != none) {
        out.append(s.substr(i + 2, close - i - 2));
        i = close + 2;
        continue;
      }
    }
    if (c == U'!' && i + 1 < n && s[i + 1] == U'[') {
      if (auto link = link_at(ix, i + 1)) {
        reduce_into(link->text, out, depth + 1);
        i = link->end;
      } else {
        out.push_back(U'!');
        ++i;
      }
      continue;
    }
    if (c == U'[') {
      if (auto link = link_at(ix, i)) {
        reduce_into(link->text, out, depth + 1);
        i = link->end;
      } else {
        out.push_back(U'[');
        ++i;
      }
      continue;
    }
    if (c == U'&') {
      std::size_t semi = none;
      for (std::size_t k = i + 1; k < n && k < i + 12; ++k)
        if (s[k] == U';') {
          semi = k;
          break;
        }
      if (semi != none) {
        if (auto ch = entity(s.substr(i + 1, semi - i - 1))) {
          out.push_back(*ch);
          i = semi + 1;
          continue;
        }
      }
      out.push_back(U'&');
      ++i;
      continue;
    }
    if (c == U'*' || c == U'_' || c == U'~') {
      int mark = c == U'*' ? 0 : c == U'_' ? 1 : 2;
      std::size_t j = i;
      while (j < n && s[j] == c) ++j;
      std::size_t len = j - i;
      bool can_open = (c == U'~' ? len == 2 : len <= 3) && j < n && !is_white_space(s[j]);
      if (c == U'_' && i > 0 && is_alphanumeric(s[i - 1])) can_open = false;
      if (can_open) {
        std::size_t close = ix.closer(mark, len, j);
        if (close != none) {
          reduce_into(s.substr(j, close - j), out, depth + 1);
          i = close + len;
          continue;
        }
      }
      out.append(s.substr(i, len));
      i = j;
      continue;
    }
    if (c == U'<') {
      std::size_t gt = i + 1 <= n ? ix.next_raw_gt[i + 1] : none;
      if (gt != none && gt - i < 512) {
        auto lower_at = [&](std::size_t k) -> char32_t {
          char32_t ch = s[k];
          return ch >= U'A' && ch <= U'Z' ? ch - U'A' + U'a' : ch;
        };
        std::size_t q = i + 1;
        while (q < gt && s[q] == U'/') ++q;
        // Each test looks only as far as it must: a line of "<" costs what
        // prose costs.
        bool br = gt - q >= 2 && lower_at(q) == U'b' && lower_at(q + 1) == U'r' &&
                  (gt - q == 2 || s[q + 2] == U' ' || s[q + 2] == U'/');
        if (br) {
          out.push_back(U'\n');
          i = gt + 1;
          continue;
        }
        std::size_t css = ix.next_scheme_slashes[i + 1];
        bool mailto = gt - i - 1 >= 7 && s.substr(i + 1, 7) == U"mailto:";
        if ((css != none && css + 3 <= gt) || mailto) {
          out.append(s.substr(i + 1, gt - i - 1));
          i = gt + 1;
          continue;
        }
        std::size_t e = q;
        auto name_char = [](char32_t ch) {
          return (ch >= U'a' && ch <= U'z') || (ch >= U'A' && ch <= U'Z') || (ch >= U'0' && ch <= U'9') || ch == U'-';
        };
        bool letter = q < gt && ((s[q] >= U'a' && s[q] <= U'z') || (s[q] >= U'A' && s[q] <= U'Z'));
        while (e < gt && name_char(s[e])) ++e;
        bool name_ends = e == gt || s[e] == U'/' || is_white_space(s[e]);
        if (letter && name_ends) {
          i = gt + 1;
          continue;
        }
      }
      out.push_back(U'<');
      ++i;
      continue;
    }
    if (c == U'\\') {
      if (i + 1 < n && is_ascii_punctuation(s[i + 1])) {
        out.push_back(s[i + 1]);
        i += 2;
      } else {
        out.push_back(U'\\');
        ++i;
      }
      continue;
    }
    if (c == U'`') {
      std::size_t j = i;
      while (j < n && s[j] == U'`') ++j;
      std::size_t len = j - i;
      std::size_t close = ix.tick_closer(len, j);
      if (close != none) {
        std::u32string_view inner = s.substr(j, close - j);
        if (inner.size() > 2 && inner.front() == U' ' && inner.back() == U' ')
          inner = inner.substr(1, inner.size() - 2);
        out.append(inner);
        i = close + len;
      } else {
        out.append(s.substr(i, len));
        i = j;
      }
      continue;
    }
    out.push_back(c);
    ++i;
  }
}

}  // namespace

// One call walks the text once; the reduction, which calls it at every
// "[", uses the index instead.
std::optional<InlineLink> parse_inline_link(std::u32string_view s, std::size_t start) {
  const std::size_t n = s.size();
  if (start >= n || s[start] != U'[') return std::nullopt;
  std::size_t i = start + 1, depth = 1;
  for (; i < n; ++i) {
    if (s[i] == U'\\') {
      ++i;
      continue;
    }
    if (s[i] == U'[') ++depth;
    else if (s[i] == U']' && --depth == 0) break;
  }
  if (i >= n) return std::nullopt;
  std::size_t close = i++;
  if (i >= n || s[i] != U'(' || i + 1 >= n) return std::nullopt;
  ++i;
  InlineLink link;
  auto take = [&](std::size_t& k, std::size_t limit) {
    if (s[k] == U'\\' && k + 1 < limit && is_ascii_punctuation(s[k + 1])) {
      link.destination.push_back(s[k + 1]);
      ++k;
    } else {
      link.destination.push_back(s[k]);
    }
  };
  if (s[i] == U'<') {
    std::size_t k = i + 1;
    for (; k < n && s[k] != U'>'; ++k) {
      if (s[k] == U'\n') return std::nullopt;
      take(k, n);
    }
    if (k >= n) return std::nullopt;
    i = k + 1;
  } else {
    long balance = 0;
    std::size_t k = i;
    for (; k < n; ++k) {
      char32_t c = s[k];
      if (is_dest_stop(c)) break;
      if (c == U'(') ++balance;
      if (c == U')' && --balance < 0) break;
      take(k, n);
    }
    i = k;
  }
  if (link.destination.empty()) {
    while (i < n && s[i] != U')') {
      if (is_white_space(s[i]) || s[i] == U'"' || s[i] == U'\'') ++i;
      else return std::nullopt;
    }
  } else {
    while (i < n && s[i] != U')') ++i;
  }
  if (i >= n) return std::nullopt;
  link.text = std::u32string(s.substr(start + 1, close - start - 1));
  link.end = i + 1;
  return link;
}

std::string rich_text_to_plain(std::string_view text) {
  std::u32string chars = decode_utf8(text);
  std::u32string out;
  out.reserve(chars.size());
  reduce(chars, out, 0);
  return encode_utf8(out);
}

}  // namespace quorvane_lib::vault
