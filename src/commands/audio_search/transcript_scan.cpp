/*
 * Reads the version-1 transcript out of a block's attributes, giving the number of segments that
 * stand there and, if all of them are whole, their contents. scan_transcript first runs Scanner, a
 * single pass over the bytes that builds no JSON tree. Where Scanner meets something outside its
 * plain subset it marks itself unsure, its result is thrown away and scan_transcript_by_tree
 * decides instead. The two readers must agree on what makes a segment whole, since either may
 * answer for the same kind of data.
 */
#include "commands/audio_search/transcript_scan.h"

#include <optional>
#include <type_traits>
#include <utility>

#include "commands/transcription/attributes.h"
#include "json/utf8.h"
#include "vault/unicode.h"

namespace quorvane_lib::commands::audio_search {

namespace {

using transcription::attribute;

// Limits the recursion through container and skip_value, so deeply nested input cannot use up the
// stack in this reader; deeper text goes to the full one.
constexpr int kDeepest = 100;

// A recursive reader of the plain subset of JSON. `unsure` ends the pass:
// the caller then asks the full reader, which also judges every fault.
class Scanner {
 public:
  // Keeps pointers into `text`, so the bytes must outlive the scanner.
  explicit Scanner(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

  bool unsure() const { return unsure_; }

  // The result counts only if unsure() is false afterwards. The whole text is read even after the
  // transcript is found, because a fault further on also means the full reader must judge.
  TranscriptScan document(bool with_words) {
    TranscriptScan out;
    blanks();
    if (peek() == '{') {
      ++p_;
      members([&](std::string_view key) {
        if (key == "transcription") {
          out = transcript(with_words);
        } else {
          skip_value();
        }
      });
    } else {
      skip_value();
    }
    blanks();
    if (p_ != end_) give_up();
    return out;
  }

 private:
  // Gives NUL at the end of the text. No branch accepts NUL as the start of a value, so running
  // out of input ends in give_up.
  char peek() const { return p_ < end_ ? *p_ : '\0'; }
  // Moving to the end makes later peeks return NUL, so the callers unwind without reading on.
  void give_up() {
    unsure_ = true;
    p_ = end_;
  }
  void blanks() {
    while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }
  bool expect(char c) {
    blanks();
    if (peek() != c) {
      give_up();
      return false;
    }
    ++p_;
    return true;
  }

  // An object's members after its '{' (on_member(key) with the reader on
  // the value) or an array's elements after its '[' (on_member()).
  template <class F>
  void container(char close, F&& on_member) {
    // The callback's signature selects the form: one that takes a key reads an object, one without
    // arguments reads an array.
    constexpr bool keyed = std::is_invocable_v<F, std::string_view>;
    if (++depth_ > kDeepest) return give_up();
    blanks();
    if (peek() == close) {
      ++p_;
      --depth_;
      return;
    }
    // One buffer serves all keys of this object, so the view given to on_member is valid only
    // until the next member.
    std::string key;
    while (!unsure_) {
      blanks();
      if constexpr (keyed) {
        if (peek() != '"') return give_up();
        ++p_;
        key.clear();
        if (!string_body(&key) || !expect(':')) return give_up();
        blanks();
        on_member(std::string_view(key));
      } else {
        on_member();
      }
      // The callback may have given up inside the value; its position then says nothing about the
      // container.
      if (unsure_) return;
      blanks();
      if (peek() == ',') {
        // Another entry must follow. In `[1,]` the next round finds `]` where a value should start
        // and gives up.
        ++p_;
        continue;
      }
      if (peek() == close) {
        ++p_;
        --depth_;
        return;
      }
      return give_up();
    }
  }
  template <class F>
  void members(F&& on_member) { container('}', std::forward<F>(on_member)); }
  template <class F>
  void elements(F&& on_element) { container(']', std::forward<F>(on_element)); }

  // After the opening quote; the decoded text goes to `out` when given.
  bool string_body(std::string* out) {
    while (p_ < end_) {
      const char* run = p_;
      // Copies plain ASCII in runs; the loop stops at a quote, a backslash, a control character or
      // a byte of 0x80 and above, each handled below.
      while (p_ < end_ && static_cast<unsigned char>(*p_) >= 0x20 && *p_ != '"' && *p_ != '\\' &&
             static_cast<unsigned char>(*p_) < 0x80)
        ++p_;
      if (out) out->append(run, p_);
      if (p_ == end_) break;
      const auto c = static_cast<unsigned char>(*p_);
      if (c == '"') {
        ++p_;
        return true;
      }
      if (c < 0x20) break;
      if (c >= 0x80) {
        const std::string_view rest(p_, static_cast<std::size_t>(end_ - p_));
        const std::size_t len = json::utf8_sequence_length(rest, 0);
        // Length 0 means the bytes are not valid UTF-8, which ends the string as a failure.
        if (len == 0) break;
        if (out) out->append(p_, len);
        p_ += len;
        continue;
      }
      // A backslash.
      if (end_ - p_ < 2) break;
      const char e = p_[1];
      p_ += 2;
      char plain = 0;
      switch (e) {
        case '"': plain = '"'; break;
        case '\\': plain = '\\'; break;
        case '/': plain = '/'; break;
        case 'b': plain = '\b'; break;
        case 'f': plain = '\f'; break;
        case 'n': plain = '\n'; break;
        case 'r': plain = '\r'; break;
        case 't': plain = '\t'; break;
        case 'u': {
          if (end_ - p_ < 4) return fail_string();
          char32_t code = 0;
          for (int k = 0; k < 4; ++k) {
            const char h = p_[k];
            // Four hex digits build the code from the left: `00e9` gives 0, 0, 0xE, 0xE9.
            code <<= 4;
            if (h >= '0' && h <= '9') code |= static_cast<char32_t>(h - '0');
            else if (h >= 'a' && h <= 'f') code |= static_cast<char32_t>(h - 'a' + 10);
            else if (h >= 'A' && h <= 'F') code |= static_cast<char32_t>(h - 'A' + 10);
            else return fail_string();
          }
          // Surrogates, even in a proper pair, are left to the full reader, so no pairing is
          // needed here.
          if (code >= 0xD800 && code <= 0xDFFF) return fail_string();
          p_ += 4;
          if (out) vault::append_utf8(*out, code);
          // Continues the outer loop, since the character is already appended and `plain` holds
          // nothing.
          continue;
        }
        default: return fail_string();
      }
      if (out) out->push_back(plain);
    }
    return fail_string();
  }
  bool fail_string() {
    give_up();
    return false;
  }

  // A number: the value of a plain non-negative integer, none for any other
  // plain number; fractions, exponents and long integers are left to the
  // full reader.
  std::optional<std::uint64_t> number() {
    const bool negative = peek() == '-';
    if (negative) ++p_;
    const char* digits = p_;
    while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_;
    const std::size_t n = static_cast<std::size_t>(p_ - digits);
    // Eighteen digits stay below 10^18 and so fit in 64 bits without an overflow check. Extra
    // leading zeros such as `007` also give up.
    if (n == 0 || n > 18 || (n > 1 && *digits == '0') || peek() == '.' || peek() == 'e' || peek() == 'E') {
      give_up();
      return std::nullopt;
    }
    std::uint64_t value = 0;
    for (const char* d = digits; d < p_; ++d) value = value * 10 + static_cast<std::uint64_t>(*d - '0');
    // `-5` is well-formed but not usable as a time or version, so it gives no value and the scan
    // goes on.
    if (negative) {
      if (value == 0) give_up();  // "-0" reads as 0 in the tree
      return std::nullopt;
    }
    return value;
  }

  // Does not look at what follows the literal: in `truex` the `x` is caught by the container,
  // which expects a comma or its closing sign.
  bool word(const char* w) {
    for (; *w; ++w, ++p_)
      if (p_ == end_ || *p_ != *w) {
        give_up();
        return false;
      }
    return true;
  }

  // Skipped values are still checked for form, so a fault in an unrelated member also sends the
  // text to the full reader. Nested values recurse through container and count towards its depth
  // limit.
  void skip_value() {
    blanks();
    switch (peek()) {
      case '{': ++p_; members([&](std::string_view) { skip_value(); }); return;
      case '[': ++p_; elements([&] { skip_value(); }); return;
      case '"': ++p_; string_body(nullptr); return;
      case 't': word("true"); return;
      case 'f': word("false"); return;
      case 'n': word("null"); return;
      default:
        if (peek() == '-' || (peek() >= '0' && peek() <= '9')) {
          number();
          return;
        }
        give_up();
    }
  }

  // The value of a member that should be text: the text, or none when the
  // value is of another kind (it is skipped).
  std::optional<std::string> text_value() {
    blanks();
    if (peek() != '"') {
      skip_value();
      return std::nullopt;
    }
    ++p_;
    std::string s;
    if (!string_body(&s)) return std::nullopt;
    return s;
  }
  // A value of another kind is skipped and gives none, which the callers treat like a missing
  // field.
  std::optional<std::uint64_t> unsigned_value() {
    blanks();
    if (peek() == '-' || (peek() >= '0' && peek() <= '9')) return number();
    skip_value();
    return std::nullopt;
  }

  // Steps into an object; any other value is skipped and gives false.
  bool enter_object() {
    blanks();
    if (peek() != '{') {
      skip_value();
      return false;
    }
    ++p_;
    return true;
  }

  // Optionals keep a missing or mistyped field apart from an empty text or a time of 0, both of
  // which are valid.
  struct WordRead {
    std::optional<std::string> text;
    std::optional<std::uint64_t> start, end;
  };

  // A list of words: whether each is whole, and the words when wanted.
  bool words(std::vector<IndexedWord>* out) {
    bool whole = true;
    elements([&] {
      // A bad word does not stop the list: the remaining elements must still be read to reach the
      // closing bracket and to check their form.
      if (!enter_object()) {
        whole = false;
        return;
      }
      WordRead w;
      members([&](std::string_view key) {
        if (key == "text") w.text = text_value();
        else if (key == "startMs") w.start = unsigned_value();
        else if (key == "endMs") w.end = unsigned_value();
        else skip_value();
      });
      if (!w.text || !w.start || !w.end) {
        whole = false;
        return;
      }
      // Once one word has failed the list is of no use, so later words are checked but not stored.
      if (out && whole) out->push_back({std::move(*w.text), *w.start, *w.end});
    });
    return whole;
  }

  // Counts every element of `segments` and collects them while all so far are whole. With three
  // segments, the second lacking its text, `standing` is 3 and `segments` is empty, which lets the
  // index keep the old rows.
  TranscriptScan transcript(bool with_words) {
    if (!enter_object()) return {};
    std::optional<std::uint64_t> version;
    bool is_list = false;
    bool whole = false;
    std::size_t count = 0;
    std::vector<IndexedSegment> segments;
    members([&](std::string_view key) {
      if (key == "version") {
        version = unsigned_value();
        return;
      }
      if (key != "segments") return skip_value();
      // Starts afresh for each `segments` key, so a repeated key replaces the earlier list instead
      // of adding to it.
      is_list = false;
      whole = true;
      count = 0;
      segments.clear();
      blanks();
      if (peek() != '[') return skip_value();
      ++p_;
      is_list = true;
      elements([&] {
        ++count;
        if (!enter_object()) {
          whole = false;
          return;
        }
        std::optional<std::string> text;
        std::optional<std::uint64_t> start;
        // A segment needs a `words` array; an empty one is enough, a missing or mistyped one makes
        // the segment damaged.
        bool listed = false, words_whole = false;
        std::vector<IndexedWord> list;
        members([&](std::string_view k) {
          if (k == "text") {
            text = text_value();
          } else if (k == "startMs") {
            start = unsigned_value();
          } else if (k == "words") {
            list.clear();
            blanks();
            listed = peek() == '[';
            if (!listed) return skip_value();
            ++p_;
            // Words are checked whether or not they are wanted, so `with_words` changes what is
            // stored but not the verdict.
            words_whole = words(with_words ? &list : nullptr);
          } else {
            skip_value();
          }
        });
        if (!text || !start || !listed || !words_whole) {
          whole = false;
          return;
        }
        if (whole) segments.push_back({std::move(*text), *start, std::move(list)});
      });
    });
    TranscriptScan out;
    // Tested after the object is read, because `version` may come after `segments`. An absent
    // version also differs from 1 and gives the empty result.
    if (version != 1u || !is_list) return out;
    out.standing = count;
    if (whole) out.segments = std::move(segments);
    return out;
  }

  const char* p_;
  const char* end_;
  int depth_ = 0;
  bool unsure_ = false;
};

std::optional<std::uint64_t> unsigned_field(const json::Value& object, std::string_view key) {
  const json::Value* v = attribute(object, key);
  return v ? v->as_u64() : std::nullopt;
}
// The pointer leads into the parsed tree and is valid as long as that tree is.
const std::string* text_field(const json::Value& object, std::string_view key) {
  const json::Value* v = attribute(object, key);
  return v && v->is_string() ? &v->text : nullptr;
}

}  // namespace

TranscriptScan scan_transcript_by_tree(std::string_view attributes, bool with_words) {
  auto parsed = transcription::parse_attributes(attributes);
  if (!parsed) return {};
  const json::Value* transcript = attribute(*parsed, "transcription");
  if (!transcript || !transcript->is_object()) return {};
  auto version = unsigned_field(*transcript, "version");
  const json::Value* list = attribute(*transcript, "segments");
  if (!version || *version != 1 || !list || !list->is_array()) return {};
  TranscriptScan out;
  // Set before the segments are examined, so the early returns below still report how many stand
  // there while giving none of them.
  out.standing = list->items.size();
  for (const auto& item : list->items) {
    const std::string* text = text_field(item, "text");
    auto start = unsigned_field(item, "startMs");
    const json::Value* words = attribute(item, "words");
    if (!text || !start || !words || !words->is_array()) {
      out.segments.clear();
      return out;
    }
    IndexedSegment segment{*text, *start, {}};
    for (const auto& w : words->items) {
      const std::string* word = text_field(w, "text");
      auto word_start = unsigned_field(w, "startMs");
      auto word_end = unsigned_field(w, "endMs");
      if (!word || !word_start || !word_end) {
        out.segments.clear();
        return out;
      }
      if (with_words) segment.words.push_back(IndexedWord{*word, *word_start, *word_end});
    }
    out.segments.push_back(std::move(segment));
  }
  return out;
}

TranscriptScan scan_transcript(std::string_view attributes, bool with_words) {
  Scanner scanner(attributes);
  TranscriptScan out = scanner.document(with_words);
  // A partial result may have been collected before the scanner gave up, so the full reader starts
  // again from the original bytes.
  if (scanner.unsure()) return scan_transcript_by_tree(attributes, with_words);
  return out;
}

}  // namespace quorvane_lib::commands::audio_search
