/*
 * Reads two JSON files named by environment variables and installs what they describe: a model
 * source and a scripted engine. Each variable is handled on its own, so a missing or bad file for
 * one leaves the other in effect. Problems end in a warning line, not in an error for the caller.
 * The code is compiled only when QUORVANE_TEST_HOOKS is defined.
 */
#ifdef QUORVANE_TEST_HOOKS

#include "commands/transcription/test_seams.h"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "commands/transcription/engine/engine.h"
#include "commands/transcription/engine/scripted.h"
#include "commands/transcription/model/model.h"
#include "diagnostics/log.h"

namespace quorvane_lib::commands::transcription {

namespace {

using nlohmann::json;

void warn(const std::string& message) {
  quorvane_lib::diagnostics::write_log_line(LogLevel::Warn, "transcription", message);
}

// The object in the file the variable names; none when unset, with a
// warning when it is not a JSON object.
std::optional<json> read_object(const char* variable) {
  const char* file = std::getenv(variable);
  if (!file || !*file) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  // With exceptions switched off, a syntax error gives a discarded value, which the next check
  // turns into a warning.
  json value = json::parse(text.str(), nullptr, false);
  if (!in || value.is_discarded() || !value.is_object()) {
    warn(std::string(variable) + ": " + file + " is not a readable JSON object");
    return std::nullopt;
  }
  return value;
}

std::string text_member(const json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

void apply_test_seams_from_environment() {
  if (auto source = read_object("QUORVANE_TEST_MODEL_SOURCE")) {
    auto bytes = source->find("bytes");
    // A bytes value that is absent, negative or written as text becomes 0, and a missing or
    // non-string url or sha256 becomes empty text.
    model::ModelSource model_source{
        text_member(*source, "url"),
        bytes != source->end() && bytes->is_number_unsigned() ? bytes->get<std::uint64_t>() : 0,
        text_member(*source, "sha256")};
    model::set_test_model_source(std::move(model_source), text_member(*source, "caFile"));
  }
  if (auto script = read_object("QUORVANE_TEST_FAKE_ENGINE")) {
    if (auto run = engine::scripted_engine(*script)) engine::set_test_engine(std::move(*run));
    else warn("QUORVANE_TEST_FAKE_ENGINE: a text_b64 is not Base64");
  }
}

}  // namespace quorvane_lib::commands::transcription

#endif
