/*
 * Hands out document keys for ids and rewrites lists and property settings to use them. Only
 * template_key_for adds to a map; the rest look up, so a key has to be drawn before they run or
 * the reference is lost. Unknown references are dropped, while a property that has no key of its
 * own gets an empty one.
 */
#include "commands/user_template/key_maps.h"

#include <string_view>
#include <utility>
#include <vector>

#include "json/parse.h"
#include "vault/records_json.h"

namespace quorvane_lib::commands::user_template {

TemplateKeyMaps new_id_remap_maps() { return {}; }

// With two entries and the prefix "row" a new id gets "row3", and asking again returns "row3". The
// numbers stay distinct as long as entries are not removed from the map.
std::string template_key_for(IdKeyMap& map, std::string_view prefix, std::string_view id) {
  if (auto found = map.find(id); found != map.end()) return found->second;
  std::string key(prefix);
  key += std::to_string(map.size() + 1);
  map.emplace(std::string(id), key);
  return key;
}

std::string remap_property_config_ids(const CapturedProperty& property, const TemplateKeyMaps& maps) {
  std::vector<std::string_view> members;
  const IdKeyMap* map = nullptr;
  if (property.property_type == "rollup") {
    members = {"relationPropertyId", "targetPropertyId"};
    map = &maps.properties;
  } else if (property.property_type == "relation") {
    members = {"collectionId"};
    map = &maps.databases;
  } else {
    // Returned without parsing, so even text that is not JSON passes through unchanged.
    return property.config;
  }
  auto parsed = json::parse(property.config, {json::Input::Bytes});
  if (!parsed || !parsed->is_object()) return "{}";
  std::vector<json::Member> kept;
  for (auto& member : parsed->members) {
    bool named = false;
    for (auto name : members) named = named || member.key == name;
    if (!named) {
      kept.push_back(std::move(member));
      continue;
    }
    // A reference that is not a string is dropped like an unknown one:
    // {"collectionId":7,"limit":1} becomes {"limit":1}.
    if (!member.value.is_string()) continue;
    auto found = map->find(member.value.string());
    if (found == map->end()) continue;
    kept.push_back({member.key, json::Value::from_string(found->second)});
  }
  return vault::json_value_to_string(json::Value::object(std::move(kept)));
}

std::vector<templates::TemplateProperty> map_template_keys(const std::vector<CapturedProperty>& properties,
                                                const TemplateKeyMaps& maps) {
  std::vector<templates::TemplateProperty> out;
  out.reserve(properties.size());
  for (const auto& property : properties) {
    auto key = maps.properties.find(property.id);
    out.push_back({key == maps.properties.end() ? std::string() : key->second, property.name,
                   property.property_type, remap_property_config_ids(property, maps)});
  }
  return out;
}

// An id listed twice gives its key twice.
std::vector<std::string> collect_template_lookups(const std::vector<std::string>& ids,
                                                  const IdKeyMap& map) {
  std::vector<std::string> keys;
  for (const auto& id : ids)
    if (auto found = map.find(id); found != map.end()) keys.push_back(found->second);
  return keys;
}

}  // namespace quorvane_lib::commands::user_template
