#include "commands/pdf_history/ink_layer_version.h"

#include "db/statement.h"

namespace quorvane_lib::commands::pdf_history {

Result<void> save_pdf_version_for_ink_layer(sqlite3* conn, std::string_view layer_id) {
  auto page = db::query_one_sql<db::TextColumn>(
      conn, "SELECT page_id FROM ink_layers WHERE id = ?1 AND pdf_page_index IS NOT NULL", db::OneText{layer_id});
  if (!page) return db::is_no_row(page.error()) ? ok() : Result<void>(db::to_command_error(page.error()));
  // PDF page versions are not recorded in this build yet; the PDF history
  // takes this place when it lands.
  return ok();
}

}  // namespace quorvane_lib::commands::pdf_history
