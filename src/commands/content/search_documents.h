// The "page" rows of search_documents: one searchable text per text page.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace quorvane_lib::commands::content {

inline constexpr std::string_view page_search_kind = "page";

// Inserts the page's document, or replaces title, body and time of the one
// already stored (its workspace stays as first stored).
Result<void> upsert_page_search_document(sqlite3* conn, std::string_view page_id, std::string_view workspace_id,
                                         std::string_view title, std::string_view body, std::int64_t updated_at);

// Removes the "page" documents of these pages and the "pdf" documents of
// their assets, so the text of a
// purged page leaves the database with it.
Result<void> delete_page_search_documents(sqlite3* conn, const std::vector<std::string>& page_ids);

}  // namespace quorvane_lib::commands::content
