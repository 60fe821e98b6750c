// Keeping a text page's derived data in step with its blocks: the page file,
// the outgoing wiki links and the "page" search document.
#pragma once

#include <sqlite3.h>

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "vault/records.h"

namespace quorvane_lib::commands::content {

// The distinct texts between "[[" and the next "]]", trimmed; empty ones
// are dropped.
std::set<std::string> collect_link_titles(std::string_view body);

// Rewrites the page file from `blocks` (just stored for the page), then its
// links and search document. Runs under the caller's database lock.
Result<void> index_page_links(sqlite3* conn, std::string_view page_id, const std::vector<vault::ContentBlock>& blocks);

// The database half of index_page_links, given the page's text (Markdown
// as write_page_markdown gives it) and the link titles in it: the page's
// links and its search document.
Result<void> index_page_text(sqlite3* conn, std::string_view page_id, std::string_view body,
                             const std::set<std::string>& titles);

// index_page_links with the page's content as stored; a missing page or one
// that is not a text page is left alone.
Result<void> refresh_page_file_and_index(sqlite3* conn, std::string_view page_id);

}  // namespace quorvane_lib::commands::content
