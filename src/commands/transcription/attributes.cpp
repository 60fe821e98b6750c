/*
 * Parses attribute text and looks up, compares and replaces keys in the parsed object. Lookup and
 * comparison both let the last of several equal keys win, and setting a key leaves a single member
 * for it, so the three agree on what an object holds.
 */
#include "commands/transcription/attributes.h"

#include <algorithm>
#include <map>

#include "json/parse.h"

namespace quorvane_lib::commands::transcription {

namespace {

const json::Value kNull = json::Value::null();

// An object as a map, the last value of a repeated key winning.
std::map<std::string_view, const json::Value*> members_of(const json::Value& object) {
  std::map<std::string_view, const json::Value*> out;
  // The map points into the object, which must outlive it.
  for (const auto& m : object.members) out[m.key] = &m.value;
  return out;
}

}  // namespace

std::optional<json::Value> parse_attributes(std::string_view bytes) {
  auto value = json::parse(bytes, {json::Input::Bytes});
  if (!value) return std::nullopt;
  return std::move(value).value();
}

const json::Value* attribute(const json::Value& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  // Searched from the back, so the last duplicate is met first.
  for (auto it = object.members.rbegin(); it != object.members.rend(); ++it)
    if (it->key == key) return &it->value;
  return nullptr;
}

bool same_json(const json::Value* a, const json::Value* b) {
  const json::Value& x = a ? *a : kNull;
  const json::Value& y = b ? *b : kNull;
  if (x.kind != y.kind) return false;
  switch (x.kind) {
    case json::Kind::Array:
      if (x.items.size() != y.items.size()) return false;
      for (std::size_t i = 0; i < x.items.size(); ++i)
        if (!same_json(&x.items[i], &y.items[i])) return false;
      return true;
    case json::Kind::Object: {
      auto mx = members_of(x);
      auto my = members_of(y);
      if (mx.size() != my.size()) return false;
      // Both maps are sorted by key, so walking them in step ignores member order:
      // {"a":1,"b":2,"a":3} equals {"b":2,"a":3}.
      for (auto ix = mx.begin(), iy = my.begin(); ix != mx.end(); ++ix, ++iy)
        if (ix->first != iy->first || !same_json(ix->second, iy->second)) return false;
      return true;
    }
    default:
      return x == y;
  }
}

void set_attribute(json::Value& object, std::string_view key, json::Value value) {
  // The key must not point into this object's own members, as they are erased before it is copied.
  std::erase_if(object.members, [&](const json::Member& m) { return m.key == key; });
  object.members.push_back(json::Member{std::string(key), std::move(value)});
}

}  // namespace quorvane_lib::commands::transcription
