/*
 * Turns values and strings into JSON text appended to a string. A stack with one counter per open
 * container decides commas, line breaks and indentation, and a flag set by a key lets its value
 * follow without a separator. Opens and closes must therefore pair up, and each key must be
 * followed by one value.
 */
#include "json/write.h"

#include <cstdint>
#include <cstring>

#include "json/utf8.h"
#include "json/value.h"

namespace quorvane_lib::json {

void append_string(std::string& out, std::string_view text) {
  static const char* hex = "0123456789abcdef";
  out.push_back('"');
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t run = i;
    // Clean text passes eight bytes at a time, and a word with a special byte is walked singly.
    // With a quote at offset 10 of 20 bytes, the first word reaches 8, bytes 8 and 9 pass alone,
    // and the run stops at 10.
    while (run < text.size()) {
      run = plain_word_run_end(text.data(), text.size(), run);
      if (run == text.size()) break;
      unsigned char c = static_cast<unsigned char>(text[run]);
      if (c < 0x20 || c == '"' || c == '\\' || c >= 0x80) break;
      ++run;
    }
    out.append(text.data() + i, run - i);
    i = run;
    if (i == text.size()) break;
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      std::size_t n = utf8_sequence_length(text, i);
      // Replacing bad bytes one at a time keeps the output valid UTF-8 whatever the input.
      if (n == 0) {
        out.append("\xEF\xBF\xBD");
        ++i;
      } else {
        out.append(text.substr(i, n));
        i += n;
      }
      continue;
    }
    switch (c) {
      case '"': out.append("\\\""); break;
      case '\\': out.append("\\\\"); break;
      case '\n': out.append("\\n"); break;
      case '\r': out.append("\\r"); break;
      case '\t': out.append("\\t"); break;
      case '\b': out.append("\\b"); break;
      case '\f': out.append("\\f"); break;
      default:
        out.append("\\u00");
        out.push_back(hex[c >> 4]);
        out.push_back(hex[c & 15]);
    }
    ++i;
  }
  out.push_back('"');
}

void Writer::newline(std::size_t level) {
  out_.push_back('\n');
  out_.append(level * 2, ' ');
}

void Writer::before_value() {
  // The key has already written the comma and counted the member.
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (counts_.empty()) return;
  if (counts_.back()++ > 0) out_.push_back(',');
  if (indented_) newline(counts_.size());
}

void Writer::key(std::string_view k) {
  before_value();
  append_string(out_, k);
  out_.append(indented_ ? ": " : ":");
  after_key_ = true;
}

void Writer::open(char c) {
  // Runs before the push so that the container counts as an item of its parent, not of itself.
  before_value();
  out_.push_back(c);
  counts_.push_back(0);
}

void Writer::close(char c) {
  bool empty = counts_.back() == 0;
  // Popping first puts the closing bracket at the parent's indentation; an empty container stays
  // on one line.
  counts_.pop_back();
  if (indented_ && !empty) newline(counts_.size());
  out_.push_back(c);
}

void Writer::value(const Value& v) {
  switch (v.kind) {
    case Kind::Null: null(); break;
    case Kind::Bool: boolean(v.boolean); break;
    // A Big integer is written from its lexeme, which keeps digits a double would lose.
    case Kind::Integer:
      if (v.form == IntegerForm::Signed) i64(v.n.i);
      else if (v.form == IntegerForm::Unsigned) u64(v.n.u);
      else raw(v.text);
      break;
    case Kind::Float: f64(v.d); break;
    case Kind::String: string(v.text); break;
    case Kind::Array:
      begin_array();
      for (const Value& item : v.items) value(item);
      end_array();
      break;
    case Kind::Object:
      begin_object();
      for (const Member& m : v.members) {
        key(m.key);
        value(m.value);
      }
      end_object();
      break;
  }
}

std::string to_string(const Value& v, Style style) {
  std::string out;
  Writer w(out, style);
  w.value(v);
  return out;
}

}  // namespace quorvane_lib::json
