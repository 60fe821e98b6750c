/*
 * Holds the bookkeeping around a change to ink strokes: the next place in the z order, the
 * revision bump, and the notices to the task catalog and the page-file rewriter. The revision bump
 * belongs inside the same savepoint or transaction as the stroke change, while after_ink_change
 * belongs after it has closed, because its marks and scheduled rewrites are not undone by a
 * rollback.
 */
#include "commands/ink/ink_change.h"

#include <string>

#include "commands/content/page_file_rewriter.h"
#include "diagnostics/log.h"
#include "vault/task_catalog.h"

namespace quorvane_lib::commands::ink {

// MAX over no rows is NULL, which becomes -1 and then 0. With strokes at 0, 1 and 4 the result is
// 5: gaps are not filled, so a new stroke lands on top.
Result<std::int64_t> next_stroke_z_index(sqlite3* conn, std::string_view layer_id) {
  return db::to_command_result(db::query_one_sql<db::IntColumn>(
      conn, "SELECT IFNULL(MAX(z_index), -1) + 1 FROM ink_strokes WHERE layer_id = ?1", db::OneText{layer_id}));
}

// Two statements share one parameter list; the second finds the page through the layer row, so the
// layer must still exist. Run it within all_or_nothing, or a failing second statement leaves the
// layer bumped without its page.
Result<void> bump_ink_layer_revision(sqlite3* conn, std::string_view layer_id, std::int64_t now) {
  db::SqlParams p{std::string(layer_id), now};
  QV_TRY_DB(db::execute_sql(conn, "UPDATE ink_layers SET updated_at = ?2, revision = revision + 1 WHERE id = ?1",
                            db::ParamList{p}));
  QV_TRY_DB(db::execute_sql(conn,
                            "UPDATE pages SET updated_at = ?2, revision = revision + 1 "
                            "WHERE id = (SELECT page_id FROM ink_layers WHERE id = ?1)",
                            db::ParamList{p}));
  return ok();
}

Result<void> mark_pdf_page_catalog_changed(sqlite3* conn, std::string_view page_id) {
  auto stmt = db::prepare(conn, "SELECT workspace_id, page_type = 'pdf' FROM pages WHERE id = ?1");
  if (!stmt) return db::to_command_error(stmt.error());
  auto page = db::db_query_tuple<db::TextColumn, db::BoolColumn>(stmt.value(), db::OneText{page_id});
  if (!page) return db::to_command_error(page.error());
  // The names refer into `page`, which has to outlive them.
  auto& [workspace, is_pdf] = page.value();
  if (is_pdf) vault::task_catalog::mark_catalog_changed(workspace);
  return ok();
}

void after_ink_change(sqlite3* conn, std::string_view layer_id) noexcept {
  auto warn_text = [&](std::string_view cause) {
    diagnostics::log_backend_warning("cannot schedule the page file rewrite of ink layer " + std::string(layer_id) +
                                     ": " + std::string(cause));
  };
  auto warn = [&](const db::DbError& error) { warn_text(error.text()); };
  // The function is noexcept, so an exception such as a failed allocation is turned into a log
  // line here instead of ending the program.
  try {
    auto stmt = db::prepare(conn,
                            "SELECT p.id, p.workspace_id, p.page_type = 'pdf', "
                            "p.page_type = 'markdown' AND l.pdf_page_index IS NULL "
                            "FROM ink_layers l JOIN pages p ON p.id = l.page_id WHERE l.id = ?1");
    if (!stmt) return warn(stmt.error());
    auto done = db::db_query_row(stmt.value(), db::OneText{layer_id}, [&](const db::Row& row) -> db::DbResult<void> {
      auto workspace = db::row_text(row, 1);
      if (!workspace) return std::move(workspace).error();
      auto is_pdf = db::row_bool(row, 2);
      if (!is_pdf) return std::move(is_pdf).error();
      // The catalog is marked before the remaining columns are read, so a failure further down
      // does not lose the mark.
      if (*is_pdf) vault::task_catalog::mark_catalog_changed(*workspace);
      else vault::task_catalog::mark_catalog_pages_changed(*workspace);
      auto needs_file = db::row_bool(row, 3);
      if (!needs_file) return std::move(needs_file).error();
      // Column 3 is true only for a markdown page's layer without a PDF page index; other layers
      // stop here, with the catalog already marked.
      if (!*needs_file) return {};
      auto page = db::row_text(row, 0);
      if (!page) return std::move(page).error();
      content::schedule_page_file_rewrite(*page, content::RewriteClock::now());
      return {};
    });
    // No row means an unknown layer, which is passed over without a warning.
    if (!done && !db::is_no_row(done.error())) warn(done.error());
  } catch (const std::exception& e) {
    warn_text(e.what());
  }
}

}  // namespace quorvane_lib::commands::ink
