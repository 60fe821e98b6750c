// The one strict JSON reader.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "json/value.h"

namespace quorvane_lib::json {

// Byte form: the input is raw bytes and every string that is taken must be
// valid UTF-8. Text form: the input is already valid UTF-8, nothing tested.
enum class Input : std::uint8_t { Bytes, Text };

struct Position {
  std::size_t line = 1;    // from 1
  std::size_t column = 0;  // bytes of the line up to where reading stopped
  bool operator==(const Position&) const = default;
};

struct Error {
  std::string message;
  std::optional<Position> position;
  // The message, with " at line L column C" when it has a position.
  std::string text() const;
  bool operator==(const Error&) const = default;
};

// At most this many arrays and objects nested in one another.
inline constexpr std::size_t max_depth = 127;

struct ParseOptions {
  Input input = Input::Text;
  // Deeper nesting fails with "recursion limit exceeded". A caller that
  // judges depth itself may raise it, up to `deepest_allowed`.
  std::size_t max_depth = json::max_depth;
};
inline constexpr std::size_t deepest_allowed = 1024;

// Parses one whole document (blanks around it allowed). Texts of 4 GiB and
// more are refused ("document too large"). Every fault is an
// error with its position: syntax, nesting beyond `max_depth`, lone
// surrogates, numbers beyond the double range and, in byte form, invalid
// UTF-8 anywhere.
Result<Value, Error> parse(std::string_view text, ParseOptions options = {});

// A document parsed for record reading: faults that only count when a value
// is taken stay on the values, and a syntax fault keeps the tree read up to
// it, so that the record reader reports whichever comes first in the text.
struct Document {
  std::string_view text;
  std::optional<Value> root;  // none when the fault came before any value
  std::optional<std::string> fault;
  std::size_t fault_at = 0;  // offset of the fault (see position_at)
};
Document parse_document(std::string_view text, Input input);

// Values read one at a time from one text, for the one-pass record reader
// (json/scan.h). Texts of 4 GiB and more are for `parse_document` alone.
class ValueLexer {
 public:
  ValueLexer(std::string_view text, Input input);
  ~ValueLexer();
  ValueLexer(const ValueLexer&) = delete;
  ValueLexer& operator=(const ValueLexer&) = delete;
  // The value at `at` (blanks before it allowed), as `parse_document` reads
  // it with `depth_limit` levels of nesting left; `at` moves past it. False
  // on a syntax fault and, when `eager`, on a fault of any scalar in it.
  bool value(std::size_t& at, bool eager, std::size_t depth_limit, Value& out);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Line and column of an offset: the column counts the bytes of that line
// before the offset.
Position position_at(std::string_view text, std::size_t offset);

}  // namespace quorvane_lib::json
