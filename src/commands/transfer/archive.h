// A text page exported as a page archive: its page file with its pictures
// and recordings appended under "media/", so another installation imports
// it whole.
#pragma once

#include <sqlite3.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "export/cache/cache.h"
#include "platform/runtime/task.h"
#include "router/call.h"

namespace quorvane_lib::commands::transfer {

namespace cache = quorvane_lib::export_::cache;

// What is gathered under the database lock.
struct PageArchiveExport {
  std::string page_file;
  std::vector<cache::ExportAttachment> attachments;  // pictures, then recordings
  std::vector<std::string> warnings;
};

struct PageArchive {
  std::string bytes;
  std::vector<std::string> warnings;
};

// The vault folder of the page's workspace (deleted pages included).
Result<std::string> load_page_workspace_vault_path(sqlite3* conn, std::string_view page_id);

Result<PageArchiveExport> gather_page_archive_export(sqlite3* conn, std::string_view page_id);

// Appends the attachments to the page file in memory, leaving its entries
// as they are. A source that cannot be opened or read is code io.
Result<PageArchive> build_page_archive(PageArchiveExport gathered);

// error.page_archive_build with the ZIP writer's text.
CommandError page_archive_build_error(std::string_view zip_error);

// Deflated only when the entry name's extension is exactly svg, bmp or ico.
bool archive_entry_deflated(std::string_view name);

platform::runtime::Task<router::Answer> render_page_archive(std::shared_ptr<router::Call> call);

}  // namespace quorvane_lib::commands::transfer
