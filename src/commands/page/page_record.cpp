/*
 * Turns rows of the pages table into PageRecord values, writes those as JSON, and creates and
 * trashes pages. A new page is first built and checked in memory by new_page_record, then
 * insert_page_record settles its sort order and stores it; create_page_body runs the two in that
 * order and returns the record as stored. Reading works by column position, so read_page_row and
 * the page_columns list must change together. These routines open no transaction of their own and
 * work on the connection they are given.
 */
#include "commands/page/page_record.h"

#include "core/i18n.h"
#include "core/ids.h"
#include "json/json.h"
#include "json/write.h"
#include "vault/layout_io.h"
#include "vault/package.h"
#include "vault/records_json.h"
#include "vault/task_catalog.h"

namespace quorvane_lib::commands::page {

namespace {

// An absent value becomes a bare null, so the key before it still gets a value and the JSON stays
// well formed.
void append_opt(std::string& out, const std::optional<std::string>& v) {
  if (v) json::append_string(out, *v);
  else out += "null";
}

CommandError unknown(std::string_view key, std::string_view value) {
  return CommandError::invalid(translate(key, {{"value", std::string(value)}}));
}

}  // namespace

// Expects a row selected with page_columns in exactly that order. The first column that cannot be
// read ends the function with its error, so a caller gets a full record or none.
db::DbResult<PageRecord> read_page_row(const db::Row& row) {
  PageRecord p;
// Each use opens its own block, so the temporary stays local, and its return leaves read_page_row
// itself. The columns 11 to 14 are skipped here because the layout reader below takes them as a
// group starting at 11.
#define QV_READ(var, reader, index, field)  \
  {                                          \
    auto var = db::reader(row, index);       \
    if (!var) return std::move(var).error(); \
    p.field = std::move(var).value();        \
  }
  QV_READ(id, row_text, 0, id)
  QV_READ(ws, row_text, 1, workspaceId)
  QV_READ(parent, row_opt_text, 2, parentId)
  QV_READ(title, row_user_text, 3, title)
  QV_READ(type, row_text, 4, pageType)
  QV_READ(path, row_opt_text, 5, filePath)
  QV_READ(paper, row_text, 6, paperStyle)
  QV_READ(icon, row_opt_user_text, 7, icon)
  QV_READ(order, row_int, 8, sortOrder)
  QV_READ(fav, row_int, 9, isFavorite)
  QV_READ(updated, row_int, 10, updatedAt)
  QV_READ(numbering, row_text, 15, headingNumbering)
  QV_READ(created, row_int, 16, createdAt)
#undef QV_READ
  auto layout = vault::read_page_layout_columns(row, 11);
  if (!layout) return std::move(layout).error();
  p.layout = std::move(layout).value();
  return p;
}

// Appends to the caller's string, so several pages can be written into one buffer. Each key is
// present for every page; a missing parent, file or icon shows as null. Text goes through
// json::append_string for quoting, while numbers and the favorite flag are written directly.
void append_page_json(std::string& out, const PageRecord& page) {
  out += "{\"id\":";
  json::append_string(out, page.id);
  out += ",\"workspaceId\":";
  json::append_string(out, page.workspaceId);
  out += ",\"parentId\":";
  append_opt(out, page.parentId);
  out += ",\"title\":";
  json::append_string(out, page.title);
  out += ",\"pageType\":";
  json::append_string(out, page.pageType);
  out += ",\"filePath\":";
  append_opt(out, page.filePath);
  out += ",\"paperStyle\":";
  json::append_string(out, page.paperStyle);
  out += ",\"icon\":";
  append_opt(out, page.icon);
  out += ",\"sortOrder\":" + std::to_string(page.sortOrder);
  out += page.isFavorite ? ",\"isFavorite\":true" : ",\"isFavorite\":false";
  out += ",\"createdAt\":" + std::to_string(page.createdAt);
  out += ",\"updatedAt\":" + std::to_string(page.updatedAt);
  out += ",\"layout\":" + json::to_compact_string(page.layout);
  out += ",\"headingNumbering\":";
  json::append_string(out, page.headingNumbering);
  out += "}";
}

std::string page_to_json(const PageRecord& page) {
  std::string out;
  append_page_json(out, page);
  return out;
}

// Compares exactly, case included: "pdf" passes, "PDF" is refused with a message naming the value.
Result<void> check_page_type(std::string_view page_type) {
  if (page_type == "folder" || page_type == "markdown" || page_type == "pdf") return ok();
  return unknown("error.unknown.page_type", page_type);
}

Result<void> check_paper_style(std::string_view paper_style) {
  if (paper_style == "blank" || paper_style == "grid" || paper_style == "lined" || paper_style == "dotted")
    return ok();
  return unknown("error.unknown.paper_style", paper_style);
}

Result<PageRecord> new_page_record(std::string_view workspace_id, const std::optional<std::string>& parent_id,
                                   std::string_view title, std::string_view page_type,
                                   const std::optional<std::string>& paper_style,
                                   const std::optional<vault::PageLayout>& layout) {
  // All checks run before an id is made, so a refused request leaves nothing behind. The paper
  // style is checked after its default is filled in, and likewise the layout.
  QV_TRY(check_page_type(page_type));
  std::string paper = paper_style.value_or("blank");
  QV_TRY(check_paper_style(paper));
  vault::PageLayout chosen = layout.value_or(vault::default_page_layout());
  QV_TRY(vault::validate_page_layout(chosen));

  PageRecord page;
  page.id = new_id();
  page.workspaceId = std::string(workspace_id);
  page.parentId = parent_id;
  page.title = std::string(title);
  page.pageType = std::string(page_type);
  // Folders keep an empty filePath, which is stored as NULL. Other types, pdf included, get a name
  // built from the page's id, so renaming the page never touches its file name.
  if (page_type != "folder") page.filePath = page.id + "." + std::string(vault::page_file_extension);
  page.paperStyle = paper;
  // One clock reading serves both fields, so a new page starts with equal creation and update
  // times.
  page.createdAt = page.updatedAt = now_millis();
  page.layout = chosen;
  return page;
}

// Changes the caller's record as well as the database: sortOrder is overwritten with the computed
// value, whatever it held before.
Result<void> insert_page_record(sqlite3* conn, PageRecord& page) {
  if (page.parentId) {
    auto parent_ws = db::query_one_sql<db::TextColumn>(conn, "SELECT workspace_id FROM pages WHERE id = ?1",
                                                       db::OneText{*page.parentId});
    if (parent_ws) {
      if (*parent_ws != page.workspaceId) return CommandError::invalid(translate("error.page_between_workspaces"));
    } else if (!db::is_no_row(parent_ws.error())) {
      // Having no row is passed over here, but a real database failure must stop the insert.
      return db::to_command_error(parent_ws.error());
    }
    // A parent without a row is refused by the insert's reference.
  }

  db::SqlParams sibling{page.workspaceId, page.parentId};
  // MAX over no siblings is NULL, which becomes -1 and gives 0 for the first page; siblings at 0,
  // 1 and 4 give 5. Trashed siblings count too, so a restored page does not share its number with
  // one added meanwhile. IFNULL on both sides is needed because NULL = NULL is not true in SQL,
  // and top-level pages would otherwise find no siblings.
  auto order = db::query_one_sql<db::IntColumn>(
      conn,
      "SELECT IFNULL(MAX(sort_order), -1) + 1 FROM pages WHERE workspace_id = ?1 AND "
      "IFNULL(parent_id, '') = IFNULL(?2, '')",
      db::ParamList{sibling});
  if (!order) return db::to_command_error(order.error());
  page.sortOrder = *order;

  // Marked before the insert, so the mark stands even when the insert then fails.
  vault::task_catalog::mark_catalog_pages_changed(page.workspaceId);
  const vault::PageLayout& chosen = page.layout;
  // The order here must match the placeholders ?1 to ?14. Icon, favorite flag and heading
  // numbering are not in the insert: the row takes the table's defaults for them while the record
  // keeps the struct's, so the two sets of defaults have to agree.
  db::SqlParams row{page.id, page.workspaceId, page.parentId, page.title, page.pageType, page.filePath,
                    page.paperStyle, page.sortOrder, page.createdAt, page.updatedAt, chosen.mode,
                    chosen.paperSize, chosen.orientation, chosen.marginMm};
  QV_TRY_DB(db::execute_sql(conn,
                            "INSERT INTO pages (id, workspace_id, parent_id, title, page_type, file_path, paper_style, "
                            "sort_order, created_at, updated_at, layout_mode, paper_size, orientation, margin_mm) "
                            "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14)",
                            db::ParamList{row}));
  return ok();
}

Result<PageRecord> create_page_body(sqlite3* conn, std::string_view workspace_id,
                                    const std::optional<std::string>& parent_id, std::string_view title,
                                    std::string_view page_type, const std::optional<std::string>& paper_style,
                                    const std::optional<vault::PageLayout>& layout) {
  auto page = new_page_record(workspace_id, parent_id, title, page_type, paper_style, layout);
  if (!page) return std::move(page).error();
  QV_TRY(insert_page_record(conn, *page));
  return page;
}

// Yields the number of rows changed, which is 0 for an unknown id. One time is given to the whole
// subtree, so pages trashed together carry the same deleted_at.
db::DbResult<std::int64_t> trash_page_subtree(sqlite3* conn, std::string_view page_id, std::int64_t deleted_at) {
  db::SqlParams params{page_id, deleted_at};
  // The subtree expression already uses ?1 for the root page, so the time has to be ?2.
  return db::execute_sql(conn,
                         std::string(subtree_cte) + "UPDATE pages SET deleted_at = ?2 WHERE id IN (SELECT id FROM subtree)",
                         db::ParamList{params});
}

}  // namespace quorvane_lib::commands::page
