#include "commands/audio/anchors/stroke_anchors.h"

namespace quorvane_lib::commands::audio::anchors {

// Recordings are not kept yet, so no anchor can resolve to anything new.
Result<void> refresh_stroke_audio_anchors(sqlite3*, std::string_view) { return ok(); }

}  // namespace quorvane_lib::commands::audio::anchors
