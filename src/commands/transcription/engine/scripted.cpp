/*
 * Plays back a JSON script in place of a real speech engine. The script is parsed once, when the
 * engine is made, and the parsed output, progress steps and hold flag are copied into the returned
 * callable, so a run no longer needs the JSON. A run notes its parameters in a shared record,
 * reports the steps, then may hold until aborted or released. The record sits behind a mutex and
 * the release is one atomic flag, so another thread can read or release while a run holds.
 */
#ifdef QUORVANE_TEST_HOOKS

#include "commands/transcription/engine/scripted.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "diagnostics/log.h"
#include "json/base64.h"

namespace quorvane_lib::commands::transcription::engine {

namespace {

using nlohmann::json;

// A missing or non-string member gives an empty string; none is kept for text that fails to
// decode, so the caller can refuse the whole script.
std::optional<std::string> b64_member(const json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::string();
  auto bytes = quorvane_lib::json::base64_decode(it->get<std::string>());
  if (!bytes) return std::nullopt;
  return std::string(bytes->begin(), bytes->end());
}

// A number with a fraction is not an integer here, so 2.5 gives the fallback just as a missing key
// does.
std::int64_t int_member(const json& object, const char* key, std::int64_t fallback = 0) {
  auto it = object.find(key);
  return it != object.end() && it->is_number_integer() ? it->get<std::int64_t>() : fallback;
}

struct Record {
  std::mutex mutex;
  json last = nullptr;
  int calls = 0;
};

Record& record() {
  static Record r;
  return r;
}

// One flag for the whole process. A release set before a run holds stays set and ends that hold at
// once, hence the reset before a new script.
std::atomic<bool> g_release{false};

}  // namespace

void release_scripted_engine() { g_release = true; }

void reset_scripted_release() { g_release = false; }

json scripted_engine_last_params() {
  Record& r = record();
  std::lock_guard lock(r.mutex);
  return r.last;
}

std::optional<EngineRun> scripted_engine(const json& script) {
  EngineOutput output;
  output.code = static_cast<int>(int_member(script, "code", 0));
  output.end_of_text = static_cast<int>(int_member(script, "endOfText", 50257));
  auto segments = script.find("segments");
  if (segments != script.end() && segments->is_array()) {
    for (const json& s : *segments) {
      if (!s.is_object()) continue;
      EngineSegment segment;
      segment.t0 = int_member(s, "t0");
      segment.t1 = int_member(s, "t1");
      // With "nullText" true the text keeps its default and "text_b64" is not even decoded.
      if (!(s.contains("nullText") && s["nullText"] == true)) {
        auto text = b64_member(s, "text_b64");
        if (!text) return std::nullopt;
        segment.text = *text;
      }
      if (s.contains("tokens") && s["tokens"].is_array()) {
        for (const json& t : s["tokens"]) {
          if (!t.is_object()) continue;
          EngineToken token;
          token.id = static_cast<int>(int_member(t, "id"));
          token.t0 = int_member(t, "t0");
          token.t1 = int_member(t, "t1");
          if (!(t.contains("nullText") && t["nullText"] == true)) {
            auto text = b64_member(t, "text_b64");
            if (!text) return std::nullopt;
            token.text = *text;
          }
          segment.tokens.push_back(std::move(token));
        }
      }
      output.segments.push_back(std::move(segment));
    }
  }
  std::vector<int> steps;
  if (script.contains("progress") && script["progress"].is_array())
    for (const json& p : script["progress"])
      if (p.is_number_integer()) steps.push_back(p.get<int>());
  const bool hold = script.contains("hold") && script["hold"] == true;
  return EngineRun([output, steps, hold](const std::string& model_path, const std::vector<float>& samples,
                                         const EngineParams& params, const EngineCallbacks& callbacks,
                                         std::string&) -> std::optional<EngineOutput> {
    {
      // The lock covers only this block, so the parameters can be read while the run is still
      // stepping or holding.
      Record& r = record();
      std::lock_guard lock(r.mutex);
      r.calls += 1;
      r.last = json{{"modelPath", model_path}, {"samples", samples.size()},
                    {"language", params.language}, {"threads", params.threads},
                    {"bestOf", params.best_of}, {"translate", params.translate},
                    {"tokenTimestamps", params.token_timestamps}, {"calls", r.calls}};
    }
    for (int step : steps) {
      if (callbacks.progress) callbacks.progress(step);
      // Asked after each report, so an abort raised while step 10 of [10, 50] is reported ends the
      // run before 50, with code -6 and no segments.
      if (callbacks.abort && callbacks.abort()) return EngineOutput{-6, output.end_of_text, {}};
    }
    if (hold) {
      quorvane_lib::diagnostics::write_log_line(LogLevel::Info, "harness", "fake engine holding");
      for (;;) {
        // Abort is looked at before the release, so it wins when both are set.
        if (callbacks.abort && callbacks.abort()) return EngineOutput{-6, output.end_of_text, {}};
        // The exchange uses the release up: one release ends one hold.
        if (g_release.exchange(false)) return output;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    }
    return output;
  });
}

}  // namespace quorvane_lib::commands::transcription::engine

#endif
