// The invoke-command router: the admission gate, the exact name match, and
// the three answer forms (result, command error object, refusal text).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "platform/shell/shell.h"
#include "router/table.h"

namespace quorvane_lib::router {

// A refusal before the work starts: sent as a JSON string.
struct Refusal {
  std::string text;
};

// What a handler answers.
struct Answer {
  enum class Kind : std::uint8_t { Json, Raw, Refused, Failed };

  Kind kind = Kind::Json;
  std::string body;  // JSON text, raw bytes or refusal text
  CommandError error;

  static Answer json(std::string text) { return {Kind::Json, std::move(text), {}}; }
  static Answer null() { return json("null"); }
  static Answer raw(std::string bytes) { return {Kind::Raw, std::move(bytes), {}}; }
  Answer() = default;
  Answer(Kind k, std::string b, CommandError e) : kind(k), body(std::move(b)), error(std::move(e)) {}
  Answer(Refusal refusal) : kind(Kind::Refused), body(std::move(refusal.text)) {}
  Answer(CommandError failure) : kind(Kind::Failed), error(std::move(failure)) {}
};

// Settles the request; a command error is translated now, at sending.
void settle(platform::shell::Responder& responder, Answer answer);

// Step-8 texts.
std::string refusal_missing_key(std::string_view command, std::string_view key);
std::string refusal_bytes_payload(std::string_view command, std::string_view key);
std::string refusal_invalid(std::string_view command, std::string_view key, std::string_view detail);
// Step-9 text.
std::string refusal_state_not_managed(std::string_view command, std::string_view field);

// The shell's invoke handler: false only for a name that is not in the table
// (the shell then answers "Command <name> not found").
bool invoke_handler(const platform::shell::AppHandle& app, platform::shell::IncomingCommand command);

// The text the shell rejects an unhandled name with.
std::string command_not_found(std::string_view name);

}  // namespace quorvane_lib::router
