// Links from a task to a page of its workspace, a note or a PDF, and their
// anchors on a PDF: one sheet and a rectangle on it.
#pragma once

#include <sqlite3.h>

#include <optional>
#include <string>
#include <string_view>

#include "commands/task_documents/documents.h"
#include "commands/task_documents/records.h"
#include "core/result.h"
#include "db/stored_table.h"
#include "router/call.h"

namespace quorvane_lib::commands::task_documents {

// A rectangle needs a sheet, and must be finite, of positive size and
// inside the sheet (reaching its edge passes); else
// `error.validation.anchor_rect`.
Result<void> validate_anchor_rect(const std::optional<TaskDocumentRect>& rect,
                                  const std::optional<std::int64_t>& pdf_page_index);

// The id of the task's link to the page with exactly this anchor (an absent
// sheet or rectangle matching only an absent one), if there is one.
Result<std::optional<std::string>> find_task_document_link(sqlite3* conn, const NewTaskDocumentLink& link);

// Links the task to the page, or finds the identical link, which keeps its
// id and time. Checks in order: the live task, the live page, its
// workspace and type, the rectangle, then for a sheet its PDF, the hash
// the caller saw and the sheet count. Runs on the caller's locked
// connection and opens no transaction.
Result<TaskDocument> insert_task_document_link(sqlite3* conn, const NewTaskDocumentLink& link);

// Writes saved anchors back onto the page's links that still exist (same
// id, task, workspace and page); links deleted since are not re-created and
// later links are not touched. A saved table without every anchor column,
// or with a row shorter than its columns, writes nothing. Runs inside the
// caller's transaction.
Result<void> restore_task_document_links(sqlite3* conn, const pdf_history::StoredTable& saved,
                                         std::string_view page_id);

router::Answer link_task_document(router::Call& call);  // A

}  // namespace quorvane_lib::commands::task_documents
