/*
 * Turns one stored table block into a Table and appends it to the body of the build state. The
 * parsed table model supplies column widths, alignments and cell texts, while a second pass over
 * the raw block content counts the cells on each line, since a row is cut back to its own cells.
 * The column grid is computed first, because the cells read their widths from it.
 */
#include "export/docx/tables.h"

#include <algorithm>

#include "core/saturate.h"
#include "export/docx/inline.h"
#include "vault/unicode.h"

namespace quorvane_lib::export_::docx {

namespace {

// How many cells each stored line holds: the table model pads short rows,
// but a Word row keeps only its own cells.
std::vector<std::size_t> stored_row_lengths(std::string_view content, std::size_t rows) {
  std::vector<std::size_t> lengths;
  // Empty content has no lines to count, so each row is given three cells; write_table still caps
  // that at the row's size in the model.
  if (content.empty()) return std::vector<std::size_t>(rows, 3);
  std::size_t start = 0;
  while (lengths.size() < rows) {
    std::size_t lf = content.find('\n', start);
    lengths.push_back(vault::split_table_row_cells(content.substr(start, lf == std::string_view::npos ? lf : lf - start)).size());
    if (lf == std::string_view::npos) break;
    start = lf + 1;
  }
  lengths.resize(rows, 0);
  return lengths;
}

Align cell_align(const std::optional<vault::ColumnAlign>& a) {
  if (a == vault::ColumnAlign::Center) return Align::Center;
  if (a == vault::ColumnAlign::Right) return Align::Right;
  return Align::Left;
}

}  // namespace

std::vector<double> table_column_widths(const vault::TableModel& table) {
  std::vector<double> widths;
  double sum = 0;
  for (const auto& w : table.widths) {
    widths.push_back(w.value_or(160.0));
    sum += widths.back();
  }
  // Widths of 320 and none become 320/480 and 160/480, about 0.667 and 0.333.
  for (auto& w : widths) w /= sum;
  return widths;
}

void write_table(const vault::ContentBlock& block, const vault::BlockAttributes& attrs, DocxBuildState& state) {
  const vault::TableModel model =
      vault::read_table_attributes(block.content, attrs.value ? &*attrs.value : nullptr);
  Table table;
  for (double f : table_column_widths(model)) {
    table.grid.push_back(std::max(0, saturating_round<int>(f * text_width_twips)));
    // Adding up the rounded columns, not taking text_width_twips, keeps the table width equal to
    // its grid.
    table.width += table.grid.back();
  }
  table.border = Border{"single", 4, 0, "BFBFBF"};
  const auto lengths = stored_row_lengths(block.content, model.rows.size());
  for (std::size_t r = 0; r < model.rows.size(); ++r) {
    std::vector<TableCell> row;
    const std::size_t cells = std::min(lengths[r], model.rows[r].size());
    for (std::size_t c = 0; c < cells; ++c) {
      const bool header = (r == 0 && model.headerRow) || (c == 0 && model.headerColumn);
      InlineMarks marks;
      marks.bold = header;
      std::string text = vault::split_table_cell_breaks(model.rows[r][c]);
      TableCell cell;
      cell.paragraph = docx_inline_paragraph(vault::trim(text), marks);
      cell.paragraph.align = cell_align(c < model.align.size() ? model.align[c] : std::nullopt);
      cell.paragraph.spacing_before = 40;
      cell.paragraph.spacing_after = 40;
      // A cell beyond the grid gets width 0 instead of reading past its end.
      cell.width = c < table.grid.size() ? table.grid[c] : 0;
      if (header) cell.shading = Shading{"F2F2F2"};
      row.push_back(std::move(cell));
    }
    // A Word row needs one cell at least.
    if (row.empty()) row.push_back({table.grid.empty() ? 0 : table.grid[0], std::nullopt, Paragraph{}});
    table.rows.push_back(std::move(row));
  }
  state.body.emplace_back(std::move(table));
}

}  // namespace quorvane_lib::export_::docx
