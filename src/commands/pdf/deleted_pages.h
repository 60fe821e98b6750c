// PDF pages deleted with an undo still possible.
#pragma once

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/pdf/page_edit.h"
#include "core/poison.h"
#include "core/result.h"
#include "db/stored_table.h"

namespace quorvane_lib::commands::pdf {

using pdf_history::StoredTable;

// One undo entry, kept in memory only.
struct DeletedPdfPage {
  std::string deletion_id;
  std::string page_id;
  std::string asset_id;  // the page's newest PDF asset at the deletion
  PdfBlob previous_file;
  std::string file_path_after;
  // The removed inserted-page row, annotations, ink layers and strokes.
  std::vector<StoredTable> removed_rows;
  // The page's task links on the deleted page, before they were detached.
  StoredTable task_links;
  std::optional<std::string> previous_search_body;
  std::int64_t page_index = 0;
  std::int64_t revision_after = 0;
};

inline constexpr std::size_t kKeptDeletedPdfPages = 20;

// Managed state; starts empty. Oldest first. Always locked after the
// database.
struct DeletedPdfPages {
  Poisonable<std::vector<DeletedPdfPage>> pages;
};

using DeletedPdfPagesGuard = Poisonable<std::vector<DeletedPdfPage>>::Guard;

// The locked list, or error.lock.deleted_pages once poisoned.
Result<DeletedPdfPagesGuard> lock_deleted_pdf_pages(DeletedPdfPages& state);
CommandError deleted_pages_lock_error();

// DELETE of every snapshot row by its `id` cell.
Result<void> delete_stored_table_rows(sqlite3* conn, const StoredTable& table);

struct PdfPageDeletionBody {
  DeletedPdfPage entry;
  PdfDocumentView document;
};

Result<PdfPageDeletionBody> delete_pdf_page_body(sqlite3* conn, std::string_view page_id, std::int64_t page_index);

// Points the page back at the file it showed before the deletion and puts
// the removed rows back; no PDF is written.
Result<PdfDocumentView> restore_pdf_page_body(sqlite3* conn, const DeletedPdfPage& entry);

struct PdfPageDeletion {
  std::string deletionId;
  PdfDocumentView document;
};

inline auto json_mapping(json::tag<PdfPageDeletion>) {
  return json::record<PdfPageDeletion>("PdfPageDeletion", json::field("deletionId", &PdfPageDeletion::deletionId),
                                       json::field("document", &PdfPageDeletion::document));
}

// The two commands on the locked connection: the list is locked after the
// database, and only for the append of a committed deletion, or for the
// whole restore.
Result<PdfPageDeletion> delete_pdf_page_locked(sqlite3* conn, DeletedPdfPages& deleted, std::string_view page_id,
                                               std::int64_t page_index, std::string_view expected_hash);
Result<PdfDocumentView> restore_pdf_page_locked(sqlite3* conn, DeletedPdfPages& deleted, std::string_view deletion_id,
                                                std::string_view expected_hash);

}  // namespace quorvane_lib::commands::pdf
