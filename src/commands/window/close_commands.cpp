/*
 * Lets a window register its close handler with the shutdown code and later acknowledge a close
 * request by its number, with an error text if it has one.
 */
#include "commands/window/close_commands.h"

#include "router/args.h"
#include "shutdown/close.h"

namespace quorvane_lib::commands::window {

router::Answer register_close_handler(router::Call& call) {
  if (auto registered = shutdown::register_close_handler(call.app(), call.window()); !registered)
    return registered.error();
  return router::Answer::null();
}

router::Answer acknowledge_close(router::Call& call) {
  auto id = router::read_arg<std::uint64_t>(call, "requestId");
  if (!id) return std::move(id).error();
  // No text is passed on as none; only an unreadable argument fails.
  auto error = router::read_optional_arg<std::string>(call, "error");
  if (!error) return std::move(error).error();
  shutdown::acknowledge_close(call.app(), call.window(), id.value(), error.value());
  return router::Answer::null();
}

}  // namespace quorvane_lib::commands::window
