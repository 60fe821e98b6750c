/*
 * Changes the data folder through two commands that share one pending choice: the first picks and
 * validates a folder and stores it, the second takes it out, validates it again, closes the
 * application and runs the move. A move copies the data, then writes the location, then
 * relaunches. When one of these steps fails, the old location is written back before the copy is
 * removed and the application resumed. The old folder's data stays until a later start deletes it,
 * so a failed move can return to it.
 */
#include "data_location/move/move.h"

#include <system_error>

#include "core/i18n.h"
#include "data_location/move/tree.h"
#include "db/open.h"
#include "diagnostics/log.h"
#include "json/utf8.h"
#include "json/write.h"
#include "platform/dialogs/message.h"
#include "platform/dialogs/pickers.h"
#include "router/args.h"
#include "shutdown/restart.h"
#include "shutdown/state/shutdown.h"

namespace quorvane_lib::data_location {

namespace fs = std::filesystem;

namespace {

constexpr const char* kProgressEvent = "quorvane://data-move-progress";

// The native bytes need not be UTF-8, so they are repaired for JSON, messages and the stored
// location; copy_database_checked binds the raw bytes and checks them first.
std::string path_text(const fs::path& path) { return json::to_valid_utf8(path.native()); }

fs::path current_folder(const db::Database& database) {
  fs::path folder = database.path.parent_path();
  return folder.empty() ? fs::path(".") : folder;
}

// A picked entry must name a place on this computer.
Result<void> check_local(const fs::path& entry, std::string_view key) {
  if (entry.empty() || !entry.is_absolute())
    return CommandError::invalid(translate(std::string(key), {{"cause", "not a local path: " + path_text(entry)}}));
  return ok();
}

void warn(const std::string& text) { diagnostics::log_backend_warning(text); }

std::string choice_json(const fs::path& target, DataFolderAction action) {
  std::string out = "{\"path\":";
  json::append_string(out, path_text(target));
  out += ",\"action\":\"";
  out += data_folder_action_name(action);
  out += "\",\"cloud\":";
  if (auto cloud = detect_cloud_drive(target)) json::append_string(out, *cloud);
  else out += "null";
  out += "}";
  return out;
}

// Errors are dropped: a folder that cannot be read or still holds something stays. fs::remove
// refuses a non-empty directory, so a file that appears after the check is not lost.
void remove_if_empty(const fs::path& folder) {
  std::error_code ec;
  if (fs::is_empty(folder, ec) && !ec) fs::remove(folder, ec);
}

}  // namespace

const char* data_folder_action_name(DataFolderAction action) {
  switch (action) {
    case DataFolderAction::Move: return "move";
    case DataFolderAction::Open: return "open";
    case DataFolderAction::Current: return "current";
  }
  return "move";
}

Result<std::vector<std::string>> picked_paths_to_text(const std::vector<fs::path>& picked) {
  std::vector<std::string> out;
  for (const fs::path& entry : picked) {
    QV_TRY(check_local(entry, "error.unusable_file_path"));
    out.push_back(path_text(entry));
  }
  return out;
}

router::Answer choose_data_folder(router::Call& call) {
  auto use_default = router::read_arg<bool>(call, "useDefault");
  if (!use_default) return std::move(use_default).error();
  auto database = call.state<db::Database>("database");
  if (!database) return std::move(database).error();
  auto pending = call.state<PendingDataFolder>("pending");
  if (!pending) return std::move(pending).error();
  const auto& app = call.app();
  const fs::path current = current_folder(**database);

  fs::path chosen;
  if (*use_default) {
    if (app->app_folder.empty()) return CommandError::shell("cannot resolve the application data folder");
    chosen = app->app_folder;
  } else {
    // The admission stays taken while the picker is open, so a quit waits.
    platform::dialogs::PickerRequest request;
    request.kind = platform::dialogs::PickerKind::Folder;
    request.title = translate("dialog.choose_data_folder");
    std::vector<fs::path> picked = platform::dialogs::pick_paths(request);
    // A cancelled picker answers null and leaves an earlier pending choice as it was.
    if (picked.empty()) return router::Answer::null();
    QV_TRY(check_local(picked.front(), "error.unusable_folder"));
    chosen = picked.front();
  }
  auto validated = validate_data_folder(current, chosen, *use_default);
  if (!validated) return std::move(validated).error();
  std::string answer = choice_json(validated->target, validated->action);

  auto guard = (*pending)->choice.lock();
  if (!guard) return data_folder_unavailable_error();
  **guard = PendingChoice{validated->target, validated->action};
  return router::Answer::json(std::move(answer));
}

namespace move {

void report_data_move_progress(ProgressThrottle& throttle, std::uint64_t copied, std::uint64_t total) {
  auto now = throttle.now();
  // With the interval at 100 ms and the last event at 0 ms, a report at 40 ms is dropped and one
  // at 100 ms goes out. A dropped report leaves last_sent alone, or a quick stream of reports
  // would keep pushing the next event away.
  if (copied != total && now - throttle.last_sent < throttle.interval) return;
  throttle.last_sent = now;
  throttle.send(copied, total);
}

// Vault paths are changed only in the copy, through its own connection, so the live database keeps
// naming the old folder if the move fails. An error leaves what was written so far in the target;
// run_data_folder_move has it removed.
Result<void> copy_database_checked(sqlite3* conn, const fs::path& current, const fs::path& target,
                                   const ProgressSink& sink) {
  std::error_code ec;
  fs::create_directories(target, ec);
  if (ec) return CommandError::io(path_text(target) + ": " + ec.message());
  const fs::path database = target / kDatabaseFileName;
  // The name is bound as text for SQLite, which expects UTF-8; it is refused rather than repaired,
  // since a repaired name would be a different file.
  if (!json::is_valid_utf8(database.native())) return CommandError::invalid("the data folder path is not valid UTF-8");
  {
    // VACUUM INTO writes one consistent file that includes commits still in the write-ahead log,
    // which a plain file copy could miss. It fails if the target file exists and is not empty.
    auto vacuum = db::prepare(conn, "VACUUM INTO ?1");
    if (!vacuum) return db::to_command_error(vacuum.error());
    auto done = db::db_execute(*vacuum, db::OneText{database.native()});
    if (!done) return db::to_command_error(done.error());
  }
  std::uint64_t copied = 0, total = 0;
  for (const fs::path& part : {database, current / "vaults", current / "backups"}) {
    auto size = folder_tree_size(part);
    if (!size) return std::move(size).error();
    total += *size;
    // The database is already written here, so it counts as copied at once: with 10 MB of
    // database, 30 MB of vaults and 5 MB of backups, the first report is 10 of 45.
    if (part == database) copied = *size;
  }
  sink(copied, total);
  auto count = [&](std::uint64_t bytes) {
    copied += bytes;
    if (copied > total) total = copied;  // a file grew while copying
    sink(copied, total);
  };
  for (const char* folder : {"vaults", "backups"}) {
    if (!fs::is_directory(current / folder, ec)) continue;
    QV_TRY(copy_folder_tree(current / folder, target / folder, count));
  }
  // Files that shrank meanwhile: the last report still says done.
  if (copied != total) sink(copied, copied);

  auto copy = db::open_connection(database);
  if (!copy) return std::move(copy).error();
  QV_TRY(rebase_copied_vault_paths(copy->get(), current / "vaults", target / "vaults"));
  auto check = quick_check_database(copy->get());
  if (!check) return std::move(check).error();
  if (*check != "ok") return CommandError::invalid(translate("error.copied_database_damaged", {{"check", *check}}));
  return ok();
}

// The location names the target only once the copy step has succeeded, so a crash during the copy
// still starts from the old folder. Ending this process after a successful relaunch is left to the
// caller.
Result<void> run_data_folder_move(const MovePlan& plan, const MoveSteps& steps) {
  bool location_written = false;
  // The way back. The location is restored before the copy is removed, so a start in between does
  // not look for its data in an emptied folder. The caller gets the original failure, unless
  // resuming fails too; then that error takes its place.
  auto failed = [&](CommandError failure) -> Result<void> {
    bool restored = true;
    if (auto back = steps.write_location(plan.old_location); !back) {
      restored = false;
      warn(std::string("cannot restore ") + std::string(kLocationFileName) + ": " + fmt_command_error(back.error()));
    }
    const std::string sentence = translate("dialog.move_failed");
    if (location_written && !restored) {
      // The location still names the target: keep that copy, complete and
      // checked, so the next start opens everything the close saved.
      (void)steps.stay_closed(sentence, failure);
      return failure;
    }
    // Without a copy step the target is a folder opened with data of its own, which must not be
    // deleted.
    if (plan.copy) {
      if (auto removed = steps.remove_copy(); !removed)
        warn("cannot remove a partial data copy: " + fmt_command_error(removed.error()));
    }
    if (auto resumed = steps.resume(sentence); !resumed) return std::move(resumed).error();
    return failure;
  };
  if (plan.copy) {
    if (auto copied = steps.copy(); !copied) return failed(std::move(copied).error());
  }
  if (auto written = steps.write_location(plan.new_location); !written) return failed(std::move(written).error());
  location_written = true;
  if (auto started = steps.relaunch(); !started)
    return failed(CommandError::invalid(translate("error.restart", {{"error", fmt_command_error(started.error())}})));
  return ok();
}

// The previous entry serves as a reminder: it is cleared only after the deletion went through, so
// a failed one is tried again at the next start. Problems are logged and not returned.
void delete_moved_data_leftovers(const fs::path& app_folder, const fs::path& data_folder) {
  const std::string prefix = "cannot delete the data left by a move: ";
  auto location = read_data_location(app_folder);
  if (!location) return warn(prefix + fmt_command_error(location.error()));
  if (!*location || !(*location)->previous) return;
  const fs::path previous(*(*location)->previous);
  // When the folder in use is the previous one, deleting would destroy live data, so only the
  // reminder is cleared.
  if (!paths_equal(previous, data_folder)) {
    if (auto removed = remove_data_folder_entries(previous); !removed)
      return warn(prefix + fmt_command_error(removed.error()));
    if (!paths_equal(previous, app_folder)) remove_if_empty(previous);
  }
  Location kept{(*location)->path, std::nullopt};
  if (auto written = write_data_location(app_folder, kept); !written) warn(prefix + fmt_command_error(written.error()));
}

}  // namespace move

// The choice, both folders and the old location are checked before the application closes, so a
// refusal there leaves it running. The steps may capture locals by reference because
// run_data_folder_move finishes before this returns.
router::Answer change_data_folder(router::Call& call) {
  auto pending = call.state<PendingDataFolder>("pending");
  if (!pending) return std::move(pending).error();
  auto database = call.state<db::Database>("database");
  if (!database) return std::move(database).error();
  std::optional<PendingChoice> choice;
  {
    auto guard = (*pending)->choice.lock();
    if (!guard) return data_folder_unavailable_error();
    // Taken out under the lock, so a choice serves one attempt; a retry after an error below needs
    // a new choice.
    choice = std::exchange(**guard, std::nullopt);
  }
  if (!choice) return CommandError::invalid(translate("error.no_data_folder_chosen"));
  const auto& app = call.app();
  if (app->app_folder.empty()) return CommandError::shell("cannot resolve the application data folder");
  const fs::path app_folder = app->app_folder;
  const fs::path current = current_folder(**database);

  auto validated = validate_data_folder(current, choice->target, true);
  if (!validated) return std::move(validated).error();
  // The folder may have changed since it was chosen, and a copy must not go into one that now
  // calls for another action.
  if (validated->action != choice->action) return CommandError::invalid(translate("error.data_folder_changed"));
  if (choice->action == DataFolderAction::Current) return router::Answer::null();
  auto old_location = read_data_location(app_folder);
  if (!old_location) return std::move(old_location).error();

  if (auto closed = shutdown::close_for_restart(app); !closed) return std::move(closed).error();

  const fs::path target = choice->target;
  const bool moving = choice->action == DataFolderAction::Move;
  move::MovePlan plan;
  plan.copy = moving;
  plan.old_location = *old_location;
  if (!paths_equal(target, app_folder)) plan.new_location.path = path_text(target);
  // Only a move records the old folder for deletion at a later start; opening another folder
  // leaves the old data in place.
  if (moving) plan.new_location.previous = path_text(current);

  std::shared_ptr<db::Database> db_state = *database;
  move::MoveSteps steps;
  steps.copy = [&]() -> Result<void> {
    // Already on the blocking pool: the copy holds the database lock to the end.
    move::ProgressThrottle throttle;
    throttle.now = [] { return std::chrono::steady_clock::now(); };
    throttle.last_sent = throttle.now();
    throttle.send = [&app](std::uint64_t copied, std::uint64_t total) {
      app->ops.emit(std::nullopt, kProgressEvent,
                    "{\"copied\":" + std::to_string(copied) + ",\"total\":" + std::to_string(total) + "}");
    };
    auto guard = db::lock_database(*db_state);
    if (!guard) return std::move(guard).error();
    // The application is already closed here, so an escaping exception would skip the way back;
    // turned into an error, it reaches the failure path.
    try {
      return move::copy_database_checked(guard.value()->get(), current, target,
                                         [&](std::uint64_t c, std::uint64_t t) { move::report_data_move_progress(throttle, c, t); });
    } catch (const std::exception& e) {
      return CommandError::invalid(translate("error.copy_data", {{"error", e.what()}}));
    }
  };
  steps.write_location = [&](const std::optional<Location>& location) {
    return write_data_location(app_folder, location.value_or(Location{}));
  };
  steps.relaunch = [&] { return shutdown::relaunch_application(app); };
  steps.remove_copy = [&]() -> Result<void> {
    QV_TRY(move::remove_data_folder_entries(target));
    remove_if_empty(target);
    return ok();
  };
  steps.resume = [&](const std::string& failure) { return shutdown::resume_catalog_recovery(app, failure); };
  steps.stay_closed = [&](const std::string& failure, const CommandError& error) {
    return shutdown::stay_closed_after_failure(app, failure, error);
  };
  if (auto moved = move::run_data_folder_move(plan, steps); !moved) return std::move(moved).error();
  // The answer goes out first; the exit follows on the main loop.
  app->ops.run_on_main([app] {
    // app is captured by value because this can run after the command has returned.
    if (auto state = app->states.get<shutdown::Shutdown>()) shutdown::exit_application(*state, 0, app->ops.exit);
    else app->ops.exit(0);
  });
  return router::Answer::null();
}

}  // namespace quorvane_lib::data_location
