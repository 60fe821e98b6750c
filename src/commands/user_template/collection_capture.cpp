/*
 * Reads collections with their properties, rows and cells and builds template records that use
 * keys in place of ids. The first pass finds the collections by following relation properties, the
 * second gives keys to their properties and rows, and the third builds the records. The first two
 * fill the caller's key maps and the third only reads them, which lets a relation cell name a row
 * of a collection that comes later. A database error in any pass ends the capture.
 */
#include "commands/user_template/collection_capture.h"

#include <algorithm>
#include <set>
#include <utility>

#include "db/statement.h"
#include "json/parse.h"
#include "json/write.h"

namespace quorvane_lib::commands::user_template {

namespace {

struct CapturedRow {
  std::string id;
  std::string title;
};

// The first pass fills everything but `rows`, which stays empty until the second.
struct CapturedCollection {
  std::string id;
  std::string name;
  std::string view_type;
  std::vector<CapturedProperty> properties;
  std::vector<CapturedRow> rows;
};

// Reads by position, so the order has to match the property query in take_collections: id, name,
// property_type, config.
db::DbResult<CapturedProperty> read_property(const db::Row& row) {
  CapturedProperty p;
  auto id = db::row_text(row, 0);
  if (!id) return std::move(id).error();
  auto name = db::row_user_text(row, 1);
  if (!name) return std::move(name).error();
  auto type = db::row_text(row, 2);
  if (!type) return std::move(type).error();
  auto config = db::row_user_text(row, 3);
  if (!config) return std::move(config).error();
  return CapturedProperty{std::move(id).value(), std::move(name).value(), std::move(type).value(),
                          std::move(config).value()};
}

// Expects id and then title, as the row query of the second pass selects them.
db::DbResult<CapturedRow> read_row(const db::Row& row) {
  auto id = db::row_text(row, 0);
  if (!id) return std::move(id).error();
  auto title = db::row_user_text(row, 1);
  if (!title) return std::move(title).error();
  return CapturedRow{std::move(id).value(), std::move(title).value()};
}

// The relation target named by a property's settings, when there is one.
std::optional<std::string> relation_target(const CapturedProperty& property) {
  auto parsed = json::parse(property.config, {json::Input::Bytes});
  // Settings that cannot be parsed count as having no target rather than as an error, so the
  // property is still captured.
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const json::Value* target = parsed->find("collectionId");
  if (!target || !target->is_string() || target->string().empty()) return std::nullopt;
  return target->string();
}

// Pass 1: the collections in the order they are taken.
db::DbResult<std::vector<CapturedCollection>> take_collections(sqlite3* conn, const std::vector<std::string>& ids,
                                                               TemplateKeyMaps& maps) {
  // Pushed in reverse so that the first id asked for is the first one popped.
  std::vector<std::string> stack(ids.rbegin(), ids.rend());
  std::set<std::string, std::less<>> taken;
  std::vector<CapturedCollection> captured;
  auto head_query = db::prepare(conn, "SELECT name, view_type FROM collections WHERE id = ?1");
  if (!head_query) return std::move(head_query).error();
  while (!stack.empty()) {
    std::string id = std::move(stack.back());
    stack.pop_back();
    // An id is marked when popped, not when pushed, so it may wait on the stack twice but is taken
    // once. This also ends relation cycles, including a collection that relates to itself.
    if (!taken.insert(id).second) continue;
    auto head = db::db_query_tuple<db::UserTextColumn, db::TextColumn>(head_query.value(), db::OneText{id});
    if (!head) {
      // An id without a row stays marked, so it is not looked up again, and it draws no key and
      // leaves no gap in the numbers.
      if (db::is_no_row(head.error())) continue;
      return std::move(head).error();
    }
    auto& [name, view_type] = head.value();
    auto properties = db::query_rows_sql(conn,
                                         "SELECT id, name, property_type, config FROM collection_properties "
                                         "WHERE collection_id = ?1 ORDER BY sort_order, rowid",
                                         db::OneText{id}, read_property);
    if (!properties) return std::move(properties).error();
    // Reversed for the same reason as the starting ids. With A and B asked for, and A relating to
    // C and then D, the order is A, C, D, B when C and D lead nowhere new.
    for (auto p = properties->rbegin(); p != properties->rend(); ++p)
      if (p->property_type == "relation")
        if (auto target = relation_target(*p)) stack.push_back(std::move(*target));
    // Has to come before the id is moved into the record below.
    template_key_for(maps.databases, "database", id);
    captured.push_back({std::move(id), std::move(name), std::move(view_type),
                        std::move(properties).value(), {}});
  }
  return captured;
}

}  // namespace

// With "r1" keyed as "row1" and "r9" unknown, ["r1","r9"] becomes ["row1"]. Text that does not
// parse leaves the id list empty and takes the same path to "[]".
std::string remap_relation_value(std::string_view value, const IdKeyMap& rows) {
  std::vector<std::string> ids;
  auto parsed = json::parse(value, {json::Input::Bytes});
  if (parsed && parsed->is_array()) {
    for (const auto& item : parsed->items) {
      if (!item.is_string()) {
        // One item that is not a string discards the ids already read, so ["r1",3] gives "[]" and
        // not a partial list.
        ids.clear();
        break;
      }
      ids.push_back(item.string());
    }
  }
  std::string out = "[";
  bool first = true;
  for (const auto& key : collect_template_lookups(ids, rows)) {
    if (!first) out += ',';
    first = false;
    json::append_string(out, key);
  }
  return out + "]";
}

Result<std::vector<templates::TemplateDatabase>> capture_template_databases(sqlite3* conn,
                                                                           const std::vector<std::string>& ids,
                                                                           TemplateKeyMaps& maps) {
  auto taken = take_collections(conn, ids, maps);
  if (!taken) return db::to_command_error(taken.error());
  std::vector<CapturedCollection> collections = std::move(taken).value();

  // Pass 2: every property and row key before any record is built.
  for (auto& collection : collections) {
    for (const auto& property : collection.properties) template_key_for(maps.properties, "property", property.id);
    // The rowid settles equal sort_order values, so rows, and with them the key numbers, come in a
    // definite order.
    auto rows = db::query_rows_sql(
        conn, "SELECT id, title FROM collection_rows WHERE collection_id = ?1 ORDER BY sort_order, rowid",
        db::OneText{collection.id}, read_row);
    if (!rows) return db::to_command_error(rows.error());
    collection.rows = std::move(rows).value();
    for (const auto& row : collection.rows) template_key_for(maps.rows, "row", row.id);
  }

  // Pass 3: the records.
  auto values = db::prepare(conn, "SELECT property_id, value FROM collection_values WHERE row_id = ?1");
  if (!values) return db::to_command_error(values.error());
  std::vector<templates::TemplateDatabase> out;
  out.reserve(collections.size());
  for (const auto& collection : collections) {
    templates::TemplateDatabase database;
    // The lookup needs no test because take_collections drew a key for each collection it
    // returned; the row and property lookups below rest on the second pass in the same way.
    database.key = maps.databases.find(collection.id)->second;
    database.name = collection.name;
    database.viewType = collection.view_type;
    // A rollup may name a property of a later collection, so its settings can be rewritten only
    // once the second pass has finished for all of them.
    database.properties = map_template_keys(collection.properties, maps);
    for (const auto& row : collection.rows) {
      templates::TemplateRow record{maps.rows.find(row.id)->second, row.title, {}};
      auto cursor = db::db_query_rows(values.value(), db::OneText{row.id});
      if (!cursor) return db::to_command_error(cursor.error());
      for (;;) {
        auto next = cursor->next();
        if (!next) return db::to_command_error(next.error());
        // A result without a row marks the end of the cells; errors were handled just before.
        if (!next.value()) break;
        auto property_id = db::row_text(*next.value(), 0);
        if (!property_id) return db::to_command_error(property_id.error());
        auto text = db::row_user_text(*next.value(), 1);
        if (!text) return db::to_command_error(text.error());
        auto property = std::find_if(collection.properties.begin(), collection.properties.end(),
                                     [&](const CapturedProperty& p) { return p.id == *property_id; });
        // A cell whose property does not belong to this collection is left out of the record.
        if (property == collection.properties.end()) continue;
        std::string key = maps.properties.find(property->id)->second;
        // Relation cells hold row ids and go through the key map, where ids of rows not captured
        // fall away. Other cells keep their text as stored.
        record.values[key] =
            property->property_type == "relation" ? remap_relation_value(*text, maps.rows) : std::move(text).value();
      }
      database.rows.push_back(std::move(record));
    }
    out.push_back(std::move(database));
  }
  return out;
}

}  // namespace quorvane_lib::commands::user_template
