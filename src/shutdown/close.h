// The orderly close: a close request asks every window that registered a
// close handler to save, the final step waits for the answers (15 s) and for
// the admitted work (no limit), writes what is pending and then the process
// exits, a page window is destroyed, or background mode begins. Any failure
// cancels the close, tells every window and shows a dialog.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <sqlite3.h>

#include "core/error.h"
#include "core/result.h"
#include "platform/shell/shell.h"
#include "platform/shell/web_shell.h"

namespace quorvane_lib::shutdown {

enum class CloseMode { Window, Background, Full };

inline constexpr const char* kPrepareCloseEvent = "quorvane://prepare-close";
inline constexpr const char* kCloseCancelledEvent = "quorvane://close-cancelled";

// One write of the final step, after the wait for the admitted work. The
// final step runs the registered writes in their order; one that fails ends
// it and the later ones do not run.
struct CloseWrite {
  // The modes it runs in.
  std::vector<CloseMode> modes;
  // One of the two is set. Consecutive writes on the database connection
  // run under one hold of its lock, and not at all without a database (a
  // start that stopped before it).
  std::function<Result<void>(const platform::shell::AppHandle&)> run;
  std::function<Result<void>(const platform::shell::AppHandle&, sqlite3*)> run_on_connection;
};

// What the close needs of other subsystems, given by the program's assembly
// at start as a managed state, so that the close includes none of them.
struct CloseSteps {
  std::vector<CloseWrite> final_writes;
  // Background mode: entered after a close in mode background; whether the
  // process runs on without windows; the main window's close button (which
  // decides and ends in apply_close_decision); the decision taken.
  std::function<Result<void>(const platform::shell::AppHandle&)> enter_background;
  std::function<bool(const platform::shell::AppHandle&)> in_background;
  std::function<void(const platform::shell::AppHandle&)> main_window_close;
  std::function<void(const platform::shell::AppHandle&)> close_decided;
  // A page window is gone: the list of page windows goes out again.
  std::function<void(const platform::shell::AppHandle&, const std::string&)> page_window_gone;
  // The data folder's lock written at once, as work resumes after a restart
  // that did not happen.
  std::function<void(const platform::shell::AppHandle&)> beat_data_folder_lock;
  // The tiling compositor's answer for our main window's size.
  std::function<std::optional<std::pair<std::uint32_t, std::uint32_t>>()> own_window_size;
  // At the exit run event: the pen stream's crash marker is removed.
  std::function<void(const platform::shell::AppHandle&)> remove_tablet_stream_marker;
  // The reminder loop: stopped once a full close is decided (under the close
  // state's lock, so it must not wait), started again by a cancelled close.
  std::function<void(const platform::shell::AppHandle&)> stop_reminder_scheduler;
  std::function<void(const platform::shell::AppHandle&)> restart_reminder_scheduler;
  // The running transcription job is told to stop before the close waits
  // for the work in flight.
  std::function<void(const platform::shell::AppHandle&)> cancel_transcription;
};

// Starts a close request: asks the registered windows that exist now (only
// `target` when given) with `quorvane://prepare-close`. Invalid when a close
// already runs.
Result<void> request_close(const platform::shell::AppHandle& app, const std::optional<std::string>& target);

// The window `window` wants to hear of closes. During a close of the whole
// application that has not yet stopped commands it is asked at once.
Result<void> register_close_handler(const platform::shell::AppHandle& app, const std::string& window);

// An answer of `window` to close request `request_id`; others are ignored.
void acknowledge_close(const platform::shell::AppHandle& app, const std::string& window, std::uint64_t request_id,
                       const std::optional<std::string>& error);

// The shell destroyed `window`: its registration ends, and an awaited answer
// becomes a failure of the running close.
void forget_destroyed_window(const platform::shell::AppHandle& app, const std::string& window);

// The final step. Blocks: blocking pool only, never the main thread.
Result<void> finish_close(const platform::shell::AppHandle& app, CloseMode mode);

// Undoes a close that failed: flags cleared, `quorvane://close-cancelled` to
// every window, the reminder scheduler restarted.
void cancel_close(const platform::shell::AppHandle& app);

// Cancels, logs, reports and shows the "Unable to save" dialog.
void report_close_failure(const platform::shell::AppHandle& app, const CommandError& error);

// The whole close (no target: mode full, then exit with `code`) or the close
// of one page window (mode window, then destroy it). Returns at once.
void start_close(const platform::shell::AppHandle& app, const std::optional<std::string>& target, int code);

// The orderly close in mode background, then background mode. Returns at
// once; nothing when a close already runs.
void close_to_background(const platform::shell::AppHandle& app);

// After background mode decided what the main window's close means (main
// thread): quit in order, or close to the background.
void apply_close_decision(const platform::shell::AppHandle& app, bool quit);

// Records the main window's size for the final step (cleared when hidden).
void capture_main_window_size(const platform::shell::AppHandle& app);

// The final step's write of the main window's size: under a tiling
// compositor its last answer, else the last size seen.
Result<void> save_closing_window_size(const platform::shell::AppHandle& app);

// The application-event handler of both shells. Answers true to prevent the
// shell's default action.
bool handle_run_event(const platform::shell::AppHandle& app, const platform::shell::RunEvent& event);

}  // namespace quorvane_lib::shutdown
