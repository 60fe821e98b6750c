#include "commands/task_documents/anchors.h"

#include <algorithm>
#include <array>

#include "db/statement.h"

namespace quorvane_lib::commands::task_documents {

namespace {

constexpr std::array<std::string_view, 9> kAnchorColumns = {
    "id", "assignment_id", "workspace_id", "page_id", "pdf_page_index", "rect_x", "rect_y", "rect_width", "rect_height"};

CommandError incomplete() { return CommandError::invalid("anchor snapshot is incomplete"); }

}  // namespace

Result<void> restore_task_document_links(sqlite3* conn, const pdf_history::StoredTable& saved,
                                         std::string_view page_id) {
  std::array<std::size_t, kAnchorColumns.size()> positions{};
  for (std::size_t i = 0; i < kAnchorColumns.size(); ++i) {
    auto found = std::find(saved.columns.begin(), saved.columns.end(), kAnchorColumns[i]);
    if (found == saved.columns.end()) return incomplete();
    positions[i] = static_cast<std::size_t>(found - saved.columns.begin());
  }
  // A short row would bind cells it does not hold.
  for (const auto& row : saved.rows)
    if (row.size() < saved.columns.size()) return incomplete();

  auto stmt = db::prepare(conn,
                          "UPDATE task_document_links SET pdf_page_index = ?5, rect_x = ?6, rect_y = ?7, "
                          "rect_width = ?8, rect_height = ?9 WHERE id = ?1 AND assignment_id = ?2 AND "
                          "workspace_id = ?3 AND page_id = ?4 AND page_id = ?10");
  if (!stmt) return db::to_command_error(stmt.error());
  sqlite3_stmt* s = stmt.value().get();
  for (const auto& row : saved.rows) {
    sqlite3_reset(s);
    sqlite3_clear_bindings(s);
    for (std::size_t i = 0; i < positions.size(); ++i)
      if (int rc = pdf_history::bind_stored_cell(s, static_cast<int>(i) + 1, row[positions[i]]); rc != SQLITE_OK)
        return db::to_command_error(db::DbError::from_handle(conn, rc));
    if (int rc = sqlite3_bind_text64(s, 10, page_id.data(), page_id.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
        rc != SQLITE_OK)
      return db::to_command_error(db::DbError::from_handle(conn, rc));
    QV_TRY_DB(db::execute_stepped(s));
  }
  return ok();
}

}  // namespace quorvane_lib::commands::task_documents
