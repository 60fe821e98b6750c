// Handwriting following its blocks when the text of a page moves.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string_view>
#include <vector>

#include "commands/ink/ink_records.h"
#include "core/result.h"

namespace quorvane_lib::commands::ink {

// Moves every anchored stroke by as much as its block moved (more than 0.25
// in x or y), anchors every other stroke to a block by its vertical centre,
// and gives the number of strokes moved. One transaction; an empty list
// reads nothing.
Result<std::uint64_t> reanchor_ink_strokes(sqlite3* conn, std::string_view layer_id,
                                           const std::vector<BlockPosition>& blocks);

// The block a stroke without a usable anchor goes to: the first that holds
// `centre` (edges included), else the nearest above, else the first.
const BlockPosition& block_for_centre(const std::vector<BlockPosition>& blocks, double centre);

Result<std::uint64_t> reflow_ink_layer_locked(sqlite3* conn, std::string_view layer_id,
                                              const std::vector<BlockPosition>& blocks);

}  // namespace quorvane_lib::commands::ink
