/*
 * Stores and serves collections: tables with typed properties, rows and one value per row and
 * property. Each handler fetches the database state and its arguments, takes the database lock,
 * runs its SQL and answers with JSON or null. The functions that take a sqlite3 handle do no
 * locking of their own, so the handlers hold the lock around them. Reading a collection gathers
 * its properties, then its rows, then each row's values, and finishes each row with its computed
 * columns.
 */
#include "commands/collection/collection.h"

#include <array>

#include "commands/collection/computed.h"
#include "core/i18n.h"
#include "core/ids.h"
#include "db/open.h"
#include "db/statement.h"
#include "json/parse.h"
#include "json/write.h"
#include "router/args.h"
#include "vault/unicode.h"

namespace quorvane_lib::commands::collection {

namespace {

// Compared exactly, case included: "Board" is refused. The array size has to change along with the
// list.
constexpr std::array<std::string_view, 4> kViewTypes = {"table", "board", "gallery", "list"};
// Checked when a property is added. The update handler changes only the name and config, so a
// property keeps the type it was created with.
constexpr std::array<std::string_view, 8> kPropertyTypes = {"text",     "number", "checkbox", "date",
                                                            "select",   "relation", "rollup", "formula"};

CommandError invalid_with_value(std::string_view key, std::string_view value) {
  return CommandError::invalid(translate(key, {{"value", value}}));
}

// Holds timestamps at zero or above: a clock set before the epoch, say -5, is stored as 0.
std::int64_t now() {
  auto t = now_millis();
  return t < 0 ? 0 : t;
}

// Reads by position, so the column order here must match the SELECT lists of both load_collection
// and list_workspace_collections. The name, being typed by the user, goes through row_user_text,
// while the other texts use row_text. The view is filled only once every column has been read.
db::DbResult<CollectionView> read_collection_view_row(const db::Row& row) {
  CollectionView v;
  auto id = db::row_text(row, 0);
  if (!id) return std::move(id).error();
  auto ws = db::row_text(row, 1);
  if (!ws) return std::move(ws).error();
  auto name = db::row_user_text(row, 2);
  if (!name) return std::move(name).error();
  auto view = db::row_text(row, 3);
  if (!view) return std::move(view).error();
  auto updated = db::row_int(row, 4);
  if (!updated) return std::move(updated).error();
  v.id = std::move(id).value();
  v.workspace_id = std::move(ws).value();
  v.name = std::move(name).value();
  v.view_type = std::move(view).value();
  v.updated_at = updated.value();
  return v;
}

db::DbResult<CollectionProperty> read_property_row(const db::Row& row) {
  CollectionProperty p;
  // Position in this array is the column number in the SELECT, so column 3 lands in property_type.
  // Reordering either side alone would put texts in the wrong fields without an error.
  std::array<std::string*, 5> texts = {&p.id, &p.collection_id, &p.name, &p.property_type, &p.config};
  for (int i = 0; i < 5; ++i) {
    auto t = i == 2 ? db::row_user_text(row, i) : db::row_text(row, i);
    if (!t) return std::move(t).error();
    *texts[i] = std::move(t).value();
  }
  auto order = db::row_int(row, 5);
  if (!order) return std::move(order).error();
  p.sort_order = order.value();
  return p;
}

db::DbResult<CollectionRow> read_row_row(const db::Row& row) {
  CollectionRow r;
  std::array<std::string*, 3> texts = {&r.id, &r.collection_id, &r.title};
  // Column 2 is the title, the one text here that the user writes, hence the different reader.
  for (int i = 0; i < 3; ++i) {
    auto t = i == 2 ? db::row_user_text(row, i) : db::row_text(row, i);
    if (!t) return std::move(t).error();
    *texts[i] = std::move(t).value();
  }
  auto order = db::row_int(row, 3);
  if (!order) return std::move(order).error();
  r.sort_order = order.value();
  return r;
}

// Runs a query with a single text parameter and converts every row through the given reader. The
// statement and its cursor are local, so the rows are collected into a vector before they go away.
// The first failure, in preparing, binding or reading, is returned in place of the list.
template <class T>
db::DbResult<std::vector<T>> query_all(sqlite3* handle, std::string_view sql, std::string_view param,
                                       db::DbResult<T> (*reader)(const db::Row&)) {
  auto stmt = db::prepare(handle, sql);
  if (!stmt) return std::move(stmt).error();
  auto rows = db::db_query_rows(stmt.value(), db::OneText{param});
  if (!rows) return std::move(rows).error();
  return db::collect_rows(rows.value(), reader);
}

db::DbResult<std::int64_t> next_position(sqlite3* handle, std::string_view table, std::string_view collection_id) {
  // `table` is one of two fixed names.
  std::string sql = "SELECT IFNULL(MAX(sort_order), -1) + 1 FROM ";
  // A table name cannot be bound as an SQL parameter, so it is joined into the text; the
  // collection id, which comes from the caller, is bound.
  sql.append(table).append(" WHERE collection_id = ?1");
  // MAX over no rows is NULL, which IFNULL turns into -1, so the first item gets -1 + 1 = 0. With
  // positions 0, 1 and 4 the next is 5: gaps left by deletions are not filled.
  return db::query_one_sql<db::IntColumn>(handle, sql, db::OneText{collection_id});
}

}  // namespace

Result<void> check_view_type(std::string_view view_type) {
  for (auto v : kViewTypes)
    if (v == view_type) return {};
  return invalid_with_value("error.unknown.collection_view", view_type);
}

Result<void> check_property_type(std::string_view property_type) {
  for (auto t : kPropertyTypes)
    if (t == property_type) return {};
  return invalid_with_value("error.unknown.property_type", property_type);
}

// Tests only that the text parses as JSON. The parsed value is dropped and callers store the
// original text, spacing included.
Result<void> check_property_config(std::string_view config) {
  auto parsed = json::parse(config);
  if (!parsed) return CommandError::invalid("invalid property config: " + parsed.error().text());
  return {};
}

// Returns the whole collection or the first error, never a part of it. The collection's own record
// is read first, so a failure there stops the work before the properties and rows are queried.
Result<CollectionData> load_collection(sqlite3* handle, std::string_view collection_id) {
  CollectionData data;
  {
    // The inner block ends the life of this statement and its result before the next queries
    // start.
    auto stmt = db::prepare(handle, "SELECT id, workspace_id, name, view_type, updated_at FROM collections WHERE id = ?1");
    if (!stmt) return db::to_command_error(stmt.error());
    auto view = db::db_query_row(stmt.value(), db::OneText{collection_id}, read_collection_view_row);
    if (!view) return db::to_command_error(view.error());
    data.collection = std::move(view).value();
  }
  // Ties on sort_order fall back to rowid, which keeps the order the same from one read to the
  // next. The rows query below does likewise.
  auto properties = query_all<CollectionProperty>(
      handle,
      "SELECT id, collection_id, name, property_type, config, sort_order FROM collection_properties "
      "WHERE collection_id = ?1 ORDER BY sort_order, rowid",
      collection_id, read_property_row);
  if (!properties) return db::to_command_error(properties.error());
  data.properties = std::move(properties).value();
  auto rows = query_all<CollectionRow>(
      handle,
      "SELECT id, collection_id, title, sort_order FROM collection_rows WHERE collection_id = ?1 "
      "ORDER BY sort_order, rowid",
      collection_id, read_row_row);
  if (!rows) return db::to_command_error(rows.error());
  data.rows = std::move(rows).value();

  // Both statements stay prepared across the rows.
  auto values = db::prepare(handle, "SELECT property_id, value FROM collection_values WHERE row_id = ?1");
  if (!values) return db::to_command_error(values.error());
  auto related = prepare_related_values(handle);
  if (!related) return db::to_command_error(related.error());
  // Costs one values query per row. The rows are taken by reference because the values and
  // computed columns are written into data.rows itself.
  for (auto& row : data.rows) {
    // The same statement is run again with the next row's id. The cursor belongs to this turn of
    // the loop, so it is gone before the statement is used for another row.
    auto cursor = db::db_query_rows(values.value(), db::OneText{row.id});
    if (!cursor) return db::to_command_error(cursor.error());
    for (;;) {
      auto next = cursor.value().next();
      if (!next) return db::to_command_error(next.error());
      // A step has three outcomes: an error, a row, or an empty result that marks the end. The
      // error has to be tested first, since only a successful step has a value to look at.
      if (!next.value()) break;
      auto property = db::row_text(*next.value(), 0);
      if (!property) return db::to_command_error(property.error());
      auto value = db::row_user_text(*next.value(), 1);
      if (!value) return db::to_command_error(value.error());
      // Keyed by property id, not by name, so renaming a property leaves its values attached.
      row.values[std::move(property).value()] = std::move(value).value();
    }
    // Runs only after the loop above has put the row's stored values in place, and receives the
    // full property list along with them.
    auto computed = compute_row_columns(related.value(), data.properties, row);
    if (!computed) return db::to_command_error(computed.error());
  }
  return data;
}

// Appends the row after the current last one. The returned row has no entries in its values, as
// none are stored for it yet.
Result<CollectionRow> create_collection_row(sqlite3* handle, std::string_view collection_id, std::string_view title) {
  CollectionRow row;
  row.id = new_id();
  row.collection_id = std::string(collection_id);
  row.title = std::string(title);
  std::int64_t at = now();
  // The position is read in one statement and used in another, so the lock must cover both;
  // otherwise two simultaneous additions could receive the same position.
  auto position = next_position(handle, "collection_rows", collection_id);
  if (!position) return db::to_command_error(position.error());
  row.sort_order = position.value();
  // ?5 is used twice, giving a new row equal creation and update times.
  auto inserted = db::execute_sql(
      handle,
      "INSERT INTO collection_rows (id, collection_id, title, sort_order, created_at, updated_at) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?5)",
      db::ParamList{{row.id, row.collection_id, row.title, row.sort_order, at}});
  if (!inserted) return db::to_command_error(inserted.error());
  return row;
}

Result<CollectionProperty> add_property(sqlite3* handle, std::string_view collection_id, std::string_view name,
                                        std::string_view property_type, const std::optional<std::string>& config) {
  // Tested here as well as in the handler, so that a direct caller of this function gets the same
  // check.
  QV_TRY(check_property_type(property_type));
  CollectionProperty property;
  property.id = new_id();
  property.collection_id = std::string(collection_id);
  property.name = std::string(name);
  property.property_type = std::string(property_type);
  auto position = next_position(handle, "collection_properties", collection_id);
  if (!position) return db::to_command_error(position.error());
  property.sort_order = position.value();
  // A missing config becomes an empty object, so the column always holds JSON. The default goes
  // through the same check as a given text.
  property.config = config ? *config : std::string("{}");
  QV_TRY(check_property_config(property.config));
  auto inserted = db::execute_sql(
      handle,
      "INSERT INTO collection_properties (id, collection_id, name, property_type, config, sort_order) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
      db::ParamList{{property.id, property.collection_id, property.name, property.property_type, property.config,
                     property.sort_order}});
  if (!inserted) return db::to_command_error(inserted.error());
  return property;
}

// Most recently updated first; for equal times, the later rowid comes first. The row and value
// handlers below touch collection_rows.updated_at and not this column, so editing cells does not
// by itself issue an update that moves a collection up.
Result<std::vector<CollectionView>> list_workspace_collections(sqlite3* handle, std::string_view workspace_id) {
  auto views = query_all<CollectionView>(
      handle,
      "SELECT id, workspace_id, name, view_type, updated_at FROM collections WHERE workspace_id = ?1 "
      "ORDER BY updated_at DESC, rowid DESC",
      workspace_id, read_collection_view_row);
  if (!views) return db::to_command_error(views.error());
  return std::move(views).value();
}

// ---------------------------------------------------------------------------
// Handlers

namespace {

// Expands to several statements with a return inside, so it works only at the top level of a
// handler whose parameter is named call. The variable is a reference into the _arg result declared
// beside it, which lives until the handler returns.
#define QV_ARG(var, key)                               \
  auto var##_arg = router::read_arg<std::string>(call, key); \
  if (!var##_arg) return std::move(var##_arg).error(); \
  const std::string& var = var##_arg.value();

// Leaves the handler with the error when the "database" state cannot be had. As above, the name
// refers into a local that must stay in scope.
#define QV_STATE(var)                                                  \
  auto var##_state = call.state<db::Database>("database");            \
  if (!var##_state) return std::move(var##_state).error();            \
  auto& var = var##_state.value();

// The lock object is a local of the handler, so the lock is held from this line to the return,
// including while the answer is written. The raw handle must not be kept beyond that.
#define QV_LOCK(guard, state)                 \
  auto guard##_lock = db::lock_database(*state); \
  if (!guard##_lock) return std::move(guard##_lock).error(); \
  sqlite3* guard = (*guard##_lock.value()).get();

router::Answer json_of_data(const Result<CollectionData>& data) {
  if (!data) return data.error();
  std::string out;
  write_data(out, data.value());
  return router::Answer::json(std::move(out));
}

// Drops the count of changed rows: for the handlers that end with it, an id that matches nothing
// still answers null. update_collection_property tests the count itself for that reason.
router::Answer null_or_error(const db::DbResult<std::int64_t>& changed) {
  if (!changed) return db::to_command_error(changed.error());
  return router::Answer::null();
}

}  // namespace

// Reads its argument before the state, while the other handlers do the reverse; it matters only
// for which error is reported when both fail.
router::Answer list_collections(router::Call& call) {
  QV_ARG(workspace_id, "workspaceId");
  QV_STATE(state);
  QV_LOCK(handle, state);
  auto views = list_workspace_collections(handle, workspace_id);
  if (!views) return views.error();
  std::string out = "[";
  for (std::size_t i = 0; i < views.value().size(); ++i) {
    if (i) out.push_back(',');
    write_view(out, views.value()[i]);
  }
  out.push_back(']');
  return router::Answer::json(std::move(out));
}

router::Answer get_collection(router::Call& call) {
  QV_STATE(state);
  QV_ARG(collection_id, "collectionId");
  QV_LOCK(handle, state);
  return json_of_data(load_collection(handle, collection_id));
}

router::Answer create_collection(router::Call& call) {
  QV_STATE(state);
  QV_ARG(workspace_id, "workspaceId");
  QV_ARG(name, "name");
  QV_ARG(view_type, "viewType");
  // Refuses a bad view type before the lock is taken, so that an invalid call does not hold up
  // others.
  if (auto checked = check_view_type(view_type); !checked) return checked.error();
  QV_LOCK(handle, state);
  std::string id = new_id();
  std::int64_t at = now();
  auto inserted = db::execute_sql(
      handle,
      "INSERT INTO collections (id, workspace_id, name, view_type, created_at, updated_at) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?5)",
      db::ParamList{{id, workspace_id, name, view_type, at}});
  if (!inserted) return db::to_command_error(inserted.error());
  // Reads the new collection back under the same lock, so the answer has the same form as that of
  // get_collection and shows what was stored.
  return json_of_data(load_collection(handle, id));
}

router::Answer update_collection(router::Call& call) {
  QV_STATE(state);
  QV_ARG(collection_id, "collectionId");
  QV_ARG(name, "name");
  QV_ARG(view_type, "viewType");
  if (auto checked = check_view_type(view_type); !checked) return checked.error();
  QV_LOCK(handle, state);
  // The parameters are numbered, so the id can be ?1 although it appears last in the SQL. The list
  // must keep the order id, name, view type, time.
  return null_or_error(db::execute_sql(handle,
                                       "UPDATE collections SET name = ?2, view_type = ?3, updated_at = ?4 WHERE id = ?1",
                                       db::ParamList{{collection_id, name, view_type, now()}}));
}

router::Answer delete_collection(router::Call& call) {
  QV_STATE(state);
  QV_ARG(collection_id, "collectionId");
  QV_LOCK(handle, state);
  return null_or_error(db::execute_sql(handle, "DELETE FROM collections WHERE id = ?1", db::OneText{collection_id}));
}

router::Answer add_collection_row(router::Call& call) {
  QV_STATE(state);
  QV_ARG(collection_id, "collectionId");
  QV_ARG(title, "title");
  QV_LOCK(handle, state);
  auto row = create_collection_row(handle, collection_id, title);
  if (!row) return row.error();
  std::string out;
  write_row(out, row.value());
  return router::Answer::json(std::move(out));
}

router::Answer update_collection_row(router::Call& call) {
  QV_STATE(state);
  QV_ARG(row_id, "rowId");
  QV_ARG(title, "title");
  QV_LOCK(handle, state);
  return null_or_error(db::execute_sql(handle, "UPDATE collection_rows SET title = ?2, updated_at = ?3 WHERE id = ?1",
                                       db::ParamList{{row_id, title, now()}}));
}

router::Answer delete_collection_row(router::Call& call) {
  QV_STATE(state);
  QV_ARG(row_id, "rowId");
  QV_LOCK(handle, state);
  return null_or_error(db::execute_sql(handle, "DELETE FROM collection_rows WHERE id = ?1", db::OneText{row_id}));
}

router::Answer add_collection_property(router::Call& call) {
  QV_STATE(state);
  QV_ARG(collection_id, "collectionId");
  QV_ARG(name, "name");
  QV_ARG(property_type, "propertyType");
  auto config = router::read_optional_arg<std::string>(call, "config");
  if (!config) return std::move(config).error();
  // The type is tested before the lock is taken.
  if (auto checked = check_property_type(property_type); !checked) return checked.error();
  QV_LOCK(handle, state);
  // The config is checked inside this call, hence under the lock, unlike the type.
  auto property = add_property(handle, collection_id, name, property_type, config.value());
  if (!property) return property.error();
  std::string out;
  write_property(out, property.value());
  return router::Answer::json(std::move(out));
}

router::Answer update_collection_property(router::Call& call) {
  QV_STATE(state);
  QV_ARG(property_id, "propertyId");
  QV_ARG(name, "name");
  QV_ARG(config, "config");
  QV_LOCK(handle, state);
  // A view into name, which stays alive until the handler returns. The trimmed form is what gets
  // stored: "  Due " becomes "Due", and a name made only of blanks is refused.
  std::string_view trimmed = vault::trim(name);
  if (trimmed.empty()) return CommandError::invalid(translate("error.property_needs_name"));
  if (auto checked = check_property_config(config); !checked) return checked.error();
  auto changed = db::execute_sql(handle, "UPDATE collection_properties SET name = ?2, config = ?3 WHERE id = ?1",
                                 db::ParamList{{property_id, trimmed, config}});
  if (!changed) return db::to_command_error(changed.error());
  // SQLite counts the rows matched by the WHERE clause, even if the new values equal the old ones.
  // Zero therefore means that the id does not exist, not that nothing differed.
  if (changed.value() == 0) return invalid_with_value("error.unknown.property", property_id);
  return router::Answer::null();
}

router::Answer delete_collection_property(router::Call& call) {
  QV_STATE(state);
  QV_ARG(property_id, "propertyId");
  QV_LOCK(handle, state);
  return null_or_error(
      db::execute_sql(handle, "DELETE FROM collection_properties WHERE id = ?1", db::OneText{property_id}));
}

// Writes one cell, then marks its row as updated. The value is stored as the text received,
// without comparing it to the property's type.
router::Answer set_collection_value(router::Call& call) {
  QV_STATE(state);
  QV_ARG(row_id, "rowId");
  QV_ARG(property_id, "propertyId");
  QV_ARG(value, "value");
  QV_LOCK(handle, state);
  // Inserts the first value of a cell and overwrites later ones: setting "3" and then "5" leaves
  // one record holding "5". The conflict clause needs a unique constraint on the pair row_id,
  // property_id, and excluded.value is the value that was about to be inserted.
  auto set = db::execute_sql(handle,
                             "INSERT INTO collection_values (row_id, property_id, value) VALUES (?1, ?2, ?3) "
                             "ON CONFLICT(row_id, property_id) DO UPDATE SET value = excluded.value",
                             db::ParamList{{row_id, property_id, value}});
  if (!set) return db::to_command_error(set.error());
  // Reached only when the value was stored, so a failed write leaves the row's update time as it
  // was.
  return null_or_error(db::execute_sql(handle, "UPDATE collection_rows SET updated_at = ?2 WHERE id = ?1",
                                       db::ParamList{{row_id, now()}}));
}

}  // namespace quorvane_lib::commands::collection
