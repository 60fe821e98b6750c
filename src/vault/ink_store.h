// Ink strokes as stored: the packed point layout, the bounding box, the
// stroke row readers, and a text page's own ink layer (the layer without a
// PDF page index) moved in and out as one PageInk.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "db/statement.h"
#include "vault/records.h"

namespace quorvane_lib::vault {

// The `points` column: every float as 4 little-endian bytes, five floats (x,
// y, pressure, tilt, time) a point, no header.
std::string encode_ink_points(std::span<const float> values);
// Whole 4-byte groups only; 1 to 3 trailing bytes are ignored.
std::vector<float> decode_ink_points(std::string_view bytes);

struct InkBox {
  double min_x = 0, min_y = 0, max_x = 0, max_y = 0;
};
// The extent of x and y over the whole points (a trailing group of fewer than
// five floats is no point), computed in single precision from +inf/-inf; a
// NaN value is skipped, so without a usable value the box stays +inf/-inf.
InkBox ink_points_box(std::span<const float> values);
// Adds dx to every whole point's x and dy to its y, in single precision;
// the other values and a trailing partial point stay.
void shift_ink_points(std::span<float> values, float dx, float dy);

// The stored JSON text of an audio anchor; text that does not read as one
// (trailing blanks aside) is the conversion error of column 0.
db::DbResult<std::optional<AudioAnchor>> parse_audio_anchor_column(const std::optional<std::string>& text);

// The columns every stroke listing selects, in the reader's order.
inline constexpr std::string_view kStoredStrokeColumns =
    "id, layer_id, tool, color, width, points, point_count, z_index, pen, ribbon, audio_anchor, pen_model, "
    "pen_sharpness, pen_pressure";
db::DbResult<InkStroke> read_stored_stroke_row(const db::Row& row);

// tool, color, width, z_index, points, anchor_block_id, anchor_x, anchor_y,
// pen, ribbon, audio_anchor, pen_model, pen_sharpness, pen_pressure; the
// points stay bytes.
db::DbResult<PageInkStroke> read_page_ink_stroke_row(const db::Row& row);

// The statements of the page loaders, prepared on first use and kept for
// the next page: a pass over every page prepares each of them once.
struct PageReadStatements {
  std::optional<db::Statement> blocks;
  std::optional<db::Statement> ink_layer;
  std::optional<db::Statement> ink_strokes;
  // The slot's statement, prepared from `sql` while the slot is empty.
  static Result<db::Statement*> ready(sqlite3* conn, std::optional<db::Statement>& slot, std::string_view sql);
};

// None when the page has no own layer; strokes in z order.
Result<std::optional<PageInk>> load_page_ink(sqlite3* conn, std::string_view page_id);
Result<std::optional<PageInk>> load_page_ink(sqlite3* conn, std::string_view page_id, PageReadStatements& reads);

// Makes an audio anchor's recording available to a page, rewriting the
// anchor to name it there.
using AudioAnchorResolver = std::function<Result<void>(sqlite3*, std::string_view page_id, AudioAnchor&)>;

// Seeds the page's own layer with the strokes of `ink`, creating the layer
// from the ink's paper style and size when missing. A layer that already
// holds strokes is left as it is: a page file adopted again after its blocks
// were cleared would otherwise add the same strokes a second time. Each
// stroke keeps its own z index; its audio anchor goes through `resolve`.
// All the strokes go in or, on a failure, none.
Result<void> add_ink_strokes(sqlite3* conn, std::string_view page_id, const PageInk& ink,
                             const AudioAnchorResolver& resolve);

}  // namespace quorvane_lib::vault
