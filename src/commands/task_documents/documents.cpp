/*
 * Turns the stored links between tasks and their documents into `TaskDocument` values. One SELECT
 * text serves both the lookup of a single link and the filtered list, and one row reader serves
 * both results, so the column order of the query and the indices in the reader have to change
 * together. The list command reads its arguments, builds the query from the filters it got, and
 * writes the rows out as compact JSON.
 */
#include "commands/task_documents/documents.h"

#include "commands/study/shared/road.h"
#include "core/i18n.h"
#include "router/args.h"

namespace quorvane_lib::commands::task_documents {

namespace {

// Without a WHERE of its own: callers append " AND …".
constexpr std::string_view kDocumentQuery =
    "SELECT l.id, l.assignment_id, l.workspace_id, l.page_id, f.original_name, COALESCE(p.title, f.original_name), "
    "COALESCE(p.page_type, 'file'), "
    "(SELECT x.content_hash FROM assets x WHERE x.page_id = l.page_id AND x.mime_type = 'application/pdf' "
    "ORDER BY x.created_at DESC LIMIT 1), "
    "l.pdf_page_index, l.rect_x, l.rect_y, l.rect_width, l.rect_height, l.created_at "
    "FROM task_document_links l JOIN study_assignments a ON a.id = l.assignment_id "
    "JOIN workspaces w ON w.id = l.workspace_id LEFT JOIN study_subjects s ON s.id = a.subject_id "
    "LEFT JOIN pages p ON p.id = l.page_id LEFT JOIN task_document_files f ON f.id = l.file_id "
    "WHERE w.deleted_at IS NULL AND s.deleted_at IS NULL AND p.deleted_at IS NULL";

// Moves one column into `out` and keeps the first error in `failure`. Once an error is held, later
// calls return before touching the row, so a reader can run through its columns and test for
// failure once at the end.
template <class T, class F>
bool take(std::optional<db::DbError>& failure, T& out, F reader, const db::Row& row, int index) {
  if (failure) return false;
  auto value = reader(row, index);
  if (!value) {
    failure = std::move(value).error();
    return false;
  }
  out = std::move(value).value();
  return true;
}

}  // namespace

db::DbResult<TaskDocument> read_task_document_row(const db::Row& row) {
  TaskDocument d;
  std::optional<db::DbError> failure;
  take(failure, d.id, db::row_text, row, 0);
  take(failure, d.assignment_id, db::row_text, row, 1);
  take(failure, d.workspace_id, db::row_text, row, 2);
  take(failure, d.page_id, db::row_opt_text, row, 3);
  take(failure, d.file_name, db::row_opt_user_text, row, 4);
  take(failure, d.title, db::row_user_text, row, 5);
  take(failure, d.document_type, db::row_text, row, 6);
  take(failure, d.document_hash, db::row_opt_text, row, 7);
  take(failure, d.pdf_page_index, db::row_opt_int, row, 8);
  // NULL is tested before the reads because the rectangle's numbers go through `row_number`, not
  // an optional reader as the page index does. With a NULL `rect_x` the optional stays empty and
  // the other three columns are not looked at.
  if (!failure && db::row_storage(row, 9) != db::StorageClass::Null) {
    TaskDocumentRect rect;
    take(failure, rect.x, db::row_number, row, 9);
    take(failure, rect.y, db::row_number, row, 10);
    take(failure, rect.width, db::row_number, row, 11);
    take(failure, rect.height, db::row_number, row, 12);
    d.rect = rect;
  }
  take(failure, d.created_at, db::row_int, row, 13);
  // Has to come before `return d`: after an error the fields from that column on hold only their
  // defaults.
  if (failure) return *std::move(failure);
  return d;
}

Result<TaskDocument> load_task_document(sqlite3* conn, std::string_view link_id) {
  auto stmt = db::prepare(conn, std::string(kDocumentQuery) + " AND l.id = ?1");
  if (!stmt) return db::to_command_error(stmt.error());
  return db::to_command_result(db::db_query_row(*stmt, db::OneText{link_id}, read_task_document_row));
}

Result<std::string> load_assignment_workspace(sqlite3* conn, std::string_view assignment_id) {
  // The subject is joined with LEFT JOIN, so a task without one has a NULL `s.deleted_at` and
  // passes the test. The workspace is an inner join: without its row the task is not found at all.
  auto workspace = db::query_one_sql<db::TextColumn>(
      conn,
      "SELECT a.workspace_id FROM study_assignments a JOIN workspaces w ON w.id = a.workspace_id "
      "LEFT JOIN study_subjects s ON s.id = a.subject_id "
      "WHERE a.id = ?1 AND w.deleted_at IS NULL AND s.deleted_at IS NULL",
      db::OneText{assignment_id});
  if (workspace) return std::move(workspace).value();
  // Only the absence of a row means that the task is gone; any other database error is passed on
  // as itself.
  if (db::is_no_row(workspace.error())) return CommandError::invalid(translate("error.task_gone"));
  return db::to_command_error(workspace.error());
}

Result<std::vector<TaskDocument>> list_task_document_links_query(sqlite3* conn,
                                                                 const std::optional<std::string>& assignment_id,
                                                                 const std::optional<std::string>& page_id) {
  // Each filter is written only when given, so that its index serves it.
  std::string sql(kDocumentQuery);
  // Each value is added before its placeholder is numbered, so the number is its place in the
  // list: with both filters the page is ?2, with the page alone it is ?1.
  db::SqlParams params;
  if (assignment_id) {
    params.emplace_back(*assignment_id);
    sql += " AND l.assignment_id = ?" + std::to_string(params.size());
  }
  if (page_id) {
    params.emplace_back(*page_id);
    sql += " AND l.page_id = ?" + std::to_string(params.size());
  }
  sql += " ORDER BY l.created_at, l.id";
  return db::to_command_result(db::query_rows_sql(conn, sql, db::ParamList{params}, read_task_document_row));
}

// Both arguments are read before a connection is asked for, so a malformed one is answered without
// a query. An absent one is no error: it arrives as an empty optional and leaves its filter out.
router::Answer list_task_document_links(router::Call& call) {
  auto assignment_id = router::read_optional_arg<std::string>(call, "assignmentId");
  if (!assignment_id) return std::move(assignment_id).error();
  auto page_id = router::read_optional_arg<std::string>(call, "pageId");
  if (!page_id) return std::move(page_id).error();
  return study::shared::read_on_study_road(call, [&](sqlite3* conn) -> Result<std::string> {
    auto listed = list_task_document_links_query(conn, *assignment_id, *page_id);
    if (!listed) return std::move(listed).error();
    return json::to_compact_string(*listed);
  });
}

}  // namespace quorvane_lib::commands::task_documents
