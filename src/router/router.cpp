/*
 * Takes a command from the shell to its answer. invoke_handler passes it through the shutdown
 * gate, looks up its table row and binding, and wraps it in a Call. A synchronous command runs and
 * is settled before the function returns; the other modes are handed to a task together with the
 * responder and any reservation. The remaining functions build the refusal texts and turn an
 * Answer into the responder's call.
 */
#include "router/router.h"

#include <exception>

#include "json/write.h"
#include "router/async.h"
#include "router/call.h"
#include "router/handlers.h"
#include "shutdown/state/shutdown.h"

namespace quorvane_lib::router {

namespace shell = platform::shell;

namespace {

std::string json_string(std::string_view text) {
  std::string out;
  json::append_string(out, text);
  return out;
}

// Turns an escaping exception into an ordinary failed answer, so the request is still settled. The
// exception's own text goes to the report only; the caller gets a fixed message.
Answer run_sync(const Handler& run, Call& call) {
  try {
    if (!run.body) return CommandError::shell(std::string(kNoHandler));
    return run.body(call);
  } catch (const std::exception& e) {
    report_command_panic(call.name(), e.what());
  } catch (...) {
    report_command_panic(call.name(), "unknown exception");
  }
  return CommandError::shell("the command handler panicked");
}

}  // namespace

void settle(shell::Responder& responder, Answer answer) {
  switch (answer.kind) {
    case Answer::Kind::Json: responder.resolve(std::move(answer.body)); break;
    case Answer::Kind::Raw: responder.resolve_raw(std::move(answer.body)); break;
    // Refusal text is plain, so it is quoted here; a Json body is JSON text already and passes
    // unchanged.
    case Answer::Kind::Refused: responder.reject(json_string(answer.body)); break;
    case Answer::Kind::Failed: responder.reject(command_error_to_invoke_error(answer.error)); break;
  }
}

std::string refusal_invalid(std::string_view command, std::string_view key, std::string_view detail) {
  std::string out = "invalid args `";
  out.append(key).append("` for command `").append(command).append("`: ").append(detail);
  return out;
}

// The command and key appear twice, as the detail sits inside the general form: for key theme of
// set_setting the text ends in "command set_setting missing required key theme".
std::string refusal_missing_key(std::string_view command, std::string_view key) {
  std::string detail = "command ";
  detail.append(command).append(" missing required key ").append(key);
  return refusal_invalid(command, key, detail);
}

std::string refusal_bytes_payload(std::string_view command, std::string_view key) {
  std::string detail = "command ";
  detail.append(command).append(" expected a value for key ").append(key).append(
      " but the IPC call used a bytes payload");
  return refusal_invalid(command, key, detail);
}

std::string refusal_state_not_managed(std::string_view command, std::string_view field) {
  std::string out = "state not managed for field `";
  out.append(field).append("` on command `").append(command).append("`. Register this state before using this command");
  return out;
}

std::string command_not_found(std::string_view name) {
  std::string out = "Command ";
  out.append(name).append(" not found");
  return out;
}

bool invoke_handler(const shell::AppHandle& app, shell::IncomingCommand command) {
  const CommandSpec* spec = find_command(command.name);
  auto shutdown_state = app->states.get<shutdown::Shutdown>();

  // The gate runs first for every name, unknown ones included.
  std::optional<shutdown::AdmissionReservation> reservation;
  if (shutdown_state) {
    // Only Async takes a reservation that must last as long as its task. Sync, AsyncNoAdmission
    // and unknown names are just checked against the gate, and a refusal counts as handled.
    if (spec && spec->mode == Mode::Async) {
      reservation = shutdown::reserve_owned_admission(shutdown_state, command.window, spec->name);
      if (!reservation) {
        settle(*command.responder, Refusal{std::string(shutdown::kClosingRefusal)});
        return true;
      }
    } else if (auto refused = shutdown::reserve_shutdown_admission(*shutdown_state, command.window, std::nullopt)) {
      settle(*command.responder, Refusal{std::string(*refused)});
      return true;
    }
  }
  if (!spec) return false;

  // Copied out first, because the command is moved into the Call below.
  auto responder = command.responder;
  Binding handler = handler_of(*spec);
  Call call(app, *spec, std::move(command));
  if (spec->mode == Mode::Sync) {
    settle(*responder, run_sync(handler.run, call));
    return true;
  }
  // For AsyncNoAdmission the reservation is empty here.
  start_command_task(std::move(call), std::move(responder), std::move(reservation), handler);
  return true;
}

}  // namespace quorvane_lib::router
