/*
 * Puts a PDF page back to a recorded version by pointing its file rows at the version's file and
 * replacing the dependent rows with the stored ones. Everything that can be refused or is slow,
 * such as the hash check, path resolution, opening the file, text extraction and the schema check,
 * happens before the transaction. Inside it the current state is saved, the old rows are cleared,
 * the stored rows go in, and then the anchors, file rows and search text are brought into line.
 * The catalog mark and the returned view follow once the transaction is done.
 */
#include "commands/pdf_history/restore_version.h"

#include <filesystem>

#include "commands/audio/anchors/stroke_anchors.h"
#include "commands/pdf/page_edit.h"
#include "commands/pdf_history/versions.h"
#include "commands/task_documents/anchors.h"
#include "core/i18n.h"
#include "core/ids.h"
#include "db/pdf_version_row.h"
#include "db/statement.h"
#include "db/stored_table.h"
#include "db/transaction.h"
#include "vault/paths.h"

namespace quorvane_lib::commands::pdf_history {

namespace fs = std::filesystem;

Result<pdf::PdfDocumentView> restore_pdf_version_body(sqlite3* conn, std::string_view version_id,
                                                      std::string_view expected_hash) {
  // The whole row is held in memory from here on. The save inside the transaction prunes old
  // versions and may delete this very row, so nothing below may read it from the table again.
  auto version = db::load_pdf_version_row(conn, version_id);
  if (!version) {
    if (db::is_no_row(version.error())) return CommandError::invalid(translate("error.version_gone"));
    return db::to_command_error(version.error());
  }
  const std::string& page_id = version->page_id;
  // Checked against the page the version belongs to, as the caller passes only a version id and no
  // page id.
  QV_TRY(pdf::check_pdf_expected_hash(conn, page_id, expected_hash));
  auto workspace =
      db::query_one_sql<db::TextColumn>(conn, "SELECT workspace_id FROM pages WHERE id = ?1", db::OneText{page_id});
  if (!workspace) return db::to_command_error(workspace.error());
  // Only a plain vault-relative path whose canonical form stays inside the
  // vault; ".." anywhere is refused too.
  if (version->file_path.find("..") != std::string::npos) return CommandError::invalid("page path escapes the vault");
  auto vault_path = vault::load_workspace_vault_path(conn, *workspace);
  if (!vault_path) return std::move(vault_path).error();
  auto file = vault::resolve_vault_file(*vault_path, version->file_path);
  if (!file) return std::move(file).error();
  std::error_code ec;
  // The overload with an error code does not throw; a failed lookup gives false and is answered
  // like a missing file.
  if (!fs::is_regular_file(*file, ec)) return CommandError::invalid(translate("error.version_pdf_missing"));
  // The opened document is not used further; opening it makes a file that cannot be read as a PDF
  // fail here, before any row is touched.
  auto document = pdf::open_stored_pdf(*file);
  if (!document) return std::move(document).error();
  auto bytes = pdf::read_stored_file(*file);
  if (!bytes) return std::move(bytes).error();
  // Extracted ahead of the transaction so that this work does not lengthen it; the text is written
  // as the page's search body at the end.
  const std::string text = pdf::extract_pdf_text(*bytes);

  std::vector<std::string_view> allowed(std::begin(kPdfVersionTables), std::end(kPdfVersionTables));
  // The stored rows name their own tables, so they are checked against the known list and the
  // present schema before any of them is inserted.
  auto tables = check_stored_table_schema(conn, version->rows, allowed);
  if (!tables) return std::move(tables).error();
  auto asset = pdf::latest_pdf_asset_id(conn, page_id);
  if (!asset) return std::move(asset).error();
  const std::int64_t now = now_millis();

  QV_TRY(db::in_transaction(conn, [&]() -> Result<void> {
    // Must run before the deletes, or it would record a half-emptied page. Forcing skips the
    // five-minute rule, but a state equal to the newest version still adds no row.
    QV_TRY(save_pdf_version(conn, page_id, true));
    // Strokes are found through their layers, so they go first; with the layers already deleted
    // the subquery would match nothing.
    QV_TRY_DB(db::execute_sql(conn,
                              "DELETE FROM ink_strokes WHERE layer_id IN (SELECT id FROM ink_layers WHERE page_id = ?1)",
                              db::OneText{page_id}));
    QV_TRY_DB(db::execute_sql(conn, "DELETE FROM ink_layers WHERE page_id = ?1", db::OneText{page_id}));
    QV_TRY_DB(db::execute_sql(conn, "DELETE FROM pdf_annotations WHERE page_id = ?1", db::OneText{page_id}));
    // Inserted pages are keyed by asset and not by page, hence the id fetched earlier.
    QV_TRY_DB(db::execute_sql(conn, "DELETE FROM pdf_inserted_pages WHERE asset_id = ?1", db::OneText{*asset}));
    // Links are kept and only lose their place on the page; the stored positions come back through
    // restore_task_document_links, not through plain inserts.
    QV_TRY_DB(db::execute_sql(conn,
                              "UPDATE task_document_links SET pdf_page_index = NULL, rect_x = NULL, rect_y = NULL, "
                              "rect_width = NULL, rect_height = NULL WHERE page_id = ?1",
                              db::OneText{page_id}));
    for (const StoredTable& table : *tables) {
      if (table.table == "task_document_links") QV_TRY(task_documents::restore_task_document_links(conn, table, page_id));
      else QV_TRY_DB(insert_stored_table_rows(conn, table));
    }
    // Runs after the loop because the page's strokes have just been deleted and inserted anew.
    QV_TRY(audio::anchors::refresh_stroke_audio_anchors(conn, page_id));
    // Path, hash and size come from the version, so the rows describe the recorded file again; no
    // file is copied here.
    QV_TRY(pdf::update_pdf_file_rows(conn, page_id, *asset,
                                     pdf::PdfBlob{version->file_path, version->content_hash, version->byte_size}, now));
    return pdf::set_pdf_search_body(conn, page_id, text, now);
  }));
  QV_TRY(pdf::mark_pdf_page_catalog(conn, page_id));
  return pdf::load_pdf_document(conn, page_id);
}

}  // namespace quorvane_lib::commands::pdf_history
