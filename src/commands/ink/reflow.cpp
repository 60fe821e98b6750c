/*
 * Keeps handwriting beside the text blocks it belongs to when those blocks change position. Each
 * anchored stroke row remembers a block id and the position that block had; a later call compares
 * it with the block's present position and shifts the stroke by the difference. Strokes without a
 * usable anchor only get one, chosen by block_for_centre, and can follow from the next call on.
 * The database work runs in reanchor_ink_strokes as one unit, and reflow_ink_layer_locked
 * announces the change after it has succeeded.
 */
#include "commands/ink/reflow.h"

#include <bit>
#include <cmath>
#include <string>
#include <unordered_map>

#include "commands/ink/ink_change.h"
#include "core/ids.h"
#include "db/statement.h"
#include "vault/ink_store.h"

namespace quorvane_lib::commands::ink {

namespace {

// Sub-pixel jitter of the measured positions writes nothing.
constexpr double kMoveThreshold = 0.25;

// A key whose integer order is the IEEE total order of the double.
std::int64_t total_order_key(double d) {
  auto bits = std::bit_cast<std::int64_t>(d);
  // Negative doubles grow in bit value as they fall, so all bits but the sign are flipped: -2.0
  // then sorts below -1.0, and -0.0 gives -1, just under the 0 of +0.0.
  return bits < 0 ? bits ^ INT64_MAX : bits;
}

}  // namespace

// `blocks` must not be empty, and the result refers into it. With blocks at 0 to 20 and 40 to 50,
// a centre of 30 gives the first, 60 the second and -5 the first entry of the list.
const BlockPosition& block_for_centre(const std::vector<BlockPosition>& blocks, double centre) {
  for (const auto& b : blocks)
    if (b.y <= centre && centre <= b.y + b.height) return b;
  const BlockPosition* above = nullptr;
  for (const auto& b : blocks) {
    // Of equal tops the later entry wins.
    if (b.y <= centre && (!above || total_order_key(b.y) >= total_order_key(above->y))) above = &b;
  }
  return above ? *above : blocks.front();
}

Result<std::uint64_t> reanchor_ink_strokes(sqlite3* conn, std::string_view layer_id,
                                           const std::vector<BlockPosition>& blocks) {
  if (blocks.empty()) return std::uint64_t{0};
  std::unordered_map<std::string_view, const BlockPosition*> by_id;
  // Of two entries with the same id the later one counts.
  for (const auto& b : blocks) by_id.insert_or_assign(b.blockId, &b);
  return all_or_nothing(conn, Enclosing::Transaction, [&]() -> Result<std::uint64_t> {
    auto select = db::prepare(conn,
                              "SELECT id, anchor_block_id, anchor_x, anchor_y, bbox_min_y, bbox_max_y "
                              "FROM ink_strokes WHERE layer_id = ?1");
    if (!select) return db::to_command_error(select.error());
    auto rows = db::db_query_rows(select.value(), db::OneText{layer_id});
    if (!rows) return db::to_command_error(rows.error());
    auto placements = db::collect_rows(rows.value(), read_stroke_placement_row);
    if (!placements) return db::to_command_error(placements.error());

    std::optional<db::Statement> read_points, move, anchor;
    auto prepared = [&](std::optional<db::Statement>& slot, std::string_view sql) -> db::DbResult<db::Statement*> {
      if (!slot) {
        auto stmt = db::prepare(conn, sql);
        if (!stmt) return std::move(stmt).error();
        slot = std::move(stmt).value();
      }
      return &*slot;
    };
    std::uint64_t moved = 0;
    for (const StrokePlacement& stroke : *placements) {
      // An anchor whose block is not in the list counts as none, so the stroke is anchored afresh
      // below.
      auto followed = stroke.anchor ? by_id.find(stroke.anchor->blockId) : by_id.end();
      if (followed != by_id.end()) {
        const BlockPosition& block = *followed->second;
        double dx = block.x - stroke.anchor->x;
        double dy = block.y - stroke.anchor->y;
        // The stored anchor stays as it is here, so small moves add up: 0.2 is skipped, a further
        // 0.2 makes 0.4 and moves the stroke.
        if (std::fabs(dx) <= kMoveThreshold && std::fabs(dy) <= kMoveThreshold) continue;
        auto reader = prepared(read_points, "SELECT points FROM ink_strokes WHERE id = ?1");
        if (!reader) return db::to_command_error(reader.error());
        auto floats = db::db_query_row(**reader, db::OneText{stroke.id}, [](const db::Row& row) {
          auto bytes = db::row_blob_view(row, 0);
          if (!bytes) return db::DbResult<std::vector<float>>(std::move(bytes).error());
          return db::DbResult<std::vector<float>>(vault::decode_ink_points(*bytes));
        });
        if (!floats) return db::to_command_error(floats.error());
        const float fx = static_cast<float>(dx), fy = static_cast<float>(dy);
        vault::shift_ink_points(*floats, fx, fy);
        vault::InkBox box = vault::ink_points_box(*floats);
        auto writer = prepared(move,
                               "UPDATE ink_strokes SET points = ?2, bbox_min_x = ?3, bbox_min_y = ?4, "
                               "bbox_max_x = ?5, bbox_max_y = ?6, anchor_x = ?7, anchor_y = ?8 WHERE id = ?1");
        if (!writer) return db::to_command_error(writer.error());
        // The block's present position becomes the anchor, so that the next call does not apply
        // the same shift again.
        db::SqlParams p{stroke.id, db::SqlBlob{vault::encode_ink_points(*floats)}, box.min_x, box.min_y, box.max_x,
                        box.max_y, block.x, block.y};
        QV_TRY_DB(db::db_execute(**writer, db::ParamList{p}));
        ++moved;
        continue;
      }
      const BlockPosition& block = block_for_centre(blocks, stroke.centre_y);
      auto writer = prepared(anchor,
                             "UPDATE ink_strokes SET anchor_block_id = ?2, anchor_x = ?3, anchor_y = ?4 WHERE id = ?1");
      if (!writer) return db::to_command_error(writer.error());
      db::SqlParams p{stroke.id, block.blockId, block.x, block.y};
      QV_TRY_DB(db::db_execute(**writer, db::ParamList{p}));
    }
    // Anchoring alone changes no points, so it neither counts as a move nor raises the revision.
    if (moved > 0) QV_TRY(bump_ink_layer_revision(conn, layer_id, now_millis()));
    return moved;
  });
}

Result<std::uint64_t> reflow_ink_layer_locked(sqlite3* conn, std::string_view layer_id,
                                              const std::vector<BlockPosition>& blocks) {
  auto moved = reanchor_ink_strokes(conn, layer_id, blocks);
  if (moved && *moved > 0) after_ink_change(conn, layer_id);
  return moved;
}

}  // namespace quorvane_lib::commands::ink
