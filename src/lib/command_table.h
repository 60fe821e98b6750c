// The command table: every invoke command with its mode, keys, parameters,
// owner and the operation that answers it. The router is handed it at start
// and includes no command module itself.
#pragma once

#include <span>

#include "router/table.h"

namespace quorvane_lib {

// Every command, in name order.
std::span<const router::CommandSpec, router::kCommandCount> command_table();

}  // namespace quorvane_lib
