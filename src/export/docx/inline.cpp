/*
 * Reads inline markup into a flat list of segments, each with its marks and link, and turns
 * segments into Word runs and hyperlinks. docx_inline_runs decodes the text to code points and
 * starts docx_parse_inline, which builds a Reader when the text holds syntax. Nested content goes
 * back through docx_parse_inline one level deeper, with all levels appending to the same list in
 * text order. docx_add_link_runs then joins neighbouring segments of one link, and docx_run makes
 * each run.
 */
#include "export/docx/inline.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "core/saturate.h"
#include "export/scene/geometry.h"
#include "vault/inline_index.h"
#include "vault/unicode.h"

namespace quorvane_lib::export_::docx {

namespace {

using vault::no_position;

// The farthest a ">" may stand from its "<". It bounds both tags and addresses in angle brackets;
// beyond it the "<" is plain text.
constexpr std::size_t tag_reach = 511;

// Changes A to Z only, one character for one, so a lowered copy keeps the positions of the
// original; apply_span_style depends on that.
char32_t ascii_lower(char32_t c) { return c >= U'A' && c <= U'Z' ? c - U'A' + U'a' : c; }
bool ascii_letter(char32_t c) { return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z'); }

std::string utf8(std::u32string_view s) { return vault::encode_utf8(s); }

// Text with the marks and link of the last segment joins it: "a\*b" arrives as "a", "*" and "b"
// and ends as the single segment "a*b". Empty text adds nothing, so callers may flush with nothing
// pending.
void append(std::vector<InlineSegment>& out, std::u32string_view text, const InlineMarks& marks,
            const std::optional<std::string>& link) {
  if (text.empty()) return;
  if (!out.empty() && out.back().marks == marks && out.back().link == link) {
    for (char32_t c : text) vault::append_utf8(out.back().text, c);
    return;
  }
  out.push_back({utf8(text), marks, link});
}

// Takes what stands between "&" and ";". The names match by exact case, and none means the caller
// leaves the text as written. "#x41" is read in base 16 as 4 * 16 + 1 = 65, the letter A.
std::optional<char32_t> character_reference(std::u32string_view name) {
  static const std::pair<std::u32string_view, char32_t> named[] = {
      {U"lt", U'<'},     {U"gt", U'>'},     {U"amp", U'&'},
      {U"quot", U'"'},   {U"apos", U'\''},  {U"nbsp", char32_t{0xA0}}};
  for (auto& [k, v] : named)
    if (name == k) return v;
  if (name.size() < 2 || name[0] != U'#') return std::nullopt;
  std::size_t i = 1;
  int base = 10;
  if (name[1] == U'x' || name[1] == U'X') {
    base = 16;
    ++i;
  }
  // "#x" without a digit is no reference.
  if (i >= name.size()) return std::nullopt;
  std::uint32_t v = 0;
  for (; i < name.size(); ++i) {
    char32_t c = name[i];
    std::uint32_t d;
    if (c >= U'0' && c <= U'9') d = c - U'0';
    else if (base == 16 && c >= U'a' && c <= U'f') d = c - U'a' + 10;
    else if (base == 16 && c >= U'A' && c <= U'F') d = c - U'A' + 10;
    else return std::nullopt;
    v = v * base + d;
    // Checked after each digit: the value going into the next step is at most 0x10FFFF, so the
    // multiplication cannot overflow 32 bits.
    if (v > 0x10FFFF) return std::nullopt;
  }
  // Surrogates are not characters and have no UTF-8 form.
  if (v >= 0xD800 && v <= 0xDFFF) return std::nullopt;
  return static_cast<char32_t>(v);
}

// `attributes` is a view into the text being read, and start and end are positions in it, so a Tag
// is good only while that text lives.
struct Tag {
  std::size_t start = 0;  // the "<"
  std::size_t end = 0;    // just after the ">"
  std::u32string name;    // lower case
  std::u32string_view attributes;
  bool closing = false;
  bool self_closing = false;
};

// The tag whose "<" is at `lt` and whose ">" is at `gt`, or none.
std::optional<Tag> read_tag(std::u32string_view s, std::size_t lt, std::size_t gt) {
  std::u32string_view body = s.substr(lt + 1, gt - lt - 1);
  Tag tag;
  tag.start = lt;
  tag.end = gt + 1;
  std::size_t q = 0;
  if (q < body.size() && body[q] == U'/') {
    tag.closing = true;
    while (q < body.size() && body[q] == U'/') ++q;
  }
  // A name must begin right after the "<" or its slashes, so the "<" in "a < b>" is not a tag.
  if (q >= body.size() || !ascii_letter(body[q])) return std::nullopt;
  std::size_t e = q;
  while (e < body.size() && (ascii_letter(body[e]) || (body[e] >= U'0' && body[e] <= U'9') || body[e] == U'-')) {
    tag.name.push_back(ascii_lower(body[e]));
    ++e;
  }
  // Only a blank, a slash or the end may follow the name: "<a:b>" is not a tag and stays visible.
  if (e < body.size() && body[e] != U'/' && !vault::is_white_space(body[e])) return std::nullopt;
  tag.attributes = body.substr(e);
  tag.self_closing = !body.empty() && body.back() == U'/';
  return tag;
}

// One reading of one text: its closer index, and the matching closing tag of
// every "span" and "u" opening tag, found once with a stack so that a text of
// unmatched tags costs one pass.
class Reader {
 public:
  Reader(std::u32string_view s, std::vector<InlineSegment>& out) : s_(s), ix_(s), out_(out) {}

  void read(const InlineMarks& marks, const std::optional<std::string>& link, int depth);

 private:
  void inner(std::u32string_view text, const InlineMarks& marks, const std::optional<std::string>& link, int depth) {
    docx_parse_inline(text, marks, link, depth, out_);
  }
  std::size_t tag_close(const Tag& open);
  std::size_t gt_within(std::size_t lt) const {
    // Looks from the character after the "<", which may be the end of the text when "<" comes
    // last.
    std::size_t gt = lt + 1 <= s_.size() ? ix_.next_raw_gt[lt + 1] : no_position;
    return gt != no_position && gt - lt <= tag_reach ? gt : no_position;
  }

  std::u32string_view s_;
  vault::InlineIndex ix_;
  std::vector<InlineSegment>& out_;
  bool tags_indexed_ = false;
  std::vector<std::pair<std::size_t, std::size_t>> tag_match_;  // opening "<" → closing tag's end
};

// Gives the position just after the matching closing tag, or no_position. The first call indexes
// the whole text; later calls only search. In "<u>a</u>" the tag at 0 is paired with 8.
std::size_t Reader::tag_close(const Tag& open) {
  if (!tags_indexed_) {
    tags_indexed_ = true;
    std::vector<std::size_t> spans, us;
    for (std::size_t k = 0; k < s_.size();) {
      std::size_t gt = s_[k] == U'<' ? gt_within(k) : no_position;
      if (gt == no_position) {
        ++k;
        continue;
      }
      auto tag = read_tag(s_, k, gt);
      if (!tag) {
        ++k;
        continue;
      }
      // Each name has its own stack, so spans and underlines that overlap still find their
      // partners. A closing tag takes the nearest open one of its name and is ignored when none is
      // open.
      auto* stack = tag->name == U"span" ? &spans : tag->name == U"u" ? &us : nullptr;
      if (stack) {
        if (tag->closing) {
          if (!stack->empty()) {
            tag_match_.emplace_back(stack->back(), tag->end);
            stack->pop_back();
          }
        } else if (!tag->self_closing) {
          stack->push_back(k);
        }
      }
      k = tag->end;
    }
    // Pairs are found in the order of their closing tags, inner before outer, while the search
    // below needs them by opening position.
    std::sort(tag_match_.begin(), tag_match_.end());
  }
  // Zero is the smallest possible end, so the search lands on the pair of this opening tag if
  // there is one.
  auto it = std::lower_bound(tag_match_.begin(), tag_match_.end(), std::make_pair(open.start, std::size_t{0}));
  return it != tag_match_.end() && it->first == open.start ? it->second : no_position;
}

// Each case either writes its construct and continues behind it, or breaks, which leaves the
// character as plain text and moves on by one.
void Reader::read(const InlineMarks& start_marks, const std::optional<std::string>& link, int depth) {
  // An opening tag without its closing tag reads the rest of the text with
  // its marks: that happens here, in this loop and on this index, so that a
  // text of such tags costs one pass.
  InlineMarks marks = start_marks;
  const auto& s = s_;
  const std::size_t n = s.size();
  // `plain` is where the text not yet written starts, `i` the character being read, and `run_end`
  // the end of the last counted run of stars, underscores or tildes.
  std::size_t i = 0, plain = 0, run_end = 0;
  // Leaves `plain` where it is: the caller must move it past the construct, or the text would be
  // written twice. It uses the marks of the moment, so it has to run before they change.
  auto flush = [&](std::size_t to) {
    append(out_, s.substr(plain, to - plain), marks, link);
  };
  // Writes text that is not read again for markup. The pending text must be flushed first, or the
  // order would be lost.
  auto literal = [&](std::u32string_view text, std::size_t next) {
    append(out_, text, marks, link);
    plain = i = next;
  };
  // The link whose "[" is at `at`, read with its label as linked text;
  // false when none stands there.
  auto link_from = [&](std::size_t at) {
    auto l = vault::inline_link_at(ix_, at);
    if (!l) return false;
    flush(i);
    std::optional<std::string> target = link;
    // Inside a link the outer target wins. An address that may not be linked leaves no target, and
    // the label is then shown as ordinary text.
    if (!target) target = scene::allowed_link_url(utf8(l->destination));
    // A link without a label shows its address.
    inner(l->text.empty() ? std::u32string_view(l->destination) : std::u32string_view(l->text), marks, target,
          depth + 1);
    plain = i = l->end;
    return true;
  };
  while (i < n) {
    char32_t c = s[i];
    switch (c) {
      case U'!': {
        // The flush stops before the "!", so an image shows only its linked label and the mark is
        // gone. Without a link behind it the "!" stays.
        if (i + 1 < n && s[i + 1] == U'[' && link_from(i + 1)) continue;
        break;
      }
      case U'[': {
        // Double brackets are tried before links. For "[[Page]]" at 0 the scan stops at 6, the
        // four characters from 2 on are written, and reading goes on at 8. A bracket inside or an
        // empty name falls through to the link test.
        if (i + 1 < n && s[i + 1] == U'[') {
          std::size_t k = i + 2;
          while (k < n && s[k] != U'[' && s[k] != U']') ++k;
          if (k > i + 2 && k + 1 < n && s[k] == U']' && s[k + 1] == U']') {
            flush(i);
            literal(s.substr(i + 2, k - i - 2), k + 2);
            continue;
          }
        }
        if (link_from(i)) continue;
        break;
      }
      case U'&': {
        std::size_t semi = no_position;
        // The ";" may stand at most 11 places after the "&", which limits the name to ten
        // characters and the cost of a lone "&".
        for (std::size_t k = i + 1; k < n && k <= i + 11; ++k)
          if (s[k] == U';') {
            semi = k;
            break;
          }
        if (semi == no_position) break;
        auto ch = character_reference(s.substr(i + 1, semi - i - 1));
        if (!ch) break;
        flush(i);
        // The decoded character goes out as literal text, so "&lt;u&gt;" shows "<u>" and does not
        // underline.
        literal(std::u32string_view(&*ch, 1), semi + 1);
        continue;
      }
      case U'*':
      case U'_':
      case U'~': {
        int mark = c == U'*' ? 0 : c == U'_' ? 1 : 2;
        // A run that does not open gives up its first character only; the
        // run's end is kept, so that a long run is counted once.
        if (!(run_end > i && i > 0 && s[i - 1] == c)) {
          run_end = i;
          while (run_end < n && s[run_end] == c) ++run_end;
        }
        // Counted from the present character, so the length shrinks as a run gives up its first
        // ones: "****a" fails with 4, then is tried again with 3.
        const std::size_t j = run_end;
        std::size_t len = j - i;
        // Tildes open only in pairs, stars and underscores in ones to threes, and a blank after
        // the run prevents opening, as in "2 * 3".
        bool opens = (c == U'~' ? len == 2 : len <= 3) && j < n && !vault::is_white_space(s[j]);
        // An underscore inside a word, as in snake_case, is a letter of the name and not a mark.
        if (c == U'_' && i > 0 && vault::is_alphanumeric(s[i - 1])) opens = false;
        std::size_t close = opens ? ix_.closer(mark, len, j) : no_position;
        if (close == no_position) break;
        flush(i);
        InlineMarks m = marks;
        if (c == U'~') m.strike = true;
        else {
          // One character gives italic, two bold, three both. Marks already set by an outer level
          // are kept.
          m.italic = m.italic || len != 2;
          m.bold = m.bold || len >= 2;
        }
        inner(s.substr(j, close - j), m, link, depth + 1);
        plain = i = close + len;
        continue;
      }
      case U'<': {
        std::size_t gt = gt_within(i);
        if (gt == no_position) break;
        std::u32string_view between = s.substr(i + 1, gt - i - 1);
        // Index lookups: a line of "<" costs what prose costs.
        const std::size_t slashes = ix_.next_scheme_slashes[i + 1];
        // The match must end before the ">", otherwise it belongs to later text.
        bool scheme = slashes != no_position && slashes + 3 <= gt;
        bool mailto = between.size() >= 7;
        // Compares seven characters without regard to case; the length test above keeps the index
        // in range.
        for (std::size_t k = 0; mailto && k < 7; ++k) mailto = ascii_lower(between[k]) == U"mailto:"[k];
        const std::size_t blank = ix_.next_dest_stop[i + 1];
        // With a stop before the ">" this is no address, and the brackets are tried as a tag
        // instead.
        if ((scheme || mailto) && (blank == no_position || blank >= gt)) {
          flush(i);
          std::optional<std::string> target = link;
          if (!target) target = scene::allowed_link_url(utf8(between));
          // The address is shown even when it may not be linked.
          append(out_, between, marks, target);
          plain = i = gt + 1;
          continue;
        }
        auto tag = read_tag(s, i, gt);
        if (!tag) break;
        flush(i);
        if (tag->name == U"br") {
          // The line feed becomes a line break piece in docx_run.
          literal(U"\n", tag->end);
          continue;
        }
        // Only opening "span" and "u" tags change the marks.
        if (!tag->closing && !tag->self_closing && (tag->name == U"span" || tag->name == U"u")) {
          InlineMarks m = marks;
          if (tag->name == U"u") m.underline = true;
          else m = apply_span_style(tag->attributes, marks);
          std::size_t close_end = tag_close(*tag);
          if (close_end == no_position) {
            // At the depth limit the rest is written as it stands, markup included. Moving `i` to
            // the end finishes the loop with nothing left to flush.
            if (depth + 1 > docx_inline_depth) {
              append(out_, s.substr(tag->end), m, link);
              plain = i = n;
              continue;
            }
            // Counts as one level deeper although nothing is called, so unclosed tags use up the
            // same depth limit as nested ones.
            marks = m;
            ++depth;
            plain = i = tag->end;
            continue;
          }
          // The closing tag's own length: from its "<" to close_end.
          std::size_t close_start = close_end - 1;
          while (s[close_start] != U'<') --close_start;
          // For "<u>a</u>" the walk back goes from 7 to 4, and the one character at 3 is read with
          // the new marks.
          inner(s.substr(tag->end, close_start - tag->end), m, link, depth + 1);
          plain = i = close_end;
          continue;
        }
        // The tag itself disappears but the text around it stays: "<b>x</b>" shows "x".
        plain = i = tag->end;  // dropped
        continue;
      }
      case U'\\': {
        // Before punctuation the backslash goes and the next character is shown as it is; before
        // anything else the backslash stays.
        if (i + 1 < n && vault::is_ascii_punctuation(s[i + 1])) {
          flush(i);
          literal(s.substr(i + 1, 1), i + 2);
          continue;
        }
        break;
      }
      case U'`': {
        std::size_t j = i;
        while (j < n && s[j] == U'`') ++j;
        std::size_t len = j - i;
        std::size_t close = ix_.tick_closer(len, j);
        if (close == no_position) {
          // Steps over the whole run at once. `plain` is not moved, so the ticks are written with
          // the text that follows.
          i = j;
          continue;
        }
        flush(i);
        std::u32string_view code = s.substr(j, close - j);
        // Takes one space off each end, but only if something other than blanks stands between: "`
        // a `" gives "a", while a span of blanks alone keeps them all.
        if (code.size() >= 2 && code.front() == U' ' && code.back() == U' ' &&
            std::any_of(code.begin() + 1, code.end() - 1, [](char32_t ch) { return !vault::is_white_space(ch); }))
          code = code.substr(1, code.size() - 2);
        InlineMarks m = marks;
        m.code = true;
        // Code is appended directly, so markup inside it is shown and not read.
        append(out_, code, m, link);
        plain = i = close + len;
        continue;
      }
      default: break;
    }
    ++i;
  }
  // Writes what was pending after the last construct.
  flush(n);
}

double clamp(double v, double lo, double hi) { return std::min(std::max(v, lo), hi); }

// The whole piece must be a number, apart from one "%" at its end: "50%" gives 50 with `percent`
// set, "12px" gives none. from_chars also reads "inf" and "nan", hence the finite test.
std::optional<double> css_number(std::u32string_view piece, bool& percent) {
  std::string t = utf8(piece);
  percent = !t.empty() && t.back() == '%';
  if (percent) t.pop_back();
  double v = 0;
  auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (t.empty() || ec != std::errc() || p != t.data() + t.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

// Knows lower case only, as read_css_color lowers its text first.
int hex_digit(char32_t c) {
  if (c >= U'0' && c <= U'9') return static_cast<int>(c - U'0');
  if (c >= U'a' && c <= U'f') return static_cast<int>(c - U'a' + 10);
  return -1;
}

// The blend of the colour over white.
std::array<double, 3> over_white(const CssColor& c, double alpha) {
  // Half-transparent black gives 0 * 0.5 + 0.5 * 255 = 127.5 in each channel.
  auto ch = [&](double v) { return v * alpha + (1 - alpha) * 255; };
  return {ch(c.r), ch(c.g), ch(c.b)};
}

}  // namespace

std::vector<InlineSegment> docx_inline_runs(std::string_view text, const InlineMarks& marks) {
  std::vector<InlineSegment> out;
  std::u32string chars = vault::decode_utf8(text);
  docx_parse_inline(chars, marks, std::nullopt, 0, out);
  return out;
}

void docx_parse_inline(std::u32string_view chars, const InlineMarks& marks, const std::optional<std::string>& link,
                       int depth, std::vector<InlineSegment>& out) {
  // Bounds the recursion: deeper text is written unread, with its markup showing.
  if (depth > docx_inline_depth) {
    append(out, chars, marks, link);
    return;
  }
  // Most text holds no syntax at all: it needs no index.
  if (chars.find_first_of(U"!*_~[&<\\`") == std::u32string_view::npos) {
    append(out, chars, marks, link);
    return;
  }
  Reader(chars, out).read(marks, link, depth);
}

// Reads hash colours, rgb() and rgba(), and a few names, with channels from 0 to 255 and alpha
// from 0 to 1. Anything else gives none, and apply_span_style then skips the declaration.
std::optional<CssColor> read_css_color(std::string_view value) {
  std::u32string v = vault::decode_utf8(vault::trim(value));
  for (auto& c : v) c = ascii_lower(c);
  if (!v.empty() && v[0] == U'#') {
    std::size_t digits = v.size() - 1;
    if (digits != 3 && digits != 4 && digits != 6 && digits != 8) return std::nullopt;
    std::vector<int> d;
    for (std::size_t k = 1; k < v.size(); ++k) {
      int h = hex_digit(v[k]);
      if (h < 0) return std::nullopt;
      d.push_back(h);
    }
    // A single digit stands for itself doubled, hence 17: "#f80" gives 15 * 17 = 255, 8 * 17 = 136
    // and 0, the same as "#ff8800".
    std::vector<double> ch;
    if (digits <= 4)
      for (int h : d) ch.push_back(h * 17);
    else
      for (std::size_t k = 0; k < d.size(); k += 2) ch.push_back(d[k] * 16 + d[k + 1]);
    // A fourth channel, from four or eight digits, is the alpha; without it the colour is opaque.
    return CssColor{ch[0], ch[1], ch[2], ch.size() == 4 ? ch[3] / 255.0 : 1.0};
  }
  std::u32string_view sv = v;
  for (std::u32string_view fn : {std::u32string_view(U"rgba("), std::u32string_view(U"rgb(")}) {
    if (sv.substr(0, fn.size()) != fn) continue;
    // Also turns away a bare "rgb(", so the length taken below cannot go under zero.
    if (sv.back() != U')') return std::nullopt;
    std::u32string_view inside = sv.substr(fn.size(), sv.size() - fn.size() - 1);
    std::vector<std::u32string_view> pieces;
    std::size_t a = 0;
    // Runs one step past the end to close the last piece. Separators in a row leave no empty
    // pieces, so "255, 0, 0" gives three and "255 0 0 / 50%" four.
    for (std::size_t k = 0; k <= inside.size(); ++k) {
      if (k == inside.size() || inside[k] == U',' || inside[k] == U'/' || vault::is_white_space(inside[k])) {
        if (k > a) pieces.push_back(inside.substr(a, k - a));
        a = k + 1;
      }
    }
    if (pieces.size() != 3 && pieces.size() != 4) return std::nullopt;
    CssColor c;
    // Lets the loop fill the three channels in order; a percentage is taken of 255, so 50% becomes
    // 127.5.
    double* ch[3] = {&c.r, &c.g, &c.b};
    for (int k = 0; k < 3; ++k) {
      bool percent = false;
      auto x = css_number(pieces[k], percent);
      if (!x) return std::nullopt;
      *ch[k] = clamp(percent ? *x * 255 / 100 : *x, 0, 255);
    }
    if (pieces.size() == 4) {
      bool percent = false;
      auto x = css_number(pieces[3], percent);
      if (!x) return std::nullopt;
      // A percentage is taken of 1 here: 50% is 0.5.
      c.a = clamp(percent ? *x / 100 : *x, 0, 1);
    }
    return c;
  }
  static const std::pair<std::u32string_view, CssColor> names[] = {
      {U"red", {255, 0, 0, 1}},      {U"gray", {128, 128, 128, 1}},  {U"grey", {128, 128, 128, 1}},
      {U"blue", {0, 0, 255, 1}},     {U"black", {0, 0, 0, 1}},       {U"white", {255, 255, 255, 1}},
      {U"green", {0, 128, 0, 1}},    {U"orange", {255, 165, 0, 1}},  {U"yellow", {255, 255, 0, 1}},
      {U"purple", {128, 0, 128, 1}}, {U"transparent", {0, 0, 0, 0}}};
  for (const auto& [name, c] : names)
    if (sv == name) return c;
  return std::nullopt;
}

std::string hex_color(double r, double g, double b) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (double v : {r, g, b}) {
    // Rounded and clamped to one byte, then written as two digits: 165 is 10 * 16 + 5 and gives
    // "A5".
    int x = std::clamp(saturating_round<int>(v), 0, 255);
    out.push_back(digits[x >> 4]);
    out.push_back(digits[x & 15]);
  }
  return out;
}

// Takes the marks by value and returns them with the colours that could be read; without a usable
// style attribute they come back as they were.
InlineMarks apply_span_style(std::u32string_view attributes, InlineMarks marks) {
  std::u32string lower(attributes);
  for (auto& c : lower) c = ascii_lower(c);
  auto blank = [](char32_t c) { return c == U' ' || c == U'\t' || c == U'\n' || c == U'\f' || c == U'\r'; };
  std::optional<std::u32string_view> value;
  for (std::size_t at = lower.find(U"style"); at != std::u32string::npos && !value;
       at = lower.find(U"style", at + 1)) {
    // The name must start the attributes or follow a blank, so "data-style" is passed over and the
    // search goes on.
    if (at > 0 && !blank(lower[at - 1])) continue;
    std::size_t k = at + 5;
    while (k < lower.size() && vault::is_white_space(lower[k])) ++k;
    if (k >= lower.size() || lower[k] != U'=') continue;
    ++k;
    while (k < lower.size() && vault::is_white_space(lower[k])) ++k;
    // Only a quoted value counts.
    if (k >= lower.size() || (lower[k] != U'"' && lower[k] != U'\'')) continue;
    std::size_t close = lower.find(lower[k], k + 1);
    if (close == std::u32string::npos) return marks;
    // Found in the lowered copy but cut from the original text, whose positions are the same.
    value = attributes.substr(k + 1, close - k - 1);
  }
  if (!value) return marks;
  std::size_t a = 0;
  // Runs one past the end so that a last declaration without ";" is read too. A later declaration
  // overrides an earlier one of its kind.
  for (std::size_t k = 0; k <= value->size(); ++k) {
    if (k < value->size() && (*value)[k] != U';') continue;
    std::u32string_view decl = value->substr(a, k - a);
    a = k + 1;
    std::size_t colon = decl.find(U':');
    if (colon == std::u32string_view::npos) continue;
    std::string name = vault::ascii_lower(vault::trim(utf8(decl.substr(0, colon))));
    std::string text = utf8(decl.substr(colon + 1));
    auto color = read_css_color(text);
    if (!color) continue;
    if (name == "color") {
      double alpha = clamp(color->a, 0, 1);
      auto blend = over_white(*color, alpha);
      double hi = std::max({blend[0], blend[1], blend[2]}), lo = std::min({blend[0], blend[1], blend[2]});
      // Text this light would hardly show on the white it is blended with, so it becomes black.
      // "#eeeeee" gives 238 / 255 = 0.93 and turns black; yellow gives (255 + 0) / 2 / 255 = 0.5
      // and stays.
      marks.color = (hi + lo) / 2 / 255 > 0.85 ? std::string("000000") : hex_color(blend[0], blend[1], blend[2]);
    } else if ((name == "background-color" || name == "background") && color->a > 0) {
      // Reached only with some opacity: a fully transparent background leaves an outer one in
      // place.
      auto blend = over_white(*color, std::min(color->a, 1.0));
      marks.background = hex_color(blend[0], blend[1], blend[2]);
    }
  }
  return marks;
}

Run docx_run(std::string_view text, const InlineMarks& marks) {
  Run run;
  run.props.bold = marks.bold;
  run.props.italic = marks.italic;
  run.props.strike = marks.strike;
  run.props.underline = marks.underline;
  if (marks.code) run.props.font = "JetBrains Mono";
  run.props.color = marks.color;
  if (marks.background) run.props.shading = Shading{*marks.background};
  run.props.size = marks.size;
  // Printable ASCII is its own text: one piece, nothing to decode.
  if (std::all_of(text.begin(), text.end(), [](char ch) { return ch >= 0x20 && ch <= 0x7E; })) {
    if (!text.empty()) run.pieces.push_back({RunPiece::Kind::Text, std::string(text)});
    return run;
  }
  std::string piece;
  // Must run before each break or tab, so that the text ahead of it keeps its place.
  auto end_piece = [&] {
    if (!piece.empty()) run.pieces.push_back({RunPiece::Kind::Text, std::move(piece)});
    piece.clear();
  };
  for (char32_t c : vault::decode_utf8(text)) {
    if (c == U'\n') {
      end_piece();
      run.pieces.push_back({RunPiece::Kind::LineBreak, {}});
    } else if (c == U'\t') {
      end_piece();
      run.pieces.push_back({RunPiece::Kind::Tab, {}});
    } else if (c >= 0x20 && c != 0xFFFE && c != 0xFFFF) {
      // Other control characters, U+FFFE and U+FFFF are dropped, since XML 1.0 does not allow
      // them. "a\r\nb" therefore becomes "a", one break and "b".
      vault::append_utf8(piece, c);
    }
  }
  end_piece();
  return run;
}

void docx_add_link_runs(Paragraph& paragraph, const std::vector<InlineSegment>& segments) {
  for (std::size_t k = 0; k < segments.size();) {
    const auto& seg = segments[k];
    if (!seg.link) {
      paragraph.children.emplace_back(docx_run(seg.text, seg.marks));
      ++k;
      continue;
    }
    // Neighbouring segments with the same address share one hyperlink: a label that is partly bold
    // gives two runs in a single link. `k` moves past them all.
    Hyperlink h{*seg.link, {}};
    for (; k < segments.size() && segments[k].link == seg.link; ++k) {
      Run r = docx_run(segments[k].text, segments[k].marks);
      // Names the character style that docx_document_setup defines.
      r.props.style = "Hyperlink";
      h.runs.push_back(std::move(r));
    }
    paragraph.children.emplace_back(std::move(h));
  }
}

Paragraph docx_inline_paragraph(std::string_view text, const InlineMarks& marks) {
  Paragraph p;
  docx_add_link_runs(p, docx_inline_runs(text, marks));
  return p;
}

Paragraph docx_link_paragraph(std::string_view text, const InlineMarks& marks, std::optional<std::string> link) {
  Paragraph p;
  // The text goes in as one segment without being read for markup; with no link it becomes an
  // ordinary run.
  docx_add_link_runs(p, {InlineSegment{std::string(text), marks, std::move(link)}});
  return p;
}

}  // namespace quorvane_lib::export_::docx
