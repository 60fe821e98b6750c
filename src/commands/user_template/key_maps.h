// The maps a capture gives ids to keys through, and the rewrite of property
// settings from ids to those keys.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "commands/template/template.h"

namespace quorvane_lib::commands::user_template {

using IdKeyMap = std::map<std::string, std::string, std::less<>>;

// Id -> key, one map per kind; the numbers of each run over the whole
// document (page1, database1, property1, row1, ...).
struct TemplateKeyMaps {
  IdKeyMap pages;
  IdKeyMap databases;
  IdKeyMap properties;
  IdKeyMap rows;
};

// One empty set of maps for a new document.
TemplateKeyMaps new_id_remap_maps();

// The id's key in `map`, added first as `prefix` followed by the count of
// entries plus one when the id has none.
std::string template_key_for(IdKeyMap& map, std::string_view prefix, std::string_view id);

// A stored property of a collection being captured.
struct CapturedProperty {
  std::string id;
  std::string name;
  std::string property_type;
  std::string config;
};

// The config text for the document: a relation's "collectionId" and a
// rollup's "relationPropertyId" and "targetPropertyId" become keys, members
// that name nothing captured are dropped, and the object is written compact
// in key order ("{}" for text that is no JSON object). Other types keep
// their text as stored.
std::string remap_property_config_ids(const CapturedProperty& property, const TemplateKeyMaps& maps);

// One TemplateProperty per stored property, in order, named by its key and
// with its config rewritten from ids to keys.
std::vector<templates::TemplateProperty> map_template_keys(const std::vector<CapturedProperty>& properties,
                                                const TemplateKeyMaps& maps);

// The keys of the ids the map holds, in list order; the others are left out.
std::vector<std::string> collect_template_lookups(const std::vector<std::string>& ids,
                                                  const IdKeyMap& map);

}  // namespace quorvane_lib::commands::user_template
