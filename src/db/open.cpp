/*
 * Turns a path into a usable connection with a current schema. open_database first reads the
 * stored version without letting SQLite open the live file, then opens it, backs up older content,
 * runs the schema scripts in one transaction and adds the open-time indexes. That order matters: a
 * newer file is refused before anything is written, and the backup is complete before the first
 * script runs. make_database_state then moves the connection into the shared state, where
 * lock_database hands it out to one holder at a time.
 */
#include "db/open.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "diagnostics/log.h"
#include "db/schema.h"
#include "json/utf8.h"
#include "core/i18n.h"
#include "core/ids.h"
#include "vault/task_catalog.h"

namespace quorvane_lib::db {

namespace fs = std::filesystem;

namespace {

CommandError io_error(const std::error_code& ec) { return CommandError::io(ec.message()); }

Result<void> create_folders(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return io_error(ec);
  return {};
}

}  // namespace

namespace {

// Copies the file open as `in`, from its offset on, into the new file `to`;
// `in` stays open.
Result<void> copy_open_file_privately(int in, const fs::path& to) {
  int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (out < 0) return CommandError::io_errno(errno);
  int failure = 0;
  // The kernel copies without a trip through user space where it can; a
  // file system that cannot falls back to reads and writes.
  bool fallback = false;
  for (;;) {
    // With null offsets the kernel uses and advances the positions of both descriptors. A fallback
    // after some chunks have moved therefore continues where the last one ended, without repeating
    // or skipping bytes. A call may move less than the 1 GiB asked for; 0 means the end of the
    // input.
    ssize_t moved = ::copy_file_range(in, nullptr, out, nullptr, std::size_t{1} << 30, 0);
    if (moved > 0) continue;
    if (moved == 0) break;
    if (errno == EINTR) continue;
    if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP) {
      fallback = true;
    } else {
      failure = errno;
    }
    break;
  }
  char buffer[1 << 16];
  while (fallback && !failure) {
    ssize_t got = ::read(in, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      failure = errno;
      break;
    }
    if (got == 0) break;
    for (ssize_t done = 0; done < got;) {
      ssize_t put = ::write(out, buffer + done, static_cast<std::size_t>(got - done));
      if (put < 0) {
        if (errno == EINTR) continue;
        failure = errno;
        break;
      }
      done += put;
    }
    if (failure) break;
  }
  // Some file systems report a failed write only at close, so its result counts too, but an
  // earlier failure keeps its own errno. A partial file is left for the caller to remove.
  if (::close(out) != 0 && !failure) failure = errno;
  if (failure) return CommandError::io_errno(failure);
  return {};
}

// Closes a descriptor when the scope ends.
struct CloseFile {
  int fd;
  ~CloseFile() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

Result<void> copy_file_privately(const fs::path& from, const fs::path& to) {
  int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return CommandError::io_errno(errno);
  CloseFile closing{in};
  return copy_open_file_privately(in, to);
}

fs::path system_temp_folder() {
  const char* tmp = std::getenv("TMPDIR");
  if (tmp && *tmp) return fs::path(tmp);
  return fs::path("/tmp");
}

// A fresh name when one is taken, so nothing another user prepared is ever
// used.
Result<fs::path> create_version_probe_folder() {
  fs::path base = system_temp_folder();
  QV_TRY(create_folders(base));
  // Only a taken name leads to another try, and after 64 of them the result is EEXIST. Other mkdir
  // errors return at once.
  for (int attempt = 0; attempt < 64; ++attempt) {
    fs::path folder = base / ("quorvane-version-" + new_id());
    if (::mkdir(folder.c_str(), 0700) == 0) {
      // The umask can only narrow the mode; this makes it exact.
      if (::chmod(folder.c_str(), 0700) != 0) {
        // Saved first, because rmdir may overwrite errno.
        int err = errno;
        ::rmdir(folder.c_str());
        return CommandError::io_errno(err);
      }
      return folder;
    }
    if (errno != EEXIST) return CommandError::io_errno(errno);
  }
  return CommandError::io_errno(EEXIST);
}

namespace {

// Removes the probe folder with its copies when the scope ends, on error paths too. It uses the
// error code overload because a destructor must not throw.
struct RemoveFolder {
  fs::path folder;
  ~RemoveFolder() {
    std::error_code ec;
    fs::remove_all(folder, ec);  // never follows links inside the folder
  }
};

// The user version in the file header; none when the file is too short or
// not an SQLite file. `missing` tells that there is no file at all.
std::optional<std::int32_t> header_version(const fs::path& path, bool& missing, Result<void>& open_failure) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) missing = true;
    else open_failure = CommandError::io_errno(errno);
    return std::nullopt;
  }
  unsigned char header[100];
  std::size_t have = 0;
  // A read may return fewer bytes than asked, so the loop collects until the header is full. If it
  // stops short, the size test below gives none.
  while (have < sizeof header) {
    ssize_t got = ::read(fd, header + have, sizeof header - have);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    have += static_cast<std::size_t>(got);
  }
  ::close(fd);
  if (have < sizeof header) return std::nullopt;
  static const char magic[16] = {'S', 'Q', 'L', 'i', 't', 'e', ' ', 'f', 'o', 'r', 'm', 'a', 't', ' ', '3', '\0'};
  if (std::memcmp(header, magic, sizeof magic) != 0) return std::nullopt;
  // The user version is stored big-endian at offset 60: bytes 0, 0, 1, 4 give 1 * 256 + 4 = 260.
  std::uint32_t raw = (std::uint32_t{header[60]} << 24) | (std::uint32_t{header[61]} << 16) |
                      (std::uint32_t{header[62]} << 8) | std::uint32_t{header[63]};
  return static_cast<std::int32_t>(raw);
}

