// The audio services a content save calls: anchors are resolved by the
// audio module, transcripts carried over by the transcription module.
#pragma once

#include <sqlite3.h>

#include <string>
#include <string_view>
#include <vector>

#include "commands/audio/anchors/anchors.h"
#include "core/result.h"
#include "vault/page_io.h"
#include "vault/records.h"

namespace quorvane_lib::commands::content {

// Every anchor on every save; a block sent without its anchor keeps the stored one.
inline Result<void> resolve_block_audio_anchor(
    sqlite3* conn, std::string_view, std::vector<vault::ContentBlock>& blocks,
    audio::anchors::StoredAnchors stored = audio::anchors::StoredAnchors::TakeOver) {
  return audio::anchors::resolve_block_audio_anchor(conn, blocks, stored);
}
// Keeps each stored transcript of an audio block whose recording is
// unchanged (defined with the transcripts).
Result<void> carry_over_audio_transcriptions(sqlite3* conn, std::string_view page_id,
                                             std::vector<vault::ContentBlock>& blocks);
using audio::anchors::import_recording_into_page_vault;
// Copies the recordings the audio blocks name into the page's vault.
inline Result<void> copy_audio_of_blocks(sqlite3* conn, std::string_view page_id,
                                         const std::vector<vault::ContentBlock>& blocks) {
  return import_recording_into_page_vault(conn, page_id, vault::collect_block_recording_urls(blocks));
}
// Makes the recording of a stroke's anchor available in the page's vault
// (an embedded recording stored there), rewriting the anchor to name it.
using audio::anchors::resolve_audio_anchor;

}  // namespace quorvane_lib::commands::content
