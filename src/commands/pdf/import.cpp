/*
 * Turns PDF bytes into a new page. `check_importable_pdf` parses the bytes and gathers hash, text
 * and page count without touching the database; `store_pdf_page` then writes the file and inserts
 * the page, asset and search rows that refer to it. `import_pdf_page` is the same store step
 * wrapped in its own transaction. The store step relies on the `CheckedPdf` fields and does not
 * verify them again.
 */
#include "commands/pdf/import.h"

#include <future>
#include <memory>

#include "commands/image/blob.h"
#include "commands/pdf/document_view.h"
#include "commands/transfer/import_file.h"
#include "core/i18n.h"
#include "core/ids.h"
#include "core/sha256.h"
#include "db/statement.h"
#include "db/transaction.h"
#include "pdf/document.h"
#include "vault/paths.h"
#include "vault/task_catalog.h"
#include "vault/unicode.h"

namespace quorvane_lib::commands::pdf {

// Password, parse and annotation checks come first, so hashing and text extraction are spent only
// on files that will be accepted.
Result<CheckedPdf> check_importable_pdf(std::string bytes) {
  // Shared ownership lets the parser and the hashing thread read one copy of the bytes, which may
  // be hundreds of megabytes.
  auto shared = std::make_shared<std::string>(std::move(bytes));
  std::uint64_t pages = 0;
  {
    auto document = ::quorvane_lib::pdf::open_pdf_bytes(shared);
    // A document the annotated export would refuse is refused now, before
    // the user works on it.
    if (!document && document.error().needs_password)
      return CommandError::invalid(translate("error.export_pdf_encrypted"));
    if (!document) return CommandError::invalid(translate("error.unreadable_pdf", {{"error", document.error().text}}));
    // A file can open without a password and still fail this check; it then gets the same message
    // as a locked one.
    if (!::quorvane_lib::pdf::pdf_allows_annotating(document->document()))
      return CommandError::invalid(translate("error.export_pdf_encrypted"));
    pages = document->page_count;
  }
  // The bytes are a PDF: hash them beside the text extraction, the two
  // longest steps of an import.
  auto hash = std::async(std::launch::async, [shared] { return sha256_hex(*shared); });
  CheckedPdf checked;
  checked.text = extract_pdf_text(*shared);
  // Waiting here must come before the move below, or the thread could still be reading the string
  // while it is emptied.
  checked.content_hash = hash.get();
  checked.page_count = pages;
  checked.bytes = std::move(*shared);
  return checked;
}

// A name whose stem is empty or only white space becomes "Document", so the title is never blank.
std::string pdf_title_from_file_name(std::string_view file_name) {
  std::string stem = transfer::file_stem(file_name);
  std::string_view trimmed = vault::trim(stem);
  return trimmed.empty() ? std::string("Document") : std::string(trimmed);
}

Result<PdfImportResult> import_pdf_page(sqlite3* conn, std::string_view workspace_id,
                                        const std::optional<std::string>& parent_id, std::string_view file_name,
                                        const CheckedPdf& pdf) {
  return db::in_transaction(conn, [&] { return store_pdf_page(conn, workspace_id, parent_id, file_name, pdf); });
}

Result<PdfImportResult> store_pdf_page(sqlite3* conn, std::string_view workspace_id,
                                       const std::optional<std::string>& parent_id, std::string_view file_name,
                                       const CheckedPdf& pdf) {
  // The path depends only on the content hash, so importing the same bytes twice gives two pages
  // that name one file.
  const std::string file_path = "blobs/" + pdf.content_hash + ".pdf";
  const std::string title = pdf_title_from_file_name(file_name);
  // An empty file name is stored as NULL in `original_name`, not as an empty string.
  const std::optional<std::string> original_name =
      file_name.empty() ? std::nullopt : std::optional<std::string>(std::string(file_name));

  auto vault_path = vault::load_workspace_vault_path(conn, workspace_id);
  if (!vault_path) return std::move(vault_path).error();
  if (parent_id) {
    // A parent in another workspace is refused here, before the file is written. A missing row
    // falls through, while other database errors stop the import.
    auto parent_ws =
        db::query_one_sql<db::TextColumn>(conn, "SELECT workspace_id FROM pages WHERE id = ?1", db::OneText{*parent_id});
    if (parent_ws) {
      if (*parent_ws != workspace_id) return CommandError::invalid(translate("error.page_between_workspaces"));
    } else if (!db::is_no_row(parent_ws.error())) {
      return db::to_command_error(parent_ws.error());
    }
    // A parent without a row is refused by the insert's reference.
  }
  // The file comes before the rows, so no page row is inserted for content that could not be
  // stored.
  auto stored = image::write_blob_file(*vault_path, pdf.bytes, pdf.content_hash, "pdf");
  if (!stored) return std::move(stored).error();

  PdfImportResult result{new_id(), new_id(), pdf.page_count};
  const std::int64_t now = now_millis();
  db::SqlParams sibling{std::string(workspace_id), parent_id};
  // Siblings at 0, 1 and 4 give 5, and no siblings give -1 + 1 = 0. `IFNULL` on both sides is
  // needed for top-level pages, because NULL = NULL is not true in SQL and they would find no
  // siblings.
  auto order = db::query_one_sql<db::IntColumn>(conn,
                                                "SELECT IFNULL(MAX(sort_order), -1) + 1 FROM pages WHERE "
                                                "workspace_id = ?1 AND IFNULL(parent_id, '') = IFNULL(?2, '')",
                                                db::ParamList{sibling});
  if (!order) return db::to_command_error(order.error());

  vault::task_catalog::mark_catalog_changed(workspace_id);
  // `now` is passed twice, so a new page starts with equal creation and update times.
  db::SqlParams page{result.pageId, std::string(workspace_id), parent_id, title, file_path, *order, now, now};
  QV_TRY_DB(db::execute_sql(conn,
                            "INSERT INTO pages (id, workspace_id, parent_id, title, page_type, file_path, "
                            "paper_style, sort_order, created_at, updated_at) "
                            "VALUES (?1, ?2, ?3, ?4, 'pdf', ?5, 'blank', ?6, ?7, ?8)",
                            db::ParamList{page}));
  // Goes in after the page, whose id it carries. The hash stored here is the one
  // `check_pdf_expected_hash` later compares.
  db::SqlParams asset{result.assetId, std::string(workspace_id), result.pageId, pdf.content_hash,
                      static_cast<std::int64_t>(pdf.bytes.size()), original_name, now};
  QV_TRY_DB(db::execute_sql(conn,
                            "INSERT INTO assets (id, workspace_id, page_id, content_hash, mime_type, byte_size, "
                            "original_name, created_at) VALUES (?1, ?2, ?3, ?4, 'application/pdf', ?5, ?6, ?7)",
                            db::ParamList{asset}));
  // The search row is keyed by the page id, not the asset id. If a row with that key exists, its
  // title, body and time are replaced instead of the insert failing.
  db::SqlParams search{result.pageId, std::string(workspace_id), title, pdf.text, now};
  QV_TRY_DB(db::execute_sql(conn,
                            "INSERT INTO search_documents (entity_type, entity_id, workspace_id, title, body, "
                            "updated_at) VALUES ('pdf', ?1, ?2, ?3, ?4, ?5) ON CONFLICT (entity_type, entity_id) "
                            "DO UPDATE SET title = excluded.title, body = excluded.body, "
                            "updated_at = excluded.updated_at",
                            db::ParamList{search}));
  return result;
}

}  // namespace quorvane_lib::commands::pdf
