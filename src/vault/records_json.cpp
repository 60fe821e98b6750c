#include "vault/records_json.h"

#include <algorithm>

namespace quorvane_lib::vault {

namespace {

json::Value sorted_copy(const json::Value& v) {
  json::Value out = v;
  if (out.is_array()) {
    for (auto& item : out.items) item = sorted_copy(item);
  } else if (out.is_object()) {
    for (auto& m : out.members) m.value = sorted_copy(m.value);
    std::stable_sort(out.members.begin(), out.members.end(),
                     [](const json::Member& a, const json::Member& b) { return a.key < b.key; });
  }
  return out;
}

}  // namespace

std::string json_value_to_string(const json::Value& value) {
  return json::to_string(sorted_copy(value), json::Style::Compact);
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
