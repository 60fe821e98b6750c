/*
 * Guards the single job slot: beginning fills it, clearing empties it, and cancelling only raises
 * the flag in the job's handle. A cancelled job therefore still holds the slot, and a new one is
 * refused as busy until the slot is cleared.
 */
#include "commands/transcription/transcriber.h"

#include <string>

#include "commands/transcription/errors.h"

namespace quorvane_lib::commands::transcription {

Result<std::shared_ptr<JobHandle>> begin_transcription_job(Transcriber& transcriber, std::string_view id,
                                                           std::string_view phase) {
  auto slot = transcriber.job.lock_ignoring_poison();
  if (slot->has_value()) return transcription_error("busy");
  auto handle = std::make_shared<JobHandle>();
  *slot = TranscriptionJob{std::string(id), std::string(phase), handle};
  return handle;
}

void cancel_transcription_job(Transcriber& transcriber, std::string_view id) {
  auto slot = transcriber.job.lock_ignoring_poison();
  // Comparing ids keeps a late cancel for a finished job from stopping the one that followed it.
  if (slot->has_value() && (*slot)->id == id) (*slot)->handle->request_cancel();
}

void cancel_running_transcription_job(Transcriber& transcriber) {
  auto slot = transcriber.job.lock_ignoring_poison();
  if (slot->has_value()) (*slot)->handle->request_cancel();
}

void clear_transcription_job(Transcriber& transcriber) {
  auto slot = transcriber.job.lock_ignoring_poison();
  slot->reset();
}

}  // namespace quorvane_lib::commands::transcription
