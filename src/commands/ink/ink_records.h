// The records of the ink commands toward the interface, the rows they are
// read from, and the block positions that reflow receives.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/statement.h"
#include "json/json.h"
#include "vault/records.h"
#include "vault/records_json.h"

namespace quorvane_lib::commands::ink {

struct InkLayer {
  std::string id;
  std::string pageId;
  std::optional<std::int64_t> pdfPageIndex;  // none: the page's own layer
  std::string paperStyle;
  double width = 0;
  double height = 0;
  bool operator==(const InkLayer&) const = default;
};

inline auto json_mapping(json::tag<InkLayer>) {
  return json::record<InkLayer>("InkLayer", json::field("id", &InkLayer::id),
                                json::field("pageId", &InkLayer::pageId),
                                json::field("pdfPageIndex", &InkLayer::pdfPageIndex),
                                json::field("paperStyle", &InkLayer::paperStyle),
                                json::field("width", &InkLayer::width), json::field("height", &InkLayer::height));
}

// Where a block of the page stands, in layer units.
struct BlockPosition {
  std::string blockId;
  double x = 0;
  double y = 0;
  double height = 0;
  bool operator==(const BlockPosition&) const = default;
};

inline auto json_mapping(json::tag<BlockPosition>) {
  return json::record<BlockPosition>(
      "BlockPosition", json::field("blockId", &BlockPosition::blockId), json::field("x", &BlockPosition::x),
      json::field("y", &BlockPosition::y), json::field("height", &BlockPosition::height));
}

struct StrokeMoveResult {
  std::uint64_t moved = 0;
};

inline auto json_mapping(json::tag<StrokeMoveResult>) {
  return json::record<StrokeMoveResult>("StrokeMoveResult", json::field("moved", &StrokeMoveResult::moved));
}

// A stroke as reflow sees it: the anchor only when all three anchor columns
// are set, and its vertical centre.
struct StrokeAnchor {
  std::string blockId;
  double x = 0;
  double y = 0;
};
struct StrokePlacement {
  std::string id;
  std::optional<StrokeAnchor> anchor;
  double centre_y = 0;
};

// A four-key object (other keys ignored) or a four-element array.
Result<BlockPosition, json::Error> block_position_from_json(const json::Value& value);

// id, page_id, pdf_page_index, paper_style, width, height.
db::DbResult<InkLayer> read_ink_layer_row(const db::Row& row);
// id, anchor_block_id, anchor_x, anchor_y, bbox_min_y, bbox_max_y.
db::DbResult<StrokePlacement> read_stroke_placement_row(const db::Row& row);

std::string ink_layer_to_json(const InkLayer& layer);
std::string ink_stroke_to_json(const vault::InkStroke& stroke);
// A JSON array of strokes.
std::string ink_strokes_to_json(const std::vector<vault::InkStroke>& strokes);
std::string stroke_move_result_to_json(const StrokeMoveResult& result);

}  // namespace quorvane_lib::commands::ink
