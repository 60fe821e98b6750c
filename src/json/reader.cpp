/*
 * Records the first failure of a record read and words the messages for it. Codecs call the check
 * and fail methods, which return false once something is wrong, so the result can be passed
 * straight up. Content faults stored by the parser surface only when their value is checked, and
 * the syntax fault of a cut document only once the reader reaches an incomplete container. error()
 * finally turns the stored message and offset into an Error.
 */
#include "json/reader.h"

#include <algorithm>
#include <cstdio>

#include "json/number.h"
#include "json/utf8.h"

namespace quorvane_lib::json {

// Quotes a text the way failure texts show strings: backslash escapes for
// quotes, backslashes and control characters.
std::string quoted_text(std::string_view s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    switch (c) {
      case '"': out.append("\\\""); break;
      case '\\': out.append("\\\\"); break;
      case '\n': out.append("\\n"); break;
      case '\r': out.append("\\r"); break;
      case '\t': out.append("\\t"); break;
      case '\0': out.append("\\0"); break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char b[12];
          std::snprintf(b, sizeof b, "\\u{%x}", c);
          out.append(b);
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  out.push_back('"');
  return out;
}

// Inside a buffered value the Fixed offset replaces the caller's; fail_exact() skips this for
// faults that have a place of their own.
bool Reader::fail(std::string message, std::size_t at) {
  return fail_exact(std::move(message), fixed_ != npos ? fixed_ : at);
}

bool Reader::fail_exact(std::string message, std::size_t at) {
  // Later failures are ignored, so a caller may fail again on the way out without hiding the first
  // cause.
  if (!failed_) {
    failed_ = true;
    // A text reader does not check its input, and a message quotes the
    // value or key it refused: the user still gets a readable text.
    message_ = is_valid_utf8(message) ? std::move(message) : to_valid_utf8(message);
    at_ = at;
  }
  return false;
}

bool Reader::cut_short() {
  if (doc_ == nullptr || !doc_->fault) return fail_exact("EOF while parsing a value", 0);
  return fail_exact(*doc_->fault, doc_->fault_at);
}

// In "[1,2,]" with two wanted elements, last_end is 4; the comma is passed, the bracket at 5 is
// found and the fault is at 6. In "[1,2,3" the 3 counts as trailing characters, also at 6.
bool Reader::cut_after(const Value& arr, std::size_t last_end) {
  if (doc_ == nullptr) return cut_short();
  std::string_view t = doc_->text;
  auto blank = [&](std::size_t k) { return t[k] == ' ' || t[k] == '\n' || t[k] == '\t' || t[k] == '\r'; };
  std::size_t k = last_end;
  while (k < t.size() && blank(k)) ++k;
  if (k == t.size()) return fail_exact("EOF while parsing a list", k);
  if (t[k] == ',') {
    ++k;
    while (k < t.size() && blank(k)) ++k;
    if (k < t.size() && t[k] == ']') return fail_exact("trailing comma", k + 1);
  }
  return fail_exact("trailing characters", std::min(t.size(), k + 1));
}

// Goes in text order whatever the key order option says. The syntax fault is tried last, because
// it lies after everything that was read.
bool Reader::check_tree(const Value& v) {
  if (!check(v)) return false;
  if (v.kind == Kind::Array) {
    if (!enter(v)) return false;
    for (const Value& item : v.items) {
      if (!check_tree(item)) return false;
    }
    return !v.incomplete || cut_short();
  }
  if (v.kind == Kind::Object) {
    if (!enter(v)) return false;
    for (const Member& m : v.members) {
      if (!check_key(m) || !check_tree(m.value)) return false;
    }
    return !v.incomplete || cut_short();
  }
  return true;
}

std::string Reader::found(const Value& v) const {
  switch (v.kind) {
    case Kind::Null: return std::string(options_.null_text);
    case Kind::Bool: return v.boolean ? "boolean `true`" : "boolean `false`";
    case Kind::Integer:
      if (v.form == IntegerForm::Signed) return "integer `" + std::to_string(v.n.i) + "`";
      if (v.form == IntegerForm::Unsigned) return "integer `" + std::to_string(v.n.u) + "`";
      // 100000000000000000000 shows as floating point `100000000000000000000.0` with this option,
      // and as an integer with its own digits without it.
      if (options_.big_integers_as_float) return "floating point `" + plain_number_text(v.d) + "`";
      return "integer `" + v.text + "`";
    case Kind::Float: return "floating point `" + plain_number_text(v.d) + "`";
    case Kind::String: return "string " + quoted_text(v.text);
    case Kind::Array: return "sequence";
    case Kind::Object: return "map";
  }
  return "";
}

bool Reader::invalid_type(const Value& v, std::string_view wanted) {
  // A stored fault of the value itself goes before any complaint about its type.
  if (!check(v)) return false;
  return fail("invalid type: " + found(v) + ", expected " + std::string(wanted), at_value(v));
}

bool Reader::invalid_value(const Value& v, std::string_view wanted) {
  if (!check(v)) return false;
  return fail("invalid value: " + found(v) + ", expected " + std::string(wanted), at_value(v));
}

// Each nesting level has its own buffer, since a member callback may sort an inner object while
// the outer order is still in use. The deque keeps references to older buffers valid when it
// grows. each_member() lowers sort_depth_ again.
const std::vector<const Member*>& Reader::sorted(const Value& obj) {
  if (sort_buffers_.size() <= sort_depth_) sort_buffers_.resize(sort_depth_ + 1);
  std::vector<const Member*>& order = sort_buffers_[sort_depth_++];
  order.clear();
  for (const Member& m : obj.members) order.push_back(&m);
  // Stable, so duplicate keys stay in text order.
  std::stable_sort(order.begin(), order.end(),
                   [](const Member* a, const Member* b) { return a->key < b->key; });
  return order;
}

Error Reader::error() const {
  Error e;
  e.message = message_;
  // Without a document there is no text to count lines in, so the error has no position.
  if (doc_ != nullptr) e.position = position_at(doc_->text, at_);
  return e;
}

}  // namespace quorvane_lib::json
