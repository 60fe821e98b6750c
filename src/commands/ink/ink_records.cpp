/*
 * Converts between ink database rows, records and JSON. The row readers take cells by position, so
 * the SELECT of a caller must list its columns in exactly the order the reader names; the writers
 * go through the json_mapping of each record.
 */
#include "commands/ink/ink_records.h"

namespace quorvane_lib::commands::ink {

Result<BlockPosition, json::Error> block_position_from_json(const json::Value& value) {
  return json::read<BlockPosition>(value, json::argument_options());
}

db::DbResult<InkLayer> read_ink_layer_row(const db::Row& row) {
  auto cells = db::read_columns<db::TextColumn, db::TextColumn, db::OptIntColumn, db::TextColumn, db::NumberColumn,
                                db::NumberColumn>(row);
  // A cell that does not fit its column type fails the whole row, so no half-filled layer gets
  // out.
  if (!cells) return std::move(cells).error();
  auto& [id, page, index, paper, width, height] = cells.value();
  return InkLayer{std::move(id), std::move(page), index, std::move(paper), width, height};
}

db::DbResult<StrokePlacement> read_stroke_placement_row(const db::Row& row) {
  auto cells = db::read_columns<db::TextColumn, db::OptTextColumn, db::OptNumberColumn, db::OptNumberColumn,
                                db::NumberColumn, db::NumberColumn>(row);
  if (!cells) return std::move(cells).error();
  auto& [id, block, x, y, min_y, max_y] = cells.value();
  // The centre is the middle of the bounding box: a box from y 10 to 30 gives 20.
  StrokePlacement p{std::move(id), std::nullopt, (min_y + max_y) * 0.5};
  // The tests ask whether a value is present, not whether it is zero, so an anchor at 0, 0 counts.
  if (block && x && y) p.anchor = StrokeAnchor{std::move(*block), *x, *y};
  return p;
}

std::string ink_layer_to_json(const InkLayer& layer) { return json::to_compact_string(layer); }
std::string ink_stroke_to_json(const vault::InkStroke& stroke) { return json::to_compact_string(stroke); }
std::string ink_strokes_to_json(const std::vector<vault::InkStroke>& strokes) {
  // Room for the points up front: a listing runs to megabytes, and growing
  // the text step by step would copy it over and over.
  std::size_t estimate = 2;
  // Only a guess at the size: a stroke with 300 point values reserves 256 + 3000 bytes. Too low a
  // guess costs a further growth of the text, never a wrong result.
  for (const auto& s : strokes) estimate += 256 + s.points.size() * 10;
  std::string out;
  out.reserve(estimate);
  json::write(out, strokes);
  return out;
}

std::string stroke_move_result_to_json(const StrokeMoveResult& result) { return json::to_compact_string(result); }

}  // namespace quorvane_lib::commands::ink
