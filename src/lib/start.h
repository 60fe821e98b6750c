// The close of the native core that the program and the command harness
// share, until the orderly close owns it.
#pragma once

#include "platform/shell/shell.h"

namespace quorvane_lib {

// Writes the pending task catalogs and the clean-exit marker, folds the
// write-ahead log in and releases the data-folder lock, under the database
// lock.
void close_database_steps(const platform::shell::AppHandle& app);

// Closes in order (as an exit request with `code` does) and then exits.
void close_native_core(const platform::shell::AppHandle& app, int code);

// Stops the runtime once the event loop has ended.
void stop_native_core(const platform::shell::AppHandle& app);

}  // namespace quorvane_lib
