/*
 * Implements the non-template half of a JSON mapping: readers that check parsed values against
 * type-erased tables, and writers that walk the same tables. Typed fields are reached through
 * function objects stored in each table entry, so a record travels here as a bare void pointer. A
 * tagged enumeration is resolved to a case first, then handed to the same record readers that
 * plain records use. The tree readers report a failure through the Reader and return false, while
 * the one-pass scan returns false with no message. A failed read can leave the output partly
 * filled, so its contents count only when the result is true.
 */
#include "json/record.h"

#include <cmath>

namespace quorvane_lib::json {

namespace detail {

std::string plural_elements(std::string_view expecting, std::size_t n) {
  return std::string(expecting) + " with " + std::to_string(n) + (n == 1 ? " element" : " elements");
}

// The result completes a sentence after "expected", so an empty list still yields words rather
// than an empty string.
std::string variant_names(const std::vector<std::string_view>& names) {
  auto q = [](std::string_view n) { return "`" + std::string(n) + "`"; };
  if (names.empty()) return "no variants";
  if (names.size() == 1) return q(names[0]);
  if (names.size() == 2) return q(names[0]) + " or " + q(names[1]);
  std::string out = "one of ";
  for (std::size_t k = 0; k < names.size(); ++k) {
    if (k > 0) out.append(", ");
    out.append(q(names[k]));
  }
  return out;
}

static bool unknown_variant(Reader& r, const Value& v, const std::string& expected) {
  return r.fail("unknown variant `" + v.text + "`, expected " + expected, v.end);
}

// Leaves index untouched when nothing matches; the first of two equal names wins.
static bool match_name(const std::vector<std::string_view>& names, std::string_view s, std::size_t& index) {
  for (std::size_t k = 0; k < names.size(); ++k) {
    if (names[k] == s) {
      index = k;
      return true;
    }
  }
  return false;
}

bool read_enum_name(Reader& r, const Value& v, const std::vector<std::string_view>& names,
                    const std::string& expected, std::size_t& index) {
  if (!r.check(v)) return false;
  if (v.kind == Kind::String) {
    return match_name(names, v.text, index) || unknown_variant(r, v, expected);
  }
  if (v.kind == Kind::Object) {
    if (!r.enter(v)) return false;
    if (v.members.size() != 1 || v.incomplete) {
      // A cut-off map may have zero or one member only because the text ended, so truncation is
      // reported before the member count is blamed.
      if (v.incomplete) return r.cut_short();
      return r.fail("invalid value: map, expected map with a single key", v.end);
    }
    const Member& m = v.members[0];
    if (!r.check_key(m)) return false;
    if (!match_name(names, m.key, index)) {
      return r.fail("unknown variant `" + m.key + "`, expected " + expected, m.key_end);
    }
    // The map form carries no payload: {"a": null} reads as the name a, while {"a": 1} is a type
    // failure.
    if (m.value.kind != Kind::Null) return r.invalid_type(m.value, "unit variant");
    return true;
  }
  return r.invalid_type(v, "string or map");
}

static std::string tuple_wanted(std::size_t n, bool array) {
  return (array ? "an array of length " : "a tuple of size ") + std::to_string(n);
}

bool tuple_shape(Reader& r, const Value& v, std::size_t n, bool array) {
  if (v.kind != Kind::Array) return r.invalid_type(v, tuple_wanted(n, array));
  return r.enter(v);
}

bool tuple_missing(Reader& r, const Value& v, std::size_t k, std::size_t n, bool array) {
  if (v.incomplete) return r.cut_short();
  return r.fail("invalid length " + std::to_string(k) + ", expected " + tuple_wanted(n, array), v.end);
}

// Runs after the first n items have been read, so here the array is either exact or too long. With
// n = 2 and three items, items[2] is the first surplus one.
bool tuple_tail(Reader& r, const Value& v, std::size_t n) {
  if (v.items.size() > n) {
    if (r.buffered()) {
      return r.fail("invalid length " + std::to_string(v.items.size()) + ", expected " + std::to_string(n) +
                        " elements in sequence",
                    v.end);
    }
    if (r.stored_text()) return r.fail("trailing characters", static_cast<std::size_t>(v.items[n].begin) + 1);
    return r.fail("invalid length " + std::to_string(v.items.size()) + ", expected fewer elements in array",
                  v.end);
  }
  if (!v.incomplete) return true;
  // The cut is placed after the last expected item, or just past the opening bracket when n is 0
  // and there is no such item.
  return r.cut_after(v, n == 0 ? static_cast<std::size_t>(v.begin) + 1 : v.items[n - 1].end);
}

bool read_tagged(Reader& r, const Value& v, const TaggedTable& t, void* out) {
  if (!r.check(v)) return false;
  if (v.kind == Kind::Object) {
    if (!r.enter(v)) return false;
    const CaseEntry* chosen = nullptr;
    bool seen = false;
    // The tag may stand anywhere among the keys, so this first pass only finds the case and checks
    // the other values; the fields are read in a second pass once their table is known.
    bool ok = r.each_member(v, [&](const Member& m) {
      if (m.key != t.tag) return r.check_tree(m.value);
      if (seen) return r.fail("duplicate field `" + std::string(t.tag) + "`", m.key_end);
      seen = true;
      const Value& tv = m.value;
      if (!r.check(tv)) return false;
      if (tv.kind != Kind::String) return r.invalid_type(tv, "variant identifier");
      for (const CaseEntry& c : t.cases) {
        if (c.name == tv.text) chosen = &c;
      }
      return chosen != nullptr || unknown_variant(r, tv, t.expected);
    });
    if (!ok) return false;
    if (chosen == nullptr) return r.fail("missing field `" + std::string(t.tag) + "`", v.end);
    Reader::Fixed fixed(r, v.end);
    // emplace replaces whatever the variant held with a new alternative, so defaulted fields start
    // from their constructed values. The tag is passed as the key to skip, otherwise it would be
    // treated as an unknown key or an extra.
    return read_record_object(r, v, *chosen->table, chosen->emplace(out), t.tag);
  }
  if (v.kind == Kind::Array) {
    if (!r.check_tree(v)) return false;
    if (v.items.empty()) return r.fail("missing field `" + std::string(t.tag) + "`", v.end);
    const Value& tv = v.items[0];
    if (tv.kind != Kind::String) return r.invalid_type(tv, "variant identifier");
    const CaseEntry* chosen = nullptr;
    for (const CaseEntry& c : t.cases) {
      if (c.name == tv.text) chosen = &c;
    }
    if (chosen == nullptr) return unknown_variant(r, tv, t.expected);
    Reader::Fixed fixed(r, v.end);
    // Item 0 was the tag, so the fields start at item 1.
    return read_record_array(r, v, 1, *chosen->table, chosen->emplace(out));
  }
  return r.invalid_type(v, t.expecting);
}

void write_tagged(Writer& w, const TaggedTable& t, std::size_t index, const void* alternative) {
  for (const CaseEntry& c : t.cases) {
    // Matches on the position in the variant, since the cases may be listed in another order. An
    // alternative with no listed case is written as null.
    if (c.index != index) continue;
    w.begin_object();
    w.key(t.tag);
    w.string(c.name);
    write_record_fields(w, *c.table, alternative);
    w.end_object();
    return;
  }
  w.null();
}

}  // namespace detail

// Out-of-range values are settled by hand because converting a double beyond float's range is
// undefined in C++. NaN and infinities skip the branch and convert directly.
float narrow_to_float(double d) {
  constexpr double max = std::numeric_limits<float>::max();
  if (std::isfinite(d) && std::fabs(d) > max) {
    // Values within half a step of the largest float round to it.
    constexpr double limit = max + 0x1p103;
    // The limit is 2^128 - 2^103. 3.4028235e38 lies just above the largest float but under the
    // limit, so it gives that float; 1e39 gives infinity. The comparison is strict because a tie
    // at the limit rounds to even, which is infinity.
    if (std::fabs(d) < limit) return d < 0 ? -std::numeric_limits<float>::max() : std::numeric_limits<float>::max();
    return d < 0 ? -std::numeric_limits<float>::infinity() : std::numeric_limits<float>::infinity();
  }
  return static_cast<float>(d);
}

// Returns the field count when the key is unknown; callers compare against that.
static std::size_t field_index(const RecordTable& t, std::string_view key) {
  for (std::size_t k = 0; k < t.fields.size(); ++k) {
    if (t.fields[k].name == key) return k;
  }
  return t.fields.size();
}

bool read_record_object(Reader& r, const Value& obj, const RecordTable& t, void* out, std::string_view skip_key) {
  // One bit per field avoids an allocation for up to 64 fields; beyond that the shift would be out
  // of range, so a vector takes over.
  std::uint64_t small_seen = 0;
  std::vector<bool> big_seen;
  bool small = t.fields.size() <= 64;
  if (!small) big_seen.assign(t.fields.size(), false);
  auto seen = [&](std::size_t k) { return small ? ((small_seen >> k) & 1) != 0 : static_cast<bool>(big_seen[k]); };
  auto mark = [&](std::size_t k) {
    if (small) small_seen |= std::uint64_t{1} << k;
    else big_seen[k] = true;
  };
  Extras* extras = t.extras ? t.extras(out) : nullptr;
  bool ok = r.each_member(obj, [&](const Member& m) {
    if (!skip_key.empty() && m.key == skip_key) return true;
    std::size_t k = field_index(t, m.key);
    if (k == t.fields.size()) {
      if (extras != nullptr) {
        Value copy;
        if (!Codec<Value>::read(r, m.value, copy)) return false;
        // A repeated unknown key keeps its last value, whereas a repeated field is a failure.
        extras->insert_or_assign(m.key, std::move(copy));
        return true;
      }
      return r.skip(m.value);
    }
    if (seen(k)) return r.fail("duplicate field `" + m.key + "`", m.key_end);
    mark(k);
    return t.fields[k].read(r, m.value, out);
  });
  if (!ok) return false;
  for (std::size_t k = 0; k < t.fields.size(); ++k) {
    const FieldEntry& f = t.fields[k];
    if (!seen(k) && !f.optional && !f.defaulted) {
      return r.fail("missing field `" + std::string(f.name) + "`", obj.end);
    }
  }
  return true;
}

// False means only that this pass gave up; read_document then starts again through the tree with a
// fresh object, and that reader words the failure.
bool scan_record_object(Scanner& s, const RecordTable& t, void* out) {
  if (t.fields.size() > 64) return false;
  std::uint64_t seen = 0;
  bool ok = s.members([&](std::string_view key) {
    std::size_t k = field_index(t, key);
    if (k == t.fields.size()) return s.skip();
    const std::uint64_t bit = std::uint64_t{1} << k;
    if ((seen & bit) != 0) return false;
    seen |= bit;
    return t.fields[k].scan(s, out);
  });
  if (!ok) return false;
  for (std::size_t k = 0; k < t.fields.size(); ++k) {
    const FieldEntry& f = t.fields[k];
    if ((seen & (std::uint64_t{1} << k)) == 0 && !f.optional && !f.defaulted) return false;
  }
  return true;
}

bool read_record_array(Reader& r, const Value& arr, std::size_t first, const RecordTable& t, void* out) {
  std::size_t n = t.fields.size();
  // Unsigned subtraction: first must not exceed the item count. read_tagged rejects an empty array
  // before passing 1.
  std::size_t count = arr.items.size() - first;
  for (std::size_t p = 0; p < n; ++p) {
    if (p < count) {
      if (!t.fields[p].read(r, arr.items[first + p], out)) return false;
      continue;
    }
    // Tested before the defaulted case, so a truncated array is not accepted as one that simply
    // omits its last fields.
    if (arr.incomplete) return r.cut_short();
    // Only defaulted excuses a missing item here; an optional field must be present, unlike in the
    // object form. With three fields and two items, p = 2 passes if the third is defaulted,
    // otherwise the failure says "invalid length 2".
    if (t.fields[p].defaulted) continue;
    return r.fail("invalid length " + std::to_string(p) + ", expected " + detail::plural_elements(t.expecting, n),
                  arr.end);
  }
  if (count > n) {
    if (r.buffered()) {
      return r.fail("invalid length " + std::to_string(count) + ", expected " + std::to_string(n) +
                        " elements in sequence",
                    arr.end);
    }
    if (r.stored_text()) {
      return r.fail("trailing characters", static_cast<std::size_t>(arr.items[first + n].begin) + 1);
    }
    return r.fail("invalid length " + std::to_string(count) + ", expected fewer elements in array", arr.end);
  }
  if (!arr.incomplete) return true;
  // A cut array reaching this point has exactly n items from first on, since shorter and longer
  // ones returned above, so the index is in range.
  return r.cut_after(arr, n == 0 ? static_cast<std::size_t>(arr.begin) + 1 : arr.items[first + n - 1].end);
}

bool read_record(Reader& r, const Value& v, const RecordTable& t, void* out) {
  if (!r.check(v)) return false;
  if (v.kind == Kind::Object) {
    return r.enter(v) && read_record_object(r, v, t, out);
  }
  if (v.kind == Kind::Array && !t.extras) {
    return r.enter(v) && read_record_array(r, v, 0, t, out);
  }
  return r.invalid_type(v, t.expecting);
}

// Writes keys and values without the enclosing braces, which lets write_tagged put the tag ahead
// of the fields in the same object.
void write_record_fields(Writer& w, const RecordTable& t, const void* in) {
  for (const FieldEntry& f : t.fields) {
    if (f.omit_none && f.is_none(in)) continue;
    w.key(f.name);
    f.write(w, in);
  }
  if (t.const_extras) {
    for (const auto& [k, v] : *t.const_extras(in)) {
      w.key(k);
      w.value(v);
    }
  }
}

}  // namespace quorvane_lib::json
