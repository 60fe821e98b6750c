/*
 * Detects a second computer using the same data folder through small lock files holding a device
 * id, a name and a time. check_data_folder_lock looks once and reports another device's fresh
 * lock; start_data_lock_heartbeat registers the shared state, and its thread then renews our lock
 * and looks for others every minute. The interface hears only of changed warnings and can ask for
 * the last ones. The state's mutex keeps beats, queries and the release in fold_wal_on_close
 * apart. The lock only informs: nothing here stops another program from writing.
 */
#include "data_location/lock/lock.h"

#include <pthread.h>

#include <chrono>
#include <system_error>
#include <thread>

#include "db/statement.h"
#include "diagnostics/log.h"
#include "json/json.h"
#include "json/utf8.h"
#include "core/atomic_file.h"
#include "core/i18n.h"
#include "core/read_file.h"
#include "core/ids.h"
#include "platform/dialogs/message.h"
#include "data_location/location.h"

namespace quorvane_lib::data_location::lock {

namespace fs = std::filesystem;
namespace dialogs = platform::dialogs;

// Other computers read these keys from the shared folder, so they have to stay the same on all of
// them.
inline auto json_mapping(json::tag<LockFile>) {
  return json::record<LockFile>("LockFile", json::field("deviceId", &LockFile::device_id),
                                json::field("deviceName", &LockFile::device_name),
                                json::field("heartbeat", &LockFile::heartbeat));
}
inline auto json_mapping(json::tag<OtherDevice>) {
  return json::record<OtherDevice>("OtherDevice", json::field("name", &OtherDevice::name),
                                   json::field("lastActive", &OtherDevice::last_active));
}
inline auto json_mapping(json::tag<DataFolderWarnings>) {
  return json::record<DataFolderWarnings>("DataFolderWarnings",
                                          json::field("otherDevice", &DataFolderWarnings::other_device),
                                          json::field("conflictCopies", &DataFolderWarnings::conflict_copies));
}

namespace {

// inspect_data_folder repeats this name as a literal to tell the real lock from strays; change
// both together, or it would delete the real lock.
constexpr std::string_view kLockName = "quorvane.lock";
constexpr std::string_view kEvent = "quorvane://data-folder-warnings";

// Unlike std::isspace, this ignores the locale and is defined for negative char values, which
// UTF-8 bytes can be.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Text that is all blanks gives an empty string, which establish_device_identity treats as
// missing.
std::string trim(std::string s) {
  std::size_t b = 0, e = s.size();
  while (b < e && is_space(s[b])) ++b;
  while (e > b && is_space(s[e - 1])) --e;
  return s.substr(b, e - b);
}

// Bytes outside A to Z stay as they are, so multi-byte UTF-8 characters survive.
std::string lower_ascii(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

bool ends_with(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

Result<DeviceIdentity> establish_device_identity(const fs::path& app_folder, const fs::path& hostname_file) {
  DeviceIdentity identity;
  const fs::path id_file = app_folder / "device-id";
  // An id that is not valid UTF-8 counts as missing and is replaced.
  if (auto text = read_whole_file(id_file); text && json::is_valid_utf8(*text)) identity.id = trim(*text);
  if (identity.id.empty()) {
    identity.id = new_id();
    // The id has to be stored: with a new one at each start, this computer would take its own
    // earlier lock for another device's.
    QV_TRY(write_file_atomically(id_file, identity.id));
  }
  // The name is only shown to people, so an unreadable host file is no error and bad bytes are
  // merely replaced.
  if (auto host = read_whole_file(hostname_file)) identity.name = trim(json::to_valid_utf8(*host));
  if (identity.name.empty()) identity.name = "another computer";
  return identity;
}

// An age of 299,999 ms is fresh, 300,000 ms is not. That span covers five 60-second beats, so one
// late beat does not free the folder.
bool is_fresh(const LockFile& lock, std::string_view own_id, std::int64_t now) {
  return lock.device_id != own_id && now - lock.heartbeat < kFreshMillis;
}

std::optional<LockFile> read_lock_file(const fs::path& file) {
  auto text = read_whole_file(file);
  if (!text) return std::nullopt;
  auto lock = json::read_document<LockFile>(*text, {json::Input::Bytes});
  if (!lock) return std::nullopt;
  return std::move(lock).value();
}

std::string encode_lock_file(const LockFile& lock) { return json::to_compact_string(lock); }
std::string encode_warnings(const DataFolderWarnings& warnings) { return json::to_compact_string(warnings); }

Inspection inspect_data_folder(const fs::path& data_folder, std::string_view own_id, std::int64_t now) {
  Inspection result;
  if (auto lock = read_lock_file(data_folder / kLockName); lock && is_fresh(*lock, own_id, now)) result.candidate = lock;
  std::error_code ec;
  // If the folder cannot be listed, the result still carries what the main lock said.
  fs::directory_iterator it(data_folder, ec);
  if (!ec) {
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) break;
      std::string name = json::to_valid_utf8(it->path().filename().string());
      std::string low = lower_ascii(name);
      // Case is ignored: "Quorvane (1).db" is a conflict copy and "quorvane-2.lock" a stray lock,
      // while "quorvane.db-wal" is neither.
      if (low.rfind("quorvane", 0) != 0) continue;
      if (ends_with(low, ".db") && low != "quorvane.db") {
        result.conflict_copies.push_back(name);
      } else if (ends_with(low, ".lock") && low != "quorvane.lock") {
        // Read before the removal below, which happens whether the stray is fresh, stale, ours or
        // malformed. Later inspections cannot see it again, so `beat` has to remember the
        // candidate.
        if (auto stray = read_lock_file(it->path()); stray && is_fresh(*stray, own_id, now)) {
          if (!result.candidate || stray->heartbeat > result.candidate->heartbeat) result.candidate = stray;
        }
        std::error_code ignored;
        fs::remove(it->path(), ignored);
      }
    }
  }
  // Directory order is unspecified; unsorted, the same files could look like a change to `beat`
  // and be sent again.
  std::sort(result.conflict_copies.begin(), result.conflict_copies.end());
  return result;
}

Result<std::optional<LockFile>> check_data_folder_lock_at(const fs::path& app_folder, const fs::path& data_folder,
                                                          std::int64_t now) {
  auto identity = establish_device_identity(app_folder);
  if (!identity) return std::move(identity).error();
  Inspection inspection = inspect_data_folder(data_folder, identity.value().id, now);
  const fs::path marker_file = app_folder / "open-anyway";
  std::optional<std::string> marker = read_whole_file(marker_file);
  // The marker is used up even when no other device is found, so it excuses one start only. If it
  // cannot be removed the check fails, as it would otherwise keep excusing later starts.
  if (marker) {
    std::error_code ec;
    fs::remove(marker_file, ec);
    if (ec) return CommandError::io(ec.message());
  }
  if (!inspection.candidate) return std::optional<LockFile>();
  // The marker holds a device id, so consent given for one computer does not cover another.
  if (marker && *marker == inspection.candidate->device_id) return std::optional<LockFile>();
  return inspection.candidate;
}

Result<std::optional<LockFile>> check_data_folder_lock(const fs::path& app_folder, const fs::path& data_folder) {
  return check_data_folder_lock_at(app_folder, data_folder, now_millis());
}

// Whole minutes, rounded down: 59,999 ms gives 0 and 150,000 ms gives 2. A heartbeat in the
// future, from a clock running ahead, is treated as age 0.
std::string describe_age(std::int64_t now, std::int64_t heartbeat) {
  std::int64_t minutes = std::max<std::int64_t>(now - heartbeat, 0) / 60'000;
  if (minutes == 0) return translate("dialog.other_device.less_than_a_minute_ago");
  if (minutes == 1) return translate("dialog.other_device.one_minute_ago");
  std::string n = std::to_string(minutes);
  return translate("dialog.other_device.minutes_ago", {{"minutes", n}});
}

void ask_other_device(const platform::shell::AppHandle& app, const fs::path& app_folder, const LockFile& other) {
  std::vector<std::string> buttons = {translate("dialog.retry"), translate("dialog.other_device.open_anyway"),
                                      translate("dialog.quit")};
  prepare_start_up_dialog(app);
  std::string when = describe_age(now_millis(), other.heartbeat);
  dialogs::MessageDialog dialog{dialogs::MessageKind::Warning, translate("dialog.other_device.title"),
                                translate("dialog.other_device.message", {{"device", other.device_name}, {"when", when}}),
                                std::move(buttons)};
  dialogs::show_message_dialog(std::move(dialog), [app, app_folder, other](std::optional<std::size_t> button) {
    if (button == 1) {
      // Written before the relaunch, because the new process reads it in
      // check_data_folder_lock_at. If the write fails the restart goes on, and the question may
      // simply come back.
      if (auto written = write_file_atomically(app_folder / "open-anyway", other.device_id); !written)
        diagnostics::log_backend_warning("cannot remember to open the folder anyway: " +
                                         fmt_command_error(written.error()));
      return restart_after_start_up_dialog(app);
    }
    if (button == 0) return restart_after_start_up_dialog(app);
    quit_after_start_up_dialog(app);
  });
}

// The caller holds `state.mutex`. Once released, a beat must do nothing, or it would put back the
// lock that fold_wal_on_close removed.
std::optional<DataFolderWarnings> beat(DataFolderLockState& state, std::int64_t now) {
  if (state.released) return std::nullopt;
  Inspection inspection = inspect_data_folder(state.data_folder, state.identity.id, now);
  // Without a new candidate the old one is kept until it ages out. This is needed because our own
  // write below replaces the other device's lock, so the next look may find only ours.
  if (inspection.candidate) state.remembered = inspection.candidate;
  // Greater than kFreshMillis - 1 means 300,000 ms or more, the exact opposite of the test in
  // is_fresh.
  if (state.remembered &&
      (state.remembered->device_id == state.identity.id || now - state.remembered->heartbeat > kFreshMillis - 1))
    state.remembered.reset();

  LockFile own{state.identity.id, state.identity.name, now};
  if (auto written = write_file_atomically(state.data_folder / kLockName, encode_lock_file(own)); !written)
    diagnostics::log_backend_warning("cannot write the data folder lock: " + fmt_command_error(written.error()));

  DataFolderWarnings warnings;
  if (state.remembered) warnings.other_device = OtherDevice{state.remembered->device_name, state.remembered->heartbeat};
  warnings.conflict_copies = std::move(inspection.conflict_copies);
  // The first beat sends nothing if there is nothing to warn of, as `last_sent` starts empty. A
  // warning that goes away is a change too and is sent.
  if (warnings == state.last_sent) return std::nullopt;
  state.last_sent = warnings;
  return warnings;
}

namespace {

void beat_and_emit(const platform::shell::AppHandle& app, bool clear_released) {
  auto state = app->states.get<DataFolderLockState>();
  if (!state) return;
  std::optional<DataFolderWarnings> changed;
  {
    std::lock_guard lock(state->mutex);
    if (clear_released) state->released = false;
    changed = beat(*state, now_millis());
  }
  // Sent after the mutex is let go, so a listener that calls back into data_folder_warnings cannot
  // deadlock.
  if (changed && app->ops.emit) app->ops.emit(std::nullopt, std::string(kEvent), encode_warnings(*changed));
}

}  // namespace

void write_data_folder_lock(const platform::shell::AppHandle& app) { beat_and_emit(app, false); }

// Answers from the last beat without reading the disk, so it can lag by about a minute.
bool other_device_uses_data_folder(const platform::shell::AppHandle& app) {
  auto state = app->states.get<DataFolderLockState>();
  if (!state) return false;
  std::lock_guard lock(state->mutex);
  return state->remembered.has_value();
}
// Undoes the release made by fold_wal_on_close and writes the lock at once; until then the timed
// beats do nothing.
void beat_data_folder_lock_now(const platform::shell::AppHandle& app) { beat_and_emit(app, true); }

Result<void> start_data_lock_heartbeat(const platform::shell::AppHandle& app, const fs::path& app_folder,
                                       const fs::path& data_folder, bool data_folder_differs) {
  auto identity = establish_device_identity(app_folder);
  if (!identity) return std::move(identity).error();
  auto state = std::make_shared<DataFolderLockState>();
  state->data_folder = data_folder;
  state->identity = std::move(identity).value();
  state->data_folder_differs = data_folder_differs;
  // Must precede the first beat, which looks the state up and would silently do nothing without
  // it.
  app->states.manage(state);
  write_data_folder_lock(app);
  try {
    // The thread is never stopped: it owns a copy of `app` and runs until the process ends.
    std::thread([app] {
      pthread_setname_np(pthread_self(), "data-lock");
      for (;;) {
        std::this_thread::sleep_for(std::chrono::seconds(60));
        write_data_folder_lock(app);
      }
    }).detach();
  } catch (const std::system_error& e) {
    return CommandError::io(e.what());
  }
  return ok();
}

void fold_wal_on_close(const platform::shell::AppHandle& app, sqlite3* handle) {
  auto state = app->states.get<DataFolderLockState>();
  if (!state) return;
  // Waits for a running beat to finish, so none can write the lock after its removal. The caller
  // already holds the database lock, so code holding this mutex must not wait for that one.
  std::lock_guard lock(state->mutex);
  if (state->data_folder_differs) {
    std::optional<CommandError> failure;
    // A short wait keeps closing from stalling on a busy database; 5000 ms is set again below,
    // even after a failed checkpoint.
    if (sqlite3_busy_timeout(handle, 250) != SQLITE_OK) {
      failure = CommandError::database(sqlite3_errmsg(handle));
    } else {
      auto busy = db::query_one_sql<db::IntColumn>(handle, "PRAGMA wal_checkpoint(TRUNCATE)", db::NoParams{});
      if (!busy) failure = db::to_command_error(busy.error());
      else if (busy.value() != 0) failure = CommandError::invalid(translate("error.database_busy_on_fold"));
      if (sqlite3_busy_timeout(handle, 5000) != SQLITE_OK && !failure)
        failure = CommandError::database(sqlite3_errmsg(handle));
    }
    if (failure) diagnostics::log_backend_warning("cannot fold the write-ahead log in: " + fmt_command_error(*failure));
  }
  // Set even when folding failed, since that is only logged.
  state->released = true;
  const fs::path file = state->data_folder / kLockName;
  // Another device may have overwritten the file since our last beat, so it is deleted only while
  // it still carries our id.
  if (auto lock_file = read_lock_file(file); lock_file && lock_file->device_id == state->identity.id) {
    std::error_code ignored;
    fs::remove(file, ignored);
  }
}

// Gives the interface the current warnings even if it missed the event. Without a registered state
// the answer is an empty set of warnings.
router::Answer data_folder_warnings(router::Call& call) {
  DataFolderWarnings warnings;
  if (auto state = call.app()->states.get<DataFolderLockState>()) {
    std::lock_guard lock(state->mutex);
    warnings = state->last_sent;
  }
  return router::Answer::json(encode_warnings(warnings));
}

}  // namespace quorvane_lib::data_location::lock
