// Table blocks as one Word table across the text width.
#pragma once

#include <vector>

#include "export/docx/lists.h"
#include "vault/table.h"

namespace quorvane_lib::export_::docx {

// The text width of the page, in twips.
inline constexpr int text_width_twips = 9026;

// One fraction of the width per column; a missing width counts as 160.
std::vector<double> table_column_widths(const vault::TableModel& table);

void write_table(const vault::ContentBlock& block, const vault::BlockAttributes& attrs, DocxBuildState& state);

}  // namespace quorvane_lib::export_::docx
