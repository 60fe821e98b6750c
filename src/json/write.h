// JSON text output shared by every writer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "json/number.h"

namespace quorvane_lib::json {

struct Value;

// Appends `text` as a JSON string: only what JSON requires is escaped
// (", \, and control characters); other bytes go out as they are. Invalid
// UTF-8 becomes U+FFFD so that no invalid text is ever written.
void append_string(std::string& out, std::string_view text);

// Compact: no blank between tokens (command results). Indented: two spaces
// a level and ": " after keys (page-file entries).
enum class Style : std::uint8_t { Compact, Indented };

// A token writer that places commas, line breaks and indentation.
class Writer {
 public:
  explicit Writer(std::string& out, Style style = Style::Compact) : out_(out), indented_(style == Style::Indented) {}

  void null() { before_value(); out_.append("null"); }
  void boolean(bool b) { before_value(); out_.append(b ? "true" : "false"); }
  void i64(std::int64_t x) { before_value(); append_i64(out_, x); }
  void u64(std::uint64_t x) { before_value(); append_u64(out_, x); }
  void f64(double x) { before_value(); append_f64(out_, x); }
  void f32(float x) { before_value(); append_f32(out_, x); }
  void string(std::string_view s) { before_value(); append_string(out_, s); }
  // Text that is already one JSON value.
  void raw(std::string_view json) { before_value(); out_.append(json); }

  void begin_object() { open('{'); }
  void end_object() { close('}'); }
  void begin_array() { open('['); }
  void end_array() { close(']'); }
  void key(std::string_view k);

  void value(const Value& v);

  std::string& out() { return out_; }

 private:
  void before_value();
  void open(char c);
  void close(char c);
  void newline(std::size_t level);

  std::string& out_;
  bool indented_;
  bool after_key_ = false;
  std::vector<std::uint32_t> counts_;  // values written in each open container
};

// The whole value as text.
std::string to_string(const Value& v, Style style = Style::Compact);

}  // namespace quorvane_lib::json
