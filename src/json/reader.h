// The state of one record read: options, the document it came from (for
// positions and the syntax fault that cuts a document short) and the first
// failure. Codecs return false once a failure is set.
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "json/parse.h"
#include "json/value.h"

namespace quorvane_lib::json {

// Text: members as they stand in the text; the first failure in text order
// wins (stored documents). Ascending: members in ascending byte order of
// their keys, so the failing key that sorts first is reported (command
// arguments, which are a map of keys).
enum class KeyOrder : std::uint8_t { Text, Ascending };

struct ReadOptions {
  KeyOrder order = KeyOrder::Ascending;
  // The found text of null in failures ("unit value" for export records).
  std::string_view null_text = "null";
  // An integer lexeme beyond both 64-bit ranges counts as a floating-point
  // number (stored documents) instead of an out-of-range integer.
  bool big_integers_as_float = false;
};

// Command arguments: ascending key order, no positions.
inline ReadOptions argument_options() { return {}; }
// Export arguments: as above, null named "unit value".
inline ReadOptions export_argument_options() { return {KeyOrder::Ascending, "unit value", false}; }
// Stored documents: text order, integers beyond 64 bits as floats.
inline ReadOptions document_options() { return {KeyOrder::Text, "null", true}; }

const char* issue_message(Issue issue);

// A text in double quotes with backslash escapes for quotes, backslashes and
// control characters (\n, \r, \t, \0, else \u{hex}), as failure texts
// show found strings and other quoted values.
std::string quoted_text(std::string_view s);

class Reader {
 public:
  Reader(const ReadOptions& options, const Document* doc) : options_(options), doc_(doc) {}

  const ReadOptions& options() const { return options_; }

  // A reader over a tree that it alone holds may move texts out of it.
  void allow_moves() { may_move_ = true; }
  std::string take_text(const Value& v) {
    return may_move_ ? std::move(const_cast<Value&>(v).text) : v.text;
  }
  Value take_value(const Value& v) { return may_move_ ? std::move(const_cast<Value&>(v)) : v; }
  // Stored-text rules apply (positions, "trailing characters").
  bool stored_text() const { return doc_ != nullptr; }

  // Sets the failure. `at` is an offset in the document; while a buffered
  // value is converted, failures take the buffered value's end instead.
  bool fail(std::string message, std::size_t at);
  bool fail_exact(std::string message, std::size_t at);

  // A scalar's pending fault (bad UTF-8, lone surrogate, out of range).
  bool check(const Value& v) {
    return v.issue == Issue::None || fail_exact(issue_message(v.issue), v.issue_at);
  }
  bool check_key(const Member& m) {
    return m.key_issue == Issue::None || fail_exact(issue_message(m.key_issue), m.key_issue_at);
  }
  // Entering an array or object: the nesting limit.
  bool enter(const Value& v) {
    return !v.too_deep || fail_exact("recursion limit exceeded", static_cast<std::size_t>(v.begin) + 1);
  }
  // The syntax fault that cut the document short.
  bool cut_short();
  // An array cut short after its last wanted element (`last_end`): what the
  // text holds after that element, as a reader that stops there sees it.
  bool cut_after(const Value& arr, std::size_t last_end);
  // A skipped value: only its syntax counts.
  bool skip(const Value& v) { return !v.incomplete || cut_short(); }
  // A value taken whole (raw values, untagged and tagged contents): every
  // fault inside it counts, in text order.
  bool check_tree(const Value& v);

  // "boolean `true`", "integer `5`", "floating point `1.5`", "string \"a\"",
  // "sequence", "map", or the null text.
  std::string found(const Value& v) const;
  // Where a failure about this value stands: a scalar's end, or the byte
  // before a container's opening bracket.
  static std::size_t at_value(const Value& v) {
    return (v.kind == Kind::Array || v.kind == Kind::Object) ? v.begin : v.end;
  }
  bool invalid_type(const Value& v, std::string_view wanted);
  bool invalid_value(const Value& v, std::string_view wanted);

  // Calls f(member) in the read order; stops at the first false.
  template <class F>
  bool each_member(const Value& obj, F&& f);

  // While converting a buffered value, failures are placed at its end.
  struct Fixed {
    Reader& r;
    std::size_t saved;
    Fixed(Reader& reader, std::size_t at) : r(reader), saved(reader.fixed_) {
      if (r.fixed_ == npos) r.fixed_ = at;
    }
    ~Fixed() { r.fixed_ = saved; }
  };

  // Inside a value taken whole first (a tagged case): surplus elements are
  // named the way a buffered sequence names them.
  bool buffered() const { return fixed_ != npos; }

  Error error() const;
  bool failed() const { return failed_; }

  static constexpr std::size_t npos = static_cast<std::size_t>(-1);

 private:
  const std::vector<const Member*>& sorted(const Value& obj);

  ReadOptions options_;
  const Document* doc_;
  bool may_move_ = false;
  std::size_t fixed_ = npos;
  bool failed_ = false;
  std::string message_;
  std::size_t at_ = npos;
  std::deque<std::vector<const Member*>> sort_buffers_;
  std::size_t sort_depth_ = 0;
};

template <class F>
bool Reader::each_member(const Value& obj, F&& f) {
  if (options_.order == KeyOrder::Text) {
    for (const Member& m : obj.members) {
      if (!check_key(m) || !f(m)) return false;
    }
    return !obj.incomplete || cut_short();
  }
  const std::vector<const Member*>& order = sorted(obj);
  bool ok = true;
  for (const Member* m : order) {
    if (!check_key(*m) || !f(*m)) {
      ok = false;
      break;
    }
  }
  --sort_depth_;
  return ok && (!obj.incomplete || cut_short());
}

}  // namespace quorvane_lib::json
