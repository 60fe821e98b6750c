// The close of the native core that the program and the command harness
// share, until the orderly close owns it.
#pragma once

#include "platform/shell/shell.h"

namespace quorvane_lib {

// Writes the pending task catalogs and the clean-exit marker, folds the
// write-ahead log in and releases the data-folder lock, under the database
// lock.
void close_database_steps(const platform::shell::AppHandle& app);

// Waits for the admitted work, runs the close steps, stops the runtime and
// exits with `code`.
void close_native_core(const platform::shell::AppHandle& app, int code);

}  // namespace quorvane_lib
