// The collection records as the interface sees them.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace quorvane_lib::commands::collection {

struct CollectionView {
  std::string id;
  std::string workspace_id;
  std::string name;
  std::string view_type;
  std::int64_t updated_at = 0;
};

struct CollectionProperty {
  std::string id;
  std::string collection_id;
  std::string name;
  std::string property_type;
  std::string config;  // JSON text, sent inside a string
  std::int64_t sort_order = 0;
};

struct CollectionRow {
  std::string id;
  std::string collection_id;
  std::string title;
  std::int64_t sort_order = 0;
  std::map<std::string, std::string> values;    // property id -> stored text
  std::map<std::string, std::string> computed;  // property id -> result text
};

struct CollectionData {
  CollectionView collection;
  std::vector<CollectionProperty> properties;
  std::vector<CollectionRow> rows;
};

void write_view(std::string& out, const CollectionView& view);
void write_property(std::string& out, const CollectionProperty& property);
void write_row(std::string& out, const CollectionRow& row);
void write_data(std::string& out, const CollectionData& data);

}  // namespace quorvane_lib::commands::collection
