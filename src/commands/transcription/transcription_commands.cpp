/*
 * Runs speech transcription and the model download as cancellable background jobs, and answers
 * cancel and status requests beside them. Both long commands check their arguments first, then
 * take the one job slot, hand the slow work to the runtime and empty the slot before they answer.
 * A transcription passes through three blocking steps: load the recording under the database lock,
 * run the engine without it, and store the result under it again. The cancel command sets a flag
 * in the job handle that the running work was given.
 */
#include "commands/transcription/transcription_commands.h"

#include <string>

#include "commands/transcription/engine/run.h"
#include "commands/transcription/errors.h"
#include "commands/transcription/model/model.h"
#include "commands/transcription/store.h"
#include "db/open.h"
#include "json/json.h"
#include "platform/runtime/runtime.h"
#include "router/args.h"

namespace quorvane_lib::commands::transcription {

namespace rt = platform::runtime;

namespace {

std::shared_ptr<rt::Runtime> runtime_of(const router::Call& call) { return call.app()->states.get<rt::Runtime>(); }

CommandError no_runtime() { return CommandError::shell("the runtime is not running"); }

// An event sink that is missing or that throws a standard exception becomes an ordinary error
// result for the calling coroutine.
Result<void> emit_result(const router::Call& call, const std::string& payload) {
  const auto& app = call.app();
  if (!app || !app->ops.emit) return CommandError::shell("cannot emit " + std::string(kTranscriptionEvent));
  try {
    app->ops.emit(std::nullopt, kTranscriptionEvent, payload);
  } catch (const std::exception& e) {
    return CommandError::shell(e.what());
  }
  return ok();
}

// The steps after the slot was taken; the caller empties it afterwards.
rt::Task<Result<std::string>> transcribe_in_slot(std::shared_ptr<router::Call> call, std::shared_ptr<db::Database> database,
                                                 std::shared_ptr<rt::Runtime> runtime, std::shared_ptr<JobHandle> job,
                                                 std::string language, std::string page_id, std::string block_id) {
  // The lock lives only inside this closure. Holding it on through the engine run would keep other
  // database work waiting.
  auto load = runtime->spawn_blocking([database, page_id, block_id]() -> Result<AudioBlockRecording> {
    auto guard = db::lock_database(*database);
    if (!guard) return std::move(guard).error();
    return load_audio_block_recording((*guard)->get(), page_id, block_id);
  });
  auto started = co_await load;
  if (!started) co_return std::move(started).error();
  auto model_path = model::model_file_path();
  if (!model_path) co_return std::move(model_path).error();
  // The handle is captured as a shared pointer, so the reference given to the engine stays valid
  // while the closure lives.
  auto work = runtime->spawn_blocking([path = *model_path, recording = *started, language, job]() {
    return engine::transcribe_recording(path, recording, language, *job);
  });
  auto run = co_await work;
  if (!run) co_return std::move(run).error();
  // A cancel that comes in just as the engine finishes still counts: nothing has been stored yet.
  if (job->cancelled()) co_return transcription_error("cancelled");
  auto store = runtime->spawn_blocking([database, recording = *started, run = std::move(run).value(),
                                        job]() -> Result<TranscriptionResult> {
    auto guard = db::lock_database(*database);
    if (!guard) return std::move(guard).error();
    // The block may have changed while the lock was free, so the recording loaded at the start
    // goes along with the hash and stamp from the run for comparison.
    return store_transcription((*guard)->get(), recording, run.transcript, run.recordingSha256, run.stamp, *job);
  });
  auto stored = co_await store;
  if (!stored) co_return std::move(stored).error();
  std::string payload = json::to_compact_string(*stored);
  // The event goes out only after the transcript is stored, and while the job still holds the
  // slot; it carries the same text as the answer.
  if (auto emitted = emit_result(*call, payload); !emitted) co_return std::move(emitted).error();
  co_return payload;
}

}  // namespace

rt::Task<router::Answer> transcribe_audio(std::shared_ptr<router::Call> call) {
  auto job_id = router::read_arg<std::string>(*call, "jobId");
  if (!job_id) co_return std::move(job_id).error();
  auto page_id = router::read_arg<std::string>(*call, "pageId");
  if (!page_id) co_return std::move(page_id).error();
  auto block_id = router::read_arg<std::string>(*call, "blockId");
  if (!block_id) co_return std::move(block_id).error();
  auto language = router::read_arg<std::string>(*call, "language");
  if (!language) co_return std::move(language).error();
  auto transcriber = call->state<Transcriber>("transcriber");
  if (!transcriber) co_return std::move(transcriber).error();
  auto database = call->state<db::Database>("database");
  if (!database) co_return std::move(database).error();
  auto runtime = runtime_of(*call);
  if (!runtime) co_return no_runtime();

  if (*language != "fr" && *language != "en") co_return transcription_error("language");
  auto job = begin_transcription_job(**transcriber, *job_id, kPhaseTranscribe);
  if (!job) co_return std::move(job).error();
  // Made only after the slot was won: a guard created before the busy check would empty the slot
  // of the job already running.
  JobSlotGuard slot(*transcriber);
  auto result = co_await runtime->spawn(transcribe_in_slot(call, *database, runtime, *job, *language, *page_id, *block_id));
  // Emptied before the answer, so a caller that starts another job on receiving it is not refused
  // as busy by this one.
  slot.clear();
  if (!result) co_return std::move(result).error();
  co_return router::Answer::json(std::move(result).value());
}

rt::Task<router::Answer> download_transcription_model(std::shared_ptr<router::Call> call) {
  auto job_id = router::read_arg<std::string>(*call, "jobId");
  if (!job_id) co_return std::move(job_id).error();
  auto consent = router::read_arg<bool>(*call, "consent");
  if (!consent) co_return std::move(consent).error();
  auto transcriber = call->state<Transcriber>("transcriber");
  if (!transcriber) co_return std::move(transcriber).error();
  auto runtime = runtime_of(*call);
  if (!runtime) co_return no_runtime();

  if (!*consent) co_return transcription_error("consent");
  auto model_path = model::model_file_path();
  if (!model_path) co_return std::move(model_path).error();
  auto job = begin_transcription_job(**transcriber, *job_id, kPhaseDownload);
  if (!job) co_return std::move(job).error();
  JobSlotGuard slot(*transcriber);
  // The download waits on the network in short rounds; it runs on the
  // blocking pool so that no worker of the runtime is held meanwhile.
  auto work = runtime->spawn_blocking([path = *model_path, handle = *job]() { return model::download_model(path, *handle); });
  auto done = co_await work;
  slot.clear();
  if (!done) co_return std::move(done).error();
  co_return router::Answer::null();
}

router::Answer cancel_transcription(router::Call& call) {
  auto job_id = router::read_arg<std::string>(call, "jobId");
  if (!job_id) return std::move(job_id).error();
  auto transcriber = call.state<Transcriber>("transcriber");
  if (!transcriber) return std::move(transcriber).error();
  // An id that matches no running job changes nothing and still gets the null answer. A match only
  // sets the flag; the command does not wait for the job to end.
  cancel_transcription_job(**transcriber, *job_id);
  return router::Answer::null();
}

router::Answer transcription_status(router::Call& call) {
  auto transcriber = call.state<Transcriber>("transcriber");
  if (!transcriber) return std::move(transcriber).error();
  auto status = model::read_model_status(**transcriber);
  if (!status) return std::move(status).error();
  return router::Answer::json(std::move(status).value());
}

}  // namespace quorvane_lib::commands::transcription
