/*
 * Turns ink strokes into database rows and back. Points are stored as a blob of 32-bit floats,
 * five to a point with x and y first. load_page_ink picks a page's layer and reads its strokes
 * through read_page_ink_stroke_row, while add_ink_strokes validates a PageInk and writes it inside
 * a savepoint. Both choose the layer by the same query, so ink that was added is the ink loaded
 * later.
 */
#include "vault/ink_store.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "core/ids.h"
#include "vault/records_json.h"

namespace quorvane_lib::vault {

// encode_ink_points and decode_ink_points copy memory without swapping bytes, so a big-endian
// build would read and write incompatible blobs.
static_assert(std::endian::native == std::endian::little, "points are stored in the machine's own float order");
static_assert(sizeof(float) == 4 && std::numeric_limits<float>::is_iec559);

std::string encode_ink_points(std::span<const float> values) {
  std::string bytes(values.size() * 4, '\0');
  // An empty span may have a null data pointer, which memcpy must not be given even for zero
  // bytes.
  if (!values.empty()) std::memcpy(bytes.data(), values.data(), bytes.size());
  return bytes;
}

// Bytes beyond the last whole float are dropped: 22 bytes give 5 values. Copying also avoids
// reading floats directly from a blob that may not be aligned for them.
std::vector<float> decode_ink_points(std::string_view bytes) {
  std::vector<float> values(bytes.size() / 4);
  if (!values.empty()) std::memcpy(values.data(), bytes.data(), values.size() * 4);
  return values;
}

// Only whole points count: 12 values hold two points, and the last 2 values are ignored. With no
// points the box stays inverted, its minimums at +infinity and its maximums at -infinity.
InkBox ink_points_box(std::span<const float> values) {
  constexpr float inf = std::numeric_limits<float>::infinity();
  float min_x = inf, min_y = inf, max_x = -inf, max_y = -inf;
  std::size_t whole = values.size() / 5 * 5;
  for (std::size_t at = 0; at < whole; at += 5) {
    float x = values[at], y = values[at + 1];
    // Comparisons with a NaN are false, so a NaN never widens the box.
    if (x < min_x) min_x = x;
    if (x > max_x) max_x = x;
    if (y < min_y) min_y = y;
    if (y > max_y) max_y = y;
  }
  return {min_x, min_y, max_x, max_y};
}

// Moves the points in place, changing the first two of every five values. As in ink_points_box,
// values after the last whole point are left out.
void shift_ink_points(std::span<float> values, float dx, float dy) {
  std::size_t whole = values.size() / 5 * 5;
  for (std::size_t at = 0; at < whole; at += 5) {
    values[at] += dx;
    values[at + 1] += dy;
  }
}

// A NULL column means no anchor, but text that cannot be read is an error. It fails the whole row
// instead of quietly losing the anchor.
db::DbResult<std::optional<AudioAnchor>> parse_audio_anchor_column(const std::optional<std::string>& text) {
  if (!text) return std::optional<AudioAnchor>();
  auto anchor = read_stored_text<AudioAnchor>(*text);
  if (!anchor) return db::DbError::conversion(0, db::StorageClass::Text, anchor.error().text());
  return std::optional<AudioAnchor>(std::move(anchor).value());
}

namespace {

// Columns 8 to 13, the same in both stroke readers: pen, ribbon,
// audio_anchor, pen_model, pen_sharpness, pen_pressure.
template <class S>
db::DbResult<void> read_stroke_style_columns(const db::Row& row, S& s) {
  // The columns are read by position, so a SELECT feeding either reader must keep these six in
  // this order after its own first eight. S can be any type with the fields named here.
  auto pen = db::row_opt_text(row, 8);
  if (!pen) return pen.error();
  s.pen = std::move(pen).value();
  auto ribbon = db::row_opt_text(row, 9);
  if (!ribbon) return ribbon.error();
  s.ribbon = std::move(ribbon).value();
  auto audio = db::row_opt_text(row, 10);
  if (!audio) return audio.error();
  auto anchor = parse_audio_anchor_column(*audio);
  if (!anchor) return anchor.error();
  s.audioAnchor = std::move(anchor).value();
  auto model = db::row_opt_u8(row, 11);
  if (!model) return model.error();
  s.penModel = *model;
  auto sharpness = db::row_opt_u8(row, 12);
  if (!sharpness) return sharpness.error();
  s.penSharpness = *sharpness;
  auto pressure = db::row_opt_u8(row, 13);
  if (!pressure) return pressure.error();
  s.penPressure = *pressure;
  return {};
}

}  // namespace

// Expects id, layer, tool, color, width, points, point count and z-index in columns 0 to 7. The
// points are checked first, so their error wins when several columns are bad; otherwise the first
// bad column in reading order is reported.
db::DbResult<InkStroke> read_stored_stroke_row(const db::Row& row) {
  InkStroke s;
  auto points = db::row_blob_view(row, 5);
  if (!points) return points.error();
  auto id = db::row_text(row, 0);
  if (!id) return id.error();
  s.id = std::move(id).value();
  auto layer = db::row_text(row, 1);
  if (!layer) return layer.error();
  s.layerId = std::move(layer).value();
  auto tool = db::row_text(row, 2);
  if (!tool) return tool.error();
  s.tool = std::move(tool).value();
  auto color = db::row_int(row, 3);
  if (!color) return color.error();
  s.color = *color;
  auto width = db::row_number(row, 4);
  if (!width) return width.error();
  s.width = *width;
  s.points = decode_ink_points(*points);
  auto count = db::row_int(row, 6);
  if (!count) return count.error();
  s.pointCount = *count;
  auto z = db::row_int(row, 7);
  if (!z) return z.error();
  s.zIndex = *z;
  if (auto styled = read_stroke_style_columns(row, s); !styled) return styled.error();
  return s;
}

// Expects the column order of the stroke query in load_page_ink, which differs from that of
// read_stored_stroke_row. A change to that SELECT list must be matched here.
db::DbResult<PageInkStroke> read_page_ink_stroke_row(const db::Row& row) {
  PageInkStroke s;
  auto tool = db::row_text(row, 0);
  if (!tool) return tool.error();
  s.tool = std::move(tool).value();
  auto color = db::row_int(row, 1);
  if (!color) return color.error();
  s.color = *color;
  auto width = db::row_number(row, 2);
  if (!width) return width.error();
  s.width = *width;
  auto z = db::row_int(row, 3);
  if (!z) return z.error();
  s.zIndex = *z;
  auto points = db::row_blob_view(row, 4);
  if (!points) return points.error();
  // The points stay raw bytes here, unlike in read_stored_stroke_row, which decodes them to
  // floats.
  s.points.assign(points->begin(), points->end());
  auto anchor_block = db::row_opt_text(row, 5);
  if (!anchor_block) return anchor_block.error();
  s.anchorBlockId = std::move(anchor_block).value();
  auto ax = db::row_opt_number(row, 6);
  if (!ax) return ax.error();
  s.anchorX = *ax;
  auto ay = db::row_opt_number(row, 7);
  if (!ay) return ay.error();
  s.anchorY = *ay;
  if (auto styled = read_stroke_style_columns(row, s); !styled) return styled.error();
  return s;
}

// Prepares the statement on first use and keeps it in the slot. Later calls ignore conn and sql,
// so a slot must always be used with the same connection and query. The pointer leads into the
// slot and is valid only while the slot keeps its statement.
Result<db::Statement*> PageReadStatements::ready(sqlite3* conn, std::optional<db::Statement>& slot,
                                                 std::string_view sql) {
  if (!slot) {
    auto stmt = db::prepare(conn, sql);
    if (!stmt) return db::to_command_error(stmt.error());
    slot = std::move(stmt).value();
  }
  return &*slot;
}

// For a single page: the statements are dropped on return. To load many pages, pass one
// PageReadStatements to the other overload, so each query is prepared once.
Result<std::optional<PageInk>> load_page_ink(sqlite3* conn, std::string_view page_id) {
  PageReadStatements reads;
  return load_page_ink(conn, page_id, reads);
}

// A page without a layer gives none, while a layer without strokes gives a PageInk with an empty
// list. Layers that belong to a PDF page are skipped. If several layers qualify, the oldest is
// taken, with rowid settling equal times.
Result<std::optional<PageInk>> load_page_ink(sqlite3* conn, std::string_view page_id, PageReadStatements& reads) {
  auto stmt = PageReadStatements::ready(conn, reads.ink_layer,
                                        "SELECT id, paper_style, width, height FROM ink_layers WHERE page_id = ?1 "
                                        "AND pdf_page_index IS NULL ORDER BY created_at, rowid LIMIT 1");
  if (!stmt) return std::move(stmt).error();
  auto layer = db::db_query_tuple<db::TextColumn, db::TextColumn, db::NumberColumn, db::NumberColumn>(
      **stmt, db::OneText{page_id});
  if (!layer) {
    if (db::is_no_row(layer.error())) return std::optional<PageInk>();
    return db::to_command_error(layer.error());
  }
  auto& [layer_id, paper, width, height] = layer.value();
  PageInk ink;
  ink.paperStyle = paper;
  ink.width = width;
  ink.height = height;
  // Strokes added together share one created_at, so among equal z-indexes it is rowid that keeps
  // them in the order they were inserted.
  auto strokes = PageReadStatements::ready(conn, reads.ink_strokes,
                                           "SELECT tool, color, width, z_index, points, anchor_block_id, anchor_x, "
                                           "anchor_y, pen, ribbon, audio_anchor, pen_model, pen_sharpness, "
                                           "pen_pressure FROM ink_strokes WHERE layer_id = ?1 "
                                           "ORDER BY z_index, created_at, rowid");
  if (!strokes) return std::move(strokes).error();
  auto rows = db::db_query_rows(**strokes, db::OneText{layer_id});
  if (!rows) return db::to_command_error(rows.error());
  auto list = db::collect_rows(rows.value(), read_page_ink_stroke_row);
  if (!list) return db::to_command_error(list.error());
  ink.strokes = std::move(list).value();
  return std::optional<PageInk>(std::move(ink));
}

namespace {

// Handles three cases: a layer that already has strokes is left alone, an empty layer is filled
// but keeps its own paper style and size, and a missing layer is created from ink. It must run
// inside the savepoint of add_ink_strokes, because an error midway leaves earlier rows behind.
Result<void> insert_ink_strokes(sqlite3* conn, std::string_view page_id, const PageInk& ink,
                                const AudioAnchorResolver& resolve) {
  auto found = db::query_one_sql<db::TextColumn>(
      conn, "SELECT id FROM ink_layers WHERE page_id = ?1 AND pdf_page_index IS NULL ORDER BY created_at, rowid LIMIT 1",
      db::OneText{page_id});
  std::string layer_id;
  if (found) {
    layer_id = std::move(found).value();
    auto count = db::query_one_sql<db::IntColumn>(conn, "SELECT COUNT(*) FROM ink_strokes WHERE layer_id = ?1",
                                                  db::OneText{layer_id});
    if (!count) return db::to_command_error(count.error());
    // Success, not an error: adding ink to the same page twice stores it once, and a caller cannot
    // tell from the result that nothing was written.
    if (*count > 0) return {};
  } else if (db::is_no_row(found.error())) {
    layer_id = new_id();
    std::int64_t t = now_millis();
    db::SqlParams p{layer_id, std::string(page_id), ink.paperStyle, ink.width, ink.height, t, t};
    QV_TRY_DB(db::execute_sql(conn,
                              "INSERT INTO ink_layers (id, page_id, pdf_page_index, paper_style, width, height, "
                              "revision, created_at, updated_at) VALUES (?1, ?2, NULL, ?3, ?4, ?5, 1, ?6, ?7)",
                              db::ParamList{p}));
  } else {
    return db::to_command_error(found.error());
  }
  std::int64_t created_at = now_millis();
  auto insert = db::prepare(conn,
                            "INSERT INTO ink_strokes (id, layer_id, tool, color, width, points, point_count, "
                            "bbox_min_x, bbox_min_y, bbox_max_x, bbox_max_y, z_index, created_at, anchor_block_id, "
                            "anchor_x, anchor_y, pen, ribbon, audio_anchor, pen_model, pen_sharpness, pen_pressure) "
                            "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, "
                            "?18, ?19, ?20, ?21, ?22)");
  if (!insert) return db::to_command_error(insert.error());
  // An absent value is stored as NULL, so that it stays distinct from 0 when the row is read back.
  auto opt_small = [](const std::optional<std::uint8_t>& v) {
    return v ? db::SqlParam(static_cast<std::int64_t>(*v)) : db::SqlParam();
  };
  for (const auto& s : ink.strokes) {
    std::optional<std::string> anchor_text;
    if (s.audioAnchor) {
      // The resolver works on a copy, because ink is const. The text is made after it returns, so
      // any change it makes to the anchor is what gets stored.
      AudioAnchor anchor = *s.audioAnchor;
      QV_TRY(resolve(conn, page_id, anchor));
      anchor_text = serialize_audio_anchor(anchor);
    }
    InkBox box = ink_points_box(decode_ink_points(s.points));
    // The values must follow the order ?1 to ?22 of the INSERT. A point takes 20 bytes, five
    // floats of 4 bytes, so a blob of 60 bytes is stored with a count of 3.
    db::SqlParams p{new_id(),
                    layer_id,
                    s.tool,
                    s.color,
                    s.width,
                    db::SqlBlob{s.points},
                    static_cast<std::int64_t>(s.points.size() / 20),
                    box.min_x,
                    box.min_y,
                    box.max_x,
                    box.max_y,
                    s.zIndex,
                    created_at,
                    s.anchorBlockId,
                    s.anchorX,
                    s.anchorY,
                    s.pen,
                    s.ribbon,
                    anchor_text,
                    opt_small(s.penModel),
                    opt_small(s.penSharpness),
                    opt_small(s.penPressure)};
    QV_TRY_DB(db::db_execute(insert.value(), db::ParamList{p}));
  }
  return {};
}

}  // namespace

Result<void> add_ink_strokes(sqlite3* conn, std::string_view page_id, const PageInk& ink,
                             const AudioAnchorResolver& resolve) {
  // Checked before the savepoint opens, so refused ink leaves nothing to undo.
  QV_TRY(validate_page_ink(ink));
  // All of the strokes or none: a layer holding some of them would be taken
  // for the page's whole ink, and the rest never added.
  QV_TRY_DB(db::run_statement(conn, "SAVEPOINT add_ink_strokes"));
  auto added = insert_ink_strokes(conn, page_id, ink, resolve);
  // ROLLBACK TO undoes the writes but leaves the savepoint open, so the RELEASE below is needed on
  // both paths. A savepoint also works inside a transaction the caller already has open, where a
  // plain BEGIN would fail.
  if (!added) (void)db::run_statement(conn, "ROLLBACK TO add_ink_strokes");
  auto released = db::run_statement(conn, "RELEASE add_ink_strokes");
  // The insert's own error comes first, as it is the cause; a failed release is reported only when
  // the insert went well.
  if (!added) return added;
  if (!released) return db::to_command_error(released.error());
  return {};
}

}  // namespace quorvane_lib::vault
