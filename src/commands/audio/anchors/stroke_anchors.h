// Audio anchors held by ink strokes.
#pragma once

#include <sqlite3.h>

#include <optional>
#include <string_view>

#include "core/result.h"

namespace quorvane_lib::commands::audio::anchors {

// Re-resolves and writes back the audio anchors of the strokes of one page
// (its own layer and its PDF page layers), or of every page without one, on
// the caller's connection and transaction. An anchor that resolves to what
// it was keeps its stored text.
Result<void> refresh_stroke_audio_anchors(sqlite3* conn, std::optional<std::string_view> page_id);

}  // namespace quorvane_lib::commands::audio::anchors
