// Moving transcripts in and out of audio blocks. Every call runs on the
// caller's thread with the database lock held.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "commands/content/audio_hooks.h"
#include "commands/transcription/transcriber.h"
#include "commands/transcription/transcript.h"
#include "core/result.h"

namespace quorvane_lib::commands::transcription {

// A live audio block and the recording file it names.
struct AudioBlockRecording {
  std::string pageId;
  std::string blockId;
  std::string url;  // "blobs/<sha256>.wav"
  std::filesystem::path path;
  bool operator==(const AudioBlockRecording&) const = default;
};

// Size and modification time of a file: a rewrite with the same bytes still
// changes the time.
struct RecordingStamp {
  std::uint64_t size = 0;
  std::int64_t modifiedSeconds = 0;
  std::uint32_t modifiedNanos = 0;
  bool operator==(const RecordingStamp&) const = default;
};

// error.transcription.stale when the block is gone, is no audio block of a
// live page, or names no recording; the path's own refusal otherwise.
Result<AudioBlockRecording> load_audio_block_recording(sqlite3* conn, std::string_view page_id,
                                                       std::string_view block_id);

// The io error when the file's metadata cannot be read.
Result<RecordingStamp> read_recording_stamp(const std::filesystem::path& path);

// Writes the transcript into the block the job started on, only when that
// block still names the same recording file, unchanged since `stamp` was
// taken and hashing to `recording_sha256`; then the page file and its
// search rows follow. Neither the block's nor the page's times or revision
// change.
Result<TranscriptionResult> store_transcription(sqlite3* conn, const AudioBlockRecording& started,
                                                const Transcript& transcript, std::string_view recording_sha256,
                                                const RecordingStamp& stamp, const JobHandle& job);

// The content save's hook: a stored transcript of an audio block whose
// recording did not change replaces whatever the editor sent.
using content::carry_over_audio_transcriptions;

}  // namespace quorvane_lib::commands::transcription
