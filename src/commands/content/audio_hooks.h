// The audio services a content save calls. Recordings are not handled in
// this build yet: each succeeds without effect, and the audio module takes
// their place when it lands.
#pragma once

#include <sqlite3.h>

#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "vault/records.h"

namespace quorvane_lib::commands::content {

inline Result<void> resolve_block_audio_anchor(sqlite3*, std::string_view, std::vector<vault::ContentBlock>&) {
  return ok();
}
inline Result<void> carry_over_audio_transcriptions(sqlite3*, std::string_view, std::vector<vault::ContentBlock>&) {
  return ok();
}
inline Result<void> import_recording_into_page_vault(sqlite3*, std::string_view, const std::vector<std::string>&) {
  return ok();
}
// Makes the recording of a stroke's anchor available in the page's vault
// (an embedded recording stored there), rewriting the anchor to name it.
inline Result<void> resolve_audio_anchor(sqlite3*, std::string_view, vault::AudioAnchor&) { return ok(); }
inline Result<void> reindex_audio_segments(sqlite3*, std::string_view) { return ok(); }

}  // namespace quorvane_lib::commands::content
