/*
 * Stores a workspace's tags and the links that attach them to tasks and events. Both link tables
 * are served by the same statements, whose table and column names come from tag_link_names while
 * the values are bound as parameters. Link rows hold the item id in column 0 and the tag after it,
 * so their tag is read from offset 1, and plain tag rows from the start. Creating a tag takes the
 * database lock itself and tells other windows only when a row was added; listing and deleting go
 * through the study road.
 */
#include "commands/study/tags/tags.h"

#include <unordered_set>

#include "commands/study/shared/road.h"
#include "commands/study/shared/rows.h"
#include "commands/study/shared/study_changed.h"
#include "commands/study/shared/text.h"
#include "core/i18n.h"
#include "core/ids.h"
#include "db/open.h"
#include "db/statement.h"
#include "router/args.h"
#include "vault/task_catalog.h"

namespace quorvane_lib::commands::study::tags {

namespace {

// `where` becomes part of the SQL, so it may hold only fixed text and parameter marks, with `j`
// for the link table and `t` for the tags. The ordering is by tag name over all items, not item by
// item.
std::string link_select(TagLinkTable link, std::string_view where) {
  auto names = tag_link_names(link);
  std::string sql = "SELECT j.";
  sql.append(names.key_column).append(", ").append(shared::study_tag_columns).append(" FROM ");
  sql.append(names.table).append(" j JOIN study_tags t ON t.id = j.tag_id WHERE ").append(where);
  return sql.append(" ORDER BY t.name");
}

// `where` comes last, so callers can let an ORDER BY or a LIMIT follow their condition, as
// create_study_tag_body does.
std::string tag_select(std::string_view where) {
  std::string sql = "SELECT ";
  return sql.append(shared::study_tag_columns).append(" FROM study_tags t WHERE ").append(where);
}

db::DbResult<StudyTag> read_tag(const db::Row& row) { return shared::read_study_tag_row(row); }

}  // namespace

namespace {

// Since the rows arrive in tag name order, appending keeps each item's list sorted. Rows (a,
// Exam), (b, Lab), (a, Oral) give a: Exam, Oral and b: Lab.
Result<ItemTags> load_tags_where(sqlite3* conn, TagLinkTable link, std::string_view where, const db::SqlParams& params) {
  auto rows = db::query_rows_sql(
      conn, link_select(link, where), db::ParamList{params},
      [](const db::Row& row) -> db::DbResult<std::pair<std::string, StudyTag>> {
        auto item = db::row_text(row, 0);
        if (!item) return std::move(item).error();
        auto tag = shared::read_study_tag_row(row, 1);
        if (!tag) return std::move(tag).error();
        return std::pair(std::move(item).value(), std::move(tag).value());
      });
  if (!rows) return db::to_command_error(rows.error());
  ItemTags out;
  for (auto& [item, tag] : *rows) out[item].push_back(std::move(tag));
  return out;
}

}  // namespace

Result<ItemTags> load_item_tags(sqlite3* conn, TagLinkTable link, std::string_view workspace_id) {
  return load_tags_where(conn, link, "t.workspace_id = ?1", {workspace_id});
}

// The ids travel as one bound text that json_each unpacks, so the statement stays the same for any
// number of items. An empty JSON array matches nothing and gives an empty map.
Result<ItemTags> load_item_tags(sqlite3* conn, TagLinkTable link, std::string_view workspace_id,
                                std::string_view item_ids) {
  const std::string where =
      "t.workspace_id = ?1 AND j." + std::string(tag_link_names(link).key_column) + " IN (SELECT value FROM json_each(?2))";
  return load_tags_where(conn, link, where, {workspace_id, item_ids});
}

// Deletes the old links, then adds the new ones one by one. An empty `tag_ids` therefore leaves
// the item without tags.
Result<std::vector<StudyTag>> replace_item_tags(sqlite3* conn, TagLinkTable link, std::string_view item_id,
                                                std::string_view workspace_id,
                                                const std::vector<std::string>& tag_ids) {
  auto names = tag_link_names(link);
  vault::task_catalog::mark_catalog_changed(workspace_id);
  QV_TRY_DB(db::execute_sql(conn, "DELETE FROM " + std::string(names.table) + " WHERE " +
                                      std::string(names.key_column) + " = ?1",
                            db::OneText{item_id}));
  // Selecting the id from `study_tags` makes the insert its own check: a tag that is missing or
  // belongs to another workspace adds no row. Prepared once and run for each distinct id.
  auto insert = db::prepare(conn, "INSERT INTO " + std::string(names.table) + " (" + std::string(names.key_column) +
                                      ", tag_id) SELECT ?1, id FROM study_tags WHERE id = ?2 AND workspace_id = ?3");
  if (!insert) return db::to_command_error(insert.error());
  // The views point into the strings of `tag_ids`, which stay alive and unchanged for the whole
  // loop.
  std::unordered_set<std::string_view> done;
  for (const std::string& tag_id : tag_ids) {
    if (!done.insert(tag_id).second) continue;
    db::SqlParams params{item_id, tag_id, workspace_id};
    auto inserted = db::db_execute(*insert, db::ParamList{params});
    if (!inserted) return db::to_command_error(inserted.error());
    // By now the old links are deleted and earlier tags may be linked, so the caller has to roll
    // back on this error.
    if (*inserted == 0)
      return CommandError::invalid(translate("error.unknown.tag_in_workspace", {{"value", tag_id}}));
  }
  // Read back from the tables, because the caller's ids carry neither the names nor the order the
  // answer needs.
  auto tags = db::query_rows_sql(conn, link_select(link, "j." + std::string(names.key_column) + " = ?1"),
                                 db::OneText{item_id}, [](const db::Row& row) { return shared::read_study_tag_row(row, 1); });
  return db::to_command_result(std::move(tags));
}

// NOCASE folds ASCII letters only: "exam" finds a stored "Exam", while "É" and "é" remain two
// names.
Result<CreatedTag> create_study_tag_body(sqlite3* conn, std::string_view workspace_id, std::string_view name,
                                         std::int64_t color) {
  auto trimmed = shared::trim_optional_text(std::string(name));
  if (!trimmed) return CommandError::invalid(translate("error.tag_name_empty"));
  // Of names equal but for ASCII case, the oldest-made id is the one kept.
  auto found = db::query_rows_sql(conn, tag_select("t.workspace_id = ?1 AND t.name = ?2 COLLATE NOCASE ORDER BY t.id LIMIT 1"),
                                  db::TwoTexts{workspace_id, *trimmed}, read_tag);
  if (!found) return db::to_command_error(found.error());
  // The requested color is ignored here; the stored tag keeps its own.
  if (!found->empty()) return CreatedTag{std::move(found->front()), false};
  StudyTag tag{new_id(), std::string(workspace_id), *trimmed, color};
  db::SqlParams params{tag.id, tag.workspace_id, tag.name, tag.color, now_millis()};
  QV_TRY_DB(db::execute_sql(conn,
                            "INSERT INTO study_tags (id, workspace_id, name, color, created_at, updated_at) "
                            "VALUES (?1, ?2, ?3, ?4, ?5, ?5)",
                            db::ParamList{params}));
  // Reached only after the insert has succeeded, so finding an existing tag marks nothing.
  vault::task_catalog::mark_catalog_changed(tag.workspace_id);
  return CreatedTag{std::move(tag), true};
}

Result<std::vector<StudyTag>> list_study_tags_body(sqlite3* conn, std::string_view workspace_id) {
  return db::to_command_result(
      db::query_rows_sql(conn, tag_select("t.workspace_id = ?1 ORDER BY t.name"), db::OneText{workspace_id}, read_tag));
}

// The workspace is read first, as the row that names it is about to go. This marks no catalog;
// delete_study_tag hands the workspace on instead.
Result<std::string> delete_study_tag_body(sqlite3* conn, std::string_view tag_id) {
  auto unknown = [&] { return CommandError::invalid(translate("error.unknown.tag", {{"value", tag_id}})); };
  auto workspace =
      db::query_one_sql<db::TextColumn>(conn, "SELECT workspace_id FROM study_tags WHERE id = ?1", db::OneText{tag_id});
  if (!workspace) {
    if (db::is_no_row(workspace.error())) return unknown();
    return db::to_command_error(workspace.error());
  }
  auto deleted = db::execute_sql(conn, "DELETE FROM study_tags WHERE id = ?1", db::OneText{tag_id});
  if (!deleted) return db::to_command_error(deleted.error());
  // The row was there for the query above but not for the DELETE, which is answered like an
  // unknown id.
  if (*deleted == 0) return unknown();
  return std::move(workspace).value();
}

// Without a color the tag gets 0. The arguments are read before the lock is taken, so a bad call
// never waits for the database.
router::Answer create_study_tag(router::Call& call) {
  auto database = call.state<db::Database>("database");
  if (!database) return std::move(database).error();
  auto workspace = router::read_arg<std::string>(call, "workspaceId");
  if (!workspace) return std::move(workspace).error();
  auto name = router::read_arg<std::string>(call, "name");
  if (!name) return std::move(name).error();
  auto color = router::read_optional_arg<std::int64_t>(call, "color");
  if (!color) return std::move(color).error();
  // The lambda limits the life of the guard: the lock is released when it returns, before the
  // change is announced and the JSON is built.
  Result<CreatedTag> created = [&]() -> Result<CreatedTag> {
    auto guard = db::lock_database(**database);
    if (!guard) return std::move(guard).error();
    return create_study_tag_body((*guard)->get(), *workspace, *name, color->value_or(0));
  }();
  if (!created) return std::move(created).error();
  // Other windows' planners list the new tag; an existing one changed nothing.
  if (created->inserted) shared::emit_study_changed(call.app());
  return router::Answer::json(json::to_compact_string(created->tag));
}

router::Answer list_study_tags(router::Call& call) {
  auto workspace = router::read_arg<std::string>(call, "workspaceId");
  if (!workspace) return std::move(workspace).error();
  return shared::read_on_study_road(call, [&](sqlite3* conn) -> Result<std::string> {
    auto tags = list_study_tags_body(conn, *workspace);
    if (!tags) return std::move(tags).error();
    return json::to_compact_string(*tags);
  });
}

// Passes only the workspace on; there is no JSON to answer with.
router::Answer delete_study_tag(router::Call& call) {
  auto tag_id = router::read_arg<std::string>(call, "tagId");
  if (!tag_id) return std::move(tag_id).error();
  return shared::change_on_study_road(call, [&](sqlite3* conn) -> Result<shared::StudyChange> {
    auto workspace = delete_study_tag_body(conn, *tag_id);
    if (!workspace) return std::move(workspace).error();
    return shared::StudyChange{std::move(workspace).value()};
  });
}

}  // namespace quorvane_lib::commands::study::tags
