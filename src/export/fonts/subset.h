// A built-in face reduced to the characters of a text, for the pages that
// the interface exports as HTML.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/result.h"

namespace quorvane_lib::export_::fonts {

// The TrueType file of the subset, or an invalid error whose text begins
// "unreadable bundled font: " or "font subsetting failed: " (English only).
Result<std::string> subset_builtin_font(std::size_t face, std::string_view text);

}  // namespace quorvane_lib::export_::fonts
