// The stored content of an ink element of the library: its strokes, each
// keeping every member it carries beyond the four it must have.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "json/parse.h"
#include "json/record.h"

namespace quorvane_lib::commands::library_element {

struct ElementStroke {
  std::string tool;
  std::int64_t color = 0;
  double width = 0;
  std::vector<float> points;  // five 32-bit numbers per point
  json::Extras extras;         // written back after the four, by key
};

struct InkContent {
  std::vector<ElementStroke> strokes;
};

inline auto json_mapping(json::tag<ElementStroke>) {
  return json::record_with_extras<ElementStroke>(
      "ElementStroke", &ElementStroke::extras, json::field("tool", &ElementStroke::tool),
      json::field("color", &ElementStroke::color), json::field("width", &ElementStroke::width),
      json::field("points", &ElementStroke::points));
}
inline auto json_mapping(json::tag<InkContent>) {
  return json::record<InkContent>("InkContent", json::field("strokes", &InkContent::strokes));
}

// Text form, a whole document.
Result<InkContent, json::Error> read_ink_content(std::string_view text);

}  // namespace quorvane_lib::commands::library_element
