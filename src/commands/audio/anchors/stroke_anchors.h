// Audio anchors held by the ink strokes of a page.
#pragma once

#include <sqlite3.h>

#include <string_view>

#include "core/result.h"

namespace quorvane_lib::commands::audio::anchors {

// Re-resolves the audio anchors of the page's strokes against the known
// recordings, on the caller's connection and transaction.
Result<void> refresh_stroke_audio_anchors(sqlite3* conn, std::string_view page_id);

}  // namespace quorvane_lib::commands::audio::anchors
