// The documents of tasks: files copied into the vault and links to a note
// or a PDF page (for a PDF, optionally one sheet and a rectangle on it).
// Every document command answers a `TaskDocument`, read by the one shared
// query, which sees only live documents: the workspace is not deleted, the
// task's subject (if any) is not deleted and the page (if any) is not in
// the trash. Hidden links are kept.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/task_documents/records.h"
#include "core/result.h"
#include "db/statement.h"
#include "json/record.h"
#include "router/call.h"

namespace quorvane_lib::commands::task_documents {

// Every key is written, absent values as null; `documentHash` is the hash
// of the page's newest PDF, the one an anchor request sends back.
struct TaskDocument {
  std::string id;
  std::string assignment_id;
  std::string workspace_id;
  std::optional<std::string> page_id;
  std::optional<std::string> file_name;
  std::string title;
  std::string document_type;  // "markdown", "pdf" or "file"
  std::optional<std::string> document_hash;
  std::optional<std::int64_t> pdf_page_index;
  std::optional<TaskDocumentRect> rect;
  std::int64_t created_at = 0;
  bool operator==(const TaskDocument&) const = default;
};
inline auto json_mapping(json::tag<TaskDocument>) {
  return json::record<TaskDocument>(
      "TaskDocument", json::field("id", &TaskDocument::id), json::field("assignmentId", &TaskDocument::assignment_id),
      json::field("workspaceId", &TaskDocument::workspace_id), json::field("pageId", &TaskDocument::page_id),
      json::field("fileName", &TaskDocument::file_name), json::field("title", &TaskDocument::title),
      json::field("documentType", &TaskDocument::document_type),
      json::field("documentHash", &TaskDocument::document_hash),
      json::field("pdfPageIndex", &TaskDocument::pdf_page_index), json::field("rect", &TaskDocument::rect),
      json::field("createdAt", &TaskDocument::created_at));
}

// One row of the shared query, in its column order. Titles and names are
// user text (a damaged byte reads as U+FFFD); the rectangle is read when
// `rect_x` is set, and then all four numbers must be.
db::DbResult<TaskDocument> read_task_document_row(const db::Row& row);

// The live link; one that is not is the database's no-row error.
Result<TaskDocument> load_task_document(sqlite3* conn, std::string_view link_id);

// The workspace of a live task (its workspace and subject not deleted);
// else `error.task_gone`.
Result<std::string> load_assignment_workspace(sqlite3* conn, std::string_view assignment_id);

// The live documents matching both given filters, oldest first, then by id.
Result<std::vector<TaskDocument>> list_task_document_links_query(sqlite3* conn,
                                                                 const std::optional<std::string>& assignment_id,
                                                                 const std::optional<std::string>& page_id);

router::Answer list_task_document_links(router::Call& call);  // A

}  // namespace quorvane_lib::commands::task_documents
