// The update task: a check at a visible launch behind the update window,
// then one background pass every 15 minutes.
#pragma once

#include <optional>
#include <string>

#include "core/result.h"
#include "platform/shell/shell.h"
#include "update/updater.h"

namespace quorvane_lib::update {

struct UpdateCheck {
  std::optional<Release> update;
  // The answer came from the executable entry: the release is staged.
  bool binary_target = false;
};

// Under one 5 s deadline, both manifest requests included.
Result<UpdateCheck, std::string> check_for_update(const platform::shell::AppHandle& app);

// One background pass: check, download or stage, announce. Blocks.
void prepare_update_in_background(const platform::shell::AppHandle& app);

// The launch procedure behind the update window. Blocks.
void update_at_launch(const platform::shell::AppHandle& app);

// Starts the update task and returns at once.
void spawn_update_task(const platform::shell::AppHandle& app, bool stay_hidden);

}  // namespace quorvane_lib::update
