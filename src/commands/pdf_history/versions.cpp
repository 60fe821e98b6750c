/*
 * Records, compares, prunes and lists the versions of a PDF page. Saving looks up the page's file,
 * decides from the age and path of the newest version whether a new one is due, snapshots the
 * dependent rows and inserts them unless nothing has changed. The cheap tests come first, so a
 * coalesced edit costs only a few lookups. A save has to be called before the change it protects,
 * since it reads the rows as they stand at that moment.
 */
#include "commands/pdf_history/versions.h"

#include "commands/pdf/document_view.h"
#include "core/ids.h"
#include "core/saturate.h"
#include "db/statement.h"
#include "db/stored_table.h"
#include "pdf/document.h"
#include "vault/paths.h"
#include "vault/task_catalog.h"

namespace quorvane_lib::commands::pdf_history {

namespace {

// The three asset columns a version needs: the id selects the inserted pages, while hash and size
// are stored with the version and compared with the previous one.
struct PdfAsset {
  std::string id;
  std::string content_hash;
  std::int64_t byte_size = 0;
};

// Two levels of result: an error means the database failed, while an empty optional means the page
// has no PDF asset, which callers treat as nothing to record.
Result<std::optional<PdfAsset>> newest_pdf_asset(sqlite3* conn, std::string_view page_id) {
  auto stmt = db::prepare(conn,
                          "SELECT id, content_hash, byte_size FROM assets WHERE page_id = ?1 AND mime_type = "
                          "'application/pdf' ORDER BY created_at DESC LIMIT 1");
  if (!stmt) return db::to_command_error(stmt.error());
  auto row = db::db_query_tuple<db::TextColumn, db::TextColumn, db::IntColumn>(stmt.value(), db::OneText{page_id});
  if (!row) {
    if (db::is_no_row(row.error())) return std::optional<PdfAsset>();
    return db::to_command_error(row.error());
  }
  auto& [id, hash, size] = row.value();
  return std::optional<PdfAsset>(PdfAsset{std::move(id), std::move(hash), size});
}

// The five snapshots, the inserted pages by asset and the others by page.
Result<std::string> snapshot_pdf_page_rows(sqlite3* conn, std::string_view page_id, std::string_view asset_id) {
  // Runs parallel to kPdfVersionTables: entry i is the condition for table i, so a change to one
  // list needs the same change in the other. The fixed ORDER BY id gives equal rows the same
  // encoding, which the comparison with the newest version depends on.
  static constexpr std::string_view kConditions[] = {
      "asset_id = ?1 ORDER BY id",
      "page_id = ?1 ORDER BY id",
      "page_id = ?1 ORDER BY id",
      "layer_id IN (SELECT id FROM ink_layers WHERE page_id = ?1) ORDER BY id",
      "page_id = ?1 ORDER BY id",
  };
  std::vector<StoredTable> tables;
  for (std::size_t i = 0; i < std::size(kPdfVersionTables); ++i) {
    // Only the first table, pdf_inserted_pages, is keyed by asset; the others bind the page id to
    // ?1, the strokes by way of their layers.
    auto table = snapshot_table_rows(conn, kPdfVersionTables[i], kConditions[i], i == 0 ? asset_id : page_id);
    if (!table) return db::to_command_error(table.error());
    tables.push_back(std::move(table).value());
  }
  return encode_stored_tables(tables);
}

}  // namespace

// Tries the recorded versions first and opens the file only when no earlier version of this page
// and path has a count. Restoring or editing around the same file therefore does not parse it each
// time.
Result<std::optional<std::int64_t>> pdf_version_page_count(sqlite3* conn, std::string_view page_id,
                                                          std::string_view workspace_id, std::string_view file_path) {
  db::SqlParams known_params{page_id, file_path};
  auto known = db::query_one_sql<db::IntColumn>(conn,
                                                "SELECT page_count FROM pdf_versions WHERE page_id = ?1 AND "
                                                "file_path = ?2 AND page_count IS NOT NULL LIMIT 1",
                                                db::ParamList{known_params});
  if (known) return std::optional<std::int64_t>(*known);
  // No earlier count is the normal case and falls through to the file; any other error is passed
  // on.
  if (!db::is_no_row(known.error())) return db::to_command_error(known.error());

  const std::optional<std::int64_t> none;
  if (file_path.find("..") != std::string_view::npos) return none;
  auto vault = vault::load_workspace_vault_path(conn, workspace_id);
  // A failed vault lookup is an error, whereas a path that does not resolve or a file that does
  // not open below merely leaves the count unknown, so it cannot block the save.
  if (!vault) return std::move(vault).error();
  auto path = vault::resolve_vault_file(*vault, file_path);
  if (!path) return none;
  auto document = pdf::open_stored_pdf(*path);
  if (!document || document->page_count == 0) return none;
  return std::optional<std::int64_t>(static_cast<std::int64_t>(document->page_count));
}

// Returns ok both when a version was written and when none was needed, so callers cannot tell the
// two apart. With an error the caller should not go on with its change, or the earlier state would
// be lost.
Result<void> save_pdf_version(sqlite3* conn, std::string_view page_id, bool force) {
  auto source = db::load_pdf_page_source(conn, page_id);
  if (!source) {
    if (db::is_no_row(source.error())) return ok();
    return db::to_command_error(source.error());
  }
  // Placed ahead of the early returns so that an edit which coalesces, or a page without a file,
  // still marks the workspace's catalog as changed.
  vault::task_catalog::mark_catalog_changed(source->workspace_id);
  if (!source->file_path) return ok();
  const std::string& file_path = *source->file_path;

  auto latest = db::load_latest_pdf_version(conn, page_id);
  // A page without versions is not an error: `latest` stays empty, which below means that a
  // version is due and that there is nothing to compare with.
  if (!latest && !db::is_no_row(latest.error())) return db::to_command_error(latest.error());
  const std::int64_t now = now_millis();
  // The age counts from the newest version, not from the last edit, so steady editing still gets a
  // version about every five minutes. With one created at 1,000,000, an edit at 1,299,999 is
  // 299,999 ms later and coalesces; at 1,300,000 it records. A changed file path records at once.
  const bool wanted = force || !latest || saturating_sub(now, latest->created_at) >= kPdfVersionCoalesceMs ||
                      latest->file_path != file_path;
  // A coalesced edit stops here, before any snapshot is taken.
  if (!wanted) return ok();

  auto asset = newest_pdf_asset(conn, page_id);
  if (!asset) return std::move(asset).error();
  if (!*asset) return ok();
  auto rows = snapshot_pdf_page_rows(conn, page_id, (*asset)->id);
  if (!rows) return std::move(rows).error();

  // Applies to forced saves too, so two in a row without a change between them leave one version.
  // Path, hash, size and the encoded rows are all compared.
  if (latest) {
    auto same = db::pdf_version_unchanged(conn, latest->id, file_path, (*asset)->content_hash, (*asset)->byte_size, *rows);
    if (!same) return db::to_command_error(same.error());
    if (*same) return ok();
  }
  // Left until the row is certain to be inserted, because it may have to open the PDF.
  auto page_count = pdf_version_page_count(conn, page_id, source->workspace_id, file_path);
  if (!page_count) return std::move(page_count).error();

  // The order of the values matches ?1 to ?9 in the insert below. An unknown page count is stored
  // as it is and does not stop the version.
  db::SqlParams version{new_id(), page_id, source->title, file_path, (*asset)->content_hash, (*asset)->byte_size,
                        *page_count, *rows, now};
  QV_TRY_DB(db::execute_sql(conn,
                            "INSERT INTO pdf_versions (id, page_id, title, file_path, content_hash, byte_size, "
                            "page_count, rows, created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)",
                            db::ParamList{version}));
  // Pruning follows the insert, so the new row counts towards the limit: a page with 50 versions
  // briefly has 51 and loses its oldest. The rowid decides between rows of the same millisecond,
  // in the same order as the listing uses.
  db::SqlParams prune{page_id, kKeptPdfVersions};
  QV_TRY_DB(db::execute_sql(conn,
                            "DELETE FROM pdf_versions WHERE page_id = ?1 AND id NOT IN (SELECT id FROM pdf_versions "
                            "WHERE page_id = ?1 ORDER BY created_at DESC, rowid DESC LIMIT ?2)",
                            db::ParamList{prune}));
  return ok();
}

Result<void> save_pdf_version_for_ink_layer(sqlite3* conn, std::string_view layer_id) {
  auto page = db::query_one_sql<db::TextColumn>(
      conn, "SELECT page_id FROM ink_layers WHERE id = ?1 AND pdf_page_index IS NOT NULL", db::OneText{layer_id});
  if (!page) {
    if (db::is_no_row(page.error())) return ok();
    return db::to_command_error(page.error());
  }
  // Not forced, so a run of strokes within five minutes shares the version taken before the first
  // of them.
  return save_pdf_version(conn, *page, false);
}

Result<std::vector<PdfVersion>> list_pdf_versions_body(sqlite3* conn, std::string_view page_id) {
  // Leaves out the stored rows, path and hash, as the list needs only what identifies a version.
  auto stmt = db::prepare(conn,
                          "SELECT id, page_id, title, created_at, page_count FROM pdf_versions WHERE page_id = ?1 "
                          "ORDER BY created_at DESC, rowid DESC");
  if (!stmt) return db::to_command_error(stmt.error());
  auto rows = db::db_query_rows(stmt.value(), db::OneText{page_id});
  if (!rows) return db::to_command_error(rows.error());
  auto versions = db::collect_rows(rows.value(), [](const db::Row& row) -> db::DbResult<PdfVersion> {
    // The column types follow the SELECT order; only page_count may be null, and it then reaches
    // the caller as none.
    auto cells = db::read_columns<db::TextColumn, db::TextColumn, db::TextColumn, db::IntColumn, db::OptIntColumn>(row);
    if (!cells) return std::move(cells).error();
    auto& [id, page, title, created, count] = cells.value();
    return PdfVersion{std::move(id), std::move(page), std::move(title), created, count};
  });
  if (!versions) return db::to_command_error(versions.error());
  return std::move(versions).value();
}

}  // namespace quorvane_lib::commands::pdf_history
