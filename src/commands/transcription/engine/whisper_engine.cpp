/*
 * Runs whisper.cpp on the CPU over a buffer of samples and copies its segments and tokens into an
 * EngineOutput. A run loads the model, makes a decoding state, decodes with the caller's callbacks
 * attached, then reads the results out before both are freed. Failures to load or set up give none
 * and fill the error text, while a decode that stops or fails gives an output with a non-zero
 * code. Callers get the engine through active_engine, which in test builds prefers one installed
 * under the hook mutex.
 */
#include <whisper.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "commands/transcription/engine/engine.h"
#include "diagnostics/log.h"

namespace quorvane_lib::commands::transcription::engine {

namespace {

struct ContextFree {
  void operator()(whisper_context* ctx) const { whisper_free(ctx); }
};
struct StateFree {
  void operator()(whisper_state* state) const { whisper_free_state(state); }
};

// The library ends its lines with a line break, which is stripped here; a text of only "\n"
// becomes empty and is dropped. The level is not used.
void engine_log(ggml_log_level level, const char* text, void*) {
  if (text == nullptr) return;
  std::string_view line(text);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (!line.empty()) diagnostics::log_debug_line("whisper", line);
}

// Called by the library during decoding; the user pointer is the caller's EngineCallbacks, so that
// object must outlive the run. An unset abort function means no abort.
bool abort_requested(void* user) {
  auto* callbacks = static_cast<const EngineCallbacks*>(user);
  return callbacks->abort && callbacks->abort();
}

void progress_reported(whisper_context*, whisper_state*, int progress, void* user) {
  auto* callbacks = static_cast<const EngineCallbacks*>(user);
  if (callbacks->progress) callbacks->progress(progress);
}

#ifdef QUORVANE_TEST_HOOKS
// Guards both hooks below, which tests may set from another thread than the one that reads them.
std::mutex g_hook_mutex;
EngineRun g_test_engine;
std::optional<std::uint32_t> g_cancel_at;
#endif

}  // namespace

// The log sinks are global to the process and whisper and ggml each have their own, so both are
// set, once, however many runs start together.
void route_engine_logs() {
  static std::once_flag once;
  std::call_once(once, [] {
    whisper_log_set(&engine_log, nullptr);
    ggml_log_set(&engine_log, nullptr);
  });
}

std::optional<EngineOutput> run_whisper_engine(const std::string& model_path, const std::vector<float>& samples,
                                               const EngineParams& params, const EngineCallbacks& callbacks,
                                               std::string& error) {
  route_engine_logs();
  // c_str() ends at the first NUL for the library, so "a\0b" would open the file "a" instead.
  if (model_path.find('\0') != std::string::npos) {
    error = "the model path holds a NUL byte";
    return std::nullopt;
  }
  whisper_context_params cparams = whisper_context_default_params();
  cparams.use_gpu = false;
  cparams.flash_attn = false;
  cparams.gpu_device = 0;
  cparams.dtw_token_timestamps = false;
  cparams.dtw_aheads_preset = WHISPER_AHEADS_NONE;
  cparams.dtw_n_top = -1;
  cparams.dtw_aheads = {0, nullptr};
  cparams.dtw_mem_size = 134'217'728;
  // Loaded without a state, so that an abort can be answered between the load and the making of
  // the state. Declared before the state, the context is also freed after it.
  std::unique_ptr<whisper_context, ContextFree> ctx(
      whisper_init_from_file_with_params_no_state(model_path.c_str(), cparams));
  if (!ctx) {
    error = "cannot load the speech model";
    return std::nullopt;
  }
  // The load takes no abort callback, so a cancel made meanwhile is first noticed here.
  if (callbacks.abort && callbacks.abort()) {
    // The caller reads the flag again and answers cancelled.
    return EngineOutput{-1, whisper_token_eot(ctx.get()), {}};
  }
  std::unique_ptr<whisper_state, StateFree> state(whisper_init_state(ctx.get()));
  if (!state) {
    error = "cannot make the decoding state";
    return std::nullopt;
  }

  whisper_full_params wparams = whisper_full_default_params(WHISPER_SAMPLING_GREEDY);
  wparams.greedy.best_of = params.best_of;
  wparams.n_threads = params.threads;
  // Only the pointer is stored: params must stay alive and unchanged until decoding ends.
  wparams.language = params.language.c_str();
  wparams.translate = params.translate;
  wparams.print_special = false;
  wparams.print_progress = false;
  wparams.print_realtime = false;
  wparams.print_timestamps = false;
  wparams.token_timestamps = params.token_timestamps;
  wparams.progress_callback = &progress_reported;
  // The library wants a plain void pointer; the callbacks cast it back to const, so nothing is
  // modified through it.
  wparams.progress_callback_user_data = const_cast<EngineCallbacks*>(&callbacks);
  wparams.abort_callback = &abort_requested;
  wparams.abort_callback_user_data = const_cast<EngineCallbacks*>(&callbacks);

  // What the engine was really given, for a slow or odd run in the field.
  diagnostics::log_debug_line(
      "transcription", "whisper runs: threads " + std::to_string(wparams.n_threads) + ", language " +
                           wparams.language + ", best of " + std::to_string(wparams.greedy.best_of) +
                           ", token timestamps " + (wparams.token_timestamps ? "on" : "off"));
  EngineOutput out;
  out.end_of_text = whisper_token_eot(ctx.get());
  out.code = whisper_full_with_state(ctx.get(), state.get(), wparams, samples.data(), static_cast<int>(samples.size()));
  // A non-zero code is still an output, without segments and with the error text untouched; the
  // caller has to look at the code.
  if (out.code != 0) return out;

  const int n_segments = whisper_full_n_segments_from_state(state.get());
  // A negative count cast to size_t would ask for a huge reserve, so it counts as zero.
  out.segments.reserve(static_cast<std::size_t>(n_segments > 0 ? n_segments : 0));
  for (int i = 0; i < n_segments; ++i) {
    EngineSegment segment;
    segment.t0 = whisper_full_get_segment_t0_from_state(state.get(), i);
    segment.t1 = whisper_full_get_segment_t1_from_state(state.get(), i);
    const int n_tokens = whisper_full_n_tokens_from_state(state.get(), i);
    for (int j = 0; j < n_tokens; ++j) {
      EngineToken token;
      token.id = whisper_full_get_token_id_from_state(state.get(), i, j);
      // Ids from end-of-text upward are special tokens and keep only their id. If end-of-text is
      // 50257, token 50256 gets times and text, while 50257 and above keep the default ones.
      if (token.id >= whisper_token_eot(ctx.get())) {
        segment.tokens.push_back(std::move(token));
        continue;
      }
      whisper_token_data data = whisper_full_get_token_data_from_state(state.get(), i, j);
      token.t0 = data.t0;
      token.t1 = data.t1;
      // Building a std::string from a null pointer is undefined, so a null leaves the text as it
      // was.
      if (const char* text = whisper_full_get_token_text_from_state(ctx.get(), state.get(), i, j)) token.text = text;
      segment.tokens.push_back(std::move(token));
    }
    if (const char* text = whisper_full_get_segment_text_from_state(state.get(), i)) segment.text = text;
    out.segments.push_back(std::move(segment));
  }
  return out;
}

EngineRun active_engine() {
#ifdef QUORVANE_TEST_HOOKS
  {
    std::lock_guard lock(g_hook_mutex);
    // Returned as a copy, so the lock is not held during a run and a later change of the hook does
    // not touch a run already started.
    if (g_test_engine) return g_test_engine;
  }
#endif
  return &run_whisper_engine;
}

#ifdef QUORVANE_TEST_HOOKS
// An empty run brings the whisper engine back, since active_engine tests the function for being
// set.
void set_test_engine(EngineRun run) {
  std::lock_guard lock(g_hook_mutex);
  g_test_engine = std::move(run);
}

void set_test_cancel_at_progress(std::optional<std::uint32_t> percent) {
  std::lock_guard lock(g_hook_mutex);
  g_cancel_at = percent;
}

std::optional<std::uint32_t> test_cancel_at_progress() {
  std::lock_guard lock(g_hook_mutex);
  return g_cancel_at;
}
#endif

}  // namespace quorvane_lib::commands::transcription::engine
