/*
 * Turns the stored text of a table block into a rectangular grid with per-column settings. Rows
 * are split at line feeds and cells at unescaped pipes, then short rows are padded and the JSON
 * attributes are matched to columns by index. Cells keep their escapes in the model;
 * split_table_cell_breaks is the separate step that resolves them for one cell.
 */
#include "vault/table.h"

#include <algorithm>

namespace quorvane_lib::vault {

namespace {

// The last of several equal keys wins, because the scan does not stop at the first match.
const json::Value* member(const json::Value* obj, std::string_view key) {
  if (!obj || !obj->is_object()) return nullptr;
  const json::Value* found = nullptr;
  for (const auto& m : obj->members)
    if (m.key == key) found = &m.value;
  return found;
}

// Inserted text is not searched again, so a replacement may contain `from`. `from` must not be
// empty, or the loop would never advance.
void replace_all(std::string& s, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (true) {
    std::size_t at = s.find(from, i);
    if (at == std::string::npos) break;
    out.append(s, i, at - i);
    out.append(to);
    i = at + from.size();
  }
  out.append(s, i, std::string::npos);
  s = std::move(out);
}

}  // namespace

// The row `a\|b|c` gives the cells `a\|b` and `c`; an empty row gives one empty cell.
std::vector<std::string> split_table_row_cells(std::string_view row) {
  std::vector<std::string> cells(1);
  for (std::size_t i = 0; i < row.size(); ++i) {
    char c = row[i];
    if (c == '\\' && i + 1 < row.size() && row[i + 1] == '|') {
      cells.back() += "\\|";
      ++i;
    } else if (c == '|') {
      cells.emplace_back();
    } else {
      cells.back().push_back(c);
    }
  }
  return cells;
}

TableModel read_table_attributes(std::string_view content, const json::Value* attributes) {
  TableModel t;
  // Empty content means a new table of 3 by 3 empty cells.
  if (content.empty()) {
    t.rows.assign(3, std::vector<std::string>(3));
  } else {
    std::size_t start = 0;
    while (true) {
      std::size_t lf = content.find('\n', start);
      // A line feed at the very end therefore adds a last row of empty cells.
      t.rows.push_back(split_table_row_cells(content.substr(start, lf == std::string_view::npos ? lf : lf - start)));
      if (lf == std::string_view::npos) break;
      start = lf + 1;
    }
  }
  std::size_t columns = 1;
  for (const auto& r : t.rows) columns = std::max(columns, r.size());
  for (auto& r : t.rows) r.resize(columns);
  const json::Value* align = member(attributes, "align");
  const json::Value* widths = member(attributes, "widths");
  // Settings beyond the last column are ignored; a missing or unusable one leaves that column
  // unset.
  for (std::size_t i = 0; i < columns; ++i) {
    std::optional<ColumnAlign> a;
    if (align && align->is_array() && i < align->items.size() && align->items[i].is_string()) {
      const auto& s = align->items[i].string();
      if (s == "left") a = ColumnAlign::Left;
      else if (s == "center") a = ColumnAlign::Center;
      else if (s == "right") a = ColumnAlign::Right;
    }
    t.align.push_back(a);
    std::optional<double> w;
    if (widths && widths->is_array() && i < widths->items.size() && widths->items[i].is_number()) {
      double d = widths->items[i].as_double().value_or(0);
      if (d > 0) w = d;
    }
    t.widths.push_back(w);
  }
  if (auto v = member(attributes, "headerRow"); v && v->is_bool()) t.headerRow = v->boolean;
  if (auto v = member(attributes, "headerColumn"); v && v->is_bool()) t.headerColumn = v->boolean;
  return t;
}

std::string split_table_cell_breaks(std::string_view cell) {
  std::string s(cell);
  // Pipes are unescaped only now, after the row has been split, since earlier they would have
  // counted as cell borders.
  replace_all(s, "\\|", "|");
  for (std::string_view tag : {"<br>", "<br/>", "<br />", "<BR>"}) replace_all(s, tag, "\n");
  return s;
}

}  // namespace quorvane_lib::vault
