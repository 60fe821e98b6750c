// Table blocks: rows of cell texts and per-column settings.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.h"

namespace quorvane_lib::vault {

enum class ColumnAlign { Left, Center, Right };

struct TableModel {
  std::vector<std::vector<std::string>> rows;  // cells keep their stored escapes
  std::vector<std::optional<ColumnAlign>> align;
  std::vector<std::optional<double>> widths;
  bool headerRow = true;
  bool headerColumn = false;
};

// `attributes` may be null or any JSON value; anything but an object counts
// as an object without keys.
TableModel read_table_attributes(std::string_view content, const json::Value* attributes);
std::vector<std::string> split_table_row_cells(std::string_view row);
// "\|" → "|", then the break tags → line feeds.
std::string split_table_cell_breaks(std::string_view cell);

}  // namespace quorvane_lib::vault
