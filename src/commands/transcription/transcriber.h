// The speech transcriber: at most one job at a time.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/poison.h"
#include "core/result.h"

namespace quorvane_lib::commands::transcription {

// What a running job shares with the threads that watch or stop it: the
// worker, the engine's abort callback and the main thread. Made when the job
// starts; neither copied nor moved, so every thread sees the same atomics.
struct JobHandle {
  std::atomic<bool> cancel{false};
  // 0 to 100.
  std::atomic<std::uint32_t> progress{0};

  JobHandle() = default;
  JobHandle(const JobHandle&) = delete;
  JobHandle& operator=(const JobHandle&) = delete;

  bool cancelled() const { return cancel.load(std::memory_order_acquire); }
  void request_cancel() { cancel.store(true, std::memory_order_release); }
  void set_progress(std::uint32_t percent) {
    progress.store(percent > 100 ? 100 : percent, std::memory_order_relaxed);
  }
  std::uint32_t current_progress() const { return progress.load(std::memory_order_relaxed); }
};

inline constexpr const char* kTranscriptionEvent = "quorvane://transcription";
inline constexpr const char* kPhaseTranscribe = "transcribe";
inline constexpr const char* kPhaseDownload = "download";

// The running job: the id the interface chose, its phase and its handle.
struct TranscriptionJob {
  std::string id;
  std::string phase;
  std::shared_ptr<JobHandle> handle;
};

// Managed state; no job running at start. Always taken with
// lock_ignoring_poison: a holder that threw must not block later jobs.
struct Transcriber {
  Poisonable<std::optional<TranscriptionJob>> job;
};

// Fills the empty slot with a fresh handle; the busy error when taken.
Result<std::shared_ptr<JobHandle>> begin_transcription_job(Transcriber& transcriber, std::string_view id,
                                                           std::string_view phase);
// Sets the cancel flag of the running job when its id is `id`, byte for byte.
void cancel_transcription_job(Transcriber& transcriber, std::string_view id);
// Sets the cancel flag of whatever job runs (the close does this).
void cancel_running_transcription_job(Transcriber& transcriber);
void clear_transcription_job(Transcriber& transcriber);

// Empties the slot once, at `clear` or when it goes out of scope, on every
// path.
class JobSlotGuard {
 public:
  explicit JobSlotGuard(std::shared_ptr<Transcriber> transcriber) : transcriber_(std::move(transcriber)) {}
  JobSlotGuard(const JobSlotGuard&) = delete;
  JobSlotGuard& operator=(const JobSlotGuard&) = delete;
  ~JobSlotGuard() { clear(); }
  // Empties the slot now, before the command answers.
  void clear() {
    if (transcriber_) clear_transcription_job(*std::exchange(transcriber_, nullptr));
  }

 private:
  std::shared_ptr<Transcriber> transcriber_;
};

}  // namespace quorvane_lib::commands::transcription
