// The anchors of task links on PDF pages: a sheet and a rectangle on it.
#pragma once

#include <sqlite3.h>

#include <string_view>

#include "core/result.h"
#include "db/stored_table.h"

namespace quorvane_lib::commands::task_documents {

// Writes saved anchors back onto the page's links that still exist (same
// id, task, workspace and page); links deleted since are not re-created and
// later links are not touched. Runs inside the caller's transaction.
Result<void> restore_task_document_links(sqlite3* conn, const pdf_history::StoredTable& saved,
                                         std::string_view page_id);

}  // namespace quorvane_lib::commands::task_documents
