/*
 * Reads settings out of a block's attributes JSON without ever reporting an error.
 * parse_block_attributes leaves the value empty for invalid text, get then finds nothing, and the
 * typed readers and the two level functions built on it turn that into none or a default.
 */
#include "vault/attrs.h"

#include <charconv>
#include <cmath>

#include "json/parse.h"
#include "vault/unicode.h"

namespace quorvane_lib::vault {

const json::Value* BlockAttributes::get(std::string_view key) const {
  if (!value || !value->is_object()) return nullptr;
  const json::Value* found = nullptr;
  // The loop has no early exit, so a repeated key gives its last value: {"level":1,"level":3}
  // reads as 3.
  for (const auto& m : value->members)
    if (m.key == key) found = &m.value;
  return found;
}

std::optional<bool> BlockAttributes::boolean(std::string_view key) const {
  const json::Value* v = get(key);
  if (!v || !v->is_bool()) return std::nullopt;
  return v->boolean;
}

std::optional<std::string> BlockAttributes::string(std::string_view key) const {
  const json::Value* v = get(key);
  if (!v || !v->is_string()) return std::nullopt;
  return v->string();
}

std::optional<double> BlockAttributes::number(std::string_view key) const {
  const json::Value* v = get(key);
  if (!v || !v->is_number()) return std::nullopt;
  return v->as_double();
}

BlockAttributes parse_block_attributes(std::string_view text) {
  BlockAttributes attrs;
  auto parsed = json::parse(text, {json::Input::Text});
  if (parsed) attrs.value = std::move(parsed).value();
  return attrs;
}

int heading_level(const BlockAttributes& attrs) {
  const json::Value* v = attrs.get("level");
  if (!v || !v->is_integer()) return 1;
  if (auto u = v->as_u64()) {
    if (*u == 0) return 1;
    return *u > 6 ? 6 : static_cast<int>(*u);
  }
  // An integer too large for 64 bits still counts as above 6; a negative one falls through to 1.
  if (v->form == json::IntegerForm::Big && !v->text.empty() && v->text[0] != '-') return 6;
  return 1;
}

std::uint64_t list_indent(const BlockAttributes& attrs) {
  const json::Value* v = attrs.get("indent");
  double x = 0;
  if (!v) return 0;
  if (v->is_number()) {
    x = v->as_double().value_or(0);
  } else if (v->is_string()) {
    std::string_view t = trim(v->string());
    if (!t.empty() && t[0] == '+') t.remove_prefix(1);
    auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), x);
    if (ec != std::errc() || p != t.data() + t.size()) {
      // Words such as "inf" and "nan" are numbers too.
      std::string lower = ascii_lower(t);
      if (lower == "inf" || lower == "infinity") x = INFINITY;
      else x = 0;
    }
  } else {
    return 0;
  }
  // Written as a negation so that a NaN, for which every comparison is false, also gives 0.
  if (!(x > 0)) return 0;
  // Infinity gives 0, not the cap, while a finite 1e9 gives 100 and "+2.9" gives 2.
  if (!std::isfinite(x)) return 0;
  double whole = std::floor(x);
  if (whole >= static_cast<double>(max_list_depth)) return max_list_depth;
  return static_cast<std::uint64_t>(whole);
}

}  // namespace quorvane_lib::vault
