// An imported page inserted as a new page of a workspace, with its pictures,
// recordings, blocks and ink, in one transaction.
#pragma once

#include <sqlite3.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/page/page_record.h"
#include "commands/transfer/import_page.h"
#include "core/result.h"

namespace quorvane_lib::commands::transfer {

struct PageImportResult {
  page::PageRecord page;
  std::vector<std::string> warnings;
};

std::string page_import_result_to_json(const PageImportResult& result);

// Runs under the caller's database lock. Everything up to the commit is one
// transaction, rolled back on any failure (files already stored in the
// vault stay: they are named by their content). A failure of the page's
// links and search rows after the commit is logged, not returned: the page
// exists, and a retry would only make a second one.
Result<PageImportResult> insert_imported_page(ImportedPage imported, sqlite3* conn, std::string_view workspace_id,
                                              const std::optional<std::string>& parent_id);

}  // namespace quorvane_lib::commands::transfer
