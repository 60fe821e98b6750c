// Rearranging the pages of a stored PDF: a move and a blank-page insertion,
// and the steps every page edit shares (the rewritten file, the asset and
// page rows, the rows that name a page by index).
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "commands/pdf/document_view.h"
#include "core/result.h"
#include "pdf/page_tree.h"

namespace quorvane_lib::commands::pdf {

// A stored PDF file of a page.
struct PdfBlob {
  std::string file_path;  // vault-relative: "blobs/<content hash>.pdf"
  std::string content_hash;
  std::int64_t byte_size = 0;
};

// The new file and the bytes it holds, so the caller reads its text from
// the same serialisation.
struct RewrittenPdf {
  PdfBlob blob;
  std::string bytes;
};

// Saves the edited document once and writes it beside `current_file`, named
// by its digest, complete and durable before it is named; a failed write
// leaves no temporary file. The previous file stays.
Result<RewrittenPdf> store_rewritten_pdf(const std::filesystem::path& current_file, QPDF& document);

// The asset takes the file's hash and size; the page its path, revision + 1
// and `now`.
Result<void> update_pdf_file_rows(sqlite3* conn, std::string_view page_id, std::string_view asset_id,
                                  const PdfBlob& blob, std::int64_t now);

// Every row naming a page at index `threshold` or later moves by `delta`.
Result<void> shift_pdf_page_rows(sqlite3* conn, std::string_view page_id, std::string_view asset_id,
                                 std::int64_t threshold, std::int64_t delta, std::int64_t now);

// The rows of page `from` go to `to`, those in between one step the other way.
Result<void> remap_moved_pdf_page_rows(sqlite3* conn, std::string_view page_id, std::string_view asset_id,
                                       std::int64_t from, std::int64_t to, std::int64_t page_count,
                                       std::int64_t now);

CommandError pdf_move_page_error(const ::quorvane_lib::pdf::PdfError& error);
CommandError pdf_insert_page_error(const ::quorvane_lib::pdf::PdfError& error);

// The greater of now and old + 1, without overflow.
std::int64_t next_row_updated_at(std::int64_t now, std::int64_t old);

// The page's search body becomes `body` when the page has a search row.
Result<void> set_pdf_search_body(sqlite3* conn, std::string_view page_id, std::string_view body, std::int64_t now);

// Marks the page's workspace catalog changed; a missing page marks nothing.
Result<void> mark_pdf_page_catalog(sqlite3* conn, std::string_view page_id);

Result<PdfDocumentView> move_pdf_page_body(sqlite3* conn, std::string_view page_id, std::int64_t from_index,
                                           std::int64_t to_index, std::string_view expected_hash);

// The expected hash is checked by the caller.
Result<PdfDocumentView> insert_blank_pdf_page(sqlite3* conn, std::string_view page_id, std::int64_t after_page_index,
                                              std::string_view paper_style);

}  // namespace quorvane_lib::commands::pdf
