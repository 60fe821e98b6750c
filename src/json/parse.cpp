/*
 * Turns JSON text into a tree of Values in one forward pass, building containers on an explicit
 * stack and moving each into its parent when it closes. The same Parser works in two modes: an
 * eager read stops at the first fault, while a deferred read stores content faults, such as a lone
 * surrogate, on the value or key and stops only for syntax. parse() reads eagerly,
 * parse_document() reads deferred and keeps the partial tree, and ValueLexer reuses one Parser for
 * single values at offsets its caller supplies. Faults carry byte offsets, which position_at()
 * turns into line and column.
 */
#include "json/parse.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "json/utf8.h"

namespace quorvane_lib::json {

namespace {

// Both modes share these texts: an eager read fails with one at once in note(), and
// issue_message() gives out the same text when a stored fault is taken later.
constexpr const char* issue_text(Issue issue) {
  switch (issue) {
    case Issue::InvalidUnicode: return "invalid unicode code point";
    case Issue::LoneSurrogate: return "lone leading surrogate in hex escape";
    case Issue::EndOfHexEscape: return "unexpected end of hex escape";
    case Issue::NumberOutOfRange: return "number out of range";
    case Issue::None: break;
  }
  return "";
}

// Accepts both letter cases. The -1 lies outside 0 to 15, so parse_hex4() can tell a bad digit
// from a zero.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Writes cp as one to four UTF-8 bytes. The callers pass no surrogates and nothing above 0x10FFFF,
// so neither is tested here. Example: 0xE9 is below 0x800 and gives 0xC0 | 3 = 0xC3, then 0x80 |
// 0x29 = 0xA9.
void append_code_point(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// The message points to a string literal, so it needs no owner and stays valid after the Parser is
// gone.
struct Fault {
  const char* message;
  std::size_t at;
};

// Iterative: nesting costs heap frames, never stack, so no input can
// overflow the stack. Positions follow one rule: an offset is the count of
// bytes consumed; a fault found by looking at a byte counts that byte.
class Parser {
 public:
  // The text is not copied, so it must outlive the Parser. The limit is capped: a request for 5000
  // levels gives 1024.
  Parser(std::string_view text, Input input, bool eager, std::size_t limit = max_depth)
      : s_(text.data()), n_(text.size()), bytes_(input == Input::Bytes), eager_(eager),
        limit_(std::min(limit, deepest_allowed)) {}

  // Returns false on a syntax fault (fault_ set, partial tree in root_).
  bool run() {
    if (!parse_tree()) {
      // Folds the containers still open into root_. Without it, a fault at the x of "[1, x" would
      // lose the array and the 1 already read.
      unwind();
      return false;
    }
    skip_ws();
    // The value itself is complete here, so root_ stays as it is and nothing is marked incomplete.
    if (i_ < n_) return fail_peek("trailing characters");
    return true;
  }

  // One value at `at` (blanks before it allowed) with `limit` levels of
  // nesting left: false on a syntax fault, and in an eager read on any
  // fault of its content; `at` moves past it.
  bool value_at(std::size_t& at, bool eager, std::size_t limit, Value& out) {
    i_ = at;
    eager_ = eager;
    limit_ = std::min(limit, deepest_allowed);
    // An earlier failed read leaves its open containers behind, because this path does not unwind.
    // They must go first, or the new value would be attached to an old container.
    stack_.clear();
    ghosts_.clear();
    root_.reset();
    // On failure both `at` and `out` keep what they held before the call.
    if (!parse_tree()) return false;
    out = std::move(*root_);
    root_.reset();
    at = i_;
    return true;
  }

  std::optional<Value> root_;
  Fault fault_{nullptr, 0};

 private:
  // A container under construction. Its Value moves into the frame below when it closes, or when
  // unwind() cuts it short.
  struct Frame {
    Value v;
    // Object frames: the member whose value is being read.
    Member pending;
    bool has_key = false;
  };

  const char* s_;
  std::size_t n_;
  std::size_t i_ = 0;
  bool bytes_;
  bool eager_;
  std::size_t limit_;
  std::vector<Frame> stack_;
  // Containers nested beyond the limit in a deferred parse: only their
  // syntax is checked; the outermost becomes a `too_deep` placeholder.
  std::vector<Kind> ghosts_;
  // Offset of the opening bracket of the outermost ghost; it has meaning only while ghosts_ is not
  // empty.
  std::size_t ghost_begin_ = 0;

  // Returns false so that a caller can record the fault and leave in one statement.
  bool fail_at(const char* message, std::size_t at) {
    fault_ = {message, at};
    return false;
  }
  // Counts the byte at i_ as consumed without moving the cursor. In "[x" the x stands at 1, so the
  // fault is at 2; at the end of the text the clamp gives n_.
  bool fail_peek(const char* message) { return fail_at(message, std::min(n_, i_ + 1)); }

  void skip_ws() {
    while (i_ < n_) {
      char c = s_[i_];
      if (c == ' ' || c == '\n' || c == '\t' || c == '\r') ++i_;
      else break;
    }
  }

  std::size_t depth() const { return stack_.size() + ghosts_.size(); }

  // Records a fault that counts only when the value is taken; an eager
  // parse fails at once.
  bool note(Issue& slot, std::uint32_t& slot_at, Issue issue, std::size_t at) {
    if (eager_) return fail_at(issue_text(issue), at);
    // The first fault of a value stays; later ones in the same value are dropped, so the report
    // names the earliest one noted.
    if (slot == Issue::None) {
      slot = issue;
      slot_at = static_cast<std::uint32_t>(at);
    }
    return true;
  }

  bool parse_hex4(std::uint32_t& out) {
    // With fewer than four bytes left the fault is the end of the text, whatever those bytes are:
    // a closing quote among them is not looked at.
    if (n_ - i_ < 4) {
      i_ = n_;
      return fail_at("EOF while parsing a string", i_);
    }
    std::uint32_t v = 0;
    // A bad digit does not stop the loop. All four bytes are consumed first, so the fault offset
    // lies after the fourth one wherever the bad digit stands.
    bool ok = true;
    for (int k = 0; k < 4; ++k) {
      int h = hex_digit(s_[i_ + k]);
      if (h < 0) ok = false;
      v = (v << 4) | static_cast<std::uint32_t>(h < 0 ? 0 : h);
    }
    i_ += 4;
    if (!ok) return fail_at("invalid escape", i_);
    out = v;
    return true;
  }

  // After the opening quote. The content goes to `out`; faults that count
  // only for a kept string go to issue/issue_at.
  bool parse_string(std::string& out, Issue& issue, std::uint32_t& issue_at, bool* escaped = nullptr) {
    // Marks the raw content, so that the UTF-8 test at the closing quote covers the source bytes
    // in one go, escapes included.
    std::size_t raw_begin = i_;
    for (;;) {
      std::size_t start = i_;
      while (i_ < n_) {
        // The byte at which the run ends is tested here. If it is ordinary content, the loop steps
        // over it and tries another run.
        i_ = plain_word_run_end(s_, n_, i_);
        if (i_ == n_) break;
        unsigned char c = static_cast<unsigned char>(s_[i_]);
        if (c == '"' || c == '\\' || c < 0x20) break;
        ++i_;
      }
      out.append(s_ + start, i_ - start);
      if (i_ == n_) return fail_at("EOF while parsing a string", n_);
      char c = s_[i_];
      if (c == '"') {
        ++i_;
        // A string that already carries a fault is not tested again. The new fault is placed after
        // the closing quote, not at the bad byte.
        if (bytes_ && issue == Issue::None &&
            !is_valid_utf8(std::string_view(s_ + raw_begin, i_ - 1 - raw_begin))) {
          if (!note(issue, issue_at, Issue::InvalidUnicode, i_)) return false;
        }
        return true;
      }
      // Only a byte below 0x20 can still be here, since quotes were handled above and the scan
      // stops at nothing else.
      if (c != '\\') {
        ++i_;
        return fail_at("control character (\\u0000-\\u001F) found while parsing a string", i_);
      }
      ++i_;
      if (escaped != nullptr) *escaped = true;
      if (!parse_escape(out, issue, issue_at)) return false;
    }
  }

  // After the backslash.
  bool parse_escape(std::string& out, Issue& issue, std::uint32_t& issue_at) {
    if (i_ == n_) return fail_at("EOF while parsing a string", n_);
    char e = s_[i_++];
    switch (e) {
      case '"': out.push_back('"'); return true;
      case '\\': out.push_back('\\'); return true;
      case '/': out.push_back('/'); return true;
      case 'b': out.push_back('\b'); return true;
      case 'f': out.push_back('\f'); return true;
      case 'n': out.push_back('\n'); return true;
      case 'r': out.push_back('\r'); return true;
      case 't': out.push_back('\t'); return true;
      case 'u': break;
      default: return fail_at("invalid escape", i_);
    }
    std::uint32_t cp;
    if (!parse_hex4(cp)) return false;
    // A trailing surrogate with no leading one before it. A deferred read puts U+FFFD (EF BF BD)
    // in its place, so the text stays valid UTF-8 and reading goes on.
    if (cp >= 0xDC00 && cp <= 0xDFFF) {
      if (!note(issue, issue_at, Issue::LoneSurrogate, i_)) return false;
      out.append("\xEF\xBF\xBD");
      return true;
    }
    if (cp < 0xD800 || cp > 0xDBFF) {
      append_code_point(out, cp);
      return true;
    }
    // A leading surrogate: a trailing one must follow at once.
    if (i_ == n_) return fail_at("EOF while parsing a string", n_);
    // i_ stays on this byte. If it is the closing quote, the string then ends in the normal way.
    if (s_[i_] != '\\') {
      if (!note(issue, issue_at, Issue::EndOfHexEscape, i_ + 1)) return false;
      out.append("\xEF\xBF\xBD");
      return true;  // the byte is read again as ordinary content
    }
    if (i_ + 1 == n_) {
      i_ = n_;
      return fail_at("EOF while parsing a string", n_);
    }
    if (s_[i_ + 1] != 'u') {
      if (!note(issue, issue_at, Issue::EndOfHexEscape, i_ + 2)) return false;
      out.append("\xEF\xBF\xBD");
      return true;  // the escape is read again by the caller's loop
    }
    i_ += 2;
    std::uint32_t low;
    if (!parse_hex4(low)) return false;
    if (low < 0xDC00 || low > 0xDFFF) {
      if (!note(issue, issue_at, Issue::LoneSurrogate, i_)) return false;
      out.append("\xEF\xBF\xBD");
      if (low >= 0xD800 && low <= 0xDBFF) {
        out.append("\xEF\xBF\xBD");
      } else {
        append_code_point(out, low);
      }
      return true;
    }
    // Each half carries ten bits. D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
    append_code_point(out, 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00));
    return true;
  }

  // Matches the rest of a literal after its first letter. A mismatch counts the wrong byte: "nux"
  // fails at offset 3. What follows a full match is not looked at, so "nullx" fails later, on the
  // x.
  bool parse_ident(const char* rest, Value& v) {
    for (const char* p = rest; *p; ++p) {
      if (i_ == n_) return fail_at("EOF while parsing a value", i_);
      char c = s_[i_++];
      if (c != *p) return fail_at("expected ident", i_);
    }
    return true;
  }

  // Checks the JSON grammar by hand first, then converts. The scan also learns whether all
  // mantissa digits are zero and where an exponent grows too large, which decides between zero and
  // out of range later on.
  bool parse_number(Value& v) {
    std::size_t begin = i_;
    bool negative = false;
    if (s_[i_] == '-') {
      negative = true;
      ++i_;
    }
    if (i_ == n_) return fail_at("EOF while parsing a value", i_);
    char c = s_[i_++];
    bool zero_mantissa = true;
    if (c == '0') {
      // A leading zero must stand alone: "01" fails, and the offset counts the 1.
      if (i_ < n_ && s_[i_] >= '0' && s_[i_] <= '9') return fail_peek("invalid number");
    } else if (c >= '1' && c <= '9') {
      zero_mantissa = false;
      while (i_ < n_ && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
    } else {
      return fail_at("invalid number", i_);
    }
    std::size_t int_end = i_;
    bool is_float = false;
    std::size_t overflow_at = 0;
    if (i_ < n_ && s_[i_] == '.') {
      is_float = true;
      ++i_;
      std::size_t digits = i_;
      while (i_ < n_ && s_[i_] >= '0' && s_[i_] <= '9') {
        if (s_[i_] != '0') zero_mantissa = false;
        ++i_;
      }
      if (i_ == digits) {
        if (i_ < n_) return fail_peek("invalid number");
        return fail_peek("EOF while parsing a value");
      }
    }
    if (i_ < n_ && (s_[i_] == 'e' || s_[i_] == 'E')) {
      is_float = true;
      ++i_;
      bool positive_exp = true;
      if (i_ < n_ && (s_[i_] == '+' || s_[i_] == '-')) {
        positive_exp = s_[i_] == '+';
        ++i_;
      }
      if (i_ == n_) return fail_at("EOF while parsing a value", i_);
      char e = s_[i_++];
      if (e < '0' || e > '9') return fail_at("invalid number", i_);
      std::int64_t exp = e - '0';
      while (i_ < n_ && s_[i_] >= '0' && s_[i_] <= '9') {
        ++i_;
        // Once the exponent passes 2147483647 the place is kept and exp stops growing, so it
        // cannot overflow; the remaining digits are still consumed. In "1e99999999999" this
        // happens at the tenth exponent digit.
        if (overflow_at == 0) {
          exp = exp * 10 + (s_[i_ - 1] - '0');
          if (exp > 2147483647) overflow_at = i_;
        }
      }
      // A huge exponent is harmless on a zero mantissa, and a huge negative one only makes the
      // number tiny. Both go on to the conversion below, which reads them as zero.
      if (overflow_at != 0 && (zero_mantissa || !positive_exp)) overflow_at = 0;
    }
    v.begin = static_cast<std::uint32_t>(begin);
    v.end = static_cast<std::uint32_t>(i_);
    std::string_view lexeme(s_ + begin, i_ - begin);
    if (!is_float) {
      v.kind = Kind::Integer;
      std::uint64_t mag = 0;
      bool fits = true;
      for (std::size_t k = begin + (negative ? 1 : 0); k < int_end; ++k) {
        std::uint64_t digit = static_cast<std::uint64_t>(s_[k] - '0');
        // Tests mag * 10 + digit against the 64-bit range without computing it. For
        // 18446744073709551616 the last step has mag 1844674407370955161 and digit 6; the bound is
        // 1844674407370955160, so it does not fit.
        if (mag > (UINT64_MAX - digit) / 10) {
          fits = false;
          break;
        }
        mag = mag * 10 + digit;
      }
      // "-0" lands here as well and becomes unsigned 0, without its sign.
      if (fits && (!negative || mag == 0)) {
        v.form = IntegerForm::Unsigned;
        v.n.u = mag;
        return true;
      }
      if (fits && mag <= (std::uint64_t{1} << 63)) {
        v.form = IntegerForm::Signed;
        // The magnitude 2^63 has no positive int64 form, so it cannot be cast and negated like the
        // others and maps straight to INT64_MIN.
        v.n.i = mag == (std::uint64_t{1} << 63) ? INT64_MIN : -static_cast<std::int64_t>(mag);
        return true;
      }
      // Beyond both 64-bit ranges the lexeme is kept as text, and the code below also stores the
      // double value in v.d. An integer too large for a double gets NumberOutOfRange.
      v.form = IntegerForm::Big;
      v.text.assign(lexeme);
    } else {
      v.kind = Kind::Float;
    }
    if (overflow_at != 0) return note(v.issue, v.issue_at, Issue::NumberOutOfRange, overflow_at);
    double d = 0;
    auto r = std::from_chars(lexeme.data(), lexeme.data() + lexeme.size(), d);
    // from_chars reports too large and too small with the same code, so tiny() has to tell them
    // apart. "1e-400" reads as 0.0, "-1e-400" as -0.0, and "1e400" is out of range.
    if (r.ec == std::errc::result_out_of_range) {
      if (zero_mantissa || tiny(lexeme)) {
        d = negative ? -0.0 : 0.0;
      } else {
        return note(v.issue, v.issue_at, Issue::NumberOutOfRange, i_);
      }
    }
    v.d = d;
    return true;
  }

  // For an out-of-range conversion: whether the number is below the range
  // (it reads as zero) rather than above it.
  static bool tiny(std::string_view lexeme) {
    // Finds the power of ten for which the number is 0.d... times that power, with d its first
    // non-zero digit. "123e400" gives 3 + 400 = 403, above the range; "0.0001e-400" gives -3 - 400
    // = -403, below it.
    std::size_t k = lexeme[0] == '-' ? 1 : 0;
    long long magnitude = 0;  // decimal exponent of the leading digit
    bool seen = false;
    long long int_digits = 0, lead_zero_fraction = 0;
    for (; k < lexeme.size() && lexeme[k] >= '0' && lexeme[k] <= '9'; ++k) {
      if (lexeme[k] != '0') seen = true;
      if (seen) ++int_digits;
    }
    if (k < lexeme.size() && lexeme[k] == '.') {
      ++k;
      for (; k < lexeme.size() && lexeme[k] >= '0' && lexeme[k] <= '9'; ++k) {
        if (!seen) {
          if (lexeme[k] != '0') seen = true;
          else ++lead_zero_fraction;
        }
      }
    }
    // Without a non-zero integer digit, the zeros after the point lower the power instead: 0.001
    // gives -2.
    magnitude = int_digits > 0 ? int_digits : -lead_zero_fraction;
    if (k < lexeme.size() && (lexeme[k] == 'e' || lexeme[k] == 'E')) {
      ++k;
      bool neg = false;
      if (lexeme[k] == '+' || lexeme[k] == '-') neg = lexeme[k++] == '-';
      long long e = 0;
      for (; k < lexeme.size(); ++k) {
        // The cap keeps e from overflowing on long exponents, yet stays larger than the digit
        // count of a 32-bit sized text, so it cannot change the sign of the result.
        e = std::min<long long>(e * 10 + (lexeme[k] - '0'), 100000000000LL);
      }
      magnitude += neg ? -e : e;
    }
    return magnitude <= 0;
  }

  // Hands a finished value to the container it belongs to (or the root).
  void attach(Value&& v) {
    if (stack_.empty()) {
      root_ = std::move(v);
      return;
    }
    Frame& top = stack_.back();
    if (top.v.kind == Kind::Array) {
      top.v.items.push_back(std::move(v));
    } else {
      // The key was already read into pending, so the finished value completes the member.
      top.pending.value = std::move(v);
      top.v.members.push_back(std::move(top.pending));
      // A moved-from Member has no defined content. parse_string() appends to the key and note()
      // keeps an old issue, so the next key needs a fresh one.
      top.pending = Member{};
      top.has_key = false;
    }
  }

  // After a syntax fault: every open container becomes incomplete and is
  // handed to its parent, so the tree holds what was read.
  void unwind() {
    // Ghosts lie inside the innermost frame, so their placeholder must be attached before the
    // frames are folded.
    if (!ghosts_.empty()) {
      Value placeholder;
      placeholder.kind = ghosts_.front();
      placeholder.too_deep = true;
      placeholder.incomplete = true;
      placeholder.begin = static_cast<std::uint32_t>(ghost_begin_);
      placeholder.end = static_cast<std::uint32_t>(fault_.at);
      ghosts_.clear();
      attach(std::move(placeholder));
    }
    // Works from the innermost frame outwards, each popped before attach() so that its parent is
    // on top. A pending key whose value was never finished is dropped with its frame.
    while (!stack_.empty()) {
      Value v = std::move(stack_.back().v);
      v.incomplete = true;
      v.end = static_cast<std::uint32_t>(fault_.at);
      stack_.pop_back();
      attach(std::move(v));
    }
  }

  enum class Next { Value, AfterValue };

  Kind top_kind() const { return ghosts_.empty() ? stack_.back().v.kind : ghosts_.back(); }

  bool open(Kind kind) {
    // Frames and ghosts both count. With a limit of 127 the 128th nested bracket fails an eager
    // read, and in a deferred one starts a ghost.
    if (depth() + 1 > limit_) {
      if (eager_) return fail_peek("recursion limit exceeded");
      if (ghosts_.empty()) ghost_begin_ = i_;
      ghosts_.push_back(kind);
    } else if (!ghosts_.empty()) {
      ghosts_.push_back(kind);
    } else {
      Frame f;
      f.v.kind = kind;
      f.v.begin = static_cast<std::uint32_t>(i_);
      stack_.push_back(std::move(f));
    }
    ++i_;
    return true;
  }

  // Closes the innermost container (at its closing byte) and hands it on.
  // Returns true when the value finished is the whole document.
  void close() {
    ++i_;
    if (!ghosts_.empty()) {
      Kind k = ghosts_.back();
      ghosts_.pop_back();
      // Only the outermost ghost leaves a Value behind, spanning from its opening to its closing
      // bracket; inner ones vanish once their syntax is checked.
      if (ghosts_.empty()) {
        Value placeholder;
        placeholder.kind = k;
        placeholder.too_deep = true;
        placeholder.begin = static_cast<std::uint32_t>(ghost_begin_);
        placeholder.end = static_cast<std::uint32_t>(i_);
        attach(std::move(placeholder));
      }
      return;
    }
    // The value is moved out and its frame popped first, so that attach() sees the parent on top,
    // or an empty stack for the root.
    Value v = std::move(stack_.back().v);
    v.end = static_cast<std::uint32_t>(i_);
    stack_.pop_back();
    attach(std::move(v));
  }

  // Reads a key (at its opening quote) and the colon after it.
  bool parse_key() {
    ++i_;
    if (!ghosts_.empty()) {
      // The key is decoded into a throwaway string: its syntax must still hold, but its content
      // and issue are dropped.
      std::string scratch;
      Issue issue = Issue::None;
      std::uint32_t at = 0;
      bool eager = eager_;
      eager_ = false;  // keys of unbuilt content are never taken
      bool ok = parse_string(scratch, issue, at);
      eager_ = eager;
      if (!ok) return false;
    } else {
      Frame& top = stack_.back();
      if (!parse_string(top.pending.key, top.pending.key_issue, top.pending.key_issue_at)) return false;
      top.has_key = true;
    }
    skip_ws();
    // Taken after the blanks, so in a well-formed member this is the offset of the colon.
    if (ghosts_.empty()) stack_.back().pending.key_end = static_cast<std::uint32_t>(i_);
    if (i_ == n_) return fail_peek("EOF while parsing an object");
    if (s_[i_] != ':') return fail_peek("expected `:`");
    ++i_;
    return true;
  }

  // A loop with two states in place of recursion: Value expects a value, AfterValue expects a
  // separator, a closing bracket or the end. It returns true as soon as the outermost value is
  // complete, without reading the blanks behind it; run() checks those.
  bool parse_tree() {
    Next next = Next::Value;
    for (;;) {
      if (next == Next::Value) {
        skip_ws();
        if (i_ == n_) return fail_peek("EOF while parsing a value");
        char c = s_[i_];
        if (c == '[' || c == '{') {
          Kind kind = c == '[' ? Kind::Array : Kind::Object;
          if (!open(kind)) return false;
          skip_ws();
          // The end of the text is reported in terms of the container just opened, before the loop
          // would ask for a value.
          if (i_ == n_) {
            return fail_peek(kind == Kind::Array ? "EOF while parsing a list"
                                                 : "EOF while parsing an object");
          }
          char d = s_[i_];
          if (kind == Kind::Array) {
            if (d == ']') {
              close();
              next = Next::AfterValue;
            }
            continue;  // else: the first element
          }
          if (d == '}') {
            close();
            next = Next::AfterValue;
            continue;
          }
          if (d != '"') return fail_peek("key must be a string");
          if (!parse_key()) return false;
          // `next` is still Value, so the loop now reads the value that belongs to this key.
          continue;
        }
        Value v;
        v.begin = static_cast<std::uint32_t>(i_);
        bool unbuilt = !ghosts_.empty();
        bool eager = eager_;
        if (unbuilt) eager_ = false;
        bool ok = true;
        switch (c) {
          case '"':
            ++i_;
            v.kind = Kind::String;
            ok = parse_string(v.text, v.issue, v.issue_at, &v.escaped);
            break;
          case 'n':
            ++i_;
            ok = parse_ident("ull", v);
            break;
          case 't':
            ++i_;
            v.kind = Kind::Bool;
            v.boolean = true;
            ok = parse_ident("rue", v);
            break;
          case 'f':
            ++i_;
            v.kind = Kind::Bool;
            ok = parse_ident("alse", v);
            break;
          default:
            if (c == '-' || (c >= '0' && c <= '9')) {
              ok = parse_number(v);
            } else {
              eager_ = eager;
              return fail_peek("expected value");
            }
        }
        eager_ = eager;
        if (!ok) return false;
        v.end = static_cast<std::uint32_t>(i_);
        // A scalar inside a ghost was read for its syntax alone and is dropped here.
        if (!unbuilt) attach(std::move(v));
        next = Next::AfterValue;
        continue;
      }
      // After a value: the document's end, or the separator of a container.
      if (stack_.empty() && ghosts_.empty()) return true;
      skip_ws();
      Kind kind = top_kind();
      if (kind == Kind::Array) {
        if (i_ == n_) return fail_peek("EOF while parsing a list");
        char c = s_[i_];
        if (c == ']') {
          close();
          // `next` stays AfterValue, since the closed container is itself a finished value of its
          // parent.
          continue;
        }
        if (c != ',') return fail_peek("expected `,` or `]`");
        ++i_;
        // Looks past the comma here so that "[1,]" is named a trailing comma, at offset 4, and not
        // a missing value.
        skip_ws();
        if (i_ == n_) return fail_peek("EOF while parsing a value");
        if (s_[i_] == ']') return fail_peek("trailing comma");
        next = Next::Value;
        continue;
      }
      if (i_ == n_) return fail_peek("EOF while parsing an object");
      char c = s_[i_];
      if (c == '}') {
        close();
        continue;
      }
      if (c != ',') return fail_peek("expected `,` or `}`");
      ++i_;
      skip_ws();
      if (i_ == n_) return fail_peek("EOF while parsing a value");
      if (s_[i_] == '}') return fail_peek("trailing comma");
      if (s_[i_] != '"') return fail_peek("key must be a string");
      if (!parse_key()) return false;
      next = Next::Value;
    }
  }
};

}  // namespace

Position position_at(std::string_view text, std::size_t offset) {
  offset = std::min(offset, text.size());
  std::size_t line_start = 0;
  std::size_t line = 1;
  for (std::size_t k = 0; k < offset; ++k) {
    if (text[k] == '\n') {
      ++line;
      line_start = k + 1;
    }
  }
  return {line, offset - line_start};
}

std::string Error::text() const {
  if (!position) return message;
  return message + " at line " + std::to_string(position->line) + " column " +
         std::to_string(position->column);
}

namespace {
// Offsets run up to the text length, so the longest accepted text, 4294967294 bytes, keeps each of
// them within 32 bits.
constexpr std::size_t largest_text = 0xFFFFFFFEu;  // offsets are 32-bit
}  // namespace

// Eager, so the first fault of either sort ends the read and the partial tree is thrown away.
// After a successful run root_ is set, which makes the dereference valid.
Result<Value, Error> parse(std::string_view text, ParseOptions options) {
  if (text.size() > largest_text) return Error{"document too large", std::nullopt};
  Parser p(text, options.input, true, options.max_depth);
  if (!p.run()) return Error{p.fault_.message, position_at(text, p.fault_.at)};
  return std::move(*p.root_);
}

// Keeps only a view of the text, so the caller must hold the text for as long as the Document is
// used. An oversized text gives a fault at offset 0 and no root.
Document parse_document(std::string_view text, Input input) {
  Document doc;
  doc.text = text;
  if (text.size() > largest_text) {
    doc.fault = "document too large";
    return doc;
  }
  Parser p(text, input, false);
  bool ok = p.run();
  // Taken on failure as well: the partial tree lets a record reader report a content fault that
  // stands before the syntax fault.
  doc.root = std::move(p.root_);
  if (!ok) {
    doc.fault = p.fault_.message;
    doc.fault_at = p.fault_.at;
  }
  return doc;
}

const char* issue_message(Issue issue) { return issue_text(issue); }

// Holds the Parser so that the header need not declare it.
struct ValueLexer::Impl {
  Parser parser;
};

ValueLexer::ValueLexer(std::string_view text, Input input)
    : impl_(std::make_unique<Impl>(Impl{Parser(text, input, false)})) {}

// Defined here because unique_ptr can only delete an Impl whose full type is known.
ValueLexer::~ValueLexer() = default;

// The mode and depth limit apply to this call alone, so one lexer can mix eager and deferred
// reads.
bool ValueLexer::value(std::size_t& at, bool eager, std::size_t depth_limit, Value& out) {
  return impl_->parser.value_at(at, eager, depth_limit, out);
}

}  // namespace quorvane_lib::json
