// The start and close of the native core that the program and the command
// harness share, until the full setup sequence and orderly close own them.
#pragma once

#include <optional>

#include "platform/shell/shell.h"

namespace quorvane_lib {

struct StartOptions {
  // Launched with --hidden: no window, so no start-up dialog is shown.
  bool hidden = false;
};

// Registers the core's managed state and runs the start steps that exist.
// Answers an exit status when the start must end the process; a start that
// stopped at a start-up dialog answers none and leaves the dialog to end it.
std::optional<int> start_native_core(const platform::shell::AppHandle& app, const StartOptions& options = {});

// Writes the pending task catalogs and the clean-exit marker, folds the
// write-ahead log in and releases the data-folder lock, under the database
// lock.
void close_database_steps(const platform::shell::AppHandle& app);

// Closes in order (as an exit request with `code` does) and then exits.
void close_native_core(const platform::shell::AppHandle& app, int code);

// Stops the runtime once the event loop has ended.
void stop_native_core(const platform::shell::AppHandle& app);

}  // namespace quorvane_lib
