/*
 * Turns a row's stored texts into its rollup and formula results. compute_row_columns walks the
 * properties in order and fills row.computed as it goes, so a formula can use results placed
 * before it. A rollup follows the row ids in a relation value to stored values in the database and
 * folds the numbers it reads there. A formula has property names replaced by numbers in its text,
 * and a small recursive-descent reader then evaluates that text. A formula that cannot be read is
 * left without a result, while database errors other than a missing row go up to the caller.
 */
#include "commands/collection/computed.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <system_error>
#include <utility>

#include "json/parse.h"

namespace quorvane_lib::commands::collection {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Folds only `a`, so `b` must already be in lower case, as the literals in read_decimal are.
bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (x != b[i]) return false;
  }
  return true;
}

// Digits with at most one point (at least one digit), then an optional
// exponent; gives the decimal exponent of the leading significant digit,
// used to tell overflow from underflow.
std::optional<long long> check_decimal_body(std::string_view body) {
  std::size_t i = 0;
  bool point = false;
  std::size_t digits = 0;
  long long lead = 0;  // position of the first non-zero digit relative to the point
  bool found_lead = false;
  long long int_digits = 0;
  for (; i < body.size(); ++i) {
    char c = body[i];
    if (is_digit(c)) {
      ++digits;
      if (!point) ++int_digits;
      if (!found_lead && c != '0') {
        found_lead = true;
        lead = point ? -static_cast<long long>(digits - int_digits) : int_digits;
      }
    } else if (c == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (digits == 0) return std::nullopt;
  long long exponent = 0;
  if (i < body.size()) {
    if (body[i] != 'e' && body[i] != 'E') return std::nullopt;
    ++i;
    bool negative = false;
    if (i < body.size() && (body[i] == '+' || body[i] == '-')) negative = body[i++] == '-';
    std::size_t start = i;
    // The cap keeps a long run of exponent digits from overflowing: from 1,000,000,000 one more
    // digit gives about ten billion, which fits a long long, and min cuts it back.
    for (; i < body.size() && is_digit(body[i]); ++i)
      exponent = std::min<long long>(exponent * 10 + (body[i] - '0'), 1'000'000'000LL);
    if (i == start || i != body.size()) return std::nullopt;
    if (negative) exponent = -exponent;
  }
  if (!found_lead) return std::numeric_limits<long long>::min();  // zero
  return lead + exponent;
}

}  // namespace

std::optional<double> read_decimal(std::string_view text) {
  std::string_view body = text;
  bool negative = false;
  // from_chars accepts no leading plus, so the sign comes off here and is applied again at the
  // end. In "+-5" the second sign leaves check_decimal_body without a digit, which gives none.
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
    negative = body[0] == '-';
    body.remove_prefix(1);
  }
  if (equals_ignoring_case(body, "inf") || equals_ignoring_case(body, "infinity"))
    return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  if (equals_ignoring_case(body, "nan"))
    return negative ? -std::numeric_limits<double>::quiet_NaN() : std::numeric_limits<double>::quiet_NaN();
  auto magnitude = check_decimal_body(body);
  if (!magnitude) return std::nullopt;
  double value = 0;
  auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), value, std::chars_format::general);
  // from_chars leaves `value` unchanged when out of range, so the magnitude picks the result:
  // "1e400" gives 1 + 400 = 401 and becomes infinity, "1e-400" gives -399 and becomes zero.
  if (ec == std::errc::result_out_of_range) {
    value = *magnitude > 0 ? std::numeric_limits<double>::infinity() : 0.0;
  } else if (ec != std::errc() || end != body.data() + body.size()) {
    return std::nullopt;
  }
  return negative ? -value : value;
}

