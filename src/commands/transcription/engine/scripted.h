// A scripted engine for test builds: the progress steps, an optional hold
// until aborted or released, then the scripted segments and code. Shared by
// the harness command and the program's start-up seam.
#pragma once

#ifdef QUORVANE_TEST_HOOKS

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "commands/transcription/engine/engine.h"

namespace quorvane_lib::commands::transcription::engine {

// `script` in the form of harness_fake_engine's arguments: "segments" (t0, t1,
// "text_b64" or "nullText", "tokens"), "progress", "hold", "code",
// "endOfText". None when a text is not Base64.
std::optional<EngineRun> scripted_engine(const nlohmann::json& script);
// Lets a holding scripted engine answer its script as if it had finished.
void release_scripted_engine();
// Forgets an earlier release, before a new script is put in place.
void reset_scripted_release();
// What the scripted engine was last given, or null.
nlohmann::json scripted_engine_last_params();

}  // namespace quorvane_lib::commands::transcription::engine

#endif
