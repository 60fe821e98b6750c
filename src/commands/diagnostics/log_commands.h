#pragma once

#include "core/result.h"
#include "router/call.h"

namespace quorvane_lib::commands::diagnostics {

// Sync command `read_recent_log`: the tail of the program log as text.
router::Answer read_recent_log(router::Call& call);
// Sync command `open_log_folder`: shows the logs folder; answers null.
router::Answer open_log_folder(router::Call& call);

// Shows the logs folder with the user's default folder handler; a failure
// gives the translated error.open_log_folder text.
Result<void> open_log_folder_in_opener();

}  // namespace quorvane_lib::commands::diagnostics
