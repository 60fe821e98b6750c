/*
 * Lists the trash, brings pages back from it and deletes them for good. A purge follows a fixed
 * order: collect the ids and workspaces, resolve the file paths, delete search documents and rows
 * in one transaction, and only then remove the files and mark the catalogs. What is needed later
 * has to be read first, because the rows are gone after the commit. Failing to remove a file only
 * produces a warning, as the purge itself is already committed. Handlers announce the study change
 * once with_connection has returned.
 */
#include <filesystem>
#include <system_error>

#include "commands/content/search_documents.h"
#include "commands/page/locked.h"
#include "commands/page/page_commands.h"
#include "commands/page/page_record.h"
#include "commands/study/shared/study_changed.h"
#include "core/i18n.h"
#include "diagnostics/log.h"
#include "json/write.h"
#include "reports/report_warning.h"
#include "router/args.h"
#include "vault/paths.h"
#include "vault/task_catalog.h"

namespace quorvane_lib::commands::page {

namespace fs = std::filesystem;

namespace {

using study::shared::emit_study_changed;
using study::shared::page_workspace_id;

void mark_pages(std::string_view workspace_id) { vault::task_catalog::mark_catalog_pages_changed(workspace_id); }

// Goes both to the log and to the reports, as the purge carries on and the call's answer will not
// mention the problem.
void warn(const std::string& message) {
  diagnostics::log_backend_warning(message);
  reports::report_warning("backend", LogLevel::Warn, message);
}

// The query must return the text wanted as its first column; other columns are ignored. No rows
// gives an empty list, not an error.
Result<std::vector<std::string>> collect_ids(sqlite3* conn, std::string_view sql, const db::SqlParams& params) {
  auto stmt = db::prepare(conn, sql);
  if (!stmt) return db::to_command_error(stmt.error());
  auto rows = db::db_query_rows(stmt.value(), db::ParamList{params});
  if (!rows) return db::to_command_error(rows.error());
  return db::to_command_result(db::collect_rows(rows.value(), [](const db::Row& r) { return db::row_text(r, 0); }));
}

// The files of these pages that a purge removes. Pages without a file are
// passed over; a path refused as escaping the vault is left alone, loudly.
std::vector<fs::path> resolve_files(sqlite3* conn, const std::vector<std::string>& ids) {
  std::vector<fs::path> files;
  for (const auto& id : ids) {
    auto path = vault::resolve_page_file_path(conn, id);
    if (path) {
      // The error is recognised by its exact text, so this literal has to stay the same as the
      // message resolve_page_file_path returns. Other errors are skipped without a warning.
      files.push_back(std::move(path).value());
    } else if (path.error().kind == CommandError::Kind::Invalid && path.error().text == "page path escapes the vault") {
      warn("purge leaves the file of page " + id + " alone: page path escapes the vault");
    }
  }
  return files;
}

void remove_files(const std::vector<fs::path>& files) {
  for (const auto& file : files) {
    if (file.parent_path().filename() == "blobs") continue;  // stored PDFs and media may be shared
    std::error_code ec;
    // fs::remove returns false with no error code for a file that is already gone, so that case
    // stays quiet. Only a real failure, such as a denied permission, is reported, and the loop
    // goes on to the next file.
    if (!fs::remove(file, ec) && ec && ec != std::errc::no_such_file_or_directory) {
      warn("cannot remove the page file " + file.string() + ": " + ec.message());
    }
  }
}

// Deletes rows and the purged pages' search documents together.
template <class F>
Result<void> in_transaction(sqlite3* conn, F&& body) {
  // IMMEDIATE takes SQLite's write lock at the start, so a competing writer shows up here, before
  // anything is deleted, and not halfway through.
  QV_TRY_DB(db::run_statement(conn, "BEGIN IMMEDIATE"));
  auto done = body();
  if (!done) {
    (void)db::run_statement(conn, "ROLLBACK");
    return done;
  }
  // A COMMIT that fails can leave the transaction open, so it is rolled back before the connection
  // is used again.
  if (auto committed = db::run_statement(conn, "COMMIT"); !committed) {
    (void)db::run_statement(conn, "ROLLBACK");
    return db::to_command_error(committed.error());
  }
  return ok();
}

}  // namespace

// Covers the trash of all workspaces at once, which is why each entry carries its workspaceId.
router::Answer list_trash(router::Call& call) {
  auto database = database_of(call);
  if (!database) return std::move(database).error();
  return json_answer(with_connection(**database, [&](sqlite3* conn) -> Result<std::string> {
    // Newest first. Pages trashed together share one deleted_at, so the id breaks the tie and
    // keeps the order stable.
    auto stmt = db::prepare(conn,
                            "SELECT id, workspace_id, title, page_type, deleted_at FROM pages "
                            "WHERE deleted_at IS NOT NULL ORDER BY deleted_at DESC, id");
    if (!stmt) return db::to_command_error(stmt.error());
    auto rows = db::db_query_rows(stmt.value(), db::NoParams{});
    if (!rows) return db::to_command_error(rows.error());
    auto pages = db::collect_rows(
        rows.value(), db::read_columns<db::TextColumn, db::TextColumn, db::TextColumn, db::TextColumn, db::IntColumn>);
    if (!pages) return db::to_command_error(pages.error());
    std::string out = "[";
    for (const auto& [id, ws, title, type, deleted] : pages.value()) {
      // The string holds just "[" before the first entry, so a length above 1 means a comma is
      // due. An empty trash gives "[]".
      if (out.size() > 1) out += ",";
      out += "{\"id\":";
      json::append_string(out, id);
      out += ",\"workspaceId\":";
      json::append_string(out, ws);
      out += ",\"title\":";
      json::append_string(out, title);
      out += ",\"pageType\":";
      json::append_string(out, type);
      out += ",\"deletedAt\":" + std::to_string(deleted) + "}";
    }
    return out + "]";
  }));
}

router::Answer restore_page(router::Call& call) {
  auto page_id = router::read_arg<std::string>(call, "pageId");
  if (!page_id) return std::move(page_id).error();
  auto database = database_of(call);
  if (!database) return std::move(database).error();
  bool restored = false;
  auto done = with_connection(**database, [&](sqlite3* conn) -> Result<void> {
    // Walks up as well as down: with A over B over C all trashed, restoring B clears A, B and C.
    // Without the ancestors, B would be live under a parent still in the trash. Other children of
    // A stay trashed. UNION drops repeated ids, so a parent loop ends.
    auto changed = db::execute_sql(conn,
                                   "WITH RECURSIVE up(id, parent_id) AS (SELECT id, parent_id FROM pages WHERE id = ?1 "
                                   "UNION SELECT p.id, p.parent_id FROM pages p JOIN up ON p.id = up.parent_id), "
                                   "down(id) AS (SELECT id FROM pages WHERE id = ?1 "
                                   "UNION SELECT p.id FROM pages p JOIN down ON p.parent_id = down.id) "
                                   "UPDATE pages SET deleted_at = NULL WHERE id IN (SELECT id FROM up UNION SELECT id FROM down)",
                                   db::OneText{*page_id});
    if (!changed) return db::to_command_error(changed.error());
    // A page purged meanwhile (from another window, say) is not restored: say so.
    if (*changed == 0) return CommandError::invalid(translate("error.unknown.page", {{"value", *page_id}}));
    // Set before the workspace lookup, so the change is still announced if that step fails after
    // the rows were updated.
    restored = true;
    return page_workspace_id(conn, *page_id, mark_pages);
  });
  if (restored) emit_study_changed(call.app());
  return null_answer(std::move(done));
}

router::Answer purge_page(router::Call& call) {
  auto page_id = router::read_arg<std::string>(call, "pageId");
  if (!page_id) return std::move(page_id).error();
  auto database = database_of(call);
  if (!database) return std::move(database).error();
  auto done = with_connection(**database, [&](sqlite3* conn) -> Result<void> {
    // Read up front because the catalog mark needs it after the row is gone. An unknown page has
    // no row and ends the call here, before any change. The query does not ask whether the page is
    // in the trash.
    auto workspace =
        db::query_one_sql<db::TextColumn>(conn, "SELECT workspace_id FROM pages WHERE id = ?1", db::OneText{*page_id});
    if (!workspace) return db::to_command_error(workspace.error());
    // The subtree's ids serve both the files and the search documents, so those of the pages below
    // go as well; the row delete is given only the root id.
    auto ids = collect_ids(conn, std::string(subtree_cte) + "SELECT id FROM subtree", db::SqlParams{*page_id});
    if (!ids) return std::move(ids).error();
    auto files = resolve_files(conn, *ids);
    QV_TRY(in_transaction(conn, [&]() -> Result<void> {
      QV_TRY(content::delete_page_search_documents(conn, *ids));
      QV_TRY_DB(db::delete_page_row(conn, *page_id));
      return ok();
    }));
    // Comes after the commit: had the transaction failed, the rows would still exist and need
    // their files.
    remove_files(files);
    vault::task_catalog::mark_catalog_changed(*workspace);
    return ok();
  });
  if (done) emit_study_changed(call.app());
  return null_answer(std::move(done));
}

// Answers with the number of pages purged, written as a JSON number; an empty trash gives 0.
router::Answer purge_trash(router::Call& call) {
  auto database = database_of(call);
  if (!database) return std::move(database).error();
  auto done = with_connection(**database, [&](sqlite3* conn) -> Result<std::string> {
    auto workspaces =
        collect_ids(conn, "SELECT DISTINCT workspace_id FROM pages WHERE deleted_at IS NOT NULL", db::SqlParams{});
    if (!workspaces) return std::move(workspaces).error();
    // Starts from the trashed pages and adds everything below them, live or not. If A is trashed
    // and its child B is not, the list holds A and B and the answer is 2. UNION keeps a page
    // reached by two routes from being counted twice.
    auto ids = collect_ids(conn,
                           "WITH RECURSIVE gone(id) AS (SELECT id FROM pages WHERE deleted_at IS NOT NULL "
                           "UNION SELECT p.id FROM pages p JOIN gone g ON p.parent_id = g.id) SELECT id FROM gone",
                           db::SqlParams{});
    if (!ids) return std::move(ids).error();
    auto files = resolve_files(conn, *ids);
    QV_TRY(in_transaction(conn, [&]() -> Result<void> {
      QV_TRY(content::delete_page_search_documents(conn, *ids));
      QV_TRY_DB(db::delete_trashed_pages(conn));
      return ok();
    }));
    remove_files(files);
    // Uses the list gathered before the delete, when the trashed rows could still tell which
    // workspaces were affected.
    for (const auto& ws : *workspaces) vault::task_catalog::mark_catalog_changed(ws);
    return std::to_string(static_cast<std::uint32_t>(ids->size()));
  });
  if (done) emit_study_changed(call.app());
  return json_answer(std::move(done));
}

}  // namespace quorvane_lib::commands::page
