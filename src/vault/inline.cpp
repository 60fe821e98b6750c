#include "vault/inline.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "vault/inline_index.h"
#include "vault/unicode.h"

namespace quorvane_lib::vault {

namespace {

constexpr std::size_t none = no_position;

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
      if (auto link = inline_link_at(ix, i + 1)) {
        reduce_into(link->text, out, depth + 1);
        i = link->end;
      } else {
        out.push_back(U'!');
        ++i;
      }
      continue;
    }
    if (c == U'[') {
      if (auto link = inline_link_at(ix, i)) {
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
      if (is_link_destination_stop(c)) break;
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
