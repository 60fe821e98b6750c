#include "vault/inline.h"

#include <sys/random.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

#include "vault/inline_index.h"
#include "vault/markdown.h"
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

namespace {

bool is_blank_char(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// Where the line holding `at` ends: its line feed, or the end.
std::size_t line_end(std::string_view s, std::size_t at) {
  std::size_t lf = s.find('\n', at);
  return lf == std::string_view::npos ? s.size() : lf;
}

bool rest_is_blank(std::string_view s, std::size_t from, std::size_t to) {
  for (std::size_t k = from; k < to; ++k)
    if (!is_blank_char(s[k])) return false;
  return true;
}

// A link title from `at` ("…", '…' or (…), escapes kept, no blank line
// inside): the position after its closing mark.
std::optional<std::size_t> title_end(std::string_view s, std::size_t at) {
  if (at >= s.size()) return std::nullopt;
  char open = s[at];
  char close = open == '(' ? ')' : open;
  if (open != '"' && open != '\'' && open != '(') return std::nullopt;
  for (std::size_t k = at + 1; k < s.size(); ++k) {
    char c = s[k];
    if (c == '\\' && k + 1 < s.size() && s[k + 1] != '\n') {
      ++k;
    } else if (c == close) {
      return k + 1;
    } else if (c == '(' && open == '(') {
      return std::nullopt;
    } else if (c == '\n' && rest_is_blank(s, k + 1, line_end(s, k + 1))) {
      return std::nullopt;
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<LinkDefinition> parse_link_definition(std::string_view s) {
  const std::size_t n = s.size();
  std::size_t i = 0;
  while (i < n && i < 3 && s[i] == ' ') ++i;
  if (i >= n || s[i] != '[') return std::nullopt;
  const std::size_t label_begin = ++i;
  std::size_t chars = 0;
  bool visible = false;
  for (; i < n && s[i] != ']'; ++i) {
    char c = s[i];
    // Labels of one line only; a "[" needs its backslash.
    if (c == '\n' || c == '[') return std::nullopt;
    if (c == '\\' && i + 1 < n && s[i + 1] != '\n') {
      ++i;
      chars += 2;
      visible = true;
      continue;
    }
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++chars;
    if (!is_blank_char(c)) visible = true;
  }
  if (i >= n || !visible || chars > 999) return std::nullopt;
  const std::string_view label = s.substr(label_begin, i - label_begin);
  // "[^1]: …" is a footnote for the programs that write it, not a link.
  if (label[0] == '^') return std::nullopt;
  if (++i >= n || s[i] != ':') return std::nullopt;
  ++i;
  auto skip_blanks = [&](std::size_t& k) {
    while (k < n && (s[k] == ' ' || s[k] == '\t')) ++k;
  };
  skip_blanks(i);
  if (rest_is_blank(s, i, line_end(s, i))) {
    // The destination may stand on the next line, which must not be blank.
    i = line_end(s, i);
    if (i >= n) return std::nullopt;
    ++i;
    skip_blanks(i);
    if (rest_is_blank(s, i, line_end(s, i))) return std::nullopt;
  }
  LinkDefinition def;
  if (s[i] == '<') {
    for (++i; i < n && s[i] != '>'; ++i) {
      char c = s[i];
      if (c == '\n' || c == '<') return std::nullopt;
      if (c == '\\' && i + 1 < n && is_ascii_punctuation(static_cast<unsigned char>(s[i + 1]))) c = s[++i];
      def.destination.push_back(c);
    }
    if (i >= n) return std::nullopt;
    ++i;
  } else {
    const std::size_t start = i;
    int depth = 0;
    for (; i < n; ++i) {
      char c = s[i];
      auto u = static_cast<unsigned char>(c);
      if (u <= 0x20 || u == 0x7F) break;
      if (c == '\\' && i + 1 < n && is_ascii_punctuation(static_cast<unsigned char>(s[i + 1]))) {
        def.destination.push_back(s[++i]);
        continue;
      }
      if (c == '(' && ++depth > 32) return std::nullopt;
      if (c == ')' && depth-- == 0) break;
      def.destination.push_back(c);
    }
    if (i == start || depth > 0) return std::nullopt;
  }
  std::size_t eol = line_end(s, i);
  std::size_t k = i;
  skip_blanks(k);
  if (rest_is_blank(s, i, eol)) {
    def.end = eol;
    // A title on the next line belongs to the definition only when nothing
    // but blanks follows it.
    if (eol < n) {
      std::size_t t = eol + 1;
      skip_blanks(t);
      if (auto te = title_end(s, t); te && rest_is_blank(s, *te, line_end(s, *te))) def.end = line_end(s, *te);
    }
  } else {
    if (k == i) return std::nullopt;
    auto te = title_end(s, k);
    if (!te || !rest_is_blank(s, *te, line_end(s, *te))) return std::nullopt;
    def.end = line_end(s, *te);
  }
  def.label = normalize_link_label(label);
  return def;
}

namespace {

// The label lower-cased (ASCII letters only), white space trimmed and each
// inner run of it one space, into `out`; false at the first byte beyond
// ASCII when `ascii` is asked for.
bool squeeze_label(std::string_view label, std::string& out, bool ascii) {
  // Never longer than the label: written in place, then cut to size.
  out.resize(label.size());
  char* w = out.data();
  bool gap = false;
  for (char c : label) {
    if (ascii && static_cast<unsigned char>(c) >= 0x80) return false;
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      gap = w != out.data();
      continue;
    }
    if (gap) *w++ = ' ';
    gap = false;
    *w++ = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  }
  out.resize(static_cast<std::size_t>(w - out.data()));
  return true;
}

// The normalised label into `out`; ASCII labels, the usual ones, are
// folded without a copy.
void normalize_label_into(std::string_view label, std::string& out) {
  if (!squeeze_label(label, out, true)) squeeze_label(case_fold(label), out, false);
}

// The definition a label names, marked as asked for. A label already in its
// normal form (ASCII without capitals, single inner spaces), the usual one,
// is looked up as it stands; others are normalised into `buffer`.
LinkReference* find_reference(LinkReferences& refs, std::string_view label, std::string& buffer) {
  bool normal = !label.empty() && label.front() != ' ' && label.back() != ' ';
  for (std::size_t i = 0; normal && i < label.size(); ++i) {
    auto c = static_cast<unsigned char>(label[i]);
    normal = c >= 0x20 ? c < 0x80 && !(c >= 'A' && c <= 'Z') && !(c == ' ' && i + 1 < label.size() && label[i + 1] == ' ')
                       : c != '\t' && c != '\n' && c != '\r';
  }
  if (!normal) {
    normalize_label_into(label, buffer);
    label = buffer;
  }
  LinkReference* ref = refs.find(label);
  if (ref) ref->asked = true;
  return ref;
}

// A definition's destination as an inline link writes it; in a table's
// text a "|" is written "\|".
void append_destination(std::string& out, LinkReference& ref, bool table) {
  if (ref.written.empty()) ref.written = link_destination(ref.destination);
  if (!table) {
    out.append(ref.written);
    return;
  }
  for (char c : ref.written) {
    if (c == '|') out.push_back('\\');
    out.push_back(c);
  }
}

}  // namespace

namespace {

// Seeded once per process, so that a file's labels cannot be chosen to
// fall on one slot.
std::uint64_t label_seed() {
  static const std::uint64_t seed = [] {
    std::uint64_t s = 0;
    if (::getrandom(&s, sizeof s, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof s))
      s = reinterpret_cast<std::uintptr_t>(&seed) * 0x9E3779B97F4A7C15ull;  // where the program was loaded
    return s;
  }();
  return seed;
}

// Eight bytes at a time: labels are short.
std::uint64_t label_hash(std::string_view label) {
  std::uint64_t h = label_seed() ^ label.size();
  std::size_t i = 0;
  for (; i + 8 <= label.size(); i += 8) {
    std::uint64_t w;
    std::memcpy(&w, label.data() + i, 8);
    h = (h ^ w) * 0xFF51AFD7ED558CCDull;
    h ^= h >> 32;
  }
  std::uint64_t w = 0;
  std::memcpy(&w, label.data() + i, label.size() - i);
  h = (h ^ w) * 0xC4CEB9FE1A85EC53ull;
  return h ^ (h >> 29);
}

}  // namespace

LinkReferences::LinkReferences(std::initializer_list<Entry> entries) {
  for (const auto& e : entries) add(e.first, e.second);
}

std::size_t LinkReferences::slot_of(std::string_view label, std::uint64_t hash) const {
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t k = hash & mask;; k = (k + 1) & mask) {
    std::uint32_t e = slots_[k];
    if (e == 0 || (hashes_[e - 1] == hash && entries_[e - 1].first == label)) return k;
  }
}

bool LinkReferences::add(std::string label, LinkReference reference) {
  if (2 * (entries_.size() + 1) > slots_.size()) {
    std::vector<std::uint32_t> grown(std::max<std::size_t>(16, 2 * slots_.size()), 0);
    slots_.swap(grown);
    for (std::size_t e = 0; e < entries_.size(); ++e)
      slots_[slot_of(entries_[e].first, hashes_[e])] = static_cast<std::uint32_t>(e + 1);
  }
  std::uint64_t hash = label_hash(label);
  std::size_t k = slot_of(label, hash);
  if (slots_[k] != 0) return false;
  entries_.emplace_back(std::move(label), std::move(reference));
  hashes_.push_back(hash);
  slots_[k] = static_cast<std::uint32_t>(entries_.size());
  return true;
}

const LinkReference* LinkReferences::find(std::string_view label) const {
  if (entries_.empty()) return nullptr;
  std::uint32_t e = slots_[slot_of(label, label_hash(label))];
  return e == 0 ? nullptr : &entries_[e - 1].second;
}

LinkReference* LinkReferences::find(std::string_view label) {
  return const_cast<LinkReference*>(std::as_const(*this).find(label));
}

LinkReference& LinkReferences::at(std::string_view label) {
  LinkReference* ref = find(label);
  if (!ref) throw std::out_of_range("no link definition of that label");
  return *ref;
}

std::string normalize_link_label(std::string_view label) {
  std::string out;
  normalize_label_into(label, out);
  return out;
}

namespace {

// One pass over an inline text, writing each reference that names a
// definition as the inline form. Works on bytes, or on code points with the
// inline index when the text may hold inline links ("](" occurs), whose
// text is read but whose destination is copied as it stands.
template <class Ch>
class ReferenceResolver {
 public:
  using View = std::basic_string_view<Ch>;
  using Text = std::basic_string<Ch>;

  ReferenceResolver(View s, LinkReferences& refs, bool table, const InlineIndex* ix)
      : s_(s), refs_(refs), table_(table), ix_(ix), brackets_(scratch().brackets) {
    // Kept between calls, as most texts are short and many.
    std::vector<std::size_t>& stack = scratch().stack;
    stack.clear();
    brackets_.clear();
    std::size_t last_bracket = none;  // index into brackets_ of the "[" just read
    bool last_open = false;
    const Ch* d = s_.data();
    const std::size_t n = s_.size();
    for (std::size_t i = 0; i < n; ++i) {
      if constexpr (sizeof(Ch) == 1) {
        // With no bracket open only the next "[" matters: found at once,
        // escaped when an odd run of backslashes stands before it.
        if (stack.empty()) {
          const void* hit = std::memchr(d + i, '[', n - i);
          if (!hit) break;
          std::size_t j = static_cast<std::size_t>(static_cast<const char*>(hit) - d), b = j;
          while (b > i && d[b - 1] == '\\') --b;
          i = j;
          if ((j - b) % 2 == 1) continue;
        }
      }
      Ch c = d[i];
      if (!marks(c, kBracketMarks)) continue;
      if (c == Ch('\\')) {
        ++i;
        continue;
      }
      if (c == Ch(']') && i + 1 < n && d[i + 1] == Ch('(')) inline_links_ = true;
      // A bracket pair is a simple label when no other bracket stands
      // between its two halves.
      if (c == Ch('[')) {
        brackets_.push_back({i, none, false});
        stack.push_back(brackets_.size() - 1);
        last_bracket = brackets_.size() - 1;
        last_open = true;
      } else {
        if (!stack.empty()) {
          std::size_t k = stack.back();
          stack.pop_back();
          brackets_[k].close = i;
          brackets_[k].simple = last_open && last_bracket == k;
        }
        last_open = false;
      }
    }
    if constexpr (sizeof(Ch) == 1) {
      // Without escapes, code spans or angle brackets the walk goes from
      // one "[" to the next.
      plain_ = !brackets_.empty() && !std::memchr(d, '\\', n) && !std::memchr(d, '`', n) && !std::memchr(d, '<', n);
    }
  }

  ~ReferenceResolver() {
    // What a huge text needed is not kept for the next one.
    if (brackets_.capacity() > (1u << 16)) {
      std::vector<Bracket>().swap(brackets_);
      std::vector<std::size_t>().swap(scratch().stack);
    }
  }
  ReferenceResolver(const ReferenceResolver&) = delete;
  ReferenceResolver& operator=(const ReferenceResolver&) = delete;

  // No "[" outside escapes: nothing to resolve.
  bool empty() const { return brackets_.empty(); }
  // A "](" outside escapes: the text may hold inline links.
  bool may_hold_inline_links() const { return inline_links_; }

  bool run(Text& out) {
    walk(0, s_.size(), 0, out);
    return changed_;
  }

 private:
  static constexpr std::size_t none = no_position;

  static std::uint32_t code(Ch c) { return static_cast<std::make_unsigned_t<Ch>>(c); }
  // Character classes by table: the bracket scan and the walk look at every
  // character of every text.
  static constexpr std::uint8_t kBracketMarks = 1, kStarts = 2;
  static constexpr std::array<std::uint8_t, 128> kMarks = [] {
    std::array<std::uint8_t, 128> t{};
    t['\\'] = kBracketMarks | kStarts;
    t['['] = kBracketMarks | kStarts;
    t[']'] = kBracketMarks;
    t['`'] = t['<'] = t['!'] = kStarts;
    return t;
  }();
  static bool marks(Ch c, std::uint8_t what) { return code(c) < 128 && (kMarks[code(c)] & what); }
  static bool starts_something(Ch c) { return marks(c, kStarts); }

  std::size_t open_index(std::size_t pos) const {
    auto it = std::lower_bound(brackets_.begin(), brackets_.end(), pos,
                               [](const Bracket& b, std::size_t at) { return b.open < at; });
    return it != brackets_.end() && it->open == pos ? static_cast<std::size_t>(it - brackets_.begin()) : none;
  }

  std::string utf8(std::size_t from, std::size_t to) const {
    if constexpr (sizeof(Ch) == 1) return std::string(s_.substr(from, to - from));
    else return encode_utf8(s_.substr(from, to - from));
  }

  LinkReference* find(std::size_t from, std::size_t to) {
    if constexpr (sizeof(Ch) == 1) return find_reference(refs_, s_.substr(from, to - from), label_);
    else return find_reference(refs_, utf8(from, to), label_);
  }

  // The first run of exactly `len` backticks starting at or after `from`.
  std::size_t tick_closer(std::size_t len, std::size_t from) {
    if (!ticks_built_) {
      ticks_built_ = true;
      for (std::size_t i = 0; i < s_.size();) {
        if (s_[i] != Ch('`')) {
          ++i;
          continue;
        }
        std::size_t j = i;
        while (j < s_.size() && s_[j] == Ch('`')) ++j;
        ticks_.emplace_back(j - i, i);
        i = j;
      }
      std::sort(ticks_.begin(), ticks_.end());
    }
    auto it = std::lower_bound(ticks_.begin(), ticks_.end(), std::make_pair(len, from));
    return it == ticks_.end() || it->first != len ? none : it->second;
  }

  // The first "]]" at or after `from`; searches run forwards, so one search
  // serves every later start before its answer.
  std::size_t double_close(std::size_t from) {
    if (dc_from_ == none || from < dc_from_ || (dc_at_ != none && from > dc_at_)) {
      dc_from_ = from;
      dc_at_ = none;
      for (std::size_t k = from; k + 1 < s_.size(); ++k)
        if (s_[k] == Ch(']') && s_[k + 1] == Ch(']')) {
          dc_at_ = k;
          break;
        }
    }
    return dc_at_;
  }

  // An autolink "<scheme:…>" at `at`: the position after its ">".
  std::size_t autolink_end(std::size_t at, std::size_t end) const {
    auto letter = [](Ch c) { return (c >= Ch('a') && c <= Ch('z')) || (c >= Ch('A') && c <= Ch('Z')); };
    std::size_t k = at + 1;
    if (k >= end || !letter(s_[k])) return none;
    std::size_t scheme = 0;
    while (k < end && (letter(s_[k]) || (s_[k] >= Ch('0') && s_[k] <= Ch('9')) || s_[k] == Ch('+') ||
                       s_[k] == Ch('.') || s_[k] == Ch('-'))) {
      ++k;
      ++scheme;
    }
    if (scheme < 2 || scheme > 32 || k >= end || s_[k] != Ch(':')) return none;
    for (++k; k < end; ++k) {
      Ch c = s_[k];
      if (c == Ch('>')) return k + 1;
      if (c == Ch('<') || code(c) <= 0x20) return none;
    }
    return none;
  }

  void append_link(Text& out, bool image, View text, LinkReference& ref) {
    if (image) out.push_back(Ch('!'));
    out.push_back(Ch('['));
    out.append(text);
    out.push_back(Ch(']'));
    out.push_back(Ch('('));
    if constexpr (sizeof(Ch) == 1) {
      append_destination(out, ref, table_);
    } else {
      std::string written;
      append_destination(written, ref, table_);
      out.append(decode_utf8(written));
    }
    out.push_back(Ch(')'));
    changed_ = true;
    if (!image) ++links_;
  }

  void walk(std::size_t b, std::size_t e, int depth, Text& out) {
    if (depth >= max_inline_depth) {
      out.append(s_.substr(b, e - b));
      return;
    }
    std::size_t i = b;
    while (i < e) {
      Ch c = s_[i];
      if (c == Ch('\\')) {
        std::size_t k = std::min(i + 2, e);
        out.append(s_.substr(i, k - i));
        i = k;
        continue;
      }
      if (c == Ch('`')) {
        std::size_t j = i;
        while (j < e && s_[j] == Ch('`')) ++j;
        std::size_t close = tick_closer(j - i, j);
        std::size_t stop = close != none && close + (j - i) <= e ? close + (j - i) : j;
        out.append(s_.substr(i, stop - i));
        i = stop;
        continue;
      }
      if (c == Ch('<')) {
        std::size_t stop = autolink_end(i, e);
        if (stop == none) stop = i + 1;
        out.append(s_.substr(i, stop - i));
        i = stop;
        continue;
      }
      if (c == Ch('[') && i + 1 < e && s_[i + 1] == Ch('[')) {
        // A wiki link stays as written.
        std::size_t close = double_close(i + 2);
        if (close != none && close + 2 <= e) {
          out.append(s_.substr(i, close + 2 - i));
          i = close + 2;
          continue;
        }
      }
      bool image = c == Ch('!') && i + 1 < e && s_[i + 1] == Ch('[');
      if (c != Ch('[') && !image) {
        // Up to the next character that may start something.
        const Ch* d = s_.data();
        std::size_t j = i + 1;
        if constexpr (sizeof(Ch) == 1) {
          if (plain_) {
            // Only a "[" (or "![") can: found at once.
            const void* hit = std::memchr(d + j, '[', e - j);
            j = hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - d) : e;
            if (j < e && j > i + 1 && d[j - 1] == '!') --j;
          }
        }
        while (j < e && !starts_something(d[j])) ++j;
        out.append(s_.substr(i, j - i));
        i = j;
        continue;
      }
      const std::size_t p = image ? i + 1 : i;
      i = link_at(p, image, e, depth, out);
    }
  }

  // The bracket at `p` (after "!" for an image): writes what it starts and
  // returns where reading goes on.
  std::size_t link_at(std::size_t p, bool image, std::size_t e, int depth, Text& out) {
    const std::size_t start = image ? p - 1 : p;
    auto as_text = [&] {
      out.append(s_.substr(start, p + 1 - start));
      return p + 1;
    };
    std::size_t k = open_index(p);
    if (k == none) return as_text();
    std::size_t q = brackets_[k].close;
    if (q == none || q >= e) return as_text();
    if (ix_ && q + 1 < e && s_[q + 1] == Ch('(')) {
      if (auto link = inline_link_at(*ix_, p); link && link->end <= e) {
        out.append(s_.substr(start, p + 1 - start));
        walk(p + 1, q, depth + 1, out);
        out.append(s_.substr(q, link->end - q));
        if (!image) ++links_;
        return link->end;
      }
    }
    LinkReference* ref = nullptr;
    std::size_t after = q + 1;
    if (q + 1 < e && s_[q + 1] == Ch('[')) {
      // "[text][label]" or "[label][]"; a label that names nothing leaves
      // both as text.
      std::size_t k2 = open_index(q + 1);
      std::size_t r = k2 == none ? none : brackets_[k2].close;
      if (r == none || r >= e || !brackets_[k2].simple) return as_text();
      if (r == q + 2) {
        if (brackets_[k].simple) ref = find(p + 1, q);
      } else {
        ref = find(q + 2, r);
      }
      after = r + 1;
    } else if (brackets_[k].simple) {
      ref = find(p + 1, q);
    }
    if (!ref) return as_text();
    if (brackets_[k].simple) {
      // No bracket inside, so no link or picture either: the text as it is.
      ref->used = true;
      append_link(out, image, s_.substr(p + 1, q - p - 1), *ref);
      return after;
    }
    Text text;
    std::size_t links_before = links_;
    walk(p + 1, q, depth + 1, text);
    if (!image && links_ != links_before) {
      // A link inside the text wins, as it does for CommonMark readers.
      out.append(s_.substr(start, p + 1 - start));
      out.append(text);
      out.push_back(Ch(']'));
      return q + 1;
    }
    ref->used = true;
    append_link(out, image, text, *ref);
    return after;
  }

  View s_;
  LinkReferences& refs_;
  bool table_;
  const InlineIndex* ix_;
  struct Bracket {
    std::size_t open, close;
    bool simple;  // no other bracket between the two
  };
  struct Scratch {
    std::vector<Bracket> brackets;
    std::vector<std::size_t> stack;
  };
  static Scratch& scratch() {
    thread_local Scratch s;
    return s;
  }
  std::vector<Bracket>& brackets_;
  std::string label_;
  std::vector<std::pair<std::size_t, std::size_t>> ticks_;
  bool ticks_built_ = false;
  std::size_t dc_from_ = none, dc_at_ = none;
  std::size_t links_ = 0;
  bool changed_ = false;
  bool inline_links_ = false;
  bool plain_ = false;
};

}  // namespace

namespace {

enum class Flat { Nested, Unchanged, Changed };

// The references of a text with no escape, code span, angle bracket or
// inline link, as the resolver below writes them, in one pass from each "["
// to the next: without those only bracket pairs matter, and while no
// bracket stands inside another each "[" pairs with the next "]". At the
// first bracket inside another the text is left to the resolver.
Flat resolve_flat(std::string_view s, LinkReferences& refs, bool table, std::string& out) {
  const char* d = s.data();
  const std::size_t n = s.size();
  auto next_open = [&](std::size_t from) {
    const void* hit = from < n ? std::memchr(d + from, '[', n - from) : nullptr;
    return hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - d) : none;
  };
  // The next bracket of either kind: labels are short, so a plain walk.
  auto next_bracket = [&](std::size_t from) {
    for (std::size_t k = from; k < n; ++k)
      if (d[k] == '[' || d[k] == ']') return k;
    return none;
  };
  std::string label;
  std::size_t written = 0;  // the text before is in `out`
  bool changed = false;
  for (std::size_t p = next_open(0); p != none;) {
    std::size_t q = next_bracket(p + 1);
    if (q == none) break;  // no bracket closes from here on
    if (d[q] == '[') return Flat::Nested;
    std::string_view name = s.substr(p + 1, q - p - 1);
    std::size_t after = q + 1;
    if (q + 1 < n && d[q + 1] == '[') {
      // "[text][label]" or "[label][]"; when the label names nothing the
      // first brackets stay as text and the second are read on their own.
      std::size_t r = next_bracket(q + 2);
      if (r == none) break;
      if (d[r] == '[') return Flat::Nested;
      if (r > q + 2) name = s.substr(q + 2, r - q - 2);
      after = r + 1;
    }
    LinkReference* ref = find_reference(refs, name, label);
    if (!ref) {
      p = next_open(q + 1);
      continue;
    }
    // The text up to the link's "]" as it stands (with the "!" of an
    // image), then the destination in place of the label.
    out.append(d + written, q - written);
    out.append("](", 2);
    append_destination(out, *ref, table);
    out.push_back(')');
    ref->used = true;
    changed = true;
    written = after;
    p = next_open(after);
  }
  if (!changed) return Flat::Unchanged;
  out.append(d + written, n - written);
  return Flat::Changed;
}

}  // namespace

std::optional<std::string> resolve_reference_links(std::string_view text, LinkReferences& refs, bool table) {
  if (refs.empty() || text.find('[') == std::string_view::npos) return std::nullopt;
  // Written into a buffer kept between calls, then copied at its size: the
  // text grows by each address, and the block keeps no spare room.
  thread_local std::string scratch;
  auto take = [&]() -> std::optional<std::string> {
    std::string out(scratch);
    if (scratch.capacity() > (1u << 20)) std::string().swap(scratch);
    return out;
  };
  const char* d = text.data();
  if (!std::memchr(d, '\\', text.size()) && !std::memchr(d, '`', text.size()) &&
      !std::memchr(d, '<', text.size()) && text.find("](") == std::string_view::npos) {
    scratch.clear();
    Flat flat = resolve_flat(text, refs, table, scratch);
    if (flat == Flat::Unchanged) return std::nullopt;
    if (flat == Flat::Changed) return take();
  }
  ReferenceResolver<char> bytes(text, refs, table, nullptr);
  if (bytes.empty()) return std::nullopt;
  if (!bytes.may_hold_inline_links()) {
    scratch.clear();
    if (!bytes.run(scratch)) return std::nullopt;
    return take();
  }
  std::u32string chars = decode_utf8(text);
  InlineIndex ix(chars);
  ReferenceResolver<char32_t> points(chars, refs, table, &ix);
  std::u32string out;
  if (!points.run(out)) return std::nullopt;
  return encode_utf8(out);
}

std::string rich_text_to_plain(std::string_view text) {
  std::u32string chars = decode_utf8(text);
  std::u32string out;
  out.reserve(chars.size());
  reduce(chars, out, 0);
  return encode_utf8(out);
}

}  // namespace quorvane_lib::vault
