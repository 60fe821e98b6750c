// The update task.
#pragma once

#include "platform/shell/shell.h"

namespace quorvane_lib::update {

// Starts the update task and returns at once.
void spawn_update_task(const platform::shell::AppHandle& app, bool stay_hidden);

}  // namespace quorvane_lib::update
