// Closing in full only to start again: the close, the start of the new
// process and, when that start fails, the way back to work.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "core/result.h"
#include "platform/shell/shell.h"

namespace quorvane_lib::shutdown {

// The orderly close in mode full without an exit: afterwards commands are
// refused, the clean-exit marker says "true" and the data folder is released.
// A failed close is cancelled and its error answered. Blocks: never call it
// on the main thread, which must receive the windows' answers.
Result<void> close_for_restart(const platform::shell::AppHandle& app);

// After a successful close_for_restart that did not lead to a new process:
// crash recovery and the lock heartbeat again, then the close cancelled. If
// that fails, the application stays closed, the next exit passes at once,
// and a dialog names `failure` (a translated sentence) and the error. Blocks.
Result<void> resume_catalog_recovery(const platform::shell::AppHandle& app, const std::string& failure);

// The failure branch of resume_catalog_recovery: the application stays
// closed, the next exit passes, and the dialog names `failure` and `error`.
Result<void> stay_closed_after_failure(const platform::shell::AppHandle& app, const std::string& failure,
                                       const CommandError& error);

// Starts the program again as a new process.
Result<void> relaunch_application(const platform::shell::AppHandle& app);

// Switches to a newer installed version: close, start it, exit. A start that
// fails answers Io after resuming. Blocks.
Result<void> restart_into_newer_task(const platform::shell::AppHandle& app);

// The download page when the setting `updates.downloadPage` cannot be read
// (the newer-database dialog runs with no database open).
inline constexpr const char* kDefaultDownloadPage = "https://quorvane.app/download";

// The answer to the newer-database dialog: the download button (position 0)
// opens the download page; every answer then quits.
void answer_newer_database_dialog(const platform::shell::AppHandle& app, std::optional<std::size_t> button);

}  // namespace quorvane_lib::shutdown