Result<void> apply_connection_pragmas(sqlite3* handle) {
  // First: switching to the write-ahead log reads the file, which another
  // connection may hold a moment (one closing folds its log in).
  int rc = sqlite3_busy_timeout(handle, 5000);
  if (rc != SQLITE_OK) return to_command_error(DbError::from_handle(handle, rc));
  // foreign_keys and synchronous belong to the connection, not the file, so they have to be set on
  // each open.
  for (const char* pragma : {"PRAGMA journal_mode = WAL", "PRAGMA foreign_keys = ON", "PRAGMA synchronous = NORMAL"}) {
    QV_TRY_DB(run_statement(handle, pragma));
  }
  return {};
}

Result<std::int32_t> read_user_version(sqlite3* handle) {
  return to_command_result(query_one_sql<I32Column>(handle, "PRAGMA user_version", NoParams{}));
}

// What migration 10 leaves behind of assignments that have no subject row: they
// are not carried over, so their tag links go and their events lose the link.
struct OrphanCounts {
  std::int64_t assignments = 0;
  std::int64_t tag_links = 0;
  std::int64_t events = 0;
};

constexpr std::string_view kOrphanAssignments =
    "SELECT a.id FROM study_assignments a WHERE NOT EXISTS (SELECT 1 FROM study_subjects s WHERE s.id = a.subject_id)";

// Has to run before the script of version 10, while the rows it counts are still there. With no
// such assignments it stops after the first query and the other counts stay 0.
DbResult<OrphanCounts> count_subjectless_assignments(sqlite3* handle) {
  OrphanCounts counts;
  std::string orphans(kOrphanAssignments);
  auto assignments = query_one_sql<IntColumn>(handle, "SELECT COUNT(*) FROM (" + orphans + ")", NoParams{});
  if (!assignments) return std::move(assignments).error();
  counts.assignments = assignments.value();
  if (counts.assignments == 0) return counts;
  auto tags = query_one_sql<IntColumn>(
      handle, "SELECT COUNT(*) FROM study_assignment_tags WHERE assignment_id IN (" + orphans + ")", NoParams{});
  if (!tags) return std::move(tags).error();
  counts.tag_links = tags.value();
  // One-off deadline and reminder events are left out of this count; a deadline with a recurrence
  // is included.
  auto events = query_one_sql<IntColumn>(handle,
                                         "SELECT COUNT(*) FROM study_events WHERE assignment_id IN (" + orphans +
                                             ") AND NOT (event_type IN ('deadline', 'reminder') AND recurrence IS NULL)",
                                         NoParams{});
  if (!events) return std::move(events).error();
  counts.events = events.value();
  return counts;
}

