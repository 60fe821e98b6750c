// The parsed JSON tree: members in text order with duplicates, integer and
// float lexemes kept apart, and the byte offsets each value spans.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane_lib::json {

enum class Kind : std::uint8_t { Null, Bool, Integer, Float, String, Array, Object };

// How an integer lexeme was held: negative i64, non-negative u64, or too
// large for both (the lexeme is kept in `text`, its nearest double in `d`).
enum class IntegerForm : std::uint8_t { Signed, Unsigned, Big };

// A fault that a value carries but that only counts when the value is taken
// (a skipped value is never tested): bad UTF-8 or a lone surrogate in a
// string, a number beyond the double range.
enum class Issue : std::uint8_t {
  None,
  InvalidUnicode,
  LoneSurrogate,
  EndOfHexEscape,
  NumberOutOfRange,
};

struct Member;

struct Value {
  Kind kind = Kind::Null;
  IntegerForm form = IntegerForm::Signed;
  bool boolean = false;
  bool escaped = false;  // a string written with at least one escape
  // Internal to document reads: a container cut short by a syntax fault, a
  // container nested deeper than the limit (kept without its content).
  bool incomplete = false;
  bool too_deep = false;
  Issue issue = Issue::None;
  std::uint32_t issue_at = 0;
  // Byte offsets in the parsed text: first byte, one past the last byte.
  std::uint32_t begin = 0;
  std::uint32_t end = 0;
  union {
    std::int64_t i;
    std::uint64_t u;
  } n{0};
  double d = 0;
  std::string text;  // string content, or the lexeme of a Big integer
  std::vector<Value> items;
  std::vector<Member> members;

  // --- construction -------------------------------------------------------
  static Value null();
  static Value from_bool(bool b);
  static Value from_int(std::int64_t v);
  static Value from_uint(std::uint64_t v);
  static Value from_double(double v);
  static Value from_string(std::string s);
  // Empty containers: overloads, not default arguments. Nothing made by
  // value is defined inside the class: that needs `Member` complete.
  static Value array();
  static Value object();
  static Value array(std::vector<Value> items);
  static Value object(std::vector<Member> members);

  // --- inspection ----------------------------------------------------------
  bool is_null() const { return kind == Kind::Null; }
  bool is_bool() const { return kind == Kind::Bool; }
  bool is_integer() const { return kind == Kind::Integer; }
  bool is_number() const { return kind == Kind::Integer || kind == Kind::Float; }
  bool is_string() const { return kind == Kind::String; }
  bool is_array() const { return kind == Kind::Array; }
  bool is_object() const { return kind == Kind::Object; }

  // The integer when it fits the type; none otherwise (or not an integer).
  std::optional<std::int64_t> as_i64() const;
  std::optional<std::uint64_t> as_u64() const;
  // Any number as the nearest double.
  std::optional<double> as_double() const;
  const std::string& string() const { return text; }

  // The first member with this key, or null; `count` tells repeats.
  const Value* find(std::string_view key) const;
  std::size_t count(std::string_view key) const;

  // Deepest nesting of arrays and objects (a scalar is 0, `[]` is 1).
  std::size_t depth() const;
};

struct Member {
  std::string key;
  Value value;
  // Offset just after the key's closing quote and the blanks that follow.
  std::uint32_t key_end = 0;
  Issue key_issue = Issue::None;
  std::uint32_t key_issue_at = 0;
};

inline Value Value::null() { return {}; }
inline Value Value::array() { return array(std::vector<Value>{}); }
inline Value Value::object() { return object(std::vector<Member>{}); }

// Structural equality: kinds, numbers (integers by value, Big by lexeme),
// texts and members in order. Offsets and read-time marks are ignored.
bool operator==(const Value& a, const Value& b);

}  // namespace quorvane_lib::json
