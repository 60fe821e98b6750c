// Spreading a saved recording's path to the anchors that name its id.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string_view>

#include "core/result.h"

namespace quorvane_lib::commands::audio::anchors {

// Makes the recording known to this run. The stored anchors in pages,
// strokes, templates and library elements are not rewritten in this build.
Result<void> propagate_recording_url(sqlite3* conn, std::string_view recording_id, std::string_view url,
                                     std::uint64_t duration_ms);

}  // namespace quorvane_lib::commands::audio::anchors
