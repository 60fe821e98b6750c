/*
 * Handles the calls that read and shape the page tree: listing, fetching, creating, renaming,
 * moving and trashing pages. Each handler reads its arguments, gets the database and does its work
 * inside with_connection; the first failure becomes the answer. Changes end with
 * page_workspace_id, which is handed mark_pages so the workspace's catalog is marked. Renaming and
 * trashing also announce a study change after with_connection returns, while creating and moving
 * do not.
 */
#include "commands/page/locked.h"
#include "commands/page/page_commands.h"
#include "commands/page/page_list.h"
#include "commands/page/page_record.h"
#include "commands/study/shared/study_changed.h"
#include "core/i18n.h"
#include "core/ids.h"
#include "router/args.h"
#include "vault/layout_io.h"
#include "vault/records_json.h"
#include "vault/task_catalog.h"

namespace quorvane_lib::commands::page {

namespace {

using study::shared::emit_study_changed;
using study::shared::page_workspace_id;

void mark_pages(std::string_view workspace_id) { vault::task_catalog::mark_catalog_pages_changed(workspace_id); }

// Selects page_columns because read_page_row reads by position. Trashed pages are found too, as
// deleted_at is not part of the condition; an unknown id comes back as the database's no-row
// error.
Result<std::string> get_page_body(sqlite3* conn, std::string_view page_id) {
  auto stmt = db::prepare(conn, "SELECT " + std::string(page_columns) + " FROM pages WHERE id = ?1");
  if (!stmt) return db::to_command_error(stmt.error());
  auto page = db::db_query_row(stmt.value(), db::OneText{page_id}, read_page_row);
  if (!page) return db::to_command_error(page.error());
  return page_to_json(*page);
}

// Makes all its checks before the single UPDATE, so a refused move changes nothing. An absent
// parent moves the page to the top level and skips the parent checks.
Result<void> move_page_body(sqlite3* conn, const std::string& page_id, const std::optional<std::string>& parent_id) {
  // A trashed page counts as not found, so it has to be restored before it can be moved.
  auto workspace = db::query_one_sql<db::TextColumn>(
      conn, "SELECT workspace_id FROM pages WHERE id = ?1 AND deleted_at IS NULL", db::OneText{page_id});
  if (!workspace) return db::to_command_error(workspace.error());
  if (parent_id) {
    // The subtree check below would catch this as well, since a subtree includes its root; testing
    // it first gives the more fitting message and saves the queries.
    if (*parent_id == page_id) return CommandError::invalid(translate("error.page_contains_itself"));
    // The new parent must be a live folder. A missing page, a trashed one and a page of another
    // type all end in the same no-row error.
    auto parent_ws = db::query_one_sql<db::TextColumn>(
        conn, "SELECT workspace_id FROM pages WHERE id = ?1 AND page_type = 'folder' AND deleted_at IS NULL",
        db::OneText{*parent_id});
    if (!parent_ws) return db::to_command_error(parent_ws.error());
    if (*parent_ws != *workspace) return CommandError::invalid(translate("error.page_between_workspaces"));
    // Keeps the tree free of loops. With A over B over C, moving A under C finds C in A's subtree
    // and is refused; otherwise the three would form a ring cut off from the top level.
    auto inside = db::query_one_sql<db::BoolColumn>(
        conn, std::string(subtree_cte) + "SELECT EXISTS (SELECT 1 FROM subtree WHERE id = ?2)",
        db::TwoTexts{page_id, *parent_id});
    if (!inside) return db::to_command_error(inside.error());
    if (*inside) return CommandError::invalid(translate("error.page_into_descendant"));
  }
  db::SqlParams sibling{*workspace, parent_id};
  // The page goes last among its new siblings: with 0 and 1 taken it gets 2, and in an empty
  // folder 0. Its own row counts if the parent stays the same, so moving the last of 0, 1, 2
  // within its folder gives it 3. The gap is harmless, because only the order matters.
  auto order = db::query_one_sql<db::IntColumn>(
      conn,
      "SELECT IFNULL(MAX(sort_order), -1) + 1 FROM pages WHERE workspace_id = ?1 AND "
      "IFNULL(parent_id, '') = IFNULL(?2, '')",
      db::ParamList{sibling});
  if (!order) return db::to_command_error(order.error());
  // Only the place in the tree changes; updated_at and the revision stay as they were. Pages below
  // need no update, as they refer to their parent by id.
  db::SqlParams update{page_id, parent_id, *order};
  QV_TRY_DB(db::execute_sql(conn, "UPDATE pages SET parent_id = ?2, sort_order = ?3 WHERE id = ?1",
                            db::ParamList{update}));
  return page_workspace_id(conn, page_id, mark_pages);
}

}  // namespace

router::Answer list_pages(router::Call& call) {
  auto workspace = router::read_arg<std::string>(call, "workspaceId");
  if (!workspace) return std::move(workspace).error();
  auto database = database_of(call);
  if (!database) return std::move(database).error();
  return json_answer(with_connection(**database, [&](sqlite3* conn) { return list_pages_body(conn, *workspace); }));
}

router::Answer get_page(router::Call& call) {
  auto page_id = router::read_arg<std::string>(call, "pageId");
  if (!page_id) return std::move(page_id).error();
  auto database = database_of(call);
  if (!database) return std::move(database).error();
  return json_answer(with_connection(**database, [&](sqlite3* conn) { return get_page_body(conn, *page_id); }));
}

// Type, paper style and layout are checked further down in new_page_record, not here. Parent,
// paper style and layout may be left out, giving a top-level page with the defaults.
router::Answer create_page(router::Call& call) {
  auto workspace = router::read_arg<std::string>(call, "workspaceId");
  if (!workspace) return std::move(workspace).error();
  auto parent = router::read_optional_arg<std::string>(call, "parentId");
  if (!parent) return std::move(parent).error();
  auto title = router::read_arg<std::string>(call, "title");
  if (!title) return std::move(title).error();
  auto type = router::read_arg<std::string>(call, "pageType");
  if (!type) return std::move(type).error();
  auto paper = router::read_optional_arg<std::string>(call, "paperStyle");
  if (!paper) return std::move(paper).error();
  auto layout = router::read_optional_arg<vault::PageLayout>(call, "layout");
  if (!layout) return std::move(layout).error();
  auto database = database_of(call);
  if (!database) return std::move(database).error();
  return json_answer(with_connection(**database, [&](sqlite3* conn) -> Result<std::string> {
    auto page = create_page_body(conn, *workspace, *parent, *title, *type, *paper, *layout);
    if (!page) return std::move(page).error();
    // insert_page_record marks the catalog before its insert; this asks for the mark again once
    // the row exists.
    QV_TRY(page_workspace_id(conn, page->id, mark_pages));
    // The answer is built from the record in memory, including the id and sort order set on the
    // way, without reading the row back.
    return page_to_json(*page);
  }));
}

router::Answer rename_page(router::Call& call) {
  auto page_id = router::read_arg<std::string>(call, "pageId");
  if (!page_id) return std::move(page_id).error();
  auto title = router::read_arg<std::string>(call, "title");
  if (!title) return std::move(title).error();
  auto database = database_of(call);
  if (!database) return std::move(database).error();
  auto done = with_connection(**database, [&](sqlite3* conn) -> Result<void> {
    db::SqlParams p{*page_id, *title, now_millis()};
    // The title change raises the revision, unlike a move. No file is renamed, since file names
    // are built from the page id.
    QV_TRY_DB(db::execute_sql(conn, "UPDATE pages SET title = ?2, updated_at = ?3, revision = revision + 1 WHERE id = ?1",
                              db::ParamList{p}));
    return page_workspace_id(conn, *page_id, mark_pages);
  });
  if (done) emit_study_changed(call.app());
  return null_answer(std::move(done));
}

router::Answer move_page(router::Call& call) {
  auto page_id = router::read_arg<std::string>(call, "pageId");
  if (!page_id) return std::move(page_id).error();
  auto parent = router::read_optional_arg<std::string>(call, "parentId");
  if (!parent) return std::move(parent).error();
  auto database = database_of(call);
  if (!database) return std::move(database).error();
  return null_answer(with_connection(**database, [&](sqlite3* conn) { return move_page_body(conn, *page_id, *parent); }));
}

// Moves the page and everything below it to the trash; the rows remain, so restore_page can bring
// them back.
router::Answer delete_page(router::Call& call) {
  auto page_id = router::read_arg<std::string>(call, "pageId");
  if (!page_id) return std::move(page_id).error();
  auto database = database_of(call);
  if (!database) return std::move(database).error();
  auto done = with_connection(**database, [&](sqlite3* conn) -> Result<void> {
    // Pages below that were already trashed get the new time as well, so the whole subtree then
    // shows one deletion time.
    QV_TRY_DB(trash_page_subtree(conn, *page_id, now_millis()));
    return page_workspace_id(conn, *page_id, mark_pages);
  });
  // Announced only on success, and before the result is moved into the answer.
  if (done) emit_study_changed(call.app());
  return null_answer(std::move(done));
}

}  // namespace quorvane_lib::commands::page
