// The data-folder lock against a second computer: device files in the
// application folder, quorvane.lock in the data folder renewed every 60 s,
// and the warnings sent to the interface.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <sqlite3.h>

#include "core/result.h"
#include "platform/shell/shell.h"
#include "router/call.h"

namespace quorvane_lib::data_location::lock {

inline constexpr std::int64_t kFreshMillis = 300'000;

struct LockFile {
  std::string device_id;
  std::string device_name;
  std::int64_t heartbeat = 0;
  bool operator==(const LockFile&) const = default;
};

struct DeviceIdentity {
  std::string id;
  std::string name;
};

struct OtherDevice {
  std::string name;
  std::int64_t last_active = 0;
  bool operator==(const OtherDevice&) const = default;
};

struct DataFolderWarnings {
  std::optional<OtherDevice> other_device;
  std::vector<std::string> conflict_copies;
  bool operator==(const DataFolderWarnings&) const = default;
};

struct DataFolderLockState {
  std::mutex mutex;
  std::filesystem::path data_folder;
  DeviceIdentity identity;
  bool data_folder_differs = false;
  bool released = false;
  std::optional<LockFile> remembered;
  DataFolderWarnings last_sent;
};

// The device id from `device-id` (made and stored when missing or blank) and
// the host name (`hostname_file`, "another computer" when blank).
Result<DeviceIdentity> establish_device_identity(const std::filesystem::path& app_folder,
                                                 const std::filesystem::path& hostname_file = "/proc/sys/kernel/hostname");

// A lock written by another device less than 5 minutes before `now` (or in
// the future).
bool is_fresh(const LockFile& lock, std::string_view own_id, std::int64_t now);
// None for a missing, unreadable or malformed file.
std::optional<LockFile> read_lock_file(const std::filesystem::path& file);
std::string encode_lock_file(const LockFile& lock);

struct Inspection {
  std::optional<LockFile> candidate;
  std::vector<std::string> conflict_copies;  // byte order
};
// Reads quorvane.lock, lists conflict copies and removes stray locks (the
// freshest of them may become the candidate).
Inspection inspect_data_folder(const std::filesystem::path& data_folder, std::string_view own_id, std::int64_t now);

// The other computer's lock when the folder is in use elsewhere. Consumes
// the open-anyway marker.
Result<std::optional<LockFile>> check_data_folder_lock(const std::filesystem::path& app_folder,
                                                       const std::filesystem::path& data_folder);
Result<std::optional<LockFile>> check_data_folder_lock_at(const std::filesystem::path& app_folder,
                                                          const std::filesystem::path& data_folder, std::int64_t now);

// "less than a minute ago", "1 minute ago", "N minutes ago".
std::string describe_age(std::int64_t now, std::int64_t heartbeat);
void ask_other_device(const platform::shell::AppHandle& app, const std::filesystem::path& app_folder,
                      const LockFile& other);

// One heartbeat on `state` at `now`; gives the warnings to send when they
// changed.
std::optional<DataFolderWarnings> beat(DataFolderLockState& state, std::int64_t now);

Result<void> start_data_lock_heartbeat(const platform::shell::AppHandle& app, const std::filesystem::path& app_folder,
                                       const std::filesystem::path& data_folder, bool data_folder_differs);
void write_data_folder_lock(const platform::shell::AppHandle& app);
// True when the last heartbeat found another device's fresh lock beside
// ours (the folder was opened anyway): the folder is not ours alone.
bool other_device_uses_data_folder(const platform::shell::AppHandle& app);
void beat_data_folder_lock_now(const platform::shell::AppHandle& app);
// Folds the write-ahead log in (chosen data folder only) and removes our
// lock; the caller holds the database lock.
void fold_wal_on_close(const platform::shell::AppHandle& app, sqlite3* handle);

std::string encode_warnings(const DataFolderWarnings& warnings);
router::Answer data_folder_warnings(router::Call& call);

}  // namespace quorvane_lib::data_location::lock
