// Saving a recording into a text page as an audio block.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/audio/recording.h"
#include "core/result.h"
#include "json/json.h"
#include "vault/records.h"
#include "vault/records_json.h"

namespace quorvane_lib::commands::audio {

struct SavedRecording {
  std::string assetId;
  std::string path;
  std::uint64_t durationMs = 0;
  vault::ContentBlock block;
};

inline auto json_mapping(json::tag<SavedRecording>) {
  return json::record<SavedRecording>("SavedRecording", json::field("assetId", &SavedRecording::assetId),
                                      json::field("path", &SavedRecording::path),
                                      json::field("durationMs", &SavedRecording::durationMs),
                                      json::field("block", &SavedRecording::block));
}

// The plain-text refusal of an id that is no UUID.
CommandError invalid_recording_id_error();

// The first audio block whose attributes hold this `recordingId`.
std::optional<vault::ContentBlock> find_audio_block_by_recording_id(const std::vector<vault::ContentBlock>& blocks,
                                                                    std::string_view recording_id);

// Stores the file, its asset and the audio block; with a recording id, ties
// the block to it and spreads the path to the anchors naming it. A retry of
// the same samples and id finds its block and adds nothing.
Result<SavedRecording> save_recording(sqlite3* conn, std::string_view page_id, std::int64_t recorded_at,
                                      const PreparedRecording& prepared,
                                      const std::optional<std::string>& recording_id);

}  // namespace quorvane_lib::commands::audio
