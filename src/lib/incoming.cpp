#include "lib/incoming.h"

#include "router/router.h"

namespace quorvane_lib {

bool dispatch_incoming_command(const platform::shell::AppHandle& app, platform::shell::IncomingCommand command) {
#ifdef QUORVANE_TEST_HOOKS
  // The test echo: JSON arguments come back as the result, a raw body as
  // raw bytes. Never in a shipped program.
  if (command.name == "harness_echo") {
    if (auto* raw = std::get_if<platform::shell::RawBody>(&command.payload))
      command.responder->resolve_raw(std::move(raw->bytes));
    else
      command.responder->resolve(std::move(std::get<std::string>(command.payload)));
    return true;
  }
#endif
  return router::invoke_handler(app, std::move(command));
}

}  // namespace quorvane_lib
