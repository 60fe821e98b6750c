// The page tree, trash and page settings commands.
#pragma once

#include "router/call.h"
#include "router/router.h"

namespace quorvane_lib::commands::page {

// Each command returns a single Answer that carries either its result or its refusal.
router::Answer list_pages(router::Call& call);
router::Answer get_page(router::Call& call);
router::Answer create_page(router::Call& call);
router::Answer rename_page(router::Call& call);
router::Answer move_page(router::Call& call);
router::Answer delete_page(router::Call& call);

// list_pages_body selects only rows whose deleted_at is null, so a page with that column set is
// absent from its list.
router::Answer list_trash(router::Call& call);
router::Answer restore_page(router::Call& call);
router::Answer purge_page(router::Call& call);
router::Answer purge_trash(router::Call& call);

router::Answer set_page_icon(router::Call& call);
// The page list writes the stored integer as a boolean, with any non-zero value giving true.
router::Answer set_page_favorite(router::Call& call);
router::Answer set_page_paper_style(router::Call& call);
router::Answer set_page_layout(router::Call& call);
router::Answer set_page_heading_numbering(router::Call& call);

}  // namespace quorvane_lib::commands::page

#include <sqlite3.h>

#include <string>

#include "core/result.h"
#include "vault/records.h"

namespace quorvane_lib::commands::page {

// The bodies of set_page_layout and set_page_heading_numbering; the caller
// holds the database lock.
Result<void> update_page_layout(sqlite3* conn, const std::string& page_id, const vault::PageLayout& layout);
// Takes a connection instead of a Call, so it can run inside a with_connection body, and
// null_answer can turn its result into an answer.
Result<void> update_page_heading_numbering(sqlite3* conn, const std::string& page_id, const std::string& numbering);

}  // namespace quorvane_lib::commands::page
