// The speech engine behind a small interface: samples and parameters in,
// segments with their tokens out. The real one is whisper.cpp; tests put a
// scripted one in its place.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quorvane_lib::commands::transcription::engine {

struct EngineParams {
  std::string language;  // "fr" or "en"
  int threads = 1;
  int best_of = 1;
  bool translate = false;
  bool token_timestamps = true;
};

// Times in the engine's unit, 10 ms.
struct EngineToken {
  int id = 0;
  std::int64_t t0 = 0;
  std::int64_t t1 = 0;
  std::optional<std::string> text;  // none: the engine gave a null text
};

struct EngineSegment {
  std::int64_t t0 = 0;
  std::int64_t t1 = 0;
  std::optional<std::string> text;
  std::vector<EngineToken> tokens;
};

struct EngineOutput {
  int code = 0;  // 0: success
  int end_of_text = 0;
  std::vector<EngineSegment> segments;
};

struct EngineCallbacks {
  std::function<void(int percent)> progress;
  std::function<bool()> abort;
};

// Loads the model, runs it over all samples and reads the segments. A model
// or state that cannot be made is an error text; a failed run is a nonzero
// code. Everything the engine allocated is freed before it returns.
using EngineRun = std::function<std::optional<EngineOutput>(const std::string& model_path, const std::vector<float>& samples,
                                                            const EngineParams& params, const EngineCallbacks& callbacks,
                                                            std::string& error)>;

std::optional<EngineOutput> run_whisper_engine(const std::string& model_path, const std::vector<float>& samples,
                                               const EngineParams& params, const EngineCallbacks& callbacks,
                                               std::string& error);

// The engine in force: whisper.cpp, or a test hook's.
EngineRun active_engine();

#ifdef QUORVANE_TEST_HOOKS
// Puts `run` in the engine's place; an empty one restores whisper.cpp.
void set_test_engine(EngineRun run);
// When set, a job raises its own cancel flag as soon as its progress first
// reaches `percent`.
void set_test_cancel_at_progress(std::optional<std::uint32_t> percent);
std::optional<std::uint32_t> test_cancel_at_progress();
#endif

// Sends whisper's and ggml's log lines to the program log at DEBUG.
void route_engine_logs();

}  // namespace quorvane_lib::commands::transcription::engine
