/*
 * Writes and removes the search_documents rows that belong to pages. Both functions work on the
 * caller's connection and issue no BEGIN or COMMIT here, so tying them to other page changes is up
 * to the caller.
 */
#include "commands/content/search_documents.h"

#include "db/statement.h"

namespace quorvane_lib::commands::content {

Result<void> upsert_page_search_document(sqlite3* conn, std::string_view page_id, std::string_view workspace_id,
                                         std::string_view title, std::string_view body, std::int64_t updated_at) {
  db::SqlParams p{std::string(page_search_kind), std::string(page_id), std::string(workspace_id),
                  std::string(title), std::string(body), updated_at};
  // SQLite accepts this conflict target only if a unique index covers entity_type and entity_id
  // together.
  QV_TRY_DB(db::execute_sql(conn,
                            "INSERT INTO search_documents (entity_type, entity_id, workspace_id, title, body, "
                            "updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6) ON CONFLICT (entity_type, entity_id) DO "
                            "UPDATE SET title = excluded.title, body = excluded.body, updated_at = excluded.updated_at",
                            db::ParamList{p}));
  return ok();
}

// Call this while the pages' assets rows still exist: the subquery finds PDF documents through
// them, and those keyed by asset id would otherwise stay behind.
Result<void> delete_page_search_documents(sqlite3* conn, const std::vector<std::string>& page_ids) {
  // A PDF's document is keyed by its asset, which names the page.
  auto stmt = db::prepare(conn,
                          "DELETE FROM search_documents WHERE (entity_type = 'page' AND entity_id = ?1) OR "
                          "(entity_type = 'pdf' AND (entity_id = ?1 OR entity_id IN "
                          "(SELECT id FROM assets WHERE page_id = ?1)))");
  if (!stmt) return db::to_command_error(stmt.error());
  for (const auto& id : page_ids) QV_TRY_DB(db::db_execute(stmt.value(), db::OneText{id}));
  return ok();
}

}  // namespace quorvane_lib::commands::content
