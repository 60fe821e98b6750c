// Starting asynchronous commands as tasks on the runtime.
#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "platform/shell/shell.h"
#include "router/call.h"
#include "shutdown/state/shutdown.h"

namespace quorvane_lib::router {

struct Binding;

// Starts the command's task: take the admission (mode A), run the body, settle.
// A task dropped unrun still settles its request and gives its reservation back.
void start_command_task(Call call, std::shared_ptr<platform::shell::Responder> responder,
                        std::optional<shutdown::AdmissionReservation> reservation, Binding handler);

// Logs an exception that escaped a command handler.
void report_command_panic(std::string_view command, std::string_view what);

}  // namespace quorvane_lib::router
