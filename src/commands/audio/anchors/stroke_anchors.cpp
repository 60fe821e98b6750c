/*
 * Reads the anchored strokes together with the page their layer belongs to, resolves each anchor
 * for that page and writes it back. The work runs in two passes, first collecting the rows and
 * then updating them. The first failure ends the call, and rows already updated stay so unless the
 * caller rolls back its transaction.
 */
#include "commands/audio/anchors/stroke_anchors.h"

#include <string>
#include <vector>

#include "commands/audio/anchors/anchors.h"
#include "db/statement.h"
#include "vault/records_json.h"

namespace quorvane_lib::commands::audio::anchors {

namespace {

struct StrokeAnchorRow {
  std::string stroke_id;
  std::string page_id;
  std::string anchor;
};

}  // namespace

Result<void> refresh_stroke_audio_anchors(sqlite3* conn, std::optional<std::string_view> page_id) {
  // One page's strokes are found through its layers, not by a scan of every
  // stroke; ordered by rowid, they come in the order the whole scan gives.
  auto select = db::prepare(conn, page_id ? "SELECT s.id, l.page_id, s.audio_anchor FROM ink_strokes s JOIN ink_layers l "
                                            "ON l.id = s.layer_id WHERE s.audio_anchor IS NOT NULL AND l.page_id = ?1 "
                                            "ORDER BY s.rowid"
                                          : "SELECT s.id, l.page_id, s.audio_anchor FROM ink_strokes s JOIN ink_layers l "
                                            "ON l.id = s.layer_id WHERE s.audio_anchor IS NOT NULL AND (?1 IS NULL OR "
                                            "l.page_id = ?1)");
  if (!select) return db::to_command_error(select.error());
  // Both query texts take the single parameter ?1, so one binding serves either; without a page,
  // the "?1 IS NULL" test is what lets the strokes of every page through.
  db::SqlParams params{page_id ? db::SqlParam(*page_id) : db::SqlParam()};
  auto rows = db::db_query_rows(select.value(), db::ParamList{params});
  if (!rows) return db::to_command_error(rows.error());
  // The rows are copied into memory before the first update, so the select is not still walking
  // ink_strokes while its rows are being written.
  auto all = db::collect_rows(rows.value(), [](const db::Row& r) -> db::DbResult<StrokeAnchorRow> {
    StrokeAnchorRow out;
    auto id = db::row_text(r, 0);
    if (!id) return std::move(id).error();
    auto page = db::row_text(r, 1);
    if (!page) return std::move(page).error();
    auto anchor = db::row_text(r, 2);
    if (!anchor) return std::move(anchor).error();
    return StrokeAnchorRow{std::move(id).value(), std::move(page).value(), std::move(anchor).value()};
  });
  if (!all) return db::to_command_error(all.error());
  auto update = db::prepare(conn, "UPDATE ink_strokes SET audio_anchor = ?2 WHERE id = ?1");
  if (!update) return db::to_command_error(update.error());
  for (const auto& row : *all) {
    auto read = vault::read_stored_text<vault::AudioAnchor>(row.anchor);
    // One stored anchor that cannot be read fails the whole call, not just its own stroke.
    if (!read) return CommandError::invalid(read.error().text());
    vault::AudioAnchor anchor = *read;
    QV_TRY(resolve_audio_anchor(conn, row.page_id, anchor));
    // Serializing again could change the spacing or field order of the text, so an anchor equal to
    // the one read is written back with its original characters.
    const std::string text =
        anchor == *read ? row.anchor : vault::json_value_to_string(vault::audio_anchor_to_json(anchor));
    QV_TRY_DB(db::db_execute(update.value(), db::TwoTexts{row.stroke_id, text}));
  }
  return ok();
}

}  // namespace quorvane_lib::commands::audio::anchors
