/*
 * Keeps the ink layer rows and handles changes that concern a whole layer or a stroke's ribbon.
 * Loading is plain reading; the changes to strokes share one pattern: within a savepoint a PDF
 * version is saved, the strokes are changed and the revision is raised, and only after that
 * succeeds does the _locked function announce the change. set_stroke_ribbon makes no announcement
 * itself but returns the layer id its caller needs for one.
 */
#include "commands/ink/layers.h"

#include <cfloat>
#include <cmath>

#include "commands/ink/ink_change.h"
#include "commands/pdf_history/versions.h"
#include "core/i18n.h"
#include "core/ids.h"
#include "db/statement.h"
#include "vault/ink_store.h"

namespace quorvane_lib::commands::ink {

namespace {

using pdf_history::save_pdf_version_for_ink_layer;

// The refused value is put into the translated text, so the message shows what was sent.
CommandError keyed(std::string_view key, std::string_view value) {
  return CommandError::invalid(translate(key, {{"value", value}}));
}

bool is_paper_style(std::string_view s) { return s == "blank" || s == "grid" || s == "lined" || s == "dotted"; }

}  // namespace

// IFNULL sorts the page's own layer, which has no PDF page index, as -1 and thus ahead of PDF page
// 0.
Result<std::vector<InkLayer>> load_ink_layers(sqlite3* conn, std::string_view page_id) {
  auto stmt = db::prepare(conn,
                          "SELECT id, page_id, pdf_page_index, paper_style, width, height FROM ink_layers "
                          "WHERE page_id = ?1 ORDER BY IFNULL(pdf_page_index, -1)");
  if (!stmt) return db::to_command_error(stmt.error());
  auto rows = db::db_query_rows(stmt.value(), db::OneText{page_id});
  if (!rows) return db::to_command_error(rows.error());
  return db::to_command_result(db::collect_rows(rows.value(), read_ink_layer_row));
}

// Finds the layer of this page and index, creating it if there is none and updating it if paper or
// size differ. An identical call therefore writes nothing and returns the stored row.
Result<InkLayer> ensure_ink_layer_row(sqlite3* conn, std::string_view page_id, std::optional<std::int64_t> pdf_page_index,
                                      std::string_view paper_style, double width, double height) {
  if (!is_paper_style(paper_style)) return keyed("error.unknown.paper_style", paper_style);
  // A negative index must stay out, because the queries use -1 to stand for no index: a stored -1
  // would be taken for the page's own layer.
  if (pdf_page_index && *pdf_page_index < 0)
    return CommandError::invalid(translate("error.validation.pdf_page_index"));
  // In SQL NULL = NULL is not true, so both sides are mapped to -1; otherwise the page's own layer
  // would never be found and each call would insert another.
  auto stmt = db::prepare(conn,
                          "SELECT id, page_id, pdf_page_index, paper_style, width, height FROM ink_layers "
                          "WHERE page_id = ?1 AND IFNULL(pdf_page_index, -1) = IFNULL(?2, -1)");
  if (!stmt) return db::to_command_error(stmt.error());
  db::SqlParams target{std::string(page_id), pdf_page_index};
  auto found = db::db_query_row(stmt.value(), db::ParamList{target}, read_ink_layer_row);
  InkLayer wanted{"", std::string(page_id), pdf_page_index, std::string(paper_style), width, height};
  if (!found) {
    // Only the absence of a row leads to an insert; any other failure is returned, as the layer
    // might well exist.
    if (!db::is_no_row(found.error())) return db::to_command_error(found.error());
    wanted.id = new_id();
    std::int64_t t = now_millis();
    // Comes before the INSERT, so an unknown page ends here with the no-rows error and nothing is
    // written.
    QV_TRY(mark_pdf_page_catalog_changed(conn, page_id));
    // The same time goes in twice, for created_at and updated_at; the revision of a new layer is
    // the literal 1 in the statement.
    db::SqlParams p{wanted.id, wanted.pageId, pdf_page_index, wanted.paperStyle, width, height, t, t};
    QV_TRY_DB(db::execute_sql(conn,
                              "INSERT INTO ink_layers (id, page_id, pdf_page_index, paper_style, width, height, "
                              "revision, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, 1, ?7, ?8)",
                              db::ParamList{p}));
    return wanted;
  }
  const InkLayer& stored = found.value();
  // Sizes above 2 have neighbours further apart than DBL_EPSILON, so for them this amounts to
  // exact comparison: 800 against 800.5 differs and is written.
  bool differs = stored.paperStyle != paper_style || std::fabs(stored.width - width) > DBL_EPSILON ||
                 std::fabs(stored.height - height) > DBL_EPSILON;
  if (!differs) return std::move(found).value();
  QV_TRY(mark_pdf_page_catalog_changed(conn, page_id));
  // The row keeps its id, so strokes that refer to it stay attached; updated_at moves on while the
  // revision stays as it is.
  db::SqlParams p{stored.id, wanted.paperStyle, width, height, now_millis()};
  QV_TRY_DB(db::execute_sql(conn,
                            "UPDATE ink_layers SET paper_style = ?2, width = ?3, height = ?4, updated_at = ?5 "
                            "WHERE id = ?1",
                            db::ParamList{p}));
  wanted.id = stored.id;
  wanted.pdfPageIndex = stored.pdfPageIndex;
  return wanted;
}

Result<std::vector<vault::InkStroke>> load_ink_strokes(sqlite3* conn, std::string_view layer_id) {
  // Strokes may share a z index, so creation time and then rowid settle ties and repeated listings
  // keep the same order.
  auto stmt = db::prepare(conn, "SELECT " + std::string(vault::kStoredStrokeColumns) +
                                    " FROM ink_strokes WHERE layer_id = ?1 ORDER BY z_index, created_at, rowid");
  if (!stmt) return db::to_command_error(stmt.error());
  auto rows = db::db_query_rows(stmt.value(), db::OneText{layer_id});
  if (!rows) return db::to_command_error(rows.error());
  return db::to_command_result(db::collect_rows(rows.value(), vault::read_stored_stroke_row));
}

// Returns the id of the stroke's layer whether or not a write was needed. The value is checked
// first, so an unknown ribbon is refused before the stroke is looked up.
Result<std::string> set_stroke_ribbon(sqlite3* conn, std::string_view stroke_id, std::string_view ribbon) {
  if (ribbon != "revealed" && ribbon != "hidden") return keyed("error.unknown.ink_ribbon", ribbon);
  auto stmt = db::prepare(conn, "SELECT layer_id, ribbon FROM ink_strokes WHERE id = ?1");
  if (!stmt) return db::to_command_error(stmt.error());
  auto row = db::db_query_tuple<db::TextColumn, db::OptTextColumn>(stmt.value(), db::OneText{stroke_id});
  if (!row) {
    if (db::is_no_row(row.error())) return keyed("error.unknown.ink_stroke", stroke_id);
    return db::to_command_error(row.error());
  }
  auto& [layer, stored] = row.value();
  // A stroke stored without a ribbon cannot be given one here; the call is refused with the ribbon
  // error, not the stroke error.
  if (!stored) return keyed("error.unknown.ink_ribbon", ribbon);
  // Nothing to change: no version is saved and the revision stays.
  if (*stored == ribbon) return std::move(layer);
  QV_TRY(all_or_nothing(conn, Enclosing::Savepoint, [&]() -> Result<void> {
    // Saved ahead of the UPDATE, while the row still has its old ribbon; a failure here rolls back
    // and the ribbon stays.
    QV_TRY(save_pdf_version_for_ink_layer(conn, layer));
    db::SqlParams p{std::string(stroke_id), std::string(ribbon)};
    QV_TRY_DB(db::execute_sql(conn, "UPDATE ink_strokes SET ribbon = ?2 WHERE id = ?1", db::ParamList{p}));
    return bump_ink_layer_revision(conn, layer, now_millis());
  }));
  return std::move(layer);
}

Result<void> clear_ink_layer_locked(sqlite3* conn, std::string_view layer_id) {
  auto cleared = all_or_nothing(conn, Enclosing::Savepoint, [&]() -> Result<void> {
    // Has to precede the DELETE, since afterwards the strokes are gone from the table.
    QV_TRY(save_pdf_version_for_ink_layer(conn, layer_id));
    QV_TRY_DB(db::execute_sql(conn, "DELETE FROM ink_strokes WHERE layer_id = ?1", db::OneText{layer_id}));
    return bump_ink_layer_revision(conn, layer_id, now_millis());
  });
  // Announced only once the savepoint is released, so a clearing that was rolled back triggers no
  // catalog mark or file rewrite.
  if (cleared) after_ink_change(conn, layer_id);
  return cleared;
}

Result<void> set_ink_ribbon_locked(sqlite3* conn, std::string_view stroke_id, std::string_view ribbon) {
  auto layer = set_stroke_ribbon(conn, stroke_id, ribbon);
  if (!layer) return std::move(layer).error();
  // This also runs when the ribbon already had the wanted value, as both cases return the layer
  // id.
  after_ink_change(conn, *layer);
  return ok();
}

}  // namespace quorvane_lib::commands::ink
