// The one-pass reader of stored documents: records are filled straight from
// the text, without the tree. It only ever answers "read" or "not read";
// whatever it does not read (any fault, an unusual shape) is read again
// through the tree, which gives the failure its exact text and position.
// So what it reads must be exactly what the tree reader would have made.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "json/parse.h"
#include "json/reader.h"
#include "json/utf8.h"
#include "json/value.h"

namespace quorvane_lib::json {

class Scanner {
 public:
  Scanner(std::string_view text, Input input, const ReadOptions& options)
      : s_(text.data()), n_(text.size()), bytes_(input == Input::Bytes), lexer_(text, input), doc_{text, {}, {}, 0},
        reader_(options, &doc_) {
    reader_.allow_moves();
  }
  Scanner(const Scanner&) = delete;
  Scanner& operator=(const Scanner&) = delete;

  void skip_ws() {
    while (i_ < n_) {
      char c = s_[i_];
      if (c == ' ' || c == '\n' || c == '\t' || c == '\r') ++i_;
      else break;
    }
  }
  // The byte at the reading position, or 0 at the end.
  char peek() const { return i_ < n_ ? s_[i_] : '\0'; }
  bool at_end() {
    skip_ws();
    return i_ == n_;
  }

  // A string at its opening quote, into `out`.
  bool string(std::string& out) {
    std::size_t end = 0;
    bool high = false;
    if (!plain_string(end, high)) return escaped_string(out);
    if (high && bytes_ && !is_valid_utf8(std::string_view(s_ + i_ + 1, end - i_ - 1))) return false;
    out.assign(s_ + i_ + 1, end - i_ - 1);
    i_ = end + 1;
    return true;
  }

  // `null`, `true` or `false` at the reading position.
  bool literal(std::string_view word) {
    if (n_ - i_ < word.size() || std::string_view(s_ + i_, word.size()) != word) return false;
    i_ += word.size();
    return true;
  }

  // An object's members: f(key) reads the member's value at the reading
  // position. The key may live in a buffer that the next key reuses.
  template <class F>
  bool members(F&& f) {
    if (!enter()) return false;
    ++i_;
    skip_ws();
    if (peek() == '}') return close();
    for (;;) {
      skip_ws();
      std::string_view key;
      if (peek() != '"' || !read_key(key)) return false;
      skip_ws();
      if (peek() != ':') return false;
      ++i_;
      skip_ws();
      if (!f(key)) return false;
      skip_ws();
      char c = peek();
      if (c == ',') {
        ++i_;
        continue;
      }
      return c == '}' && close();
    }
  }

  // An array's items: f() reads one at the reading position.
  template <class F>
  bool items(F&& f) {
    if (!enter()) return false;
    ++i_;
    skip_ws();
    if (peek() == ']') return close();
    for (;;) {
      skip_ws();
      if (!f()) return false;
      skip_ws();
      char c = peek();
      if (c == ',') {
        ++i_;
        continue;
      }
      return c == ']' && close();
    }
  }

  // A value that is not taken: only its syntax counts.
  bool skip() {
    Value ignored;
    return lexer_.value(i_, false, deepest_allowed, ignored);
  }

  // The value read as the tree reader reads it, then given to `C`.
  template <class C, class M>
  bool via_tree(M& out) {
    Value v;
    if (!lexer_.value(i_, false, max_depth - depth_, v)) return false;
    return C::read(reader_, v, out);
  }
  // A scalar (number, boolean, null) given to `C`.
  template <class C, class M>
  bool via_scalar(M& out) {
    Value v;
    if (!lexer_.value(i_, true, 0, v)) return false;
    return C::read(reader_, v, out);
  }

 private:
  // Taking a container one level deeper: beyond the limit the tree reader
  // fails it.
  bool enter() {
    if (depth_ + 1 > max_depth) return false;
    ++depth_;
    return true;
  }
  bool close() {
    ++i_;
    --depth_;
    return true;
  }

  // From the opening quote at the reading position: the closing quote's
  // offset when the string holds no escape and no control character, and
  // whether it holds bytes beyond ASCII.
  bool plain_string(std::size_t& end, bool& high) const {
    std::size_t k = i_ + 1;
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i control = _mm_set1_epi8(0x1F);
    __m128i seen_high = _mm_setzero_si128();
    while (n_ - k >= 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s_ + k));
      const __m128i stop = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)),
                                        _mm_cmpeq_epi8(_mm_max_epu8(v, control), control));
      seen_high = _mm_or_si128(seen_high, v);
      const int mask = _mm_movemask_epi8(stop);
      if (mask != 0) {
        k += static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
        break;
      }
      k += 16;
    }
    high = _mm_movemask_epi8(seen_high) != 0;
#endif
    for (; k < n_; ++k) {
      const auto c = static_cast<unsigned char>(s_[k]);
      if (c == '"') {
        end = k;
        return true;
      }
      if (c == '\\' || c < 0x20) return false;
      if (c >= 0x80) high = true;
    }
    return false;
  }

  bool escaped_string(std::string& out) {
    Value v;
    if (!lexer_.value(i_, true, 0, v) || v.kind != Kind::String) return false;
    out = std::move(v.text);
    return true;
  }

  bool read_key(std::string_view& key) {
    std::size_t end = 0;
    bool high = false;
    if (plain_string(end, high)) {
      key = std::string_view(s_ + i_ + 1, end - i_ - 1);
      if (high && bytes_ && !is_valid_utf8(key)) return false;
      i_ = end + 1;
      return true;
    }
    if (!escaped_string(key_buffer_)) return false;
    key = key_buffer_;
    return true;
  }

  const char* s_;
  std::size_t n_;
  std::size_t i_ = 0;
  bool bytes_;
  std::size_t depth_ = 0;
  ValueLexer lexer_;
  Document doc_;
  Reader reader_;
  std::string key_buffer_;
};

}  // namespace quorvane_lib::json
