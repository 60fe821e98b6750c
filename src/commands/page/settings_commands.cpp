/*
 * Handles the calls that change one setting of a page: icon, favorite flag, paper style, layout
 * and heading numbering. Each handler reads its arguments first, then passes its change to
 * run_setting, which gets the database, runs the change and afterwards has the workspace's catalog
 * marked. Icon, favorite and paper style are a single UPDATE. Layout and heading numbering go
 * through update_with_refresh, which also raises the revision and refreshes the page file in the
 * same transaction.
 */
#include "commands/content/page_links.h"
#include "commands/page/locked.h"
#include "commands/page/page_commands.h"
#include "commands/page/page_record.h"
#include "commands/study/shared/study_changed.h"
#include "core/i18n.h"
#include "core/ids.h"
#include "router/args.h"
#include "vault/layout_io.h"
#include "vault/task_catalog.h"

namespace quorvane_lib::commands::page {

namespace {

void mark_pages(std::string_view workspace_id) { vault::task_catalog::mark_catalog_pages_changed(workspace_id); }

// The update, the page-file refresh and the catalog mark, with the update and
// refresh in one transaction so the revision and the file stay in step.
Result<void> update_with_refresh(sqlite3* conn, const std::string& page_id, std::string_view sql,
                                 const db::SqlParams& params) {
  // SQLite refuses a BEGIN inside an open transaction, so the connection must not be in one when
  // this is called.
  QV_TRY_DB(db::run_statement(conn, "BEGIN"));
  // The lambda runs at once. Its early returns only leave the lambda, so each failure arrives at
  // the single rollback below instead of leaving the transaction open.
  auto body = [&]() -> Result<void> {
    auto changed = db::execute_sql(conn, sql, db::ParamList{params});
    if (!changed) return db::to_command_error(changed.error());
    if (*changed == 0) return CommandError::invalid(translate("error.unknown.page", {{"value", page_id}}));
    return content::refresh_page_file_and_index(conn, page_id);
  }();
  if (!body) {
    (void)db::run_statement(conn, "ROLLBACK");
    return body;
  }
  // A failed COMMIT can leave the transaction open in SQLite, which would make the next BEGIN on
  // this connection fail; hence the rollback here too.
  if (auto committed = db::run_statement(conn, "COMMIT"); !committed) {
    (void)db::run_statement(conn, "ROLLBACK");
    return db::to_command_error(committed.error());
  }
  return ok();
}

// The body gets the connection and returns a Result<void>. If it fails, the catalog is not marked
// and its error becomes the answer; on success the answer is null.
template <class F>
router::Answer run_setting(router::Call& call, const std::string& page_id, F&& body) {
  auto database = database_of(call);
  if (!database) return std::move(database).error();
  return null_answer(with_connection(**database, [&](sqlite3* conn) -> Result<void> {
    QV_TRY(body(conn));
    return study::shared::page_workspace_id(conn, page_id, mark_pages);
  }));
}

}  // namespace

// The layout is validated before the transaction begins, so a bad one never touches the row or the
// file.
Result<void> update_page_layout(sqlite3* conn, const std::string& page_id, const vault::PageLayout& layout) {
  QV_TRY(vault::validate_page_layout(layout));
  db::SqlParams p{page_id, layout.mode, layout.paperSize, layout.orientation, layout.marginMm, now_millis()};
  return update_with_refresh(conn, page_id,
                             "UPDATE pages SET layout_mode = ?2, paper_size = ?3, orientation = ?4, margin_mm = ?5, "
                             "updated_at = ?6, revision = revision + 1 WHERE id = ?1",
                             p);
}

Result<void> update_page_heading_numbering(sqlite3* conn, const std::string& page_id, const std::string& numbering) {
  // Only the verdict of the parse is used; the text is stored as it was given.
  QV_TRY(vault::parse_heading_numbering(numbering));
  db::SqlParams p{page_id, numbering, now_millis()};
  return update_with_refresh(conn, page_id,
                             "UPDATE pages SET heading_numbering = ?2, updated_at = ?3, revision = revision + 1 "
                             "WHERE id = ?1",
                             p);
}

// Updates updated_at but not the revision, and does not refresh the page file.
router::Answer set_page_icon(router::Call& call) {
  auto page_id = router::read_arg<std::string>(call, "pageId");
  if (!page_id) return std::move(page_id).error();
  auto icon = router::read_optional_arg<std::string>(call, "icon");
  if (!icon) return std::move(icon).error();
  return run_setting(call, *page_id, [&](sqlite3* conn) -> Result<void> {
    // The icon is optional: when the call leaves it out, NULL is stored and the page loses its
    // icon.
    db::SqlParams p{*page_id, *icon, now_millis()};
    QV_TRY_DB(db::execute_sql(conn, "UPDATE pages SET icon = ?2, updated_at = ?3 WHERE id = ?1", db::ParamList{p}));
    return ok();
  });
}

// Leaves updated_at and the revision alone, so marking a favorite does not make the page look
// edited.
router::Answer set_page_favorite(router::Call& call) {
  auto page_id = router::read_arg<std::string>(call, "pageId");
  if (!page_id) return std::move(page_id).error();
  auto favorite = router::read_arg<bool>(call, "favorite");
  if (!favorite) return std::move(favorite).error();
  return run_setting(call, *page_id, [&](sqlite3* conn) -> Result<void> {
    db::SqlParams p{*page_id, *favorite ? 1 : 0};
    QV_TRY_DB(db::execute_sql(conn, "UPDATE pages SET is_favorite = ?2 WHERE id = ?1", db::ParamList{p}));
    return ok();
  });
}

router::Answer set_page_paper_style(router::Call& call) {
  auto page_id = router::read_arg<std::string>(call, "pageId");
  if (!page_id) return std::move(page_id).error();
  auto paper = router::read_arg<std::string>(call, "paperStyle");
  if (!paper) return std::move(paper).error();
  // Checked before the database is asked for, so an unknown style is refused without any write.
  if (auto checked = check_paper_style(*paper); !checked) return std::move(checked).error();
  return run_setting(call, *page_id, [&](sqlite3* conn) -> Result<void> {
    db::SqlParams p{*page_id, *paper, now_millis()};
    QV_TRY_DB(db::execute_sql(conn, "UPDATE pages SET paper_style = ?2, updated_at = ?3 WHERE id = ?1",
                              db::ParamList{p}));
    return ok();
  });
}

router::Answer set_page_layout(router::Call& call) {
  auto page_id = router::read_arg<std::string>(call, "pageId");
  if (!page_id) return std::move(page_id).error();
  auto layout = vault::parse_page_layout_arg(call);
  if (!layout) return std::move(layout).error();
  // The layout's values are validated inside update_page_layout, so other callers of that function
  // get the same check.
  return run_setting(call, *page_id, [&](sqlite3* conn) { return update_page_layout(conn, *page_id, *layout); });
}

router::Answer set_page_heading_numbering(router::Call& call) {
  auto page_id = router::read_arg<std::string>(call, "pageId");
  if (!page_id) return std::move(page_id).error();
  auto numbering = router::read_arg<std::string>(call, "numbering");
  if (!numbering) return std::move(numbering).error();
  return run_setting(call, *page_id,
                     [&](sqlite3* conn) { return update_page_heading_numbering(conn, *page_id, *numbering); });
}

}  // namespace quorvane_lib::commands::page
