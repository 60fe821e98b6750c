// Spreading a saved recording's path to the anchors that name its id.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string_view>

#include "core/result.h"

namespace quorvane_lib::commands::audio::anchors {

// Registers the recording, then resolves every anchor naming its id: the
// blocks and strokes of all text pages (trashed ones too), every anchored
// stroke, and the user templates and library elements, which get the
// recording embedded. Only what changed is written; no page's revision or
// time moves. Stops at the first failure, keeping what it wrote before.
Result<void> propagate_recording_url(sqlite3* conn, std::string_view recording_id, std::string_view url,
                                     std::uint64_t duration_ms);

}  // namespace quorvane_lib::commands::audio::anchors
