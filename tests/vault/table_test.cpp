/*
 * Checks how table text and its JSON attributes become a padded model, and how rows split at pipes
 * and cells at break tags.
 */
#include <gtest/gtest.h>

#include "json/parse.h"
#include "vault/table.h"

namespace {

namespace qv = quorvane_lib::vault;
namespace json = quorvane_lib::json;
using Rows = std::vector<std::vector<std::string>>;

qv::TableModel read(std::string_view content, std::string_view attributes) {
  auto value = json::parse(attributes);
  // A parse failure is recorded, yet the call goes on with a null pointer, so the empty result is
  // not dereferenced.
  EXPECT_TRUE(value);
  return qv::read_table_attributes(content, value ? &*value : nullptr);
}

TEST(ReadTableAttributes, RowsArePaddedToTheWidestRow) {
  EXPECT_EQ(read("", "{}").rows, Rows(3, std::vector<std::string>(3)));
  EXPECT_EQ(read("a|b\nc", "{}").rows, (Rows{{"a", "b"}, {"c", ""}}));
  // Only the line feed ends a row: the carriage return stays in its cell, and the trailing feed
  // opens a second row.
  EXPECT_EQ(read("a\r\n", "{}").rows, (Rows{{"a\r"}, {""}}));
}

TEST(ReadTableAttributes, ColumnSettings) {
  // Values of the wrong type or not above zero fall back to defaults, and the single alignment is
  // padded to three columns.
  auto table = read("a|b|c", R"({"align":["center"],"widths":[0,-2,"5"],"headerRow":"false"})");
  ASSERT_EQ(table.align.size(), 3u);
  EXPECT_EQ(table.align[0], qv::ColumnAlign::Center);
  EXPECT_FALSE(table.align[1]);
  EXPECT_FALSE(table.align[2]);
  EXPECT_EQ(table.widths, (std::vector<std::optional<double>>{std::nullopt, std::nullopt, std::nullopt}));
  EXPECT_TRUE(table.headerRow);
  EXPECT_FALSE(table.headerColumn);
  auto set = read("a|b", R"({"widths":[12.5],"headerRow":false,"headerColumn":true})");
  EXPECT_EQ(set.widths[0], 12.5);
  EXPECT_FALSE(set.headerRow);
  EXPECT_TRUE(set.headerColumn);
  EXPECT_TRUE(read("a", "[1]").headerRow);
}

TEST(SplitTableRowCells, EscapedPipesStayInTheCell) {
  EXPECT_EQ(qv::split_table_row_cells(""), std::vector<std::string>{""});
  // Splitting keeps the backslash, while split_table_cell_breaks turns the escaped pipe into a
  // plain one.
  EXPECT_EQ(qv::split_table_row_cells(R"( a \| b | c |)"), (std::vector<std::string>{R"( a \| b )", " c ", ""}));
  EXPECT_EQ(qv::split_table_row_cells(R"(a\)"), std::vector<std::string>{R"(a\)"});
}

TEST(SplitTableCellBreaks, PipesAndBreakTags) {
  EXPECT_EQ(qv::split_table_cell_breaks(R"(x \| y<br />z<br>w<BR>v<br/>u<BR/>t)"), "x | y\nz\nw\nv\nu<BR/>t");
}

}  // namespace
