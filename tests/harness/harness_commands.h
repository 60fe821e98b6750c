// Test-only commands, answered before the router and never in its table.
#pragma once

#include <string>

#include "platform/shell/shell.h"

namespace qvharness {

void run_harness_command(const quorvane_lib::platform::shell::AppHandle& app, const std::string& name,
                         const std::string& args_json,
                         std::shared_ptr<quorvane_lib::platform::shell::Responder> responder);

}  // namespace qvharness
