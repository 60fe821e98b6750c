#include "vault/ink_store.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "core/ids.h"
#include "db/statement.h"
#include "vault/records_json.h"

namespace quorvane_lib::vault {

namespace {

using db::SqlParams;

struct Box {
  double min_x = 0, min_y = 0, max_x = 0, max_y = 0;
};

float read_le_float(const char* p) {
  std::uint32_t bits = 0;
  for (int i = 3; i >= 0; --i) bits = (bits << 8) | static_cast<unsigned char>(p[i]);
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

// Bounding box of the x and y of every point (the first two floats); points
// that are not finite do not widen it.
Box points_box(const std::string& points) {
  Box box;
  bool any = false;
  for (std::size_t at = 0; at + 20 <= points.size(); at += 20) {
    double x = read_le_float(points.data() + at);
    double y = read_le_float(points.data() + at + 4);
    if (!std::isfinite(x) || !std::isfinite(y)) continue;
    if (!any) {
      box = {x, y, x, y};
      any = true;
    } else {
      box.min_x = std::min(box.min_x, x);
      box.min_y = std::min(box.min_y, y);
      box.max_x = std::max(box.max_x, x);
      box.max_y = std::max(box.max_y, y);
    }
  }
  return box;
}

db::DbResult<PageInkStroke> read_stroke(const db::Row& row) {
  PageInkStroke s;
  auto tool = db::row_text(row, 0);
  if (!tool) return tool.error();
  s.tool = *tool;
  auto color = db::row_int(row, 1);
  if (!color) return color.error();
  s.color = *color;
  auto width = db::row_number(row, 2);
  if (!width) return width.error();
  s.width = *width;
  auto points = db::row_blob(row, 3);
  if (!points) return points.error();
  s.points.assign(points->begin(), points->end());
  auto z = db::row_int(row, 4);
  if (!z) return z.error();
  s.zIndex = *z;
  auto anchor_block = db::row_opt_text(row, 5);
  if (!anchor_block) return anchor_block.error();
  s.anchorBlockId = *anchor_block;
  auto ax = db::row_opt_number(row, 6);
  if (!ax) return ax.error();
  s.anchorX = *ax;
  auto ay = db::row_opt_number(row, 7);
  if (!ay) return ay.error();
  s.anchorY = *ay;
  auto pen = db::row_opt_text(row, 8);
  if (!pen) return pen.error();
  s.pen = *pen;
  auto ribbon = db::row_opt_text(row, 9);
  if (!ribbon) return ribbon.error();
  s.ribbon = *ribbon;
  auto audio = db::row_opt_text(row, 10);
  if (!audio) return audio.error();
  if (*audio) {
    // A damaged anchor text loses the anchor rather than the stroke.
    auto anchor = read_stored_text<AudioAnchor>(**audio);
    if (anchor) s.audioAnchor = std::move(anchor).value();
  }
  for (int i = 0; i < 3; ++i) {
    auto v = db::row_opt_int(row, 11 + i);
    if (!v) return v.error();
    std::optional<std::uint8_t> small;
    if (*v && **v >= 0 && **v <= 255) small = static_cast<std::uint8_t>(**v);
    (i == 0 ? s.penModel : i == 1 ? s.penSharpness : s.penPressure) = small;
  }
  return s;
}

}  // namespace

Result<std::optional<PageInk>> load_page_ink(sqlite3* conn, std::string_view page_id) {
  auto stmt = db::prepare(conn,
                          "SELECT id, paper_style, width, height FROM ink_layers "
                          "WHERE page_id = ?1 AND pdf_page_index IS NULL ORDER BY created_at, rowid LIMIT 1");
  if (!stmt) return db::to_command_error(stmt.error());
  auto layer = db::db_query_tuple<db::TextColumn, db::TextColumn, db::NumberColumn, db::NumberColumn>(
      stmt.value(), db::OneText{page_id});
  if (!layer) {
    if (db::is_no_row(layer.error())) return std::optional<PageInk>();
    return db::to_command_error(layer.error());
  }
  auto& [layer_id, paper, width, height] = layer.value();
  PageInk ink;
  ink.paperStyle = paper;
  ink.width = width;
  ink.height = height;
  auto strokes = db::prepare(conn,
                             "SELECT tool, color, width, points, z_index, anchor_block_id, anchor_x, anchor_y, pen, "
                             "ribbon, audio_anchor, pen_model, pen_sharpness, pen_pressure FROM ink_strokes "
                             "WHERE layer_id = ?1 ORDER BY z_index, created_at, rowid");
  if (!strokes) return db::to_command_error(strokes.error());
  auto rows = db::db_query_rows(strokes.value(), db::OneText{layer_id});
  if (!rows) return db::to_command_error(rows.error());
  auto list = db::collect_rows(rows.value(), read_stroke);
  if (!list) return db::to_command_error(list.error());
  ink.strokes = std::move(list).value();
  return std::optional<PageInk>(std::move(ink));
}

Result<void> add_ink_strokes(sqlite3* conn, std::string_view page_id, const PageInk& ink) {
  QV_TRY(validate_page_ink(ink));
  auto found = db::query_one_sql<db::OptTextColumn>(
      conn, "SELECT id FROM ink_layers WHERE page_id = ?1 AND pdf_page_index IS NULL ORDER BY created_at, rowid LIMIT 1",
      db::OneText{page_id});
  std::string layer_id;
  std::int64_t now = now_millis();
  if (found) {
    layer_id = **found;
    auto count = db::query_one_sql<db::IntColumn>(conn, "SELECT COUNT(*) FROM ink_strokes WHERE layer_id = ?1",
                                                  db::OneText{layer_id});
    if (!count) return db::to_command_error(count.error());
    if (*count > 0) return {};
  } else if (db::is_no_row(found.error())) {
    layer_id = new_id();
    SqlParams p{layer_id, std::string(page_id), ink.paperStyle, ink.width, ink.height, now, now};
    QV_TRY_DB(db::execute_sql(conn,
                              "INSERT INTO ink_layers (id, page_id, pdf_page_index, paper_style, width, height, "
                              "created_at, updated_at) VALUES (?1, ?2, NULL, ?3, ?4, ?5, ?6, ?7)",
                              db::ParamList{p}));
  } else {
    return db::to_command_error(found.error());
  }
  auto insert = db::prepare(conn,
                            "INSERT INTO ink_strokes (id, layer_id, tool, color, width, points, point_count, "
                            "bbox_min_x, bbox_min_y, bbox_max_x, bbox_max_y, z_index, created_at, anchor_block_id, "
                            "anchor_x, anchor_y, pen, ribbon, audio_anchor, pen_model, pen_sharpness, pen_pressure) "
                            "VALUES (?1, ?2, ?3, ?4, ?5, CAST(?6 AS BLOB), ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, "
                            "?16, ?17, ?18, ?19, ?20, ?21, ?22)");
  if (!insert) return db::to_command_error(insert.error());
  for (const auto& s : ink.strokes) {
    Box box = points_box(s.points);
    std::optional<std::string> anchor;
    if (s.audioAnchor) anchor = json_value_to_string(audio_anchor_to_json(*s.audioAnchor));
    auto opt_small = [](const std::optional<std::uint8_t>& v) {
      return v ? db::SqlParam(static_cast<std::int64_t>(*v)) : db::SqlParam();
    };
    SqlParams p{new_id(), layer_id, s.tool, s.color, s.width, s.points,
                static_cast<std::int64_t>(s.points.size() / 20), box.min_x, box.min_y, box.max_x, box.max_y,
                s.zIndex, now, s.anchorBlockId, s.anchorX, s.anchorY, s.pen, s.ribbon, anchor,
                opt_small(s.penModel), opt_small(s.penSharpness), opt_small(s.penPressure)};
    QV_TRY_DB(db::db_execute(insert.value(), db::ParamList{p}));
    sqlite3_reset(insert.value().get());
  }
  return {};
}

}  // namespace quorvane_lib::vault
