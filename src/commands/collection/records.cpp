/*
 * Writes collection records as JSON text. Helpers for views, properties and rows take a
 * json::Writer, so the same field layout serves a record written alone and one nested in the whole
 * collection. The public functions set up the writer over the caller's string and hand it down.
 */
#include "commands/collection/records.h"

#include "json/write.h"

namespace quorvane_lib::commands::collection {

namespace {
// std::map iterates in key order, so equal maps are written with their keys in the same order.
void write_map(json::Writer& w, const std::map<std::string, std::string>& map) {
  w.begin_object();
  for (const auto& [key, value] : map) {
    w.key(key);
    w.string(value);
  }
  w.end_object();
}

void view_fields(json::Writer& w, const CollectionView& v) {
  w.begin_object();
  w.key("id"); w.string(v.id);
  w.key("workspaceId"); w.string(v.workspace_id);
  w.key("name"); w.string(v.name);
  w.key("viewType"); w.string(v.view_type);
  w.key("updatedAt"); w.i64(v.updated_at);
  w.end_object();
}

void property_fields(json::Writer& w, const CollectionProperty& p) {
  w.begin_object();
  w.key("id"); w.string(p.id);
  w.key("collectionId"); w.string(p.collection_id);
  w.key("name"); w.string(p.name);
  w.key("propertyType"); w.string(p.property_type);
  // The config goes out as one string holding JSON text, not as a nested object, so a reader has
  // to parse it separately.
  w.key("config"); w.string(p.config);
  w.key("sortOrder"); w.i64(p.sort_order);
  w.end_object();
}

void row_fields(json::Writer& w, const CollectionRow& r) {
  w.begin_object();
  w.key("id"); w.string(r.id);
  w.key("collectionId"); w.string(r.collection_id);
  w.key("title"); w.string(r.title);
  w.key("sortOrder"); w.i64(r.sort_order);
  w.key("values"); write_map(w, r.values);
  // Computed results stay apart from stored values, and a formula without a result has no key
  // here.
  w.key("computed"); write_map(w, r.computed);
  w.end_object();
}
}  // namespace

void write_view(std::string& out, const CollectionView& view) {
  json::Writer w(out);
  view_fields(w, view);
}
void write_property(std::string& out, const CollectionProperty& property) {
  json::Writer w(out);
  property_fields(w, property);
}
void write_row(std::string& out, const CollectionRow& row) {
  json::Writer w(out);
  row_fields(w, row);
}
void write_data(std::string& out, const CollectionData& data) {
  // One writer spans the whole document, so the helpers must receive it rather than start their
  // own.
  json::Writer w(out);
  w.begin_object();
  w.key("collection");
  view_fields(w, data.collection);
  w.key("properties");
  w.begin_array();
  for (const auto& p : data.properties) property_fields(w, p);
  w.end_array();
  w.key("rows");
  w.begin_array();
  for (const auto& r : data.rows) row_fields(w, r);
  w.end_array();
  w.end_object();
}

}  // namespace quorvane_lib::commands::collection
