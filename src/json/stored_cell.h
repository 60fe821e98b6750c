// One cell of a stored table row: null, an integer, a real, a text or a
// blob, written untagged ({"blob": Base64} for a blob).
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "json/record.h"

namespace quorvane_lib::json {

struct Blob {
  std::vector<std::uint8_t> bytes;
  bool operator==(const Blob&) const = default;
};

using StoredCell = std::variant<std::monostate, std::int64_t, double, std::string, Blob>;

// Tried in order: null, a signed 64-bit integer, any number (so an integer
// beyond i64 is a real), a string, an object with a Base64 `blob`. Anything
// else, a bad blob included, fails as one untagged text.
template <>
struct Codec<StoredCell> {
  static bool read(Reader& r, const Value& v, StoredCell& out);
  static void write(Writer& w, const StoredCell& cell);
};

}  // namespace quorvane_lib::json
