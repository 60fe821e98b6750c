// The command handler table: which operation answers each built command. The
// router is handed it at start and includes no command module itself.
#pragma once

#include <span>

#include "router/handlers.h"

namespace quorvane_lib {

// Every built command, in name order.
std::span<const router::HandlerEntry> command_handlers();

}  // namespace quorvane_lib
