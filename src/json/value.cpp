/*
 * Builds tree values, converts their numbers and compares whole trees. Integers built here have
 * one form per value, unsigned from zero up and signed below zero, and both the conversions and
 * equality lean on that. Nested containers are handled by recursion.
 */
#include "json/value.h"

#include <algorithm>
#include <cmath>

namespace quorvane_lib::json {

Value Value::from_bool(bool b) {
  Value v;
  v.kind = Kind::Bool;
  v.boolean = b;
  return v;
}

Value Value::from_int(std::int64_t x) {
  // Without this step from_int(5) and from_uint(5) would differ, since equality compares the form
  // before the number.
  if (x >= 0) return from_uint(static_cast<std::uint64_t>(x));
  Value v;
  v.kind = Kind::Integer;
  v.form = IntegerForm::Signed;
  v.n.i = x;
  return v;
}

Value Value::from_uint(std::uint64_t x) {
  Value v;
  v.kind = Kind::Integer;
  v.form = IntegerForm::Unsigned;
  v.n.u = x;
  return v;
}

Value Value::from_double(double x) {
  Value v;
  v.kind = Kind::Float;
  v.d = x;
  return v;
}

Value Value::from_string(std::string s) {
  Value v;
  v.kind = Kind::String;
  v.text = std::move(s);
  return v;
}

Value Value::array(std::vector<Value> items) {
  Value v;
  v.kind = Kind::Array;
  v.items = std::move(items);
  return v;
}

Value Value::object(std::vector<Member> members) {
  Value v;
  v.kind = Kind::Object;
  v.members = std::move(members);
  return v;
}

std::optional<std::int64_t> Value::as_i64() const {
  if (kind != Kind::Integer) return std::nullopt;
  if (form == IntegerForm::Signed) return n.i;
  // The unsigned form reaches past the signed range: 9223372036854775807 converts, one more gives
  // nothing.
  if (form == IntegerForm::Unsigned && n.u <= static_cast<std::uint64_t>(INT64_MAX)) {
    return static_cast<std::int64_t>(n.u);
  }
  return std::nullopt;
}

std::optional<std::uint64_t> Value::as_u64() const {
  // The Signed form holds negatives only, so it never fits here.
  if (kind == Kind::Integer && form == IntegerForm::Unsigned) return n.u;
  return std::nullopt;
}

std::optional<double> Value::as_double() const {
  if (kind == Kind::Float) return d;
  if (kind != Kind::Integer) return std::nullopt;
  if (form == IntegerForm::Signed) return static_cast<double>(n.i);
  if (form == IntegerForm::Unsigned) return static_cast<double>(n.u);
  // A Big integer already carries its nearest double in `d`.
  return d;
}

// The result points into `members`, so it is valid only while that vector is unchanged.
const Value* Value::find(std::string_view key) const {
  for (const Member& m : members) {
    if (m.key == key) return &m.value;
  }
  return nullptr;
}

std::size_t Value::count(std::string_view key) const {
  return static_cast<std::size_t>(
      std::count_if(members.begin(), members.end(), [&](const Member& m) { return m.key == key; }));
}

std::size_t Value::depth() const {
  // For `[[], 1]` the empty array gives 1 and the number 0, so the outer array gives 2.
  if (kind != Kind::Array && kind != Kind::Object) return 0;
  std::size_t inner = 0;
  for (const Value& item : items) inner = std::max(inner, item.depth());
  for (const Member& m : members) inner = std::max(inner, m.value.depth());
  return inner + 1;
}

bool operator==(const Value& a, const Value& b) {
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case Kind::Null: return true;
    case Kind::Bool: return a.boolean == b.boolean;
    case Kind::Integer:
      if (a.form != b.form) return false;
      if (a.form == IntegerForm::Signed) return a.n.i == b.n.i;
      if (a.form == IntegerForm::Unsigned) return a.n.u == b.n.u;
      // Different huge integers can share a nearest double, so the lexemes are compared instead.
      return a.text == b.text;
    // NaN is unequal to itself, so without the second test a tree holding one would not equal its
    // own copy.
    case Kind::Float: return a.d == b.d || (std::isnan(a.d) && std::isnan(b.d));
    case Kind::String: return a.text == b.text;
    case Kind::Array: return a.items == b.items;
    case Kind::Object:
      // Equal sizes keep the index valid for both lists. Order counts: {"a":1,"b":2} differs from
      // {"b":2,"a":1}.
      if (a.members.size() != b.members.size()) return false;
      for (std::size_t k = 0; k < a.members.size(); ++k) {
        if (a.members[k].key != b.members[k].key || !(a.members[k].value == b.members[k].value)) return false;
      }
      return true;
  }
  return false;
}

}  // namespace quorvane_lib::json
