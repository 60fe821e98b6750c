// Moving the data folder: the choice, the copy with its progress, the restart
// into the new folder, the way back on failure, and the start-up steps that
// finish a move.
#pragma once

#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/poison.h"
#include "core/result.h"
#include "data_location/location.h"
#include "platform/shell/shell.h"
#include "router/call.h"
#include "router/router.h"

namespace quorvane_lib::data_location {

struct PendingChoice {
  std::filesystem::path target;
  DataFolderAction action = DataFolderAction::Move;
};

// The folder chosen last, in memory only; change_data_folder takes it out.
struct PendingDataFolder {
  Poisonable<std::optional<PendingChoice>> choice;
};

// Commands.
router::Answer choose_data_folder(router::Call& call);
router::Answer change_data_folder(router::Call& call);

// "move", "open", "current".
const char* data_folder_action_name(DataFolderAction action);

// The picked entries as path texts; an entry that is not a local path is
// refused with error.unusable_file_path.
Result<std::vector<std::string>> picked_paths_to_text(const std::vector<std::filesystem::path>& picked);

namespace move {

// copied and total bytes of a running copy.
using ProgressSink = std::function<void(std::uint64_t copied, std::uint64_t total)>;

// Sends a progress event at most once per interval; a report with copied equal
// to total always goes out.
struct ProgressThrottle {
  std::function<std::chrono::steady_clock::time_point()> now;
  std::function<void(std::uint64_t copied, std::uint64_t total)> send;
  std::chrono::steady_clock::time_point last_sent;
  std::chrono::nanoseconds interval = std::chrono::milliseconds(100);
};
void report_data_move_progress(ProgressThrottle& throttle, std::uint64_t copied, std::uint64_t total);

// The database through VACUUM INTO on the live connection, then vaults and
// backups, then the copy's vault paths and a quick check of it.
Result<void> copy_database_checked(sqlite3* conn, const std::filesystem::path& current,
                                   const std::filesystem::path& target, const ProgressSink& sink);

// The steps of a move after the application was closed, as operations, so the
// failure paths can be driven one by one.
struct MoveSteps {
  std::function<Result<void>()> copy;                            // action "move" only
  std::function<Result<void>(const std::optional<Location>&)> write_location;
  std::function<Result<void>()> relaunch;
  std::function<Result<void>()> remove_copy;                     // the target's entries and folder
  std::function<Result<void>(const std::string& failure)> resume;
  // The application stays closed and the user is told to quit.
  std::function<Result<void>(const std::string& failure, const CommandError& error)> stay_closed;
};
struct MovePlan {
  bool copy = true;
  std::optional<Location> old_location;
  Location new_location;
};
Result<void> run_data_folder_move(const MovePlan& plan, const MoveSteps& steps);

// At start, after the database is open.
void delete_moved_data_leftovers(const std::filesystem::path& app_folder, const std::filesystem::path& data_folder);

}  // namespace move

}  // namespace quorvane_lib::data_location
