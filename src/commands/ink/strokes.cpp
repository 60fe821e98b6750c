/*
 * Stores, removes, reshapes and copies ink strokes as rows of ink_strokes, with their points
 * packed in a blob beside a bounding box and a point count taken from the same points. A change to
 * a layer keeps a fixed order: saving a PDF version for the layer, the row writes, then the bump
 * of its revision. The *_locked functions call after_ink_change only when the whole sequence has
 * succeeded, so a failed change is not announced. Copying opens its own transaction in
 * duplicate_strokes, while the other commands wrap their sequence in a savepoint.
 */
#include "commands/ink/strokes.h"

#include <map>
#include <set>

#include "commands/content/audio_hooks.h"
#include "commands/ink/ink_change.h"
#include "commands/pdf_history/versions.h"
#include "core/i18n.h"
#include "core/ids.h"
#include "db/statement.h"
#include "vault/ink_store.h"
#include "vault/records_json.h"

namespace quorvane_lib::commands::ink {

namespace {

using pdf_history::save_pdf_version_for_ink_layer;

db::SqlParam opt_small(const std::optional<std::uint8_t>& v) {
  return v ? db::SqlParam(static_cast<std::int64_t>(*v)) : db::SqlParam();
}

CommandError unknown_stroke(std::string_view stroke_id) {
  return CommandError::invalid(translate("error.unknown.ink_stroke", {{"value", stroke_id}}));
}

// A stroke as update and duplicate read it: columns 0 to 8 are layer_id,
// tool, pen, pen_model, pen_sharpness, pen_pressure, ribbon, color, width.
struct SourceStroke {
  std::string layerId;
  StrokeStyle style;
  std::int64_t color = 0;
  double width = 0;
};

// Reads by position: the column types, the names bound below and kSourceColumns must keep one
// order.
db::DbResult<SourceStroke> read_source_stroke(const db::Row& row) {
  auto cells = db::read_columns<db::TextColumn, db::TextColumn, db::OptTextColumn, db::OptU8Column, db::OptU8Column,
                                db::OptU8Column, db::OptTextColumn, db::IntColumn, db::NumberColumn>(row);
  if (!cells) return std::move(cells).error();
  auto& [layer, tool, pen, model, sharpness, pressure, ribbon, color, width] = cells.value();
  return SourceStroke{std::move(layer), {std::move(tool), std::move(pen), model, sharpness, pressure, std::move(ribbon)},
                      color, width};
}

// Both queries add one more column after these nine and read it as index 9; a new column here
// shifts that index.
constexpr std::string_view kSourceColumns =
    "layer_id, tool, pen, pen_model, pen_sharpness, pen_pressure, ribbon, color, width";

// Builds the returned record from the values at hand instead of reading the row back; the audio
// anchor is left for the caller to set.
vault::InkStroke stroke_record(std::string id, std::string layer_id, const StrokeStyle& style, std::int64_t color,
                               double width, std::vector<float> points, std::int64_t point_count,
                               std::int64_t z_index) {
  vault::InkStroke s;
  s.id = std::move(id);
  s.layerId = std::move(layer_id);
  s.tool = style.tool;
  s.pen = style.pen;
  s.penModel = style.penModel;
  s.penSharpness = style.penSharpness;
  s.penPressure = style.penPressure;
  s.ribbon = style.ribbon;
  s.color = color;
  s.width = width;
  s.points = std::move(points);
  s.pointCount = point_count;
  s.zIndex = z_index;
  return s;
}

}  // namespace

Result<std::int64_t> check_stroke_points(std::size_t float_count) {
  // 10 floats give 2 points and 7 are refused. Zero passes this test, since 0 is a multiple of 5,
  // and needs the one below.
  if (float_count % 5 != 0)
    return CommandError::invalid("stroke buffer must hold 5 floats per point, got " + std::to_string(float_count));
  if (float_count == 0) return CommandError::invalid(translate("error.validation.stroke_no_point"));
  return static_cast<std::int64_t>(float_count / 5);
}

Result<vault::InkStroke> insert_ink_stroke(sqlite3* conn, std::string_view layer_id, const StrokeStyle& style,
                                           std::int64_t color, double width, std::vector<float> points,
                                           std::int64_t z_index) {
  auto count = check_stroke_points(points.size());
  if (!count) return std::move(count).error();
  // The box, count and blob all come from the same buffer, which must stay whole until the record
  // at the end takes it over.
  vault::InkBox box = vault::ink_points_box(points);
  std::string id = new_id();
  // Entry n binds ?n, so a new value needs its place in both lists. Pen and ribbon come before the
  // three pen numbers here, unlike in StrokeStyle.
  db::SqlParams p{id,
                  std::string(layer_id),
                  style.tool,
                  color,
                  width,
                  db::SqlBlob{vault::encode_ink_points(points)},
                  *count,
                  box.min_x,
                  box.min_y,
                  box.max_x,
                  box.max_y,
                  z_index,
                  now_millis(),
                  style.pen,
                  style.ribbon,
                  opt_small(style.penModel),
                  opt_small(style.penSharpness),
                  opt_small(style.penPressure)};
  QV_TRY_DB(db::execute_sql(conn,
                            "INSERT INTO ink_strokes (id, layer_id, tool, color, width, points, point_count, "
                            "bbox_min_x, bbox_min_y, bbox_max_x, bbox_max_y, z_index, created_at, pen, ribbon, "
                            "pen_model, pen_sharpness, pen_pressure) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, "
                            "?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18)",
                            db::ParamList{p}));
  return stroke_record(std::move(id), std::string(layer_id), style, color, width, std::move(points), *count, z_index);
}

Result<void> store_stroke_audio_anchor(sqlite3* conn, std::string_view stroke_id,
                                       const std::optional<vault::AudioAnchor>& anchor) {
  std::optional<std::string> text;
  if (anchor) text = vault::serialize_audio_anchor(*anchor);
  db::SqlParams p{std::string(stroke_id), text};
  QV_TRY_DB(db::execute_sql(conn, "UPDATE ink_strokes SET audio_anchor = ?2 WHERE id = ?1", db::ParamList{p}));
  // Without a recording to name, nothing has to be brought into the vault, so the page is not
  // looked up.
  if (!anchor || !anchor->url) return ok();
  // The page is found through the stroke's layer, so the stroke must already be stored.
  auto page = db::query_one_sql<db::TextColumn>(
      conn, "SELECT l.page_id FROM ink_layers l JOIN ink_strokes s ON s.layer_id = l.id WHERE s.id = ?1",
      db::OneText{stroke_id});
  if (!page) return db::to_command_error(page.error());
  return content::import_recording_into_page_vault(conn, *page, {*anchor->url});
}

Result<std::optional<vault::AudioAnchor>> load_stroke_audio_anchor(sqlite3* conn, std::string_view stroke_id) {
  // A missing stroke is an error here, while a NULL column goes on to the parser as an absent
  // text.
  auto text = db::query_one_sql<db::OptTextColumn>(conn, "SELECT audio_anchor FROM ink_strokes WHERE id = ?1",
                                                   db::OneText{stroke_id});
  if (!text) return db::to_command_error(text.error());
  return db::to_command_result(vault::parse_audio_anchor_column(*text));
}

Result<vault::InkStroke> append_stroke(sqlite3* conn, const StrokeAppend& stroke) {
  const StrokeStyle& style = stroke.style;
  QV_TRY(vault::check_stroke_style(style.tool, style.pen, style.penModel, style.penSharpness, style.penPressure,
                                   style.ribbon));
  QV_TRY(vault::check_stroke_width(stroke.width));
  // insert_ink_stroke checks the points again; this earlier check stops a bad buffer before a PDF
  // version is saved for it.
  QV_TRY(check_stroke_points(stroke.points.size()));
  // Called before the insert, while the layer does not yet hold the new stroke.
  QV_TRY(save_pdf_version_for_ink_layer(conn, stroke.layerId));
  auto z = next_stroke_z_index(conn, stroke.layerId);
  if (!z) return std::move(z).error();
  auto inserted = insert_ink_stroke(conn, stroke.layerId, style, stroke.color, stroke.width, stroke.points, *z);
  if (!inserted) return inserted;
  QV_TRY(bump_ink_layer_revision(conn, stroke.layerId, now_millis()));
  return inserted;
}

Result<std::optional<std::string>> remove_ink_stroke(sqlite3* conn, std::string_view stroke_id) {
  // Read first, because the delete takes away the row that links the stroke to its layer.
  auto layer = db::query_one_sql<db::TextColumn>(conn, "SELECT layer_id FROM ink_strokes WHERE id = ?1",
                                                 db::OneText{stroke_id});
  if (!layer) {
    // Deleting an unknown stroke is no error: nothing is written, and the empty result tells the
    // caller that there is no layer to announce.
    if (db::is_no_row(layer.error())) return std::optional<std::string>();
    return db::to_command_error(layer.error());
  }
  QV_TRY(save_pdf_version_for_ink_layer(conn, *layer));
  QV_TRY_DB(db::execute_sql(conn, "DELETE FROM ink_strokes WHERE id = ?1", db::OneText{stroke_id}));
  QV_TRY(bump_ink_layer_revision(conn, *layer, now_millis()));
  return std::optional<std::string>(std::move(layer).value());
}

Result<vault::InkStroke> update_stroke_points(sqlite3* conn, std::string_view stroke_id, std::vector<float> points,
                                              std::optional<double> width) {
  auto count = check_stroke_points(points.size());
  if (!count) return std::move(count).error();
  if (width) QV_TRY(vault::check_stroke_width(*width));
  auto stmt = db::prepare(conn, "SELECT " + std::string(kSourceColumns) + ", z_index FROM ink_strokes WHERE id = ?1");
  if (!stmt) return db::to_command_error(stmt.error());
  std::int64_t z_index = 0;
  auto source = db::db_query_row(stmt.value(), db::OneText{stroke_id}, [&](const db::Row& row) {
    auto z = db::row_int(row, 9);
    if (!z) return db::DbResult<SourceStroke>(std::move(z).error());
    z_index = *z;
    return read_source_stroke(row);
  });
  if (!source) {
    // Unlike a delete, reshaping an unknown stroke is an error.
    if (db::is_no_row(source.error())) return unknown_stroke(stroke_id);
    return db::to_command_error(source.error());
  }
  QV_TRY(save_pdf_version_for_ink_layer(conn, source->layerId));
  double stored_width = width ? *width : source->width;
  vault::InkBox box = vault::ink_points_box(points);
  db::SqlParams p{std::string(stroke_id), stored_width, db::SqlBlob{vault::encode_ink_points(points)}, *count,
                  box.min_x, box.min_y, box.max_x, box.max_y};
  // The old block anchor belongs to the old points. Cleared to NULL, it lets the next reflow
  // choose a block by the new vertical centre instead of shifting the new points by a distance
  // measured for the old ones.
  QV_TRY_DB(db::execute_sql(conn,
                            "UPDATE ink_strokes SET width = ?2, points = ?3, point_count = ?4, bbox_min_x = ?5, "
                            "bbox_min_y = ?6, bbox_max_x = ?7, bbox_max_y = ?8, anchor_block_id = NULL, "
                            "anchor_x = NULL, anchor_y = NULL WHERE id = ?1",
                            db::ParamList{p}));
  QV_TRY(bump_ink_layer_revision(conn, source->layerId, now_millis()));
  // The update does not touch the audio anchor, but the returned record must carry it.
  auto anchor = load_stroke_audio_anchor(conn, stroke_id);
  if (!anchor) return std::move(anchor).error();
  vault::InkStroke s = stroke_record(std::string(stroke_id), source->layerId, source->style, source->color,
                                     stored_width, std::move(points), *count, z_index);
  s.audioAnchor = std::move(anchor).value();
  return s;
}

Result<std::vector<vault::InkStroke>> duplicate_strokes(sqlite3* conn, const std::vector<std::string>& stroke_ids,
                                                        float dx, float dy) {
  // An unknown id or any other failure part way takes back the copies already made.
  return all_or_nothing(conn, Enclosing::Transaction, [&]() -> Result<std::vector<vault::InkStroke>> {
    std::vector<vault::InkStroke> copies;
    std::map<std::string, std::int64_t, std::less<>> next_z;  // layer -> its next free z index in this call
    auto stmt = db::prepare(conn, "SELECT " + std::string(kSourceColumns) + ", points FROM ink_strokes WHERE id = ?1");
    if (!stmt) return db::to_command_error(stmt.error());
    for (const std::string& id : stroke_ids) {
      std::vector<float> floats;
      auto source = db::db_query_row(stmt.value(), db::OneText{id}, [&](const db::Row& row) {
        auto bytes = db::row_blob_view(row, 9);
        if (!bytes) return db::DbResult<SourceStroke>(std::move(bytes).error());
        // Decoded inside the row callback, since the blob view belongs to the current row.
        floats = vault::decode_ink_points(*bytes);
        return read_source_stroke(row);
      });
      if (!source) {
        if (db::is_no_row(source.error())) return unknown_stroke(id);
        return db::to_command_error(source.error());
      }
      vault::shift_ink_points(floats, dx, dy);
      auto slot = next_z.find(source->layerId);
      // The first stroke of a layer saves the version and asks for the next z index, before this
      // call has put a copy in that layer; later strokes of the layer reuse the slot.
      if (slot == next_z.end()) {
        QV_TRY(save_pdf_version_for_ink_layer(conn, source->layerId));
        auto z = next_stroke_z_index(conn, source->layerId);
        if (!z) return std::move(z).error();
        slot = next_z.emplace(source->layerId, *z).first;
      }
      // Handed out in the order of the ids: if the layer's next index is 7, its first copy gets 7
      // and its second 8. An id listed twice gives two copies.
      std::int64_t z_index = slot->second++;
      // The audio anchor is loaded from the source but stored under the copy's new id, which
      // exists only after the insert.
      auto anchor = load_stroke_audio_anchor(conn, id);
      if (!anchor) return std::move(anchor).error();
      // The insert writes no block anchor, so the next reflow places a copy by its own centre and
      // not by its source's block.
      auto copy = insert_ink_stroke(conn, source->layerId, source->style, source->color, source->width,
                                    std::move(floats), z_index);
      if (!copy) return std::move(copy).error();
      QV_TRY(store_stroke_audio_anchor(conn, copy->id, *anchor));
      copy->audioAnchor = std::move(anchor).value();
      copies.push_back(std::move(copy).value());
    }
    // Each touched layer gets one bump, with a common time, however many copies it received.
    std::int64_t t = now_millis();
    for (const auto& [layer, _] : next_z) QV_TRY(bump_ink_layer_revision(conn, layer, t));
    return copies;
  });
}

Result<vault::InkStroke> append_ink_stroke_locked(sqlite3* conn, StrokeAppend stroke) {
  auto stored = all_or_nothing(conn, Enclosing::Savepoint, [&]() -> Result<vault::InkStroke> {
    // The anchor is resolved against the layer's page before the insert, and the resolved form is
    // what is stored and returned.
    if (stroke.audioAnchor) {
      auto page = db::query_one_sql<db::TextColumn>(conn, "SELECT page_id FROM ink_layers WHERE id = ?1",
                                                    db::OneText{stroke.layerId});
      if (!page) return db::to_command_error(page.error());
      QV_TRY(content::resolve_audio_anchor(conn, *page, *stroke.audioAnchor));
    }
    auto appended = append_stroke(conn, stroke);
    if (!appended) return appended;
    // append_stroke stores no audio anchor, so it follows as a second write; the savepoint keeps a
    // stroke from staying behind without it if this fails.
    QV_TRY(store_stroke_audio_anchor(conn, appended->id, stroke.audioAnchor));
    appended->audioAnchor = stroke.audioAnchor;
    return appended;
  });
  // Comes after the savepoint has ended, so that the change announced is one that was kept.
  if (stored) after_ink_change(conn, stroke.layerId);
  return stored;
}

Result<void> delete_ink_stroke_locked(sqlite3* conn, std::string_view stroke_id) {
  auto layer = all_or_nothing(conn, Enclosing::Savepoint, [&] { return remove_ink_stroke(conn, stroke_id); });
  if (!layer) return std::move(layer).error();
  // A success without a layer means that nothing was deleted, so nothing is announced.
  if (*layer) after_ink_change(conn, **layer);
  return ok();
}

Result<vault::InkStroke> update_ink_stroke_points_locked(sqlite3* conn, std::string_view stroke_id,
                                                         std::vector<float> points, std::optional<double> width) {
  // The body gives up `points`, so it can run only once.
  auto updated = all_or_nothing(conn, Enclosing::Savepoint,
                                [&] { return update_stroke_points(conn, stroke_id, std::move(points), width); });
  if (updated) after_ink_change(conn, updated->layerId);
  return updated;
}

Result<std::vector<vault::InkStroke>> duplicate_ink_strokes_locked(sqlite3* conn,
                                                                   const std::vector<std::string>& stroke_ids,
                                                                   float dx, float dy) {
  auto copies = duplicate_strokes(conn, stroke_ids, dx, dy);
  if (!copies) return copies;
  // Copies can share a layer; the set makes one announcement for each layer.
  std::set<std::string, std::less<>> layers;  // ascending by bytes
  for (const auto& copy : *copies) layers.insert(copy.layerId);
  for (const auto& layer : layers) after_ink_change(conn, layer);
  return copies;
}

}  // namespace quorvane_lib::commands::ink
