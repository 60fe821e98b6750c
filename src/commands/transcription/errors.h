// The errors a transcription or a model download ends with.
#pragma once

#include <string_view>

#include "core/error.h"

namespace quorvane_lib::commands::transcription {

// The invalid-input error of "error.transcription.<kind>": busy, stale,
// model, consent, language, checksum or cancelled.
CommandError transcription_error(std::string_view kind);
// error.transcription.download for the "download" phase, else
// error.transcription.engine, with the cause's text as its detail.
CommandError transcription_failure(std::string_view phase, std::string_view detail);

}  // namespace quorvane_lib::commands::transcription
