// Opening quorvane.db: version probe, refusal of newer files, backups before
// an upgrade, the schema upgrade, and the shared connection state.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/poison.h"
#include "core/result.h"
#include "db/checkpoint.h"
#include "db/statement.h"

namespace quorvane_lib::db {

struct OpenedDatabase {
  std::filesystem::path path;
  Connection connection;
  bool created = false;  // this open created the schema
};

// The managed database state: one connection for the whole process, reached
// only through lock_database.
struct Database {
  std::filesystem::path path;
  std::filesystem::path vaults;
  Poisonable<Connection> connection;
  bool created = false;
  // Runs the log's checkpoints off the commits; goes before the connection.
  std::unique_ptr<CheckpointWorker> checkpoints;
};
using DatabaseGuard = Poisonable<Connection>::Guard;

// Opens (creating when missing), refuses a newer schema without touching the
// file, backs up an older one and brings it to SCHEMA_VERSION, then makes the
// indexes of OPEN_INDEX_SQL that the file lacks.
Result<OpenedDatabase> open_database(const std::filesystem::path& path);

// Blocks until the connection is free. A connection left poisoned by a body
// that ended by exception gives Invalid with the translated
// error.lock.database. The lock is not re-entrant.
Result<DatabaseGuard> lock_database(Database& database);

std::shared_ptr<Database> make_database_state(OpenedDatabase&& opened, std::filesystem::path vaults);

// Read-write, created when missing, URI names allowed, no SQLite mutex.
Result<Connection> open_connection(const std::filesystem::path& path);

// Creates or migrates the schema; gives whether it was created.
Result<bool> upgrade_database_if_needed(sqlite3* handle);
// One BEGIN IMMEDIATE transaction: the scripts, the foreign-key check and the
// new user version, or nothing at all.
Result<void> apply_schema(sqlite3* handle, std::int32_t from, bool has_tables);
DbResult<bool> has_workspaces_table(sqlite3* handle);

// VACUUM INTO backups/schema-<stamp>-v<from>-to-v32[-n].db, then prunes the
// schema backups to the 3 newest; gives the new backup's path.
Result<std::filesystem::path> backup_database_before_upgrade(sqlite3* handle, std::int32_t from,
                                                             const std::filesystem::path& folder);
bool is_schema_backup_file(const std::filesystem::directory_entry& entry);
Result<std::vector<std::filesystem::path>> list_backup_files(const std::filesystem::path& folder);

struct BackupName {
  std::string stamp;  // YYYYMMDD-HHMMSS
  std::int64_t from = 0;
  std::int64_t n = 1;  // 1 without a suffix
  auto operator<=>(const BackupName&) const = default;
};
std::optional<BackupName> parse_backup_name(std::string_view file_name);
// YYYYMMDD-HHMMSS in UTC.
std::string backup_stamp(std::int64_t millis);

// The user version stored in the file, without opening the live database:
// the header, or a copy of the file with its write-ahead log when the log is
// not empty. None when the file is missing or not an SQLite file.
Result<std::optional<std::int32_t>> probe_stored_version(const std::filesystem::path& path);
Result<std::int32_t> read_copied_user_version(const std::filesystem::path& path);

// $TMPDIR, else /tmp.
std::filesystem::path system_temp_folder();
// A new quorvane-version-<id> folder in the temporary folder, mode 0700.
Result<std::filesystem::path> create_version_probe_folder();
// Copies into a new file `to` (mode 0600) that must not exist yet and is
// never reached through a symbolic link.
Result<void> copy_file_privately(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace quorvane_lib::db
