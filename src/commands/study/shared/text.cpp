/*
 * Trims an optional text and turns one that is blank after trimming into none, so callers handle a
 * single empty case.
 */
#include "commands/study/shared/text.h"

#include "vault/unicode.h"

namespace quorvane_lib::commands::study::shared {

std::optional<std::string> trim_optional_text(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::string_view trimmed = vault::trim(*text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

}  // namespace quorvane_lib::commands::study::shared
