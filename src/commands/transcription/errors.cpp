/*
 * Both functions wrap a translated text as an invalid-input error, so a failed download has the
 * same error class as a bad request; an unknown phase counts as engine trouble.
 */
#include "commands/transcription/errors.h"

#include <string>

#include "core/i18n.h"

namespace quorvane_lib::commands::transcription {

CommandError transcription_error(std::string_view kind) {
  return CommandError::invalid(translate("error.transcription." + std::string(kind)));
}

CommandError transcription_failure(std::string_view phase, std::string_view detail) {
  const char* key = phase == "download" ? "error.transcription.download" : "error.transcription.engine";
  return CommandError::invalid(translate(key, {{"detail", detail}}));
}

}  // namespace quorvane_lib::commands::transcription