// Without tables the current schema is created directly and `from` plays no part. Otherwise the
// scripts above `from` run in ascending order: from 30, those of 31 and 32. `orphans` is set only
// when version 10 is among them and there is something to report. The transaction around all this
// comes from apply_schema.
Result<void> run_schema_scripts(sqlite3* handle, std::int32_t from, bool has_tables,
                                std::optional<OrphanCounts>& orphans) {
  if (!has_tables) {
    QV_TRY_DB(execute_batch(handle, BASE_SCHEMA_SQL));
    QV_TRY_DB(execute_batch(handle, INDEX_SCHEMA_SQL));
    return {};
  }
  for (const SchemaMigration& migration : SCHEMA_MIGRATIONS) {
    if (static_cast<std::int64_t>(static_cast<std::int32_t>(migration.version)) <= from) continue;
    if (migration.version == 10) {
      auto counts = count_subjectless_assignments(handle);
      if (!counts) return to_command_error(counts.error());
      if (counts.value().assignments > 0) orphans = counts.value();
    }
    QV_TRY_DB(execute_batch(handle, migration.sql));
  }
  return {};
}

Result<void> check_foreign_keys(sqlite3* handle) {
  auto stmt = prepare(handle, "PRAGMA foreign_key_check");
  if (!stmt) return to_command_error(stmt.error());
  auto dangling = db_query_two_texts_noparam(stmt.value());
  if (!dangling) {
    if (is_no_row(dangling.error())) return {};
    return to_command_error(dangling.error());
  }
  return CommandError::invalid("schema upgrade left a row of " + dangling.value().first + " pointing at a missing " +
                               dangling.value().second + " row");
}

bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The limit of 18 digits rules out overflow: 999999999999999999 fits in 64 signed bits, while some
// 19-digit numbers do not. Signs, blanks and empty text give none.
std::optional<std::int64_t> parse_count(std::string_view s) {
  if (!all_digits(s) || s.size() > 18) return std::nullopt;
  std::int64_t n = 0;
  for (char c : s) n = n * 10 + (c - '0');
  return n;
}

}  // namespace

// --- the state --------------------------------------------------------------

Result<DatabaseGuard> lock_database(Database& database) {
  auto guard = database.connection.lock();
  if (!guard) return CommandError::invalid(translate("error.lock.database"));
  return std::move(*guard);
}

// The checkpoint worker is built on the connection slot inside the shared state, before the opened
// connection is there. It is attached to the handle only after the move, and the lock is held
// across both steps.
std::shared_ptr<Database> make_database_state(OpenedDatabase&& opened, fs::path vaults) {
  auto database = std::make_shared<Database>();
  database->path = std::move(opened.path);
  database->vaults = std::move(vaults);
  database->created = opened.created;
  database->checkpoints = std::make_unique<CheckpointWorker>(database->connection);
  auto guard = database->connection.lock_ignoring_poison();
  *guard = std::move(opened.connection);
  if (*guard) database->checkpoints->attach(guard->get());
  return database;
}

// --- connections ------------------------------------------------------------

Result<Connection> open_connection(const fs::path& path) {
  sqlite3* raw = nullptr;
  // Without SQLite's own mutex, threads must not use the connection at the same time; in the
  // shared state the lock behind lock_database keeps them apart.
  int rc = sqlite3_open_v2(path.c_str(), &raw,
                           SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr);
  // SQLite usually hands back a handle even when opening fails. Wrapping it before the check
  // closes it on that path too, and keeps it alive while the error is read from it.
  Connection connection(raw);
  if (rc != SQLITE_OK) return to_command_error(DbError::from_handle(raw, rc));
  return connection;
}

// Tells an existing database from an empty one. The user version alone could not, since a new file
// reports one as well, namely 0.
DbResult<bool> has_workspaces_table(sqlite3* handle) {
  auto count = query_one_sql<IntColumn>(
      handle, "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = 'workspaces'", NoParams{});
  if (!count) return std::move(count).error();
  return count.value() > 0;
}

