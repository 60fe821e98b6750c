/*
 * Deletes one page from a stored PDF and can undo that deletion. Deleting writes a PDF without the
 * page, removes or detaches the rows tied to it, renumbers the rows behind it and records all of
 * this in a `DeletedPdfPage` entry. Restoring runs the row changes backwards and points the page
 * at its earlier file again. The `_locked` functions wrap the two bodies with the hash check and
 * keep the entries in the shared `DeletedPdfPages` list, which is locked only after the caller
 * holds the database.
 */
#include "commands/pdf/deleted_pages.h"

#include <algorithm>

#include "commands/pdf_history/versions.h"
#include "commands/task_documents/anchors.h"
#include "core/i18n.h"
#include "core/ids.h"
#include "db/statement.h"
#include "db/transaction.h"
#include "vault/paths.h"

namespace quorvane_lib::commands::pdf {

namespace fs = std::filesystem;
namespace tree = ::quorvane_lib::pdf;
using pdf_history::snapshot_table_rows_with_params;

namespace {

CommandError invalid_key(std::string_view key) { return CommandError::invalid(translate(key)); }

// Binds `id` as ?1 and `index` as ?2, so each condition must use the two placeholders in that
// order. Most callers pass a page id, but the inserted-page query passes the asset id.
Result<StoredTable> snapshot(sqlite3* conn, std::string_view table, std::string_view condition, std::string_view id,
                             std::int64_t index) {
  return db::to_command_result(snapshot_table_rows_with_params(conn, table, condition, db::SqlParams{id, index}));
}

}  // namespace

CommandError deleted_pages_lock_error() { return invalid_key("error.lock.deleted_pages"); }

Result<DeletedPdfPagesGuard> lock_deleted_pdf_pages(DeletedPdfPages& state) {
  auto guard = state.pages.lock();
  if (!guard) return deleted_pages_lock_error();
  return std::move(*guard);
}

// The id cell is found by its place in the snapshot's column list, so the snapshot must have been
// taken with that column. One prepared statement is reused for all rows. An empty snapshot
// succeeds without preparing anything.
Result<void> delete_stored_table_rows(sqlite3* conn, const StoredTable& table) {
  auto id_column = std::find(table.columns.begin(), table.columns.end(), "id");
  if (id_column == table.columns.end()) return CommandError::invalid(table.table + " has no id column");
  const auto position = static_cast<std::size_t>(id_column - table.columns.begin());
  if (table.rows.empty()) return ok();
  auto stmt = db::prepare(conn, "DELETE FROM " + pdf_history::quote_identifier(table.table) + " WHERE id = ?1");
  if (!stmt) return db::to_command_error(stmt.error());
  sqlite3_stmt* s = stmt.value().get();
  for (const auto& row : table.rows) {
    if (row.size() <= position) return CommandError::invalid(table.table + " has no id column");
    // SQLite refuses new bindings on a statement that has been stepped and not reset, so the reset
    // has to come before the bind.
    sqlite3_reset(s);
    sqlite3_clear_bindings(s);
    if (int rc = pdf_history::bind_stored_cell(s, 1, row[position]); rc != SQLITE_OK)
      return db::to_command_error(db::DbError::from_handle(conn, rc));
    QV_TRY_DB(db::execute_stepped(s));
  }
  return ok();
}

// Collects the undo data first, then writes the new file, then changes the rows in one
// transaction. An error at any point returns no entry, so the caller has nothing to add to its
// list.
Result<PdfPageDeletionBody> delete_pdf_page_body(sqlite3* conn, std::string_view page_id, std::int64_t i) {
  auto stored = open_page_pdf(conn, page_id);
  if (!stored) return std::move(stored).error();
  const std::string& asset_id = stored->asset_id;
  const std::filesystem::path& path = stored->path;
  ::quorvane_lib::pdf::PdfDocument& document = stored->document;
  const auto n = static_cast<std::int64_t>(document.page_count);
  // `i` counts from 0. With three pages, 0 to 2 pass, and 3 is refused with the number 4 in the
  // message.
  if (i < 0 || i >= n) {
    // The page's number counted from 1, saturating at the i64 maximum.
    const std::string number =
        i == std::numeric_limits<std::int64_t>::max() ? std::to_string(i) : std::to_string(i + 1);
    return CommandError::invalid(translate("error.validation.page_missing", {{"value", number}}));
  }
  // The only page cannot be deleted, so a document never ends up with zero pages here.
  if (n == 1) return invalid_key("error.pdf_last_page");

  DeletedPdfPage entry;
  entry.page_id = std::string(page_id);
  entry.asset_id = asset_id;
  entry.page_index = i;
  {
    // Path, hash and size must be read before `update_pdf_file_rows` replaces them, because the
    // restore hands this blob back to that same function.
    auto file_path =
        db::query_one_sql<db::TextColumn>(conn, "SELECT file_path FROM pages WHERE id = ?1", db::OneText{page_id});
    if (!file_path) return db::to_command_error(file_path.error());
    entry.previous_file.file_path = std::move(file_path).value();
    auto stmt = db::prepare(conn, "SELECT content_hash, byte_size FROM assets WHERE id = ?1");
    if (!stmt) return db::to_command_error(stmt.error());
    auto row = db::db_query_tuple<db::TextColumn, db::IntColumn>(stmt.value(), db::OneText{asset_id});
    if (!row) return db::to_command_error(row.error());
    entry.previous_file.content_hash = std::get<0>(row.value());
    entry.previous_file.byte_size = std::get<1>(row.value());
    // A missing search row is no error. The optional stays empty and the restore then leaves the
    // search body alone.
    auto body = db::read_pdf_search_body(conn, page_id);
    if (body) entry.previous_search_body = std::move(body).value();
    else if (!db::is_no_row(body.error())) return db::to_command_error(body.error());
  }

  // The file is written before the transaction opens. If the transaction fails, the rows still
  // name the earlier path.
  tree::delete_page_from_file(document.document(), static_cast<std::uint64_t>(i));
  auto rewritten = store_rewritten_pdf(path, document.document());
  if (!rewritten) return std::move(rewritten).error();
  const std::string text = extract_pdf_text(rewritten->bytes);
  const std::int64_t now = now_millis();

  QV_TRY(db::in_transaction(conn, [&]() -> Result<void> {
    // Runs before any row changes, while the tables still describe the document that includes the
    // page.
    QV_TRY(pdf_history::save_pdf_version(conn, page_id, true));
    auto links = snapshot(conn, "task_document_links", "page_id = ?1 AND pdf_page_index = ?2 ORDER BY id", page_id, i);
    if (!links) return std::move(links).error();
    // An inserted page sits at `after_page_index` + 1, so the row for page 3 holds 2, which is ?2
    // - 1. If several rows share that value, the one with the highest `sort_order` is taken.
    auto inserted = snapshot(conn, "pdf_inserted_pages",
                             "asset_id = ?1 AND after_page_index = ?2 - 1 ORDER BY sort_order DESC LIMIT 1", asset_id,
                             i);
    if (!inserted) return std::move(inserted).error();
    auto notes = snapshot(conn, "pdf_annotations", "page_id = ?1 AND pdf_page_index = ?2 ORDER BY id", page_id, i);
    if (!notes) return std::move(notes).error();
    auto layers = snapshot(conn, "ink_layers", "page_id = ?1 AND pdf_page_index = ?2 ORDER BY id", page_id, i);
    if (!layers) return std::move(layers).error();
    // Strokes carry no page of their own and are found through their layer, so this snapshot needs
    // the layer rows to be still present.
    auto strokes = snapshot(conn, "ink_strokes",
                            "layer_id IN (SELECT id FROM ink_layers WHERE page_id = ?1 AND pdf_page_index = ?2) "
                            "ORDER BY id",
                            page_id, i);
    if (!strokes) return std::move(strokes).error();
    // Strokes go before the layers they refer to through `layer_id`. The restore inserts them in
    // the opposite order.
    QV_TRY(delete_stored_table_rows(conn, *strokes));
    QV_TRY(delete_stored_table_rows(conn, *layers));
    QV_TRY(delete_stored_table_rows(conn, *notes));
    QV_TRY(delete_stored_table_rows(conn, *inserted));
    db::SqlParams detach{page_id, i};
    // Task links survive the deletion but lose their position on the page. This has to happen
    // before the shift: otherwise, with page 3 deleted, its links would mix with those moving down
    // from page 4.
    QV_TRY_DB(db::execute_sql(conn,
                              "UPDATE task_document_links SET pdf_page_index = NULL, rect_x = NULL, rect_y = NULL, "
                              "rect_width = NULL, rect_height = NULL WHERE page_id = ?1 AND pdf_page_index = ?2",
                              db::ParamList{detach}));
    // Starts behind the deleted page and moves rows down by one. After deleting page 3, rows of
    // page 4 belong to page 3 and rows of page 5 to page 4.
    QV_TRY(shift_pdf_page_rows(conn, page_id, asset_id, i + 1, -1, now));
    QV_TRY(update_pdf_file_rows(conn, page_id, asset_id, rewritten->blob, now));
    QV_TRY(set_pdf_search_body(conn, page_id, text, now));
    // The order matters to the restore, which inserts these tables front to back: layers must
    // stand before strokes.
    entry.removed_rows = {std::move(inserted).value(), std::move(notes).value(), std::move(layers).value(),
                          std::move(strokes).value()};
    entry.task_links = std::move(links).value();
    return ok();
  }));

  QV_TRY(mark_pdf_page_catalog(conn, page_id));
  // Read after the transaction and the catalog step, so that the entry holds the revision the
  // finished deletion left behind. The restore compares against exactly this value.
  auto revision = db::read_page_revision(conn, page_id);
  if (!revision) return db::to_command_error(revision.error());
  entry.deletion_id = new_id();
  entry.file_path_after = rewritten->blob.file_path;
  entry.revision_after = *revision;
  auto view = load_pdf_document(conn, page_id);
  if (!view) return std::move(view).error();
  return PdfPageDeletionBody{std::move(entry), std::move(view).value()};
}

// Works only from the state the deletion left. Page, path and revision are checked first, then the
// earlier file, and rows change only after both checks pass.
Result<PdfDocumentView> restore_pdf_page_body(sqlite3* conn, const DeletedPdfPage& entry) {
  auto stmt = db::prepare(conn, "SELECT workspace_id, file_path, revision FROM pages WHERE id = ?1");
  if (!stmt) return db::to_command_error(stmt.error());
  auto page = db::db_query_tuple<db::TextColumn, db::OptTextColumn, db::IntColumn>(stmt.value(),
                                                                                   db::OneText{entry.page_id});
  if (!page) return db::to_command_error(page.error());
  auto& [workspace_id, file_path, revision] = page.value();
  // Either a different revision or a different path means the page was changed since. The saved
  // row positions might then no longer fit the document, so the undo is refused.
  if (revision != entry.revision_after || !file_path || *file_path != entry.file_path_after)
    return invalid_key("error.pdf_changed_after_deletion");

  auto vault_path = vault::load_workspace_vault_path(conn, workspace_id);
  if (!vault_path) return std::move(vault_path).error();
  auto previous = vault::resolve_vault_file(*vault_path, entry.previous_file.file_path);
  if (!previous) return std::move(previous).error();
  std::error_code ec;
  // No PDF is written on a restore, so the earlier file must still exist before the rows are
  // pointed at it. With `ec` passed, a file system error counts as missing instead of throwing.
  if (!fs::is_regular_file(*previous, ec)) return invalid_key("error.pdf_previous_version_missing");

  const std::int64_t now = now_millis();
  {
    // The strokes of a page can fill the page cache many times over.
    db::CacheSpillOff spill_off(conn);
    QV_TRY(db::in_transaction(conn, [&]() -> Result<void> {
      QV_TRY(pdf_history::save_pdf_version(conn, entry.page_id, true));
      // Opens the gap before the removed rows return. For `page_index` 3, rows now on page 3 move
      // to 4, and the saved rows can then take page 3 again without mixing.
      QV_TRY(shift_pdf_page_rows(conn, entry.page_id, entry.asset_id, entry.page_index, 1, now));
      for (const StoredTable& table : entry.removed_rows)
        QV_TRY_DB(pdf_history::insert_stored_table_rows(conn, table));
      QV_TRY(task_documents::restore_task_document_links(conn, entry.task_links, entry.page_id));
      // Puts back the path, hash and size saved at the deletion, so the page's content hash is the
      // earlier one again.
      QV_TRY(update_pdf_file_rows(conn, entry.page_id, entry.asset_id, entry.previous_file, now));
      if (entry.previous_search_body)
        QV_TRY(set_pdf_search_body(conn, entry.page_id, *entry.previous_search_body, now));
      return ok();
    }));
  }
  QV_TRY(mark_pdf_page_catalog(conn, entry.page_id));
  return load_pdf_document(conn, entry.page_id);
}

// Expects the database to be locked by the caller. The list is locked only after the deletion has
// been committed, which keeps the slow PDF work outside that lock.
Result<PdfPageDeletion> delete_pdf_page_locked(sqlite3* conn, DeletedPdfPages& deleted, std::string_view page_id,
                                               std::int64_t page_index, std::string_view expected_hash) {
  QV_TRY(check_pdf_expected_hash(conn, page_id, expected_hash));
  // A poisoned list would lose the undo of a committed deletion, so the
  // deletion is refused before any work.
  if (deleted.pages.is_poisoned()) return deleted_pages_lock_error();
  auto body = delete_pdf_page_body(conn, page_id, page_index);
  if (!body) return std::move(body).error();
  auto list = lock_deleted_pdf_pages(deleted);
  if (!list) return std::move(list).error();
  // Drops the oldest entry at 20, so the push below brings the list back to 20 at most. A dropped
  // deletion can no longer be undone.
  if ((*list)->size() >= kKeptDeletedPdfPages) (*list)->erase((*list)->begin());
  // The id is copied out here because the next statement moves the entry, and its strings, into
  // the list.
  PdfPageDeletion out{body->entry.deletion_id, std::move(body->document)};
  (*list)->push_back(std::move(body->entry));
  return out;
}

// Holds the list lock from the search to the erase, since `found` is an iterator that an append or
// erase by another caller would invalidate.
Result<PdfDocumentView> restore_pdf_page_locked(sqlite3* conn, DeletedPdfPages& deleted, std::string_view deletion_id,
                                                std::string_view expected_hash) {
  auto list = lock_deleted_pdf_pages(deleted);
  if (!list) return std::move(list).error();
  auto found = std::find_if((*list)->begin(), (*list)->end(),
                            [&](const DeletedPdfPage& entry) { return entry.deletion_id == deletion_id; });
  // Covers an id that was never issued, one pushed out by newer deletions and one already
  // restored.
  if (found == (*list)->end()) return invalid_key("error.pdf_deletion_expired");
  QV_TRY(check_pdf_expected_hash(conn, found->page_id, expected_hash));
  auto view = restore_pdf_page_body(conn, *found);
  if (!view) return std::move(view).error();
  // A failure above keeps the entry, so the restore can be tried again.
  (*list)->erase(found);
  return view;
}

}  // namespace quorvane_lib::commands::pdf
