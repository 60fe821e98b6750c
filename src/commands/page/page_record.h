// A page as the interface receives it, and the routines that create and find
// pages.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "db/statement.h"
#include "vault/records.h"

namespace quorvane_lib::commands::page {

struct PageRecord {
  std::string id;
  std::string workspaceId;
  std::optional<std::string> parentId;
  std::string title;
  std::string pageType;
  std::optional<std::string> filePath;
  std::string paperStyle;
  std::optional<std::string> icon;
  std::int64_t sortOrder = 0;
  bool isFavorite = false;
  std::int64_t createdAt = 0;
  std::int64_t updatedAt = 0;
  vault::PageLayout layout;
  std::string headingNumbering = "none";
  bool operator==(const PageRecord&) const = default;
};

// The columns read_page_row takes by position.
inline constexpr std::string_view page_columns =
    "id, workspace_id, parent_id, title, page_type, file_path, paper_style, icon, sort_order, is_favorite, "
    "updated_at, layout_mode, paper_size, orientation, margin_mm, heading_numbering, created_at";

db::DbResult<PageRecord> read_page_row(const db::Row& row);
std::string page_to_json(const PageRecord& page);
void append_page_json(std::string& out, const PageRecord& page);

Result<void> check_page_type(std::string_view page_type);
Result<void> check_paper_style(std::string_view paper_style);

// The record of a page about to be created, its type, paper style and
// layout checked, with a fresh id and time; no database needed. The sort
// order is left to `insert_page_record`.
Result<PageRecord> new_page_record(std::string_view workspace_id, const std::optional<std::string>& parent_id,
                                   std::string_view title, std::string_view page_type,
                                   const std::optional<std::string>& paper_style,
                                   const std::optional<vault::PageLayout>& layout);
// Inserts the page after its last sibling (setting its sort order); the
// caller holds the database lock. A parent of another workspace is refused,
// so a purge there cannot reach this one.
Result<void> insert_page_record(sqlite3* conn, PageRecord& page);

// new_page_record, then insert_page_record.
Result<PageRecord> create_page_body(sqlite3* conn, std::string_view workspace_id,
                                    const std::optional<std::string>& parent_id, std::string_view title,
                                    std::string_view page_type, const std::optional<std::string>& paper_style,
                                    const std::optional<vault::PageLayout>& layout);

// The ids of the page and everything below it, the page first. UNION, so a
// damaged parent chain cannot loop.
inline constexpr std::string_view subtree_cte =
    "WITH RECURSIVE subtree(id) AS (SELECT id FROM pages WHERE id = ?1 "
    "UNION SELECT p.id FROM pages p JOIN subtree s ON p.parent_id = s.id) ";

// Puts the page and everything below it in the trash at `deleted_at`, pages
// already there included; no other column changes.
db::DbResult<std::int64_t> trash_page_subtree(sqlite3* conn, std::string_view page_id, std::int64_t deleted_at);

}  // namespace quorvane_lib::commands::page
