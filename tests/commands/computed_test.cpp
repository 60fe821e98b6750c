// Rollups and formulas: the number reader, the expression grammar, the
// result texts and the bounds on substituted text and nesting.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "commands/collection/collection.h"
#include "commands/collection/computed.h"
#include "db/open.h"
#include "test_support/temp_dir.h"

namespace qc = quorvane_lib::commands::collection;
namespace qdb = quorvane_lib::db;

namespace {

// The value is printed through substitution_text, so each case checks reader and printer together.
// "none" means the reader refused the text, which keeps a refusal apart from an accepted "NaN".
std::string read_text(std::string_view text) {
  auto v = qc::read_decimal(text);
  return v ? qc::substitution_text(*v) : "none";
}

// Digits on one side of the point are enough, and letter case does not matter in the exponent
// mark. Spaces, commas, underscores, hex and half-written words are refused as a whole, not read
// up to the bad character. Numbers out of range are still accepted: 1e999 becomes inf, and -1e-999
// becomes zero with its sign kept.
TEST(ReadDecimal, AcceptsTheStrictGrammarOnly) {
  struct Case {
    const char* text;
    const char* want;
  };
  const Case cases[] = {
      {"3", "3"},          {"+2.5", "2.5"},    {"-0.25", "-0.25"},  {".5", "0.5"},     {"5.", "5"},
      {"1e3", "1000"},     {"1E-1", "0.1"},    {"2e+2", "200"},     {"inf", "inf"},    {"-Infinity", "-inf"},
      {"NaN", "NaN"},      {"1e999", "inf"},   {"-1e999", "-inf"},  {"1e-999", "0"},   {"-1e-999", "-0"},
      {"12,5", "none"},    {" 1", "none"},     {"1 ", "none"},      {"", "none"},      {"+", "none"},
      {".", "none"},       {"1..2", "none"},   {"1e", "none"},      {"0x10", "none"},  {"nan(1)", "none"},
      {"+-1", "none"},     {"--1", "none"},    {"1_000", "none"},   {"abc", "none"},   {"infinit", "none"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_text(c.text), c.want) << c.text;
}

TEST(SubstitutionText, IsShortestPlainDecimal) {
  EXPECT_EQ(qc::substitution_text(3), "3");
  EXPECT_EQ(qc::substitution_text(0.1), "0.1");
  EXPECT_EQ(qc::substitution_text(1e21), "1" + std::string(21, '0'));
  EXPECT_EQ(qc::substitution_text(-4.35), "-4.35");
  EXPECT_EQ(qc::substitution_text(std::nan("")), "NaN");
  EXPECT_EQ(qc::substitution_text(-std::numeric_limits<double>::infinity()), "-inf");
  // The value is written out in full, 309 digits long, with no exponent. This matters because the
  // expression grammar refuses forms such as "1e3", so a substituted exponent would make the
  // formula fail.
  EXPECT_EQ(qc::substitution_text(1e308).size(), 309u);
}

// Results are rounded to four decimals and trailing zeros are dropped, so 2.0 / 3 gives "0.6667"
// and 2.5 stays "2.5". A value that rounds to zero loses its sign, unlike substitution_text, which
// keeps "-0".
TEST(FormatComputedNumber, WholeOrFourDecimals) {
  struct Case {
    double x;
    const char* want;
  };
  const Case cases[] = {
      {3, "3"},
      {2.5, "2.5"},
      {1.0 / 3, "0.3333"},
      {2.0 / 3, "0.6667"},
      {434.99999999999994, "435"},
      {0.00001, "0"},
      {-0.00001, "0"},
      {-0.0, "0"},
      {0.00005, "0.0001"},  // the double lies just above the tie
      {0.125, "0.125"},
      {-1.5, "-1.5"},
      {1e21, "1000000000000000000000"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
      {std::nan(""), "NaN"},
  };
  for (const auto& c : cases) EXPECT_EQ(qc::format_computed_number(c.x), c.want) << c.x;
  EXPECT_EQ(qc::format_computed_number(1e308).size(), 309u);
}

// parse_expression may return a value before the end of the text, so the rest is checked here:
// anything left but plain spaces makes the result "none". The loop skips no other whitespace, so
// the form feed that ends one of the grammar cases has to be consumed by the parser itself.
std::string eval(std::string_view expression) {
  qc::Cursor cursor{expression, 0, 0};
  auto v = qc::parse_expression(cursor);
  if (!v) return "none";
  while (cursor.pos < expression.size() && expression[cursor.pos] == ' ') ++cursor.pos;
  if (cursor.pos != expression.size()) return "none";
  return qc::format_computed_number(*v);
}

TEST(Expression, Grammar) {
  struct Case {
    const char* expression;
    const char* want;
  };
  // Equal operators group from the left: 8-2-1 is 5, not 7, and 8/2/2 is 2, not 8. A minus sign
  // belongs to the number it touches, so 3--2 is 3 - (-2) = 5, while a sign before a parenthesis,
  // a space or another leading sign is refused. Division by zero is a result, not an error.
  const Case cases[] = {
      {"10 / 4", "2.5"}, {"(1+2)*3", "9"},  {"1/0", "inf"},    {"-1/0", "-inf"}, {"0/0", "NaN"},
      {"2*-3", "-6"},    {"3--2", "5"},     {"1+2*3", "7"},    {"8-2-1", "5"},   {"8/2/2", "2"},
      {" \t(\n2\r)\f", "2"},
      {"-(2)", "none"},  {"- 2", "none"},   {"--2", "none"},   {"+2", "none"},   {"1e3", "none"},
      {"2 3", "none"},   {"2)", "none"},    {"(2", "none"},    {"", "none"},     {"1..2", "none"},
      {"\v2", "none"},   {"inf", "none"},   {"NaN", "none"},
  };
  for (const auto& c : cases) EXPECT_EQ(eval(c.expression), c.want) << c.expression;
}

// The limit counts parentheses open at once: 256 still give 1 and 257 give none. The 100000 case
// must end in the same plain refusal, however deep the input goes.
TEST(Expression, NestingIsBounded) {
  std::string deep = std::string(256, '(') + "1" + std::string(256, ')');
  EXPECT_EQ(eval(deep), "1");
  std::string deeper = std::string(257, '(') + "1" + std::string(257, ')');
  EXPECT_EQ(eval(deeper), "none");
  std::string huge = std::string(100000, '(') + "1" + std::string(100000, ')');
  EXPECT_EQ(eval(huge), "none");
}

TEST(ReplaceAll, EmptyNameAndBound) {
  // An empty name matches before each character and once at the end, so "ab" has three matches.
  EXPECT_EQ(qc::replace_all_bounded("ab", "", "X", 100), "XaXbX");
  // Matches are taken from the left and do not overlap: the first two letters become "b" and the
  // third stays.
  EXPECT_EQ(qc::replace_all_bounded("aaa", "aa", "b", 100), "ba");
  // The bound is on the length of the result and is inclusive: "a1234c" has 6 characters, so 6
  // passes and 5 gives no text at all.
  EXPECT_EQ(qc::replace_all_bounded("abc", "b", "1234", 6), "a1234c");
  EXPECT_EQ(qc::replace_all_bounded("abc", "b", "1234", 5), std::nullopt);
}

// The id is the key into the value map, while the name is what an expression refers to.
qc::CollectionProperty prop(std::string id, std::string name, std::string type, std::string config = "{}") {
  qc::CollectionProperty p;
  p.id = std::move(id);
  p.name = std::move(name);
  p.property_type = std::move(type);
  p.config = std::move(config);
  return p;
}

std::string formula_result(const std::vector<qc::CollectionProperty>& props, const qc::ComputedMap& values,
                           const std::string& expression) {
  // The expression is pasted into the JSON unescaped, so it must hold no quote or backslash.
  auto f = prop("f", "F", "formula", "{\"expression\":\"" + expression + "\"}");
  auto v = qc::evaluate_formula(f, props, values, {});
  return v ? qc::format_computed_number(*v) : "none";
}

TEST(Formula, SubstitutesNamesLongestFirst) {
  std::vector<qc::CollectionProperty> props = {prop("p", "Price", "number"), prop("q", "Qty", "number"),
                                               prop("t", "Total", "number"), prop("tt", "Total tax", "number"),
                                               prop("s", "Label", "text")};
  qc::ComputedMap values = {{"p", "4.35"}, {"q", "100"}, {"t", "10"}, {"tt", "12"}, {"s", "hello"}};
  // In doubles 4.35 * 100 is 434.99999999999994; the rounding to four decimals brings it back to
  // 435.
  EXPECT_EQ(formula_result(props, values, "Price * Qty"), "435");
  // "Total tax" has to be replaced before "Total": this gives 12 - 10, while the other order would
  // leave "10 tax - 10", which does not parse.
  EXPECT_EQ(formula_result(props, values, "Total tax - Total"), "2");
  // The text "hello" is not a number and counts as 0. An unknown name such as "Prise" is
  // different: its letters stay in the expression and the whole formula gives none.
  EXPECT_EQ(formula_result(props, values, "Label + 1"), "1");
  EXPECT_EQ(formula_result(props, values, "7"), "7");
  EXPECT_EQ(formula_result(props, values, ""), "none");
  EXPECT_EQ(formula_result(props, values, "Prise * Qty"), "none");
}

TEST(Formula, ReadsEarlierResultsAndLaterStoredValues) {
  // A placed before B: B reads A's text "0.3333".
  std::vector<qc::CollectionProperty> before = {prop("a", "A", "formula", R"({"expression":"1/3"})"),
                                                prop("b", "B", "formula", R"({"expression":"A*3"})")};
  qc::CollectionRow row;
  qc::RelatedValues none{};
  ASSERT_TRUE(qc::compute_row_columns(none, before, row));
  EXPECT_EQ(row.computed["b"], "0.9999");
  std::vector<qc::CollectionProperty> after = {before[1], before[0]};
  // The row still holds A's "0.3333" from the first run, yet B now gives 0 * 3 = 0. Results of an
  // earlier pass are therefore not read, and the order of the properties decides what a formula
  // sees.
  ASSERT_TRUE(qc::compute_row_columns(none, after, row));
  EXPECT_EQ(row.computed["b"], "0");
  EXPECT_EQ(row.computed["a"], "0.3333");
}

TEST(Formula, ResultTextsThatDoNotParseGiveNoEntry) {
  std::vector<qc::CollectionProperty> props = {prop("a", "A", "formula", R"({"expression":"0/0"})"),
                                               prop("b", "B", "formula", R"({"expression":"A+1"})"),
                                               prop("c", "C", "formula", R"({"expression":"1/0"})"),
                                               prop("d", "D", "formula", R"({"expression":"C"})")};
  qc::CollectionRow row;
  qc::RelatedValues none{};
  ASSERT_TRUE(qc::compute_row_columns(none, props, row));
  // B receives the text "NaN" and D the text "inf", which the expression grammar refuses.
  // Comparing the whole map shows that they get no entry, not an empty one.
  EXPECT_EQ(row.computed, (qc::ComputedMap{{"a", "NaN"}, {"c", "inf"}}));
}

TEST(Formula, BlowUpIsBounded) {
  // Every name replaced inside the digits of longer ones: uncapped this
  // grows to about 1.5 GB.
  std::vector<qc::CollectionProperty> props = {prop("4", "0000", "number"), prop("3", "000", "number"),
                                               prop("2", "00", "number"), prop("1", "0", "number")};
  qc::ComputedMap values = {{"4", "1e308"}, {"3", "1e308"}, {"2", "1e308"}, {"1", "1e308"}};
  EXPECT_EQ(formula_result(props, values, "0000"), "none");
  // An empty name matches everywhere.
  std::vector<qc::CollectionProperty> empty = {prop("e", "", "number")};
  // The empty name matches at 301 places among 300 spaces; at 309 digits each, the full text would
  // be 93309 characters long.
  EXPECT_EQ(formula_result(empty, {{"e", "1e308"}}, std::string(300, ' ')), "none");
  // Substitution comes before the check for an empty expression: the single match turns "" into
  // "2".
  EXPECT_EQ(formula_result(empty, {{"e", "2"}}, ""), "2");
}

}  // namespace
