// Attaching a file to a task (a PDF becomes a page of its own, linked), opening
// a stored file with the desktop's default application, and unlinking.
//
// Stored files, their file rows and asset rows are never deleted here: an
// unlink or a deleted task leaves them in the vault.
#pragma once

#include <sqlite3.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "commands/pdf/import.h"
#include "commands/task_documents/documents.h"
#include "commands/task_documents/files.h"
#include "core/result.h"
#include "db/open.h"
#include "platform/runtime/task.h"
#include "router/call.h"

namespace quorvane_lib::commands::task_documents {

// A chosen file, read without the database lock: its name (the path's last
// component) and its bytes; a PDF (by its extension or its first bytes) is
// checked as one, and its bytes then live in `pdf`.
struct ReadAttachment {
  std::string name;
  std::string bytes;
  std::optional<pdf::CheckedPdf> pdf;
};
// The name must be UTF-8; the file a regular one of at most 512 MiB; a PDF
// readable.
Result<ReadAttachment> read_attachment(std::string_view source_path);

// Under the caller's lock: a file goes to `task-files/<fileId>/<name>` with
// its asset, file and link rows (one transaction; a failure removes the file
// and its folder); a PDF becomes a root page of the task's workspace, linked
// in the same transaction. Answers the new document; marks the catalog.
Result<TaskDocument> store_attachment(sqlite3* conn, std::string_view assignment_id, const ReadAttachment& file);

// The body of open_task_document_file at the monotonic instant `now`.
Result<OpenTaskDocumentResult> open_task_document_body(db::Database& database, std::string_view link_id,
                                                       const std::optional<std::string>& confirmation,
                                                       OpenClock::time_point now);

// Answers the workspace of the link deleted, none when none matched.
Result<std::optional<std::string>> unlink_task_document_body(sqlite3* conn, std::string_view link_id);

platform::runtime::Task<router::Answer> import_task_document(std::shared_ptr<router::Call> call);  // A, task
router::Answer open_task_document_file(router::Call& call);                                        // S
router::Answer unlink_task_document(router::Call& call);                                           // A

}  // namespace quorvane_lib::commands::task_documents
