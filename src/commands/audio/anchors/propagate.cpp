#include "commands/audio/anchors/propagate.h"

#include "commands/audio/anchors/registry.h"

namespace quorvane_lib::commands::audio::anchors {

Result<void> propagate_recording_url(sqlite3*, std::string_view recording_id, std::string_view url,
                                     std::uint64_t duration_ms) {
  RecordingRegistry::instance().store(recording_id, {std::string(url), duration_ms});
  return ok();
}

}  // namespace quorvane_lib::commands::audio::anchors