// The notation must be fixed because parse_factor takes digits and points but no exponent. "NaN"
// and "inf" are no factor there either, so a formula that reads one of them in place of a number
// has no result.
std::string substitution_text(double number) {
  if (std::isnan(number)) return "NaN";
  if (std::isinf(number)) return number < 0 ? "-inf" : "inf";
  char buf[400];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, number, std::chars_format::fixed);
  if (ec != std::errc()) return "NaN";  // cannot happen: 400 bytes hold any double
  return std::string(buf, end);
}

std::string format_computed_number(double number) {
  if (std::isnan(number)) return "NaN";
  if (std::isinf(number)) return number < 0 ? "-inf" : "inf";
  char buf[400];
  std::string text;
  double whole = std::trunc(number);
  if (std::fabs(number - whole) < 2.220446049250313e-16) {
    std::snprintf(buf, sizeof buf, "%.0f", number);
    text = buf;
  } else {
    std::snprintf(buf, sizeof buf, "%.4f", number);
    text = buf;
    if (text.find('.') != std::string::npos) {
      while (!text.empty() && text.back() == '0') text.pop_back();
      if (!text.empty() && text.back() == '.') text.pop_back();
    }
  }
  // A small negative such as -0.00001 prints as "-0.0000" and trims to "-0"; the sign is dropped
  // here.
  if (text == "-0") text = "0";
  return text;
}

namespace {

void skip_blanks(Cursor& c) {
  while (c.pos < c.text.size()) {
    char ch = c.text[c.pos];
    if (ch == ' ' || ch == '\t' || ch == '\n' || ch == '\f' || ch == '\r') ++c.pos;
    else break;
  }
}

bool at(const Cursor& c, char ch) { return c.pos < c.text.size() && c.text[c.pos] == ch; }

// Multiplies and divides factors onto `value` while the cursor is on "*"
// or "/".
bool term_loop(Cursor& c, double& value) {
  for (;;) {
    skip_blanks(c);
    if (at(c, '*') || at(c, '/')) {
      bool multiply = c.text[c.pos] == '*';
      ++c.pos;
      auto factor = parse_factor(c);
      if (!factor) return false;
      // A zero divisor is not refused: with IEEE doubles 1/0 becomes an infinity, which
      // format_computed_number writes as "inf".
      value = multiply ? value * *factor : value / *factor;
    } else {
      return true;
    }
  }
}

}  // namespace

// In "2+3*4" the first term_loop stops at the plus, the second folds 3*4 into `term`, and 2 + 12
// gives 14. The cursor is left on the first character that continues no expression, for the caller
// to judge.
std::optional<double> parse_expression(Cursor& c) {
  auto first = parse_factor(c);
  if (!first) return std::nullopt;
  double value = *first;
  if (!term_loop(c, value)) return std::nullopt;
  for (;;) {
    skip_blanks(c);
    if (!(at(c, '+') || at(c, '-'))) return value;
    bool add = c.text[c.pos] == '+';
    ++c.pos;
    auto factor = parse_factor(c);
    if (!factor) return std::nullopt;
    double term = *factor;
    if (!term_loop(c, term)) return std::nullopt;
    value = add ? value + term : value - term;
  }
}

std::optional<double> parse_factor(Cursor& c) {
  skip_blanks(c);
  if (at(c, '(')) {
    // Each open parenthesis adds a level of recursion, so this limit bounds the stack a formula
    // can use.
    if (c.depth >= kMaxFormulaDepth) return std::nullopt;
    ++c.pos;
    ++c.depth;
    auto inner = parse_expression(c);
    --c.depth;
    if (!inner) return std::nullopt;
    skip_blanks(c);
    if (!at(c, ')')) return std::nullopt;
    ++c.pos;
    return inner;
  }
  std::size_t start = c.pos;
  // A minus belongs to the number right after it, so a negative value substituted into "a-b" still
  // reads: "3--2" is 3 - (-2) = 5. A minus before a parenthesis or a blank gives none.
  if (at(c, '-')) ++c.pos;
  while (c.pos < c.text.size() && (is_digit(c.text[c.pos]) || c.text[c.pos] == '.')) ++c.pos;
  std::string_view token = c.text.substr(start, c.pos - start);
  if (token.empty() || token == "-") return std::nullopt;
  return read_decimal(token);
}