Result<std::int32_t> read_copied_user_version(const fs::path& path) {
  auto connection = open_connection(path);
  if (!connection) return std::move(connection).error();
  // The copy is thrown away: folding its log back on close would only write
  // and sync a file nobody reads.
  sqlite3_db_config(connection.value().get(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  return read_user_version(connection.value().get());
}

Result<std::optional<std::int32_t>> probe_stored_version(const fs::path& path) {
  // The log is opened before the header is read. A connection that closes
  // last folds the log into the file and then deletes it: a log gone by then
  // has its versions in the header, and one open here keeps what it held
  // while the file is copied.
  fs::path wal = path;
  wal += "-wal";
  CloseFile log{::open(wal.c_str(), O_RDONLY | O_CLOEXEC)};
  // A missing log is normal. Other failures stop the probe, since a newer version waiting in the
  // log could go unseen.
  if (log.fd < 0 && errno != ENOENT) return CommandError::io_errno(errno);

  Result<void> open_failure;
  bool missing = false;
  std::optional<std::int32_t> version = header_version(path, missing, open_failure);
  if (!open_failure) return std::move(open_failure).error();
  if (missing) return version;

  // A write-ahead log can hold a newer user version than the header. It is
  // read from copies, so the live files are never opened by SQLite here.
  struct stat info {};
  if (log.fd < 0 || ::fstat(log.fd, &info) != 0 || info.st_size <= 0) return version;

  auto folder = create_version_probe_folder();
  if (!folder) return std::move(folder).error();
  RemoveFolder cleanup{folder.value()};
  fs::path copy = folder.value() / "quorvane.db";
  // SQLite finds a log by name, so this one must be the copied database's name plus -wal.
  fs::path copy_wal = folder.value() / "quorvane.db-wal";
  QV_TRY(copy_file_privately(path, copy));
  // Uses the descriptor opened at the start, whose position is still 0, rather than the path,
  // which may by now be gone or name a new log.
  QV_TRY(copy_open_file_privately(log.fd, copy_wal));
  // A log deleted meanwhile was folded into the file first, maybe while the
  // file was copied, so the two copies need not match. The header read now
  // holds everything the log did.
  auto folded = [&] {
    // A link count of 0 means the name was deleted while this descriptor kept the content alive.
    struct stat now {};
    return ::fstat(log.fd, &now) == 0 && now.st_nlink == 0;
  };
  auto header_now = [&]() -> Result<std::optional<std::int32_t>> {
    Result<void> failure;
    bool gone = false;
    std::optional<std::int32_t> again = header_version(path, gone, failure);
    if (!failure) return std::move(failure).error();
    return again;
  };
  if (folded()) return header_now();
  auto copied = read_copied_user_version(copy);
  if (!copied) {
    // The file may have changed during the copy and the log been deleted only after the first
    // test, so this is asked again before the read error counts.
    if (folded()) return header_now();
    return std::move(copied).error();
  }
  return std::optional(copied.value());
}

// --- schema -----------------------------------------------------------------

Result<void> apply_schema(sqlite3* handle, std::int32_t from, bool has_tables) {
  // IMMEDIATE takes the write lock now, so a competing writer is met before any script has run. A
  // failure here needs no rollback, since no transaction began.
  QV_TRY_DB(run_statement(handle, "BEGIN IMMEDIATE"));
  std::optional<OrphanCounts> orphans;
  // The commit is one of the steps, so a failed commit is rolled back like a failed script. The
  // version is written in the same transaction: a rollback leaves the old number with the old
  // tables, and the next open can try again.
  auto steps = [&]() -> Result<void> {
    QV_TRY(run_schema_scripts(handle, from, has_tables, orphans));
    QV_TRY(check_foreign_keys(handle));
    QV_TRY_DB(run_statement(handle, "PRAGMA user_version = " + std::to_string(SCHEMA_VERSION)));
    QV_TRY_DB(run_statement(handle, "COMMIT"));
    return {};
  };
  auto done = steps();
  if (!done) {
    (void)run_statement(handle, "ROLLBACK");
    return done;
  }
  // Reported only after the commit, so the log never tells of removals that were rolled back.
  if (orphans) {
    diagnostics::log_backend_info("schema upgrade to version 10 dropped " + std::to_string(orphans->assignments) +
                " assignments without a subject: removed " + std::to_string(orphans->tag_links) +
                " of their tag links and kept " + std::to_string(orphans->events) +
                " of their events without the link");
  }
  return {};
}

// True means only that the tables were created here; a migrated and an already current database
// both give false. A file at version 32 but without the workspaces table still gets the base
// schema.
Result<bool> upgrade_database_if_needed(sqlite3* handle) {
  auto version = read_user_version(handle);
  if (!version) return std::move(version).error();
  auto tables = to_command_result(has_workspaces_table(handle));
  if (!tables) return std::move(tables).error();
  const std::int32_t from = version.value();
  const bool has_tables = tables.value();
  if (has_tables && from >= SCHEMA_VERSION) return false;

  // foreign_keys can only change outside a transaction.
  auto foreign_keys = to_command_result(query_one_sql<BoolColumn>(handle, "PRAGMA foreign_keys", NoParams{}));
  if (!foreign_keys) return std::move(foreign_keys).error();
  // With enforcement off, the scripts may pass through states with dangling references;
  // check_foreign_keys tests the result before the commit.
  QV_TRY_DB(run_statement(handle, "PRAGMA foreign_keys = 0"));
  auto applied = apply_schema(handle, from, has_tables);
  // Scripts switch CHECK enforcement off around their column additions; a
  // script that failed half-way must not leave it off.
  auto checks = run_statement(handle, "PRAGMA ignore_check_constraints = 0");
  // Puts back the value found above, not simply on. The outcome of the line before is held in
  // `checks` so that its failure cannot skip this one, and the scripts' own error is looked at
  // last.
  QV_TRY_DB(run_statement(handle, foreign_keys.value() ? "PRAGMA foreign_keys = 1" : "PRAGMA foreign_keys = 0"));
  QV_TRY_DB(std::move(checks));
  if (!applied) return std::move(applied).error();
  if (!has_tables) return true;

  // Every catalog is written again after an upgrade, trashed workspaces too.
  auto stmt = prepare(handle, "SELECT id FROM workspaces");
  if (!stmt) return to_command_error(stmt.error());
  auto rows = db_query_rows(stmt.value(), NoParams{});
  if (!rows) return to_command_error(rows.error());
  auto ids = collect_rows(rows.value(), [](const Row& row) { return row_text(row, 0); });
  if (!ids) return to_command_error(ids.error());
  for (const std::string& id : ids.value()) vault::task_catalog::mark_catalog_changed(id);
  return false;
}

// --- backups ----------------------------------------------------------------

std::string backup_stamp(std::int64_t millis) {
  // Negative times are clamped to 0 and milliseconds are cut off: 1999 becomes second 1. The
  // fixed-width fields make text order equal time order, which the pruning of backups relies on.
  time_t seconds = static_cast<time_t>(std::max<std::int64_t>(millis, 0) / 1000);
  struct tm utc {};
  gmtime_r(&seconds, &utc);
  char text[32];
  std::snprintf(text, sizeof text, "%04d%02d%02d-%02d%02d%02d", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                utc.tm_hour, utc.tm_min, utc.tm_sec);
  return text;
}

std::optional<BackupName> parse_backup_name(std::string_view name) {
  // schema-YYYYMMDD-HHMMSS-v<from>-to-v<to>[-<n>].db
  constexpr std::string_view prefix = "schema-", suffix = ".db";
  if (name.size() < prefix.size() + suffix.size() || !name.starts_with(prefix) || !name.ends_with(suffix))
    return std::nullopt;
  std::string_view rest = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
  // The stamp takes positions 0 to 14 and "-v" positions 15 and 16, hence the 17 removed below.
  // What then remains, such as 31-to-v32-2, gives from 31 and n 2. The target version must be a
  // number but is not kept.
  if (rest.size() < 16 || !all_digits(rest.substr(0, 8)) || rest[8] != '-' || !all_digits(rest.substr(9, 6)) ||
      rest.substr(15, 2) != "-v")
    return std::nullopt;
  BackupName parsed;
  parsed.stamp = std::string(rest.substr(0, 15));
  rest.remove_prefix(17);
  std::size_t to = rest.find("-to-v");
  if (to == std::string_view::npos) return std::nullopt;
  auto from = parse_count(rest.substr(0, to));
  if (!from) return std::nullopt;
  parsed.from = *from;
  rest.remove_prefix(to + 5);
  std::size_t dash = rest.find('-');
  if (!parse_count(rest.substr(0, dash))) return std::nullopt;
  if (dash != std::string_view::npos) {
    auto n = parse_count(rest.substr(dash + 1));
    if (!n) return std::nullopt;
    parsed.n = *n;
  }
  return parsed;
}

// Links are not followed, so a link to a regular file does not count. The test is looser than
// parse_backup_name: schema-old.db is listed here but will not be pruned.
bool is_schema_backup_file(const fs::directory_entry& entry) {
  std::error_code ec;
  if (!fs::is_regular_file(entry.symlink_status(ec)) || ec) return false;
  const fs::path& path = entry.path();
  if (path.extension() != ".db") return false;
  std::string name = path.filename().native();
  return json::is_valid_utf8(name) && name.size() >= 7 && name.starts_with("schema-");
}

Result<std::vector<fs::path>> list_backup_files(const fs::path& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return io_error(ec);
  std::vector<fs::path> found;
  for (fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;  // an unreadable entry ends nothing but itself
    if (is_schema_backup_file(*it)) found.push_back(it->path());
  }
  return found;
}

Result<fs::path> backup_database_before_upgrade(sqlite3* handle, std::int32_t from, const fs::path& folder) {
  QV_TRY(create_folders(folder));
  const std::string stem = "schema-" + backup_stamp(now_millis()) + "-v" + std::to_string(from) + "-to-v" +
                           std::to_string(SCHEMA_VERSION);
  fs::path target = folder / (stem + ".db");
  // Backups made within one second can share a stamp. Suffixes start at 2 because a name without
  // one parses as n = 1, which keeps them in order of creation when sorted.
  for (int n = 2;; ++n) {
    std::error_code ec;
    (void)fs::symlink_status(target, ec);
    if (ec) break;  // nothing of that name
    target = folder / (stem + "-" + std::to_string(n) + ".db");
  }
  if (!json::is_valid_utf8(target.native())) return CommandError::invalid("the backup path is not valid UTF-8");
  // The copy includes content still in the write-ahead log, which copying the main file alone
  // would miss. VACUUM cannot run inside a transaction, so this has to come before apply_schema
  // begins one.
  QV_TRY_DB(execute_sql(handle, "VACUUM INTO ?1", OneText{target.native()}));

  // Keep the 3 newest by (stamp, from-version, n); a name that does not parse
  // is not ours to delete.
  auto listed = list_backup_files(folder);
  if (!listed) return std::move(listed).error();
  std::vector<std::pair<BackupName, fs::path>> backups;
  for (const fs::path& path : listed.value()) {
    if (auto parsed = parse_backup_name(path.filename().native())) backups.emplace_back(*parsed, path);
  }
  if (backups.size() > 3) {
    std::sort(backups.begin(), backups.end());
    // The oldest come first: with 5 backups, indexes 0 and 1 are removed.
    for (std::size_t i = 0; i + 3 < backups.size(); ++i) {
      std::error_code ec;
      fs::remove(backups[i].second, ec);
      if (ec) return io_error(ec);
    }
  }
  return target;
}

// --- open -------------------------------------------------------------------

Result<OpenedDatabase> open_database(const fs::path& path) {
  auto probed = probe_stored_version(path);
  if (!probed) return std::move(probed).error();
  // None passes this test: a missing or empty file gets its schema further down, and other content
  // is left for SQLite to judge.
  if (probed.value() && *probed.value() > SCHEMA_VERSION)
    return CommandError::newer_database(static_cast<std::uint32_t>(*probed.value()),
                                        static_cast<std::uint32_t>(SCHEMA_VERSION));

  if (path.has_parent_path()) QV_TRY(create_folders(path.parent_path()));
  auto connection = open_connection(path);
  if (!connection) return std::move(connection).error();
  sqlite3* handle = connection.value().get();
  QV_TRY(apply_connection_pragmas(handle));

  // Read again through the live connection, since another process may have changed the file after
  // the probe.
  auto version = read_user_version(handle);
  if (!version) return std::move(version).error();
  auto tables = to_command_result(has_workspaces_table(handle));
  if (!tables) return std::move(tables).error();
  // Only existing tables of an older version are backed up; an empty file has nothing to keep. A
  // failed backup ends the open, so no migration runs without one.
  if (tables.value() && version.value() < SCHEMA_VERSION) {
    fs::path folder = (path.has_parent_path() ? path.parent_path() : fs::path(".")) / "backups";
    auto backup = backup_database_before_upgrade(handle, version.value(), folder);
    if (!backup) return std::move(backup).error();
  }
  auto created = upgrade_database_if_needed(handle);
  if (!created) return std::move(created).error();
  QV_TRY_DB(execute_batch(handle, OPEN_INDEX_SQL));
  return OpenedDatabase{path, std::move(connection).value(), created.value()};
}

}  // namespace quorvane_lib::db
