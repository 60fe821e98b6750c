/*
 * Converts a cell between its JSON form and the variant, choosing the alternative by the value's
 * kind when reading and by the variant's index when writing. A blob travels as Base64 text inside
 * an object.
 */
#include "json/stored_cell.h"

namespace quorvane_lib::json {

namespace {

// Other members are ignored, but "blob" must occur exactly once and hold a string that decodes; on
// failure `out` is left untouched.
bool read_blob(const Value& v, Blob& out) {
  const Value* text = nullptr;
  for (const Member& m : v.members) {
    if (m.key != "blob") continue;
    if (text != nullptr) return false;  // a duplicate field
    text = &m.value;
  }
  if (text == nullptr || text->kind != Kind::String) return false;
  auto bytes = base64_decode(text->text);
  if (!bytes) return false;
  out.bytes = std::move(*bytes);
  return true;
}

}  // namespace

bool Codec<StoredCell>::read(Reader& r, const Value& v, StoredCell& out) {
  // The cell is taken whole before its form is decided.
  if (!r.check_tree(v)) return false;
  switch (v.kind) {
    case Kind::Null: out = std::monostate{}; return true;
    case Kind::Integer:
      if (auto i = v.as_i64()) {
        out = *i;
        return true;
      }
      // 9223372036854775808 is one past the signed range, so it lands here as a double. An Integer
      // always yields one, so the dereference needs no test.
      out = *v.as_double();
      return true;
    case Kind::Float: out = v.d; return true;
    case Kind::String: out = r.take_text(v); return true;
    case Kind::Object: {
      Blob blob;
      if (read_blob(v, blob)) {
        out = std::move(blob);
        return true;
      }
      break;
    }
    default: break;
  }
  return r.fail("data did not match any variant of untagged enum StoredCell", v.end);
}

void Codec<StoredCell>::write(Writer& w, const StoredCell& cell) {
  // The case numbers are positions in the StoredCell variant and must follow its order.
  switch (cell.index()) {
    case 0: w.null(); break;
    case 1: w.i64(std::get<1>(cell)); break;
    case 2: w.f64(std::get<2>(cell)); break;
    case 3: w.string(std::get<3>(cell)); break;
    default:
      w.begin_object();
      w.key("blob");
      w.string(base64_encode(std::get<4>(cell).bytes));
      w.end_object();
  }
}

}  // namespace quorvane_lib::json
