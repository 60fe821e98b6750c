#include "vault/records_json.h"

#include <algorithm>
#include <vector>

namespace quorvane_lib::vault {

namespace {

// Writes the value with every object's keys in ascending byte order (equal
// keys in their order), without copying it.
void write_sorted(json::Writer& w, const json::Value& v) {
  if (v.is_array()) {
    w.begin_array();
    for (const auto& item : v.items) write_sorted(w, item);
    w.end_array();
  } else if (v.is_object()) {
    std::vector<const json::Member*> order;
    order.reserve(v.members.size());
    for (const auto& m : v.members) order.push_back(&m);
    std::stable_sort(order.begin(), order.end(),
                     [](const json::Member* a, const json::Member* b) { return a->key < b->key; });
    w.begin_object();
    for (const json::Member* m : order) {
      w.key(m->key);
      write_sorted(w, m->value);
    }
    w.end_object();
  } else {
    w.value(v);
  }
}

// At least the bytes the compact text takes, with room for a few escapes:
// a document holding an embedded recording is megabytes long, and growing
// the text step by step would copy it over and over.
std::size_t compact_size_hint(const json::Value& v) {
  std::size_t n = v.text.size() + 2;
  for (const auto& item : v.items) n += compact_size_hint(item) + 1;
  for (const auto& m : v.members) n += m.key.size() + 4 + compact_size_hint(m.value);
  return n;
}

}  // namespace

std::string json_value_to_string(const json::Value& value) {
  std::string out;
  const std::size_t hint = compact_size_hint(value);
  if (hint > 4096) out.reserve(hint + hint / 16);
  json::Writer w(out, json::Style::Compact);
  write_sorted(w, value);
  return out;
}

json::Value audio_anchor_to_json(const AudioAnchor& anchor) {
  std::vector<json::Member> members;
  members.push_back({"offsetMs", json::Value::from_uint(anchor.offsetMs)});
  members.push_back({"recordingId", json::Value::from_string(anchor.recordingId)});
  if (anchor.url) members.push_back({"url", json::Value::from_string(*anchor.url)});
  return json::Value::object(std::move(members));
}

std::string serialize_audio_anchor(const AudioAnchor& anchor) { return json::to_compact_string(anchor); }

}  // namespace quorvane_lib::vault
