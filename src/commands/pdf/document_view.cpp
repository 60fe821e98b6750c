/*
 * Reads a page's stored PDF and describes it as a `PdfDocumentView`. The page id leads to its
 * newest PDF asset and to its file path, the file is opened, and page sizes from the document are
 * combined with the hash and inserted pages from the database. Edits use the same path through
 * `open_page_pdf`, and `check_pdf_expected_hash` lets them refuse a document that changed in the
 * meantime. Nothing here writes to the database or the file.
 */
#include "commands/pdf/document_view.h"

#include <cerrno>
#include <cstring>
#include <limits>

#include "core/i18n.h"
#include "core/read_file.h"
#include "db/statement.h"
#include "vault/paths.h"

namespace quorvane_lib::commands::pdf {

namespace fs = std::filesystem;
using ::quorvane_lib::pdf::PdfDocument;

namespace {

CommandError stored_unreadable(std::string_view reason) {
  return CommandError::invalid(translate("error.pdf_stored_unreadable", {{"error", reason}}));
}

// Reads cells by position, so the column types must follow the order of the SELECT in
// `build_pdf_document_view`.
db::DbResult<PdfInsertedPage> read_inserted_page(const db::Row& row) {
  auto cells = db::read_columns<db::TextColumn, db::IntColumn, db::TextColumn, db::NumberColumn, db::NumberColumn,
                                db::IntColumn>(row);
  if (!cells) return std::move(cells).error();
  auto& [id, after, style, width, height, order] = cells.value();
  return PdfInsertedPage{std::move(id), after, std::move(style), width, height, order};
}

}  // namespace

// Newest means the greatest `created_at`. Only a missing row becomes the message about a page
// without a PDF; other database errors pass through as they are.
Result<std::string> latest_pdf_asset_id(sqlite3* conn, std::string_view page_id) {
  auto id = db::query_one_sql<db::TextColumn>(conn,
                                              "SELECT id FROM assets WHERE page_id = ?1 AND mime_type = "
                                              "'application/pdf' ORDER BY created_at DESC LIMIT 1",
                                              db::OneText{page_id});
  if (id) return std::move(id).value();
  if (db::is_no_row(id.error())) return CommandError::invalid(translate("error.page_has_no_pdf"));
  return db::to_command_error(id.error());
}

Result<std::string> read_stored_file(const fs::path& path) {
  // The largest 64-bit value as the limit means that size alone never refuses a stored file.
  return read_regular_file(path.string(), std::numeric_limits<std::uint64_t>::max(),
                           CommandError::io(path.string() + " is not a regular file"));
}

// Failures to open and failures to parse both end in the same translated error and differ only in
// the reason text.
Result<PdfDocument> open_stored_pdf(const fs::path& path) {
  auto fd = open_regular_file(path.string(), CommandError::io(path.string() + " is not a regular file"));
  if (!fd) return stored_unreadable("IO error: " + fd.error().cause());
  auto document = ::quorvane_lib::pdf::open_pdf_file(*fd);
  if (!document) return stored_unreadable(document.error().text);
  return std::move(document).value();
}

Result<PdfDocumentView> build_pdf_document_view(sqlite3* conn, std::string_view asset_id, const PdfDocument& document) {
  PdfDocumentView view;
  auto hash =
      db::query_one_sql<db::TextColumn>(conn, "SELECT content_hash FROM assets WHERE id = ?1", db::OneText{asset_id});
  if (!hash) return db::to_command_error(hash.error());
  view.documentHash = std::move(hash).value();
  // The sizes come from the document itself, so inserted pages are already among them;
  // `insertedPages` only tells which ones they are.
  for (const auto& size : ::quorvane_lib::pdf::pdf_page_sizes(document.document()))
    view.pageSizes.push_back({static_cast<double>(size.width), static_cast<double>(size.height)});
  // Counted from the size list, so `pageCount` and `pageSizes` cannot disagree.
  view.pageCount = view.pageSizes.size();
  auto stmt = db::prepare(conn,
                          "SELECT id, after_page_index, paper_style, width, height, sort_order FROM pdf_inserted_pages "
                          "WHERE asset_id = ?1 ORDER BY sort_order");
  if (!stmt) return db::to_command_error(stmt.error());
  auto rows = db::db_query_rows(stmt.value(), db::OneText{asset_id});
  if (!rows) return db::to_command_error(rows.error());
  auto inserted = db::collect_rows(rows.value(), read_inserted_page);
  if (!inserted) return db::to_command_error(inserted.error());
  view.insertedPages = std::move(inserted).value();
  view.assetId = std::string(asset_id);
  return view;
}

// The asset is looked up first, so a page without a PDF gets that specific error before any path
// is resolved or file opened.
Result<StoredPagePdf> open_page_pdf(sqlite3* conn, std::string_view page_id) {
  auto asset = latest_pdf_asset_id(conn, page_id);
  if (!asset) return std::move(asset).error();
  auto path = vault::resolve_page_file_path(conn, page_id);
  if (!path) return std::move(path).error();
  auto document = open_stored_pdf(*path);
  if (!document) return std::move(document).error();
  return StoredPagePdf{std::move(asset).value(), std::move(path).value(), std::move(document).value()};
}

// Opens the file anew on each call. After an edit, the view therefore shows what was stored and
// not a document still held in memory.
Result<PdfDocumentView> load_pdf_document(sqlite3* conn, std::string_view page_id) {
  auto stored = open_page_pdf(conn, page_id);
  if (!stored) return std::move(stored).error();
  return build_pdf_document_view(conn, stored->asset_id, stored->document);
}

std::string extract_pdf_text(std::string_view pdf_bytes) { return ::quorvane_lib::pdf::pdf_text_of_bytes(pdf_bytes); }

// Picks the asset with the same filter and order as `latest_pdf_asset_id`. The two must stay
// alike, or the guard would check one asset while the edit changes another. It compares the stored
// hash and does not read the file.
Result<void> check_pdf_expected_hash(sqlite3* conn, std::string_view page_id, std::string_view expected_hash) {
  auto hash = db::query_one_sql<db::TextColumn>(conn,
                                                "SELECT content_hash FROM assets WHERE page_id = ?1 AND mime_type = "
                                                "'application/pdf' ORDER BY created_at DESC LIMIT 1",
                                                db::OneText{page_id});
  if (!hash) return db::to_command_error(hash.error());
  if (*hash != expected_hash) return CommandError::invalid(translate("error.pdf_changed_elsewhere"));
  return ok();
}

}  // namespace quorvane_lib::commands::pdf
