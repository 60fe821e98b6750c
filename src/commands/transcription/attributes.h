// Reading and changing keys of a block's attributes object, which is a
// free-form map: a key met twice counts with its last value.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "json/value.h"

namespace quorvane_lib::commands::transcription {

// The attributes text parsed from raw bytes: none when it is not JSON
// (invalid UTF-8 included).
std::optional<json::Value> parse_attributes(std::string_view bytes);

// The value of `key` in an object; none for an absent key or a non-object.
const json::Value* attribute(const json::Value& object, std::string_view key);

// Same kind and same value: texts byte for byte, integers by value, objects
// key by key whatever their order, arrays element by element. An absent
// value (nullptr) counts as null.
bool same_json(const json::Value* a, const json::Value* b);

// Sets `key` of an object to `value`, dropping every earlier member of it.
void set_attribute(json::Value& object, std::string_view key, json::Value value);

}  // namespace quorvane_lib::commands::transcription
