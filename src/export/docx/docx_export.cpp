/*
 * Loads a page's blocks and heading numbering from the database, then hands both with the scene to
 * build_docx_document; a failed lock, load or query returns its error before building starts.
 */
#include "export/docx/docx_export.h"

#include "export/docx/document.h"
#include "vault/page_io.h"

namespace quorvane_lib::export_::docx {

Result<DocxDocument> render_page_docx(db::Database& database, std::string_view page_id,
                                      const scene::ExportScene& scene) {
  std::vector<vault::ContentBlock> blocks;
  std::string numbering;
  {
    // One hold of the lock covers both reads, so no other holder can change the page between them.
    auto guard = db::lock_database(database);
    if (!guard) return std::move(guard).error();
    sqlite3* conn = (*guard)->get();
    auto loaded = vault::load_page_blocks(conn, page_id);
    if (!loaded) return std::move(loaded).error();
    blocks = std::move(loaded).value();
    auto style = db::to_command_result(db::query_one_sql<db::TextColumn>(
        conn, "SELECT heading_numbering FROM pages WHERE id = ?1", db::OneText{page_id}));
    if (!style) return std::move(style).error();
    numbering = std::move(style).value();
  }
  // The document is built without the lock: nothing below reads the database.
  return build_docx_document(blocks, numbering, scene);
}

}  // namespace quorvane_lib::export_::docx