std::optional<std::string> replace_all_bounded(std::string_view text, std::string_view name, std::string_view with,
                                               std::size_t limit) {
  std::string out;
  auto append = [&](std::string_view piece) {
    if (out.size() + piece.size() > limit) return false;
    out.append(piece);
    return true;
  };
  // An empty name has its own branch because find would hit at the same place forever. With "0"
  // for the empty name, "ab" becomes "0a0b0".
  if (name.empty()) {
    for (char ch : text) {
      if (!append(with) || !append(std::string_view(&ch, 1))) return std::nullopt;
    }
    if (!append(with)) return std::nullopt;
    return out;
  }
  std::size_t from = 0;
  for (;;) {
    std::size_t hit = text.find(name, from);
    if (hit == std::string_view::npos) break;
    if (!append(text.substr(from, hit - from)) || !append(with)) return std::nullopt;
    // The search goes on in the source text, so inserted text is not searched again within this
    // call.
    from = hit + name.size();
  }
  if (!append(text.substr(from))) return std::nullopt;
  return out;
}

namespace {

// A string setting of a property's config; none when the config is not a
// JSON object or the key is missing or not a string. A repeated key gives
// its last value.
std::string config_text(const json::Value* config, std::string_view key, std::string_view fallback) {
  std::string result(fallback);
  if (!config || !config->is_object()) return result;
  for (const auto& member : config->members)
    if (member.key == key) result = member.value.is_string() ? member.value.string() : std::string(fallback);
  return result;
}

// Unreadable JSON becomes none, and config_text then answers with its fallback, so a broken config
// acts like one without settings.
std::optional<json::Value> parse_config(std::string_view text) {
  auto parsed = json::parse(text);
  if (!parsed) return std::nullopt;
  return std::move(parsed).value();
}

// The ids of a relation value, in array order; none for any other text.
std::vector<std::string> relation_ids(std::string_view text) {
  std::vector<std::string> ids;
  auto parsed = json::parse(text);
  if (!parsed || !parsed.value().is_array()) return ids;
  for (const auto& item : parsed.value().items) {
    // One item that is not a string discards the whole list, including ids already gathered.
    if (!item.is_string()) return {};
    ids.push_back(item.string());
  }
  return ids;
}

const std::string* find_in(const ComputedMap& map, const std::string& key) {
  auto it = map.find(key);
  return it == map.end() ? nullptr : &it->second;
}

}  // namespace

std::optional<double> evaluate_formula(const CollectionProperty& formula,
                                       const std::vector<CollectionProperty>& properties,
                                       const ComputedMap& values, const ComputedMap& computed) {
  auto config = parse_config(formula.config);
  std::string expression = config_text(config ? &*config : nullptr, "expression", "");

  // Later properties of the same name win; the order of first appearance
  // fixes the order among names of equal length.
  std::vector<std::pair<std::string, double>> variables;
  for (const auto& property : properties) {
    // A computed result takes precedence over a stored value. A formula or rollup later in the
    // order has no computed result yet, so its stored value is used if there is one, else zero.
    const std::string* text = find_in(computed, property.id);
    if (!text) text = find_in(values, property.id);
    double number = 0;
    if (text) {
      if (auto read = read_decimal(*text)) number = *read;
    }
    auto same = std::find_if(variables.begin(), variables.end(),
                             [&](const auto& v) { return v.first == property.name; });
    if (same != variables.end()) same->second = number;
    else variables.emplace_back(property.name, number);
  }
  // Longer names go first so that a short one cannot break them up: with "Price" 10 and "Price
  // Tax" 2, "Price Tax+Price" becomes "2+10", not "10 Tax+10".
  std::stable_sort(variables.begin(), variables.end(),
                   [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });

  std::string text = std::move(expression);
  if (text.size() > kMaxFormulaBytes) return std::nullopt;
  for (const auto& [name, number] : variables) {
    auto replaced = replace_all_bounded(text, name, substitution_text(number), kMaxFormulaBytes);
    if (!replaced) return std::nullopt;
    text = std::move(*replaced);
  }

  Cursor cursor{text, 0, 0};
  auto value = parse_expression(cursor);
  if (!value) return std::nullopt;
  skip_blanks(cursor);
  // Text left after a complete expression, as in "2 3" or "1)", voids the result.
  if (cursor.pos != text.size()) return std::nullopt;
  return value;
}

