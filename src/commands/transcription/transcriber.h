// The speech transcriber: at most one job at a time.
#pragma once

#include <atomic>
#include <optional>
#include <string>

#include "core/poison.h"

namespace quorvane_lib::commands::transcription {

struct TranscriptionJob {
  std::string recording_id;
  std::atomic<bool>* cancel = nullptr;
};

// Managed state; no job running at start.
struct Transcriber {
  Poisonable<std::optional<TranscriptionJob>> job;
};

}  // namespace quorvane_lib::commands::transcription
