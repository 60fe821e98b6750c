// Declarative record mappings: one mapping per type, used both to read a
// record from JSON and to write it.
//
//   inline auto json_mapping(json::tag<PageLayout>) {
//     return json::record<PageLayout>("PageLayout",
//         json::field("mode", &PageLayout::mode),
//         json::field("marginMm", &PageLayout::margin_mm));
//   }
//
// The function is found by argument-dependent lookup, so it lives in the
// record's own namespace. See docs/json.md.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "json/base64.h"
#include "json/number.h"
#include "json/parse.h"
#include "json/reader.h"
#include "json/scan.h"
#include "json/value.h"
#include "json/write.h"

namespace quorvane_lib::json {

template <class T>
struct tag {};

template <class T, class Enable = void>
struct Codec;

template <class T>
concept HasMapping = requires { json_mapping(tag<T>{}); };

// --- field options ------------------------------------------------------

// Absent: the field keeps the value the record is constructed with (in the
// object form, and at the end of the array form).
struct DefaultedOption {};
inline constexpr DefaultedOption defaulted{};
// An optional field that is left out, key and all, when it holds none.
struct OmitNoneOption {};
inline constexpr OmitNoneOption omit_none{};
// Bytes (std::vector<std::uint8_t> or std::string) as one Base64 string.
struct Base64Option {};
inline constexpr Base64Option base64{};

template <class T>
struct Base64Codec;
// Text taken from the document as it stands: a string written with an
// escape is refused ("a borrowed string").
struct BorrowedOption {};
inline constexpr BorrowedOption borrowed{};
struct BorrowedCodec;
// A file path: a string, named "path string" in failures.
struct PathOption {};
inline constexpr PathOption path{};
template <class T>
struct PathCodec;

namespace detail {

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

template <class M, class... Opts>
struct pick_codec {
  using type = std::conditional_t<
      (std::is_same_v<Opts, Base64Option> || ...), Base64Codec<M>,
      std::conditional_t<(std::is_same_v<Opts, BorrowedOption> || ...), BorrowedCodec,
                         std::conditional_t<(std::is_same_v<Opts, PathOption> || ...), PathCodec<M>, Codec<M>>>>;
};

std::string plural_elements(std::string_view expecting, std::size_t n);
std::string variant_names(const std::vector<std::string_view>& names);

}  // namespace detail

template <class R, class M, class C>
struct FieldSpec {
  std::string_view name;
  M R::*member;
  bool defaulted = false;
  bool omit_none = false;
};

template <class R, class M, class... Opts>
auto field(std::string_view name, M R::*member, Opts...) {
  FieldSpec<R, M, typename detail::pick_codec<M, Opts...>::type> f{name, member};
  f.defaulted = (std::is_same_v<Opts, DefaultedOption> || ...);
  f.omit_none = (std::is_same_v<Opts, OmitNoneOption> || ...);
  return f;
}

// The record's unknown keys, kept with their values and written back after
// the fields in ascending byte order of the key.
using Extras = std::map<std::string, Value>;

template <class R, class... Fs>
struct RecordSpec {
  std::string expecting;
  std::tuple<Fs...> fields;
  Extras R::*extras = nullptr;
};

// "struct Name": a record in object or array form.
template <class R, class... Fs>
RecordSpec<R, Fs...> record(std::string_view name, Fs... fields) {
  return {"struct " + std::string(name), {fields...}, nullptr};
}
// "struct variant Enum::Case": a case of a tagged enumeration.
template <class R, class... Fs>
RecordSpec<R, Fs...> struct_variant(std::string_view name, Fs... fields) {
  return {"struct variant " + std::string(name), {fields...}, nullptr};
}
// A record that keeps its unknown keys; it has no array form.
template <class R, class... Fs>
RecordSpec<R, Fs...> record_with_extras(std::string_view name, Extras R::*extras, Fs... fields) {
  return {"struct " + std::string(name), {fields...}, extras};
}

// Value enumerations: names in declaration order.
template <class E>
struct EnumSpec {
  std::vector<std::pair<std::string_view, E>> names;
};
template <class E>
EnumSpec<E> enumeration(std::initializer_list<std::pair<std::string_view, E>> names) {
  return {std::vector<std::pair<std::string_view, E>>(names)};
}

// Internally tagged enumerations over std::variant<Cases...>: one object
// whose `tag` key names the case, the case's fields beside it.
template <class A>
struct Case {
  using case_type = A;
  std::string_view name;
};
template <class A>
Case<A> tagged_case(std::string_view name) {
  return {name};
}
template <class V, class... As>
struct TaggedSpec {
  std::string enum_name;
  std::string_view tag;
  std::tuple<Case<As>...> cases;
};
template <class V, class... As>
TaggedSpec<V, As...> tagged(std::string_view enum_name, std::string_view tag, Case<As>... cases) {
  return {std::string(enum_name), tag, {cases...}};
}

// --- the type-erased record core -----------------------------------------

struct FieldEntry {
  std::string_view name;
  bool optional = false;   // std::optional member: absent is none
  bool defaulted = false;  // absent keeps the constructed value
  bool omit_none = false;
  std::function<bool(Reader&, const Value&, void*)> read;
  // The same from the text, in one pass (json/scan.h).
  std::function<bool(Scanner&, void*)> scan;
  std::function<void(Writer&, const void*)> write;
  std::function<bool(const void*)> is_none;
};

struct RecordTable {
  std::string expecting;
  std::vector<FieldEntry> fields;
  std::function<Extras*(void*)> extras;
  std::function<const Extras*(const void*)> const_extras;
};

bool read_record(Reader& r, const Value& v, const RecordTable& t, void* out);
// The object form in one pass; a record of more than 64 fields is left to
// the tree reader.
bool scan_record_object(Scanner& s, const RecordTable& t, void* out);
// The object form; `skip_key` (a tag) is passed over.
bool read_record_object(Reader& r, const Value& obj, const RecordTable& t, void* out,
                        std::string_view skip_key = {});
// The array form from item `first` on.
bool read_record_array(Reader& r, const Value& arr, std::size_t first, const RecordTable& t, void* out);
void write_record_fields(Writer& w, const RecordTable& t, const void* in);

// How the one-pass reader reads a value of type T; the general case reads
// it through the tree. Declared here, defined with the codecs below.
template <class T, class Enable = void>
struct Scan {
  static bool read(Scanner& s, T& out) { return s.via_tree<Codec<T>>(out); }
};

namespace detail {
// A field read with codec C: the one-pass form when C is the type's own.
template <class C, class M>
bool scan_field(Scanner& s, M& out) {
  if constexpr (std::is_same_v<C, Codec<M>>) {
    return Scan<M>::read(s, out);
  } else {
    return s.via_tree<C>(out);
  }
}

template <class F>
struct field_codec;
template <class R, class M, class C>
struct field_codec<FieldSpec<R, M, C>> {
  using member_type = M;
  using type = C;
};
}  // namespace detail

template <class R, class... Fs>
RecordTable make_record_table(const RecordSpec<R, Fs...>& spec) {
  RecordTable t;
  t.expecting = spec.expecting;
  auto add = [&](const auto& fs) {
    using F = std::decay_t<decltype(fs)>;
    using M = typename detail::field_codec<F>::member_type;
    using C = typename detail::field_codec<F>::type;
    auto member = fs.member;
    FieldEntry e;
    e.name = fs.name;
    e.optional = detail::is_optional<M>::value;
    e.defaulted = fs.defaulted;
    e.omit_none = fs.omit_none;
    e.read = [member](Reader& r, const Value& v, void* out) {
      return C::read(r, v, static_cast<R*>(out)->*member);
    };
    e.scan = [member](Scanner& s, void* out) { return detail::scan_field<C, M>(s, static_cast<R*>(out)->*member); };
    e.write = [member](Writer& w, const void* in) { C::write(w, static_cast<const R*>(in)->*member); };
    e.is_none = [member](const void* in) {
      if constexpr (detail::is_optional<M>::value) {
        return !(static_cast<const R*>(in)->*member).has_value();
      } else {
        return false;
      }
    };
    t.fields.push_back(std::move(e));
  };
  std::apply([&](const auto&... f) { (add(f), ...); }, spec.fields);
  if (spec.extras != nullptr) {
    auto extras = spec.extras;
    t.extras = [extras](void* out) { return &(static_cast<R*>(out)->*extras); };
    t.const_extras = [extras](const void* in) { return &(static_cast<const R*>(in)->*extras); };
  }
  return t;
}

// --- codecs of plain types -------------------------------------------------

template <>
struct Codec<std::string> {
  static bool read(Reader& r, const Value& v, std::string& out) {
    if (!r.check(v)) return false;
    if (v.kind != Kind::String) return r.invalid_type(v, "a string");
    out = r.take_text(v);
    return true;
  }
  static void write(Writer& w, const std::string& s) { w.string(s); }
};

template <>
struct Codec<bool> {
  static bool read(Reader& r, const Value& v, bool& out) {
    if (v.kind != Kind::Bool) return r.invalid_type(v, "a boolean");
    out = v.boolean;
    return true;
  }
  static void write(Writer& w, bool b) { w.boolean(b); }
};

namespace detail {
template <class T>
constexpr std::string_view integer_name() {
  if constexpr (std::is_same_v<T, std::int64_t>) return "i64";
  else if constexpr (std::is_same_v<T, std::uint64_t>) return "u64";
  else if constexpr (std::is_same_v<T, std::int32_t>) return "i32";
  else if constexpr (std::is_same_v<T, std::uint32_t>) return "u32";
  else if constexpr (std::is_same_v<T, std::int16_t>) return "i16";
  else if constexpr (std::is_same_v<T, std::uint16_t>) return "u16";
  else if constexpr (std::is_same_v<T, std::int8_t>) return "i8";
  else if constexpr (std::is_same_v<T, std::uint8_t>) return "u8";
  else if constexpr (sizeof(T) == 8) return std::is_signed_v<T> ? "i64" : "u64";
  else if constexpr (sizeof(T) == 4) return std::is_signed_v<T> ? "i32" : "u32";
  else return std::is_signed_v<T> ? "i16" : "u16";
}
}  // namespace detail

template <class T>
struct Codec<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char>>> {
  static bool read(Reader& r, const Value& v, T& out) {
    constexpr std::string_view name = detail::integer_name<T>();
    if (!r.check(v)) return false;
    if (v.kind != Kind::Integer) return r.invalid_type(v, name);
    if (v.form == IntegerForm::Signed) {
      if constexpr (std::is_signed_v<T>) {
        if (v.n.i >= static_cast<std::int64_t>(std::numeric_limits<T>::min())) {
          out = static_cast<T>(v.n.i);
          return true;
        }
      }
      return r.invalid_value(v, name);
    }
    if (v.form == IntegerForm::Unsigned) {
      if (v.n.u <= static_cast<std::uint64_t>(std::numeric_limits<T>::max())) {
        out = static_cast<T>(v.n.u);
        return true;
      }
      return r.invalid_value(v, name);
    }
    if (r.options().big_integers_as_float) return r.invalid_type(v, name);
    return r.invalid_value(v, name);
  }
  static void write(Writer& w, T x) {
    if constexpr (std::is_signed_v<T>) w.i64(x);
    else w.u64(x);
  }
};

template <>
struct Codec<double> {
  static bool read(Reader& r, const Value& v, double& out) {
    if (!r.check(v)) return false;
    auto d = v.as_double();
    if (!d) return r.invalid_type(v, "f64");
    out = *d;
    return true;
  }
  static void write(Writer& w, double x) { w.f64(x); }
};

// The nearest single-precision value; beyond its range, an infinity.
float narrow_to_float(double d);

template <>
struct Codec<float> {
  static bool read(Reader& r, const Value& v, float& out) {
    if (!r.check(v)) return false;
    auto d = v.as_double();
    if (!d) return r.invalid_type(v, "f32");
    out = narrow_to_float(*d);
    return true;
  }
  static void write(Writer& w, float x) { w.f32(x); }
};

template <>
struct Codec<Value> {
  static bool read(Reader& r, const Value& v, Value& out) {
    if (r.stored_text() && !r.check_tree(v)) return false;
    out = r.take_value(v);
    return true;
  }
  static void write(Writer& w, const Value& v) { w.value(v); }
};

template <class T>
struct Codec<std::optional<T>> {
  static bool read(Reader& r, const Value& v, std::optional<T>& out) {
    if (v.kind == Kind::Null) {
      out.reset();
      return true;
    }
    out.emplace();
    return Codec<T>::read(r, v, *out);
  }
  static void write(Writer& w, const std::optional<T>& x) {
    if (x) Codec<T>::write(w, *x);
    else w.null();
  }
};

template <class T>
struct Codec<std::vector<T>> {
  static bool read(Reader& r, const Value& v, std::vector<T>& out) {
    if (v.kind != Kind::Array) return r.invalid_type(v, "a sequence");
    if (!r.enter(v)) return false;
    out.clear();
    out.reserve(v.items.size());
    for (const Value& item : v.items) {
      out.emplace_back();
      if (!Codec<T>::read(r, item, out.back())) return false;
    }
    return !v.incomplete || r.cut_short();
  }
  static void write(Writer& w, const std::vector<T>& xs) {
    w.begin_array();
    for (const T& x : xs) Codec<T>::write(w, x);
    w.end_array();
  }
};

// Free-form maps: a repeated key keeps its last value; written in ascending
// byte order of the key.
template <class T>
struct Codec<std::map<std::string, T>> {
  static bool read(Reader& r, const Value& v, std::map<std::string, T>& out) {
    if (v.kind != Kind::Object) return r.invalid_type(v, "a map");
    if (!r.enter(v)) return false;
    out.clear();
    return r.each_member(v, [&](const Member& m) {
      T x{};
      if (!Codec<T>::read(r, m.value, x)) return false;
      out.insert_or_assign(m.key, std::move(x));
      return true;
    });
  }
  static void write(Writer& w, const std::map<std::string, T>& xs) {
    w.begin_object();
    for (const auto& [k, x] : xs) {
      w.key(k);
      Codec<T>::write(w, x);
    }
    w.end_object();
  }
};

namespace detail {
// Fixed-size tuples: exactly N elements.
// `array`: std::array ("an array of length N"), else "a tuple of size N".
bool tuple_shape(Reader& r, const Value& v, std::size_t n, bool array = false);
bool tuple_missing(Reader& r, const Value& v, std::size_t k, std::size_t n, bool array = false);
bool tuple_tail(Reader& r, const Value& v, std::size_t n);
}  // namespace detail

template <class T, std::size_t N>
struct Codec<std::array<T, N>> {
  static bool read(Reader& r, const Value& v, std::array<T, N>& out) {
    if (!detail::tuple_shape(r, v, N, true)) return false;
    for (std::size_t k = 0; k < N; ++k) {
      if (k >= v.items.size()) return detail::tuple_missing(r, v, k, N, true);
      if (!Codec<T>::read(r, v.items[k], out[k])) return false;
    }
    return detail::tuple_tail(r, v, N);
  }
  static void write(Writer& w, const std::array<T, N>& xs) {
    w.begin_array();
    for (const T& x : xs) Codec<T>::write(w, x);
    w.end_array();
  }
};

template <class A, class B>
struct Codec<std::pair<A, B>> {
  static bool read(Reader& r, const Value& v, std::pair<A, B>& out) {
    if (!detail::tuple_shape(r, v, 2)) return false;
    if (v.items.empty()) return detail::tuple_missing(r, v, 0, 2);
    if (!Codec<A>::read(r, v.items[0], out.first)) return false;
    if (v.items.size() < 2) return detail::tuple_missing(r, v, 1, 2);
    return Codec<B>::read(r, v.items[1], out.second) && detail::tuple_tail(r, v, 2);
  }
  static void write(Writer& w, const std::pair<A, B>& x) {
    w.begin_array();
    Codec<A>::write(w, x.first);
    Codec<B>::write(w, x.second);
    w.end_array();
  }
};

template <class... Ts>
struct Codec<std::tuple<Ts...>> {
  static constexpr std::size_t N = sizeof...(Ts);
  static bool read(Reader& r, const Value& v, std::tuple<Ts...>& out) {
    if (!detail::tuple_shape(r, v, N)) return false;
    bool ok = [&]<std::size_t... I>(std::index_sequence<I...>) {
      return ((I < v.items.size() ? Codec<std::tuple_element_t<I, std::tuple<Ts...>>>::read(r, v.items[I],
                                                                                          std::get<I>(out))
                                  : detail::tuple_missing(r, v, I, N)) &&
              ...);
    }(std::index_sequence_for<Ts...>{});
    return ok && detail::tuple_tail(r, v, N);
  }
  static void write(Writer& w, const std::tuple<Ts...>& x) {
    w.begin_array();
    std::apply([&](const auto&... e) { (Codec<std::decay_t<decltype(e)>>::write(w, e), ...); }, x);
    w.end_array();
  }
};

template <class T>
struct Base64Codec {
  static bool read(Reader& r, const Value& v, T& out) {
    if (!r.check(v)) return false;
    if (v.kind != Kind::String) return r.invalid_type(v, "a string");
    auto bytes = base64_decode(v.text);
    if (!bytes) return r.fail(bytes.error(), v.end);
    out.assign(bytes->begin(), bytes->end());
    return true;
  }
  static void write(Writer& w, const T& bytes) {
    if constexpr (std::is_same_v<T, std::string>) {
      w.string(base64_encode(std::string_view(bytes)));
    } else {
      w.string(base64_encode(bytes));
    }
  }
};

struct BorrowedCodec {
  static bool read(Reader& r, const Value& v, std::string& out) {
    if (!r.check(v)) return false;
    if (v.kind != Kind::String || v.escaped) return r.invalid_type(v, "a borrowed string");
    out = r.take_text(v);
    return true;
  }
  static void write(Writer& w, const std::string& s) { w.string(s); }
};

// On std::string or std::optional<std::string>.
template <class T>
struct PathCodec {
  static bool read(Reader& r, const Value& v, T& out) {
    if constexpr (detail::is_optional<T>::value) {
      if (v.kind == Kind::Null) {
        out.reset();
        return true;
      }
      out.emplace();
      return PathCodec<std::string>::read(r, v, *out);
    } else {
      if (!r.check(v)) return false;
      if (v.kind != Kind::String) return r.invalid_type(v, "path string");
      out = r.take_text(v);
      return true;
    }
  }
  static void write(Writer& w, const T& x) { Codec<T>::write(w, x); }
};

// --- codecs of mapped types ------------------------------------------------

template <class E>
struct EnumTable {
  std::vector<std::pair<std::string_view, E>> names;
  std::string expected;  // "`a`", "`a` or `b`", "one of `a`, `b`, `c`"
};

namespace detail {

template <class T>
using spec_of = decltype(json_mapping(tag<T>{}));

template <class T>
struct spec_kind {
  static constexpr int value = 0;
};
template <class R, class... Fs>
struct spec_kind<RecordSpec<R, Fs...>> {
  static constexpr int value = 1;
};
template <class E>
struct spec_kind<EnumSpec<E>> {
  static constexpr int value = 2;
};
template <class V, class... As>
struct spec_kind<TaggedSpec<V, As...>> {
  static constexpr int value = 3;
};

template <class T>
const RecordTable& record_table() {
  static const RecordTable table = make_record_table(json_mapping(tag<T>{}));
  return table;
}

template <class E>
const EnumTable<E>& enum_table() {
  static const EnumTable<E> table = [] {
    EnumTable<E> t;
    t.names = json_mapping(tag<E>{}).names;
    std::vector<std::string_view> names;
    for (const auto& [n, e] : t.names) names.push_back(n);
    t.expected = variant_names(names);
    return t;
  }();
  return table;
}

// A value enumeration read from its name, or from a map whose one key is the
// name and whose value is null.
bool read_enum_name(Reader& r, const Value& v, const std::vector<std::string_view>& names,
                    const std::string& expected, std::size_t& index);

struct CaseEntry {
  std::string_view name;
  const RecordTable* table;
  std::size_t index;  // in the variant
  std::function<void*(void*)> emplace;
};

struct TaggedTable {
  std::string expecting;  // "internally tagged enum Name"
  std::string_view tag;
  std::vector<CaseEntry> cases;
  std::string expected;
};

bool read_tagged(Reader& r, const Value& v, const TaggedTable& t, void* out);
void write_tagged(Writer& w, const TaggedTable& t, std::size_t index, const void* alternative);

template <class V, class A>
constexpr std::size_t variant_index() {
  return []<std::size_t... I>(std::index_sequence<I...>) {
    std::size_t found = 0;
    ((std::is_same_v<std::variant_alternative_t<I, V>, A> ? (found = I, true) : false) || ...);
    return found;
  }(std::make_index_sequence<std::variant_size_v<V>>{});
}

template <class V, class... As>
TaggedTable make_tagged_table(const TaggedSpec<V, As...>& spec) {
  TaggedTable t;
  t.expecting = "internally tagged enum " + spec.enum_name;
  t.tag = spec.tag;
  auto add = [&](const auto& c) {
    using A = typename std::decay_t<decltype(c)>::case_type;
    CaseEntry e;
    e.name = c.name;
    e.table = &record_table<A>();
    e.index = variant_index<V, A>();
    e.emplace = [](void* out) -> void* { return &static_cast<V*>(out)->template emplace<A>(); };
    t.cases.push_back(std::move(e));
  };
  std::apply([&](const auto&... c) { (add(c), ...); }, spec.cases);
  std::vector<std::string_view> names;
  for (const CaseEntry& c : t.cases) names.push_back(c.name);
  t.expected = variant_names(names);
  return t;
}

template <class T>
const TaggedTable& tagged_table() {
  static const TaggedTable table = make_tagged_table(json_mapping(tag<T>{}));
  return table;
}

}  // namespace detail

template <class T>
struct Codec<T, std::enable_if_t<HasMapping<T>>> {
  static constexpr int kind = detail::spec_kind<detail::spec_of<T>>::value;
  static_assert(kind != 0, "json_mapping must return a record, an enumeration or a tagged enumeration");

