// One transcription run: the recording's samples through the engine into a
// transcript, and the checks that the recording stayed the same meanwhile.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "commands/transcription/engine/engine.h"
#include "commands/transcription/store.h"
#include "commands/transcription/transcriber.h"
#include "commands/transcription/transcript.h"
#include "core/result.h"

namespace quorvane_lib::commands::transcription::engine {

// A token's bytes (a piece of UTF-8 that may start or end inside a
// character) and its times, already limited to its segment.
struct TokenPiece {
  std::string bytes;
  std::uint64_t startMs = 0;
  std::uint64_t endMs = 0;
};

struct TranscriptionRun {
  Transcript transcript;
  std::string recordingSha256;
  RecordingStamp stamp;
};

// Sample value / 32768, little-endian 16-bit samples.
std::vector<float> pcm16_to_f32_samples(std::string_view sample_bytes);
// An engine time (10 ms units) in milliseconds: negative gives 0, saturating.
std::uint64_t engine_time_ms(std::int64_t t);
// min(4, the CPUs this process may run on); 1 when that cannot be read.
int transcription_thread_count();

std::string collect_segment_bytes(const std::vector<TokenPiece>& tokens);
Result<std::vector<Word>> build_segment_words(const std::vector<TokenPiece>& tokens, std::uint64_t segment_start,
                                              std::uint64_t segment_end);

Result<Transcript> run_transcription_engine(const std::filesystem::path& model_path, const std::vector<float>& samples,
                                            std::uint64_t duration_ms, std::string_view language, JobHandle& job);

Result<TranscriptionRun> transcribe_recording(const std::filesystem::path& model_path,
                                              const AudioBlockRecording& started, std::string_view language,
                                              JobHandle& job);

// The engine's callbacks: the job's cancel flag, and its progress (0..100).
bool transcription_abort_requested(const JobHandle& job);
void record_transcription_progress(int percent, JobHandle& job);

}  // namespace quorvane_lib::commands::transcription::engine
