// Rollups and formulas of a collection, computed on every read and never
// stored.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/collection/records.h"
#include "core/result.h"
#include "db/statement.h"

namespace quorvane_lib::commands::collection {

// Strict decimal text: optional sign, "inf"/"infinity"/"nan" in any case, or
// digits with at most one point and an optional exponent; the whole text.
// Beyond the double range gives an infinity (or a zero on underflow).
std::optional<double> read_decimal(std::string_view text);

// The fewest digits that read back, without exponent; "NaN", "inf", "-inf".
std::string substitution_text(double number);

// Result text: whole numbers exactly, else four decimals with trailing
// zeros trimmed.
std::string format_computed_number(double number);

// The expression reader on a cursor.
struct Cursor {
  std::string_view text;
  std::size_t pos = 0;
  int depth = 0;  // parentheses open around the cursor
};
// Parentheses nested deeper than this give no result.
inline constexpr int kMaxFormulaDepth = 256;
// Substituted expressions longer than this give no result.
inline constexpr std::size_t kMaxFormulaBytes = 64 * 1024;

std::optional<double> parse_expression(Cursor& cursor);
std::optional<double> parse_factor(Cursor& cursor);

// Every occurrence of `name` (non-overlapping, left to right) replaced; an
// empty name matches before every character and after the last. None once
// the text would pass `limit` bytes.
std::optional<std::string> replace_all_bounded(std::string_view text, std::string_view name,
                                               std::string_view with, std::size_t limit);

using ComputedMap = std::map<std::string, std::string>;

std::optional<double> evaluate_formula(const CollectionProperty& formula,
                                       const std::vector<CollectionProperty>& properties,
                                       const ComputedMap& values, const ComputedMap& computed);

// The value statement of related rows, kept prepared across rows.
struct RelatedValues {
  db::Statement statement;
};
db::DbResult<RelatedValues> prepare_related_values(sqlite3* handle);

db::DbResult<double> compute_rollup(RelatedValues& related, const CollectionProperty& rollup,
                                    const ComputedMap& values);

// Fills `row.computed` in property order.
db::DbResult<void> compute_row_columns(RelatedValues& related, const std::vector<CollectionProperty>& properties,
                                       CollectionRow& row);

}  // namespace quorvane_lib::commands::collection