  static bool read(Reader& r, const Value& v, T& out) {
    if constexpr (kind == 1) {
      return read_record(r, v, detail::record_table<T>(), &out);
    } else if constexpr (kind == 2) {
      const auto& t = detail::enum_table<T>();
      static const std::vector<std::string_view> names = [&] {
        std::vector<std::string_view> ns;
        for (const auto& [n, e] : t.names) ns.push_back(n);
        return ns;
      }();
      std::size_t index = 0;
      if (!detail::read_enum_name(r, v, names, t.expected, index)) return false;
      out = t.names[index].second;
      return true;
    } else {
      return detail::read_tagged(r, v, detail::tagged_table<T>(), &out);
    }
  }

  static void write(Writer& w, const T& x) {
    if constexpr (kind == 1) {
      const RecordTable& t = detail::record_table<T>();
      w.begin_object();
      write_record_fields(w, t, &x);
      w.end_object();
    } else if constexpr (kind == 2) {
      for (const auto& [n, e] : detail::enum_table<T>().names) {
        if (e == x) {
          w.string(n);
          return;
        }
      }
      w.null();
    } else {
      const void* alternative = std::visit([](const auto& a) -> const void* { return &a; }, x);
      detail::write_tagged(w, detail::tagged_table<T>(), x.index(), alternative);
    }
  }
};

// --- one-pass reading ------------------------------------------------------------

template <>
struct Scan<std::string> {
  static bool read(Scanner& s, std::string& out) { return s.peek() == '"' && s.string(out); }
};

template <>
struct Scan<bool> {
  static bool read(Scanner& s, bool& out) {
    if (s.literal("true")) out = true;
    else if (s.literal("false")) out = false;
    else return false;
    return true;
  }
};

template <class T>
struct Scan<T, std::enable_if_t<std::is_arithmetic_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char>>> {
  static bool read(Scanner& s, T& out) { return s.via_scalar<Codec<T>>(out); }
};

template <class T>
struct Scan<std::optional<T>> {
  static bool read(Scanner& s, std::optional<T>& out) {
    if (s.peek() == 'n') {
      out.reset();
      return s.literal("null");
    }
    out.emplace();
    return Scan<T>::read(s, *out);
  }
};

template <class T>
struct Scan<std::vector<T>> {
  static bool read(Scanner& s, std::vector<T>& out) {
    if (s.peek() != '[') return false;
    out.clear();
    return s.items([&] {
      out.emplace_back();
      return Scan<T>::read(s, out.back());
    });
  }
};

template <class T>
struct Scan<std::map<std::string, T>> {
  static bool read(Scanner& s, std::map<std::string, T>& out) {
    if (s.peek() != '{') return false;
    out.clear();
    return s.members([&](std::string_view key) {
      std::string k(key);
      T x{};
      if (!Scan<T>::read(s, x)) return false;
      out.insert_or_assign(std::move(k), std::move(x));
      return true;
    });
  }
};

// Records in object form without extras; the array form and records that
// keep unknown keys go through the tree.
template <class T>
struct Scan<T, std::enable_if_t<HasMapping<T> && detail::spec_kind<detail::spec_of<T>>::value == 1>> {
  static bool read(Scanner& s, T& out) {
    const RecordTable& t = detail::record_table<T>();
    if (t.extras || s.peek() != '{') return s.via_tree<Codec<T>>(out);
    return scan_record_object(s, t, &out);
  }
};

// --- entry points ------------------------------------------------------------

// Reads a value already parsed (command arguments): no positions.
template <class T>
Result<T, Error> read(const Value& v, const ReadOptions& options = argument_options()) {
  Reader r(options, nullptr);
  T out{};
  if (!Codec<T>::read(r, v, out)) return r.error();
  return out;
}

// Reads a part of a parsed document (text order, positions).
template <class T>
Result<T, Error> read(const Document& doc, const Value& v, const ReadOptions& options = document_options()) {
  Reader r(options, &doc);
  T out{};
  if (!Codec<T>::read(r, v, out)) return r.error();
  return out;
}

struct DocumentOptions {
  Input input = Input::Text;
  ReadOptions read = document_options();
};

// Reads a whole stored document: the record may be followed by blanks only;
// the first fault in text order is reported with its line and column. Read
// in one pass when it can be, else through the tree (the same answer).
template <class T>
Result<T, Error> read_document(std::string_view text, const DocumentOptions& options = {});

// read_document through the tree alone: the whole text parsed first, then
// read in text order.
template <class T>
Result<T, Error> read_document_through_tree(std::string_view text, const DocumentOptions& options = {}) {
  Document doc = parse_document(text, options.input);
  if (!doc.root) return Error{*doc.fault, position_at(text, doc.fault_at)};
  Reader r(options.read, &doc);
  r.allow_moves();
  T out{};
  if (!Codec<T>::read(r, *doc.root, out)) return r.error();
  if (doc.fault) return Error{*doc.fault, position_at(text, doc.fault_at)};
  return out;
}

// The one-pass read alone: the record, or none when the tree reader must
// read the text (a fault, or a shape the pass leaves to it).
template <class T>
std::optional<T> scan_document(std::string_view text, const DocumentOptions& options = {}) {
  constexpr std::size_t largest = 0xFFFFFFFEu;  // the tree's offsets are 32-bit
  if (text.size() > largest) return std::nullopt;
  Scanner s(text, options.input, options.read);
  std::optional<T> out(std::in_place);
  s.skip_ws();
  if (!Scan<T>::read(s, *out) || !s.at_end()) return std::nullopt;
  return out;
}

template <class T>
Result<T, Error> read_document(std::string_view text, const DocumentOptions& options) {
  if (auto scanned = scan_document<T>(text, options)) return std::move(*scanned);
  return read_document_through_tree<T>(text, options);
}

template <class T>
void write(Writer& w, const T& x) {
  Codec<T>::write(w, x);
}

template <class T>
void write(std::string& out, const T& x, Style style = Style::Compact) {
  Writer w(out, style);
  Codec<T>::write(w, x);
}

template <class T>
std::string to_compact_string(const T& x) {
  std::string out;
  write(out, x, Style::Compact);
  return out;
}

template <class T>
std::string to_indented_string(const T& x) {
  std::string out;
  write(out, x, Style::Indented);
  return out;
}

}  // namespace quorvane_lib::json
