// The answer of list_pages: every page of a workspace that is not in the
// trash, folders first, then by sort order, title and insertion.
#pragma once

#include <sqlite3.h>

#include <string>
#include <string_view>

#include "core/result.h"

namespace quorvane_lib::commands::page {

// The JSON array of the pages; the caller holds the database lock.
Result<std::string> list_pages_body(sqlite3* conn, std::string_view workspace_id);

}  // namespace quorvane_lib::commands::page
