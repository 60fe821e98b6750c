// Bringing a PDF page back to one of its recorded versions: the file and
// the rows that belong to it together.
#pragma once

#include <sqlite3.h>

#include <string_view>

#include "commands/pdf/document_view.h"
#include "core/result.h"

namespace quorvane_lib::commands::pdf_history {

// Every check runs before the transaction, so a refused restore changes
// nothing; the state it replaces becomes a version first.
Result<pdf::PdfDocumentView> restore_pdf_version_body(sqlite3* conn, std::string_view version_id,
                                                      std::string_view expected_hash);

}  // namespace quorvane_lib::commands::pdf_history