db::DbResult<RelatedValues> prepare_related_values(sqlite3* handle) {
  auto stmt = db::prepare(handle, "SELECT value FROM collection_values WHERE row_id = ?1 AND property_id = ?2");
  if (!stmt) return std::move(stmt).error();
  return RelatedValues{std::move(stmt).value()};
}

// Text that is not a number is left out of the aggregation, also for "count": related values "4",
// "6" and "x" give count 2, average 5 and sum 10. An id listed twice is read and counted twice.
db::DbResult<double> compute_rollup(RelatedValues& related, const CollectionProperty& rollup,
                                    const ComputedMap& values) {
  auto config = parse_config(rollup.config);
  const json::Value* settings = config ? &*config : nullptr;
  std::string relation_id = config_text(settings, "relationPropertyId", "");
  std::string target_id = config_text(settings, "targetPropertyId", "");
  std::string aggregation = config_text(settings, "aggregation", "sum");

  std::vector<double> numbers;
  if (const std::string* relation = find_in(values, relation_id)) {
    for (const auto& id : relation_ids(*relation)) {
      auto value = db::db_query_one<db::UserTextColumn>(related.statement, db::TwoTexts{id, target_id});
      if (!value) {
        if (db::is_no_row(value.error())) continue;
        return std::move(value).error();
      }
      if (auto number = read_decimal(value.value())) numbers.push_back(*number);
    }
  }
  // Leaving here keeps the average from dividing by zero and numbers.front() from reading an empty
  // vector.
  if (numbers.empty()) return 0.0;
  if (aggregation == "count") return static_cast<double>(numbers.size());
  double sum = 0;
  for (double n : numbers) sum += n;
  if (aggregation == "average") return sum / static_cast<double>(numbers.size());
  if (aggregation == "min" || aggregation == "max") {
    bool min = aggregation == "min";
    double best = numbers.front();
    for (std::size_t i = 1; i < numbers.size(); ++i) {
      double n = numbers[i];
      // NaN gives way to a later number and never replaces one, so the result is NaN only when all
      // the numbers are.
      if (std::isnan(best)) best = n;
      else if (!std::isnan(n)) best = min ? std::min(best, n) : std::max(best, n);
    }
    return best;
  }
  // An aggregation name not matched above also ends up as the sum.
  return sum;
}

db::DbResult<void> compute_row_columns(RelatedValues& related, const std::vector<CollectionProperty>& properties,
                                       CollectionRow& row) {
  // Old results must go first, since evaluate_formula would otherwise read them for columns not
  // yet computed. On an error the row keeps the results filled in so far.
  row.computed.clear();
  for (const auto& property : properties) {
    if (property.property_type == "rollup") {
      auto number = compute_rollup(related, property, row.values);
      if (!number) return std::move(number).error();
      row.computed[property.id] = format_computed_number(number.value());
    } else if (property.property_type == "formula") {
      // A formula without a result gets no entry at all, unlike an empty rollup, which gets "0".
      if (auto number = evaluate_formula(property, properties, row.values, row.computed))
        row.computed[property.id] = format_computed_number(*number);
    }
  }
  return {};
}

}  // namespace quorvane_lib::commands::collection
