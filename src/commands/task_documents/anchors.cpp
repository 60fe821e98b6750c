/*
 * Stores links between tasks and pages, with an optional sheet and rectangle, and puts saved
 * anchors back. A new link passes its checks before anything is written, then goes through the
 * search for an identical link, so linking twice yields the same row. The restore works on a saved
 * table instead: it finds the columns by name, checks the whole table, and only then updates rows.
 * Both run on a connection the caller has locked and leave transactions to the caller.
 */
#include "commands/task_documents/anchors.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "commands/pdf/document_view.h"
#include "commands/study/shared/road.h"
#include "core/ids.h"
#include "core/refusal.h"
#include "db/statement.h"
#include "router/args.h"

namespace quorvane_lib::commands::task_documents {

namespace {

// The order is that of the parameters in the restore's UPDATE: entry 0, `id`, is bound to ?1 and
// entry 8, `rect_height`, to ?9. Moving an entry means renumbering that statement.
constexpr std::array<std::string_view, 9> kAnchorColumns = {
    "id", "assignment_id", "workspace_id", "page_id", "pdf_page_index", "rect_x", "rect_y", "rect_width", "rect_height"};

CommandError incomplete() { return CommandError::invalid("anchor snapshot is incomplete"); }

// The four numbers of a rectangle, or four NULLs.
void append_rect(db::SqlParams& params, const std::optional<TaskDocumentRect>& rect) {
  // Four values are appended in either case, so the parameters that follow keep their numbers; in
  // the insert, the time is ?10 with or without a rectangle.
  if (!rect) {
    params.insert(params.end(), 4, db::SqlParam(nullptr));
    return;
  }
  for (double value : {rect->x, rect->y, rect->width, rect->height}) params.emplace_back(value);
}

}  // namespace

Result<void> validate_anchor_rect(const std::optional<TaskDocumentRect>& rect,
                                  const std::optional<std::int64_t>& pdf_page_index) {
  if (!rect) return ok();
  const auto& [x, y, width, height] = *rect;
  const bool finite = std::isfinite(x) && std::isfinite(y) && std::isfinite(width) && std::isfinite(height);
  // The finite test is needed because comparisons with NaN are false, so NaN would pass the range
  // tests. Sides are fractions of the sheet: x 0.75 with width 0.25 sums to 1 and passes, width
  // 0.5 gives 1.25 and is refused.
  if (!pdf_page_index || !finite || x < 0 || y < 0 || width <= 0 || height <= 0 || x + width > 1 || y + height > 1)
    return refused("error.validation.anchor_rect");
  return ok();
}

// The SQL uses IS for the sheet and the rectangle because `= NULL` is never true: with `=`, a link
// without an anchor would not be found again.
Result<std::optional<std::string>> find_task_document_link(sqlite3* conn, const NewTaskDocumentLink& link) {
  db::SqlParams params{link.assignment_id, link.page_id, link.pdf_page_index};
  append_rect(params, link.rect);
  auto ids = db::query_rows_sql(conn,
                                "SELECT id FROM task_document_links WHERE assignment_id = ?1 AND page_id = ?2 "
                                "AND pdf_page_index IS ?3 AND rect_x IS ?4 AND rect_y IS ?5 "
                                "AND rect_width IS ?6 AND rect_height IS ?7 LIMIT 1",
                                db::ParamList{params}, db::read_columns<db::TextColumn>);
  if (!ids) return db::to_command_error(ids.error());
  if (ids->empty()) return std::optional<std::string>();
  return std::optional<std::string>(std::get<0>(std::move(ids->front())));
}

Result<TaskDocument> insert_task_document_link(sqlite3* conn, const NewTaskDocumentLink& link) {
  auto workspace = load_assignment_workspace(conn, link.assignment_id);
  if (!workspace) return std::move(workspace).error();
  auto pages = db::query_rows_sql(conn, "SELECT workspace_id, page_type FROM pages WHERE id = ?1 AND deleted_at IS NULL",
                                  db::OneText{link.page_id}, db::read_columns<db::TextColumn, db::TextColumn>);
  if (!pages) return db::to_command_error(pages.error());
  if (pages->empty()) return refused("error.document_gone");
  const auto& [page_workspace, page_type] = pages->front();
  // Compared with the task's own workspace, loaded above, so a link cannot join a task and a page
  // of different workspaces.
  if (page_workspace != *workspace || (page_type != "markdown" && page_type != "pdf"))
    return refused("error.document_not_in_workspace");
  QV_TRY(validate_anchor_rect(link.rect, link.pdf_page_index));
  if (link.pdf_page_index) {
    if (page_type != "pdf" || *link.pdf_page_index < 0) return refused("error.validation.anchor_sheet");
    if (!link.expected_hash) return refused("error.pdf_changed_before_attach");
    QV_TRY(pdf::check_pdf_expected_hash(conn, link.page_id, *link.expected_hash));
    auto document = pdf::load_pdf_document(conn, link.page_id);
    if (!document) return std::move(document).error();
    // Sheets count from 0: with a pageCount of 3, indexes 0 to 2 pass. The cast relies on the
    // negative test above, since -1 would turn into a huge unsigned number.
    if (static_cast<std::uint64_t>(*link.pdf_page_index) >= document->pageCount)
      return refused("error.validation.anchor_sheet");
  }

  auto existing = find_task_document_link(conn, link);
  if (!existing) return std::move(existing).error();
  // With the existing id the insert below is ignored and the load at the end returns the old row;
  // a new id is used only when no identical link was found.
  const std::string id = existing->value_or(new_id());
  db::SqlParams row{id, link.assignment_id, *workspace, link.page_id, link.pdf_page_index};
  append_rect(row, link.rect);
  row.emplace_back(now_millis());
  // An identical link keeps its row and its time.
  QV_TRY_DB(db::execute_sql(conn,
                            "INSERT OR IGNORE INTO task_document_links (id, assignment_id, workspace_id, page_id, "
                            "pdf_page_index, rect_x, rect_y, rect_width, rect_height, created_at) "
                            "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)",
                            db::ParamList{row}));
  return load_task_document(conn, id);
}

router::Answer link_task_document(router::Call& call) {
  auto link = router::read_arg<NewTaskDocumentLink>(call, "link");
  if (!link) return std::move(link).error();
  return study::shared::change_on_study_road(call, [&](sqlite3* conn) -> Result<study::shared::StudyChange> {
    auto linked = insert_task_document_link(conn, *link);
    if (!linked) return std::move(linked).error();
    return study::shared::StudyChange{linked->workspace_id, json::to_compact_string(*linked)};
  });
}

Result<void> restore_task_document_links(sqlite3* conn, const pdf_history::StoredTable& saved,
                                         std::string_view page_id) {
  // Where each anchor column sits in the saved rows, which may have another order or extra
  // columns. If `id` is the third saved column, positions[0] is 2.
  std::array<std::size_t, kAnchorColumns.size()> positions{};
  for (std::size_t i = 0; i < kAnchorColumns.size(); ++i) {
    auto found = std::find(saved.columns.begin(), saved.columns.end(), kAnchorColumns[i]);
    if (found == saved.columns.end()) return incomplete();
    positions[i] = static_cast<std::size_t>(found - saved.columns.begin());
  }
  // A short row would bind cells it does not hold.
  for (const auto& row : saved.rows)
    if (row.size() < saved.columns.size()) return incomplete();

  // The page is tested twice: ?4 is the saved row's page, ?10 the one asked for, so a saved row of
  // another page matches nothing. A link deleted since then matches no row either.
  auto stmt = db::prepare(conn,
                          "UPDATE task_document_links SET pdf_page_index = ?5, rect_x = ?6, rect_y = ?7, "
                          "rect_width = ?8, rect_height = ?9 WHERE id = ?1 AND assignment_id = ?2 AND "
                          "workspace_id = ?3 AND page_id = ?4 AND page_id = ?10");
  if (!stmt) return db::to_command_error(stmt.error());
  sqlite3_stmt* s = stmt.value().get();
  for (const auto& row : saved.rows) {
    // SQLite refuses new bindings on a stepped statement until it is reset, and a reset alone
    // keeps the old values.
    sqlite3_reset(s);
    sqlite3_clear_bindings(s);
    for (std::size_t i = 0; i < positions.size(); ++i)
      if (int rc = pdf_history::bind_stored_cell(s, static_cast<int>(i) + 1, row[positions[i]]); rc != SQLITE_OK)
        return db::to_command_error(db::DbError::from_handle(conn, rc));
    // Bound again for each row because the clearing above removed it. The length is passed since a
    // string_view need not end in a zero byte.
    if (int rc = sqlite3_bind_text64(s, 10, page_id.data(), page_id.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
        rc != SQLITE_OK)
      return db::to_command_error(db::DbError::from_handle(conn, rc));
    QV_TRY_DB(db::execute_stepped(s));
  }
  return ok();
}

}  // namespace quorvane_lib::commands::task_documents
