/*
 * Sends the planner's change event to the web views and looks up a page's workspace so that its
 * catalog can be marked.
 */
#include "commands/study/shared/study_changed.h"

#include "db/statement.h"

namespace quorvane_lib::commands::study::shared {

void emit_study_changed(const platform::shell::AppHandle& app) noexcept {
  // Without an application or an emit hook there is nobody to tell, so the call ends quietly.
  if (!app || !app->ops.emit) return;
  try {
    app->ops.emit(std::nullopt, std::string(study_changed_event), "null");
  } catch (...) {
    // A notification that cannot be delivered must not fail the change.
  }
}

Result<void> page_workspace_id(sqlite3* conn, std::string_view page_id, CatalogMarker marker) {
  auto workspace =
      db::query_one_sql<db::TextColumn>(conn, "SELECT workspace_id FROM pages WHERE id = ?1", db::OneText{page_id});
  if (!workspace) {
    if (db::is_no_row(workspace.error())) return ok();
    return db::to_command_error(workspace.error());
  }
  // The marker gets a view of a local string, so it must copy the id if it keeps it.
  marker(*workspace);
  return ok();
}

}  // namespace quorvane_lib::commands::study::shared
