/*
 * Carries out the two page edits, a move and a blank-page insertion, as one fixed sequence: open
 * the stored PDF, edit its page tree in memory, write the result as a new file, then bring the
 * database rows into line in one transaction. The new file exists before a row names it, and the
 * old one is left in place, so a rollback leaves the rows pointing at a file that is still there.
 * Links, annotations, inserted-page records and ink layers refer to pages by zero-based index and
 * have to be renumbered with the file. The functions take a bare connection and do no locking of
 * their own.
 */
#include "commands/pdf/page_edit.h"

#include <algorithm>

#include "commands/pdf_history/versions.h"
#include "commands/study/shared/study_changed.h"
#include "core/atomic_file.h"
#include "core/i18n.h"
#include "core/ids.h"
#include "core/saturate.h"
#include "core/sha256.h"
#include "db/statement.h"
#include "db/transaction.h"
#include "pdf/document.h"
#include "vault/paths.h"
#include "vault/task_catalog.h"

namespace quorvane_lib::commands::pdf {

namespace fs = std::filesystem;
namespace tree = ::quorvane_lib::pdf;

namespace {

void mark_workspace(std::string_view workspace_id) { vault::task_catalog::mark_catalog_changed(workspace_id); }

// Ink layers change one row at a time: the unique index over (page, index)
// would break midway through a single UPDATE of all of them.
Result<void> shift_layers(sqlite3* conn, std::string_view range_sql, db::SqlParams range,
                          bool descending, std::int64_t delta, std::int64_t now) {
  // `range_sql` is pasted into the statement and its placeholders begin at ?2, since ?1 is the
  // page id; `range` has to bind them in that order. The direction makes each row step into a slot
  // just vacated: with layers at 3, 4 and 5 and a delta of 1, descending order gives 5 to 6, 4 to
  // 5, 3 to 4, while ascending order would put 3 onto the occupied 4.
  auto ids = db::prepare(conn, "SELECT id FROM ink_layers WHERE page_id = ?1 AND " + std::string(range_sql) +
                                   " ORDER BY pdf_page_index " + (descending ? "DESC" : "ASC"));
  if (!ids) return db::to_command_error(ids.error());
  auto rows = db::db_query_rows(ids.value(), db::ParamList{range});
  if (!rows) return db::to_command_error(rows.error());
  // The ids are read in full before the first update, so changing pdf_page_index cannot disturb a
  // select that is still walking by it.
  auto layer_ids = db::collect_rows(rows.value(), [](const db::Row& row) { return db::row_text(row, 0); });
  if (!layer_ids) return db::to_command_error(layer_ids.error());
  auto update = db::prepare(conn,
                            "UPDATE ink_layers SET pdf_page_index = pdf_page_index + ?2, revision = revision + 1, "
                            "updated_at = ?3 WHERE id = ?1");
  if (!update) return db::to_command_error(update.error());
  for (const std::string& id : layer_ids.value()) {
    db::SqlParams params{id, delta, now};
    QV_TRY_DB(db::db_execute_params(update.value(), params));
  }
  return ok();
}

// updated_at = max(now, old + 1) with now as parameter `now`, the + 1
// saturating at the i64 maximum.
std::string next_updated_at_sql(int now) {
  // Returns an SQL fragment; the caller passes the number its own parameter list gives to `now`.
  // With a clock of 1000, a stored 1000 becomes 1001 and a stored 1500 becomes 1501, so the value
  // still rises when the clock stands still or lags. The CASE is needed because SQLite turns an
  // overflowing integer sum into a floating-point value.
  return "CASE WHEN updated_at >= 9223372036854775807 THEN updated_at ELSE MAX(?" + std::to_string(now) +
         ", updated_at + 1) END";
}

}  // namespace

std::int64_t next_row_updated_at(std::int64_t now, std::int64_t old) {
  // The same rule as next_updated_at_sql, for a value already read into memory: now 500 and old
  // 900 give 901.
  return std::max(now, saturating_add<std::int64_t>(old, 1));
}

Result<RewrittenPdf> store_rewritten_pdf(const fs::path& current_file, QPDF& document) {
  // Serialised to memory first, because the file name depends on the digest of the finished bytes.
  // Hash, size, file and returned bytes therefore all describe one serialisation.
  auto bytes = tree::save_pdf_to_bytes(document);
  if (!bytes) return CommandError::invalid("cannot serialize the PDF: " + bytes.error().text);
  RewrittenPdf out;
  out.bytes = std::move(bytes).value();
  out.blob.content_hash = sha256_hex(out.bytes);
  out.blob.byte_size = static_cast<std::int64_t>(out.bytes.size());
  // The new file goes into the folder of the current one, while the path recorded below is
  // "blobs/" plus the name. The two agree only if `current_file` is itself in the vault's blobs
  // folder.
  const fs::path folder = current_file.parent_path();
  if (folder.empty()) return CommandError::invalid("blob path has no parent directory");
  const std::string name = out.blob.content_hash + ".pdf";
  // Written to a temporary file in the folder, fsynced, renamed over the
  // name, then the folder fsynced; a failure removes the temporary file.
  QV_TRY(write_file_atomically(folder / name, out.bytes));
  out.blob.file_path = "blobs/" + name;
  return out;
}

// Call this inside a transaction: the asset's hash and the page's path describe the same file, and
// a failure between the two updates would leave them naming different ones.
Result<void> update_pdf_file_rows(sqlite3* conn, std::string_view page_id, std::string_view asset_id,
                                  const PdfBlob& blob, std::int64_t now) {
  db::SqlParams asset{asset_id, blob.content_hash, blob.byte_size};
  QV_TRY_DB(db::execute_sql(conn, "UPDATE assets SET content_hash = ?2, byte_size = ?3 WHERE id = ?1",
                            db::ParamList{asset}));
  db::SqlParams page{page_id, blob.file_path, now};
  QV_TRY_DB(db::execute_sql(conn, "UPDATE pages SET file_path = ?2, revision = revision + 1, updated_at = ?3 WHERE id = ?1",
                            db::ParamList{page}));
  return ok();
}

// `threshold` is an index in the numbering before the edit, and rows below it keep their index.
// Inserting at 2 with a delta of 1 sends rows of page 2 to 3 and leaves those of page 1 alone.
// Four tables change one after another, so the caller supplies the transaction.
Result<void> shift_pdf_page_rows(sqlite3* conn, std::string_view page_id, std::string_view asset_id,
                                 std::int64_t threshold, std::int64_t delta, std::int64_t now) {
  db::SqlParams by_page{page_id, threshold, delta};
  QV_TRY_DB(db::execute_sql(conn,
                            "UPDATE task_document_links SET pdf_page_index = pdf_page_index + ?3 "
                            "WHERE page_id = ?1 AND pdf_page_index >= ?2",
                            db::ParamList{by_page}));
  db::SqlParams notes{page_id, threshold, delta, now};
  // Raising updated_at here means that a text edit begun before the shift no longer matches the
  // stored value, and update_pdf_annotation_body refuses it.
  QV_TRY_DB(db::execute_sql(conn,
                            "UPDATE pdf_annotations SET pdf_page_index = pdf_page_index + ?3, updated_at = " +
                                next_updated_at_sql(4) + " WHERE page_id = ?1 AND pdf_page_index >= ?2",
                            db::ParamList{notes}));
  db::SqlParams by_asset{asset_id, threshold, delta};
  // An inserted page is recorded by the index of the page before it, so its own index is
  // after_page_index + 1, and that is what is compared. With threshold 2, a row holding 1 stands
  // for page 2 and does shift.
  QV_TRY_DB(db::execute_sql(conn,
                            "UPDATE pdf_inserted_pages SET after_page_index = after_page_index + ?3 "
                            "WHERE asset_id = ?1 AND after_page_index + 1 >= ?2",
                            db::ParamList{by_asset}));
  // A positive delta needs the highest layer moved first, a negative one the lowest.
  return shift_layers(conn, "pdf_page_index >= ?2", db::SqlParams{page_id, threshold}, delta > 0, delta, now);
}

Result<void> remap_moved_pdf_page_rows(sqlite3* conn, std::string_view page_id, std::string_view asset_id,
                                       std::int64_t from, std::int64_t to, std::int64_t page_count,
                                       std::int64_t now) {
  const std::int64_t low = std::min(from, to), high = std::max(from, to);
  // The step taken by the pages between the two ends. Moving 1 to 3 gives low 1, high 3 and s =
  // -1: page 1 becomes 3, 2 becomes 1, 3 becomes 2, and pages outside 1 to 3 keep their index.
  const std::int64_t s = from < to ? -1 : 1;
  // Both fragments fix the meaning of ?1 to ?6, so the link and annotation updates must bind those
  // six in the same order; the annotation update adds `now` as ?7.
  const std::string index_rule = "CASE WHEN pdf_page_index = ?4 THEN ?5 ELSE pdf_page_index + ?6 END";
  const std::string in_range = " WHERE page_id = ?1 AND pdf_page_index BETWEEN ?2 AND ?3";
  db::SqlParams links{page_id, low, high, from, to, s};
  QV_TRY_DB(db::execute_sql(conn, "UPDATE task_document_links SET pdf_page_index = " + index_rule + in_range,
                            db::ParamList{links}));
  db::SqlParams notes{page_id, low, high, from, to, s, now};
  QV_TRY_DB(db::execute_sql(conn,
                            "UPDATE pdf_annotations SET pdf_page_index = " + index_rule +
                                ", updated_at = " + next_updated_at_sql(7) + in_range,
                            db::ParamList{notes}));
  db::SqlParams inserted{asset_id, low, high, from, to, s};
  // The same rule expressed through the preceding page's index. For a move from 1 to 3, the row of
  // page 1 goes from 0 to 2, and the row of page 2 goes from 1 to 0.
  QV_TRY_DB(db::execute_sql(conn,
                            "UPDATE pdf_inserted_pages SET after_page_index = CASE WHEN after_page_index + 1 = ?4 "
                            "THEN ?5 - 1 ELSE after_page_index + ?6 END WHERE asset_id = ?1 AND "
                            "after_page_index + 1 BETWEEN ?2 AND ?3",
                            db::ParamList{inserted}));

  // The moved layer waits past every stored index, so a layer already kept
  // at index n cannot block the shift.
  std::optional<std::string> moved;
  {
    db::SqlParams find{page_id, from};
    // The unique index allows at most one layer per page index, so one id is enough. Finding none
    // is normal and leaves only the neighbours to shift; other errors end the remap.
    auto id = db::query_one_sql<db::TextColumn>(
        conn, "SELECT id FROM ink_layers WHERE page_id = ?1 AND pdf_page_index = ?2", db::ParamList{find});
    if (id) moved = std::move(id).value();
    else if (!db::is_no_row(id.error())) return db::to_command_error(id.error());
  }
  if (moved) {
    auto top = db::query_one_sql<db::IntColumn>(
        conn, "SELECT IFNULL(MAX(pdf_page_index), -1) FROM ink_layers WHERE page_id = ?1", db::OneText{page_id});
    if (!top) return db::to_command_error(top.error());
    // Taking the larger of the two keeps the parking slot free and outside low to high. With 5
    // pages and a stray layer at index 7, the moved layer waits at 8.
    const std::int64_t parking = std::max(page_count, saturating_add<std::int64_t>(*top, 1));
    db::SqlParams park{*moved, parking};
    // Parking leaves revision and updated_at alone, so the whole move counts as one revision when
    // the layer is placed below.
    QV_TRY_DB(db::execute_sql(conn, "UPDATE ink_layers SET pdf_page_index = ?2 WHERE id = ?1", db::ParamList{park}));
  }
  // Slot `from` is empty by now, which gives the shift its first free place, and the shift in turn
  // frees `to`. For 1 to 3, layer 2 goes to 1 and 3 to 2, leaving 3 open for the parked layer.
  QV_TRY(shift_layers(conn, "pdf_page_index BETWEEN ?2 AND ?3", db::SqlParams{page_id, low, high}, s > 0,
                      s, now));
  if (moved) {
    db::SqlParams place{*moved, to, now};
    QV_TRY_DB(db::execute_sql(conn,
                              "UPDATE ink_layers SET pdf_page_index = ?2, revision = revision + 1, updated_at = ?3 "
                              "WHERE id = ?1",
                              db::ParamList{place}));
  }
  return ok();
}

CommandError pdf_move_page_error(const tree::PdfError& error) {
  return CommandError::invalid(translate("error.pdf_move_page", {{"error", error.text}}));
}

CommandError pdf_insert_page_error(const tree::PdfError& error) {
  return CommandError::invalid(translate("error.pdf_insert_page", {{"error", error.text}}));
}

Result<void> set_pdf_search_body(sqlite3* conn, std::string_view page_id, std::string_view body, std::int64_t now) {
  db::SqlParams params{page_id, body, now};
  QV_TRY_DB(db::execute_sql(
      conn, "UPDATE search_documents SET body = ?2, updated_at = ?3 WHERE entity_type = 'pdf' AND entity_id = ?1",
      db::ParamList{params}));
  return ok();
}

Result<void> mark_pdf_page_catalog(sqlite3* conn, std::string_view page_id) {
  return study::shared::page_workspace_id(conn, page_id, mark_workspace);
}

// Checks the expected hash itself, unlike insert_blank_pdf_page. The caller must hold the database
// lock throughout, since the hash check, the file work and the transaction are separate steps that
// rely on the same stored state.
Result<PdfDocumentView> move_pdf_page_body(sqlite3* conn, std::string_view page_id, std::int64_t from_index,
                                           std::int64_t to_index, std::string_view expected_hash) {
  QV_TRY(check_pdf_expected_hash(conn, page_id, expected_hash));
  auto stored = open_page_pdf(conn, page_id);
  if (!stored) return std::move(stored).error();
  const std::string& asset_id = stored->asset_id;
  const std::filesystem::path& path = stored->path;
  ::quorvane_lib::pdf::PdfDocument& document = stored->document;
  const auto n = static_cast<std::int64_t>(document.page_count);
  // Both indices must name existing pages, so a document with no pages refuses every move. The
  // check also has to precede the casts to unsigned below, where a negative index would turn into
  // a huge one.
  if (to_index >= n || from_index < 0 || to_index < 0 || from_index >= n)
    return CommandError::invalid(translate("error.validation.page_move_indices"));
  // Moving a page onto itself succeeds without a new file, saved version or revision.
  if (from_index == to_index) return build_pdf_document_view(conn, asset_id, document);

  if (auto moved = tree::move_page_in_file(document.document(), static_cast<std::uint64_t>(from_index),
                                           static_cast<std::uint64_t>(to_index));
      !moved)
    return pdf_move_page_error(moved.error());
  auto rewritten = store_rewritten_pdf(path, document.document());
  if (!rewritten) return std::move(rewritten).error();
  // The order of the text follows the order of the pages, so it is taken again from the new bytes,
  // before the transaction opens.
  const std::string text = extract_pdf_text(rewritten->bytes);
  const std::int64_t now = now_millis();
  QV_TRY(db::in_transaction(conn, [&]() -> Result<void> {
    // Saving the version comes first so that it runs while the rows still have their old indices
    // and file path.
    QV_TRY(pdf_history::save_pdf_version(conn, page_id, true));
    QV_TRY(remap_moved_pdf_page_rows(conn, page_id, asset_id, from_index, to_index, n, now));
    QV_TRY(update_pdf_file_rows(conn, page_id, asset_id, rewritten->blob, now));
    return set_pdf_search_body(conn, page_id, text, now);
  }));
  // Reached only once the transaction has succeeded, so a failed edit does not mark the catalog.
  QV_TRY(mark_pdf_page_catalog(conn, page_id));
  return build_pdf_document_view(conn, asset_id, document);
}

Result<PdfDocumentView> insert_blank_pdf_page(sqlite3* conn, std::string_view page_id, std::int64_t after_page_index,
                                              std::string_view paper_style) {
  if (paper_style != "blank" && paper_style != "grid" && paper_style != "lined" && paper_style != "dotted")
    return CommandError::invalid(translate("error.unknown.paper_style", {{"value", paper_style}}));
  // -1 is the lowest accepted value and puts the new page in front of the first.
  if (after_page_index < -1) return CommandError::invalid(translate("error.validation.after_page_index"));
  auto stored = open_page_pdf(conn, page_id);
  if (!stored) return std::move(stored).error();
  const std::string& asset_id = stored->asset_id;
  const std::filesystem::path& path = stored->path;
  ::quorvane_lib::pdf::PdfDocument& document = stored->document;

  const auto sizes = tree::pdf_page_sizes(document.document());
  const auto n = static_cast<std::int64_t>(sizes.size());
  // `p` is the index the new page will have, and a position past the end is clamped to an append.
  // With 3 pages, -1 gives 0, 0 gives 1 and 10 gives 3. The saturating sum keeps the largest input
  // from overflowing.
  const std::int64_t p = std::min(n, saturating_add<std::int64_t>(after_page_index, 1));
  // The blank page copies the size of the page before it, or of the first page when it goes in
  // front; an empty document falls back to the default size.
  tree::PageSize size = p > 0 ? sizes[static_cast<std::size_t>(p - 1)] : n > 0 ? sizes[0] : tree::kDefaultPageSize;
  // Passes the clamped p - 1, not the raw argument, so the file and the row stored below agree on
  // the position.
  if (auto inserted = tree::insert_blank_page_into_file(document.document(), p - 1, paper_style, size.width,
                                                        size.height);
      !inserted)
    return pdf_insert_page_error(inserted.error());
  auto rewritten = store_rewritten_pdf(path, document.document());
  if (!rewritten) return std::move(rewritten).error();
  const std::string row_id = new_id();
  const std::int64_t now = now_millis();
  auto order = db::next_inserted_page_order(conn, asset_id);
  if (!order) return db::to_command_error(order.error());
  QV_TRY(db::in_transaction(conn, [&]() -> Result<void> {
    QV_TRY(pdf_history::save_pdf_version(conn, page_id, true));
    // The shift has to precede the insert: the new row also stands for page p, so it would match
    // the threshold and be moved one page too far.
    QV_TRY(shift_pdf_page_rows(conn, page_id, asset_id, p, 1, now));
    db::SqlParams row{row_id, asset_id, p - 1, paper_style, static_cast<double>(size.width),
                      static_cast<double>(size.height), *order, now};
    QV_TRY_DB(db::execute_sql(conn,
                              "INSERT INTO pdf_inserted_pages (id, asset_id, after_page_index, paper_style, width, "
                              "height, sort_order, created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
                              db::ParamList{row}));
    return update_pdf_file_rows(conn, page_id, asset_id, rewritten->blob, now);
  }));
  QV_TRY(mark_pdf_page_catalog(conn, page_id));
  return load_pdf_document(conn, page_id);
}

}  // namespace quorvane_lib::commands::pdf
