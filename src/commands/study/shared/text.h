// The trimming rule of the planner's forms.
#pragma once

#include <optional>
#include <string>

namespace quorvane_lib::commands::study::shared {

// White space (Unicode White_Space) cut at both ends; absent, or blank once
// cut, gives none. A required text that gives none is refused by its caller.
std::optional<std::string> trim_optional_text(const std::optional<std::string>& text);

}  // namespace quorvane_lib::commands::study::shared
