/*
 * Brings a database's older Markdown page files to the current vault format, holding the database
 * lock throughout. upgrade_vault_format stops at once if the stored version is high enough;
 * otherwise it lists the old pages, backs up the database and vault folders, converts page by page
 * and stores the version last. A page that fails with an Invalid error is logged and keeps its
 * file. Any other error ends the run before the version is stored, so a later call starts again.
 */
#include "vault/upgrade/upgrade.h"

#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <ctime>
#include <string>
#include <system_error>
#include <vector>

#include "core/ids.h"
#include "data_location/move/tree.h"
#include "db/statement.h"
#include "diagnostics/log.h"
#include "json/utf8.h"
#include "vault/page_io.h"
#include "vault/paths.h"

namespace quorvane_lib::vault::upgrade {

namespace fs = std::filesystem;
namespace move = data_location::move;

namespace {

constexpr std::string_view version_key = "vault_format_version";

// UTC with fixed-width fields, so backup folder names sort by time and do not shift with the local
// zone.
std::string utc_stamp() {
  std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm parts{};
  gmtime_r(&now, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &parts);
  return text;
}

std::string trimmed(std::string_view s) {
  const char* space = " \t\n\r\f\v";
  std::size_t start = s.find_first_not_of(space);
  if (start == std::string_view::npos) return {};
  std::size_t end = s.find_last_not_of(space);
  return std::string(s.substr(start, end - start + 1));
}

// A missing row, or a value that is not wholly a number, counts as not upgraded rather than as an
// error. After trimming, " 3\n" gives true, while "2" and "3a" give false.
Result<bool> already_upgraded(sqlite3* conn) {
  auto stmt = db::prepare(conn, "SELECT value FROM settings WHERE workspace_id IS NULL AND key = ?1");
  if (!stmt) return db::to_command_error(stmt.error());
  auto value = db::db_query_one<db::TextColumn>(*stmt, db::OneText{version_key});
  if (!value) {
    if (db::is_no_row(value.error())) return false;
    return db::to_command_error(value.error());
  }
  std::string text = trimmed(*value);
  std::int64_t version = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), version);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return false;
  return version > 2;
}

// All ids are collected before any page is converted, so changes to file_path cannot disturb the
// query that filters on it.
Result<std::vector<std::string>> legacy_pages(sqlite3* conn) {
  auto stmt = db::prepare(conn,
                          "SELECT id FROM pages WHERE page_type = 'markdown' AND file_path IS NOT NULL "
                          "AND file_path NOT GLOB '*.quorvane' ORDER BY created_at");
  if (!stmt) return db::to_command_error(stmt.error());
  auto rows = db::db_query_rows(*stmt, db::NoParams{});
  if (!rows) return db::to_command_error(rows.error());
  return db::to_command_result(db::collect_rows(*rows, [](const db::Row& row) { return db::row_text(row, 0); }));
}

// Updates first and inserts only when no row changed. SQLite treats NULLs as distinct in a unique
// index, so an upsert keyed on the NULL workspace_id would not find the existing row.
Result<void> store_version(sqlite3* conn) {
  const std::string value = std::to_string(current_vault_format);
  auto update = db::prepare(conn,
                            "UPDATE settings SET value = ?2, updated_at = ?3 WHERE workspace_id IS NULL AND key = ?1");
  if (!update) return db::to_command_error(update.error());
  const db::SqlParams params{version_key, value, now_millis()};
  auto changed = db::db_execute(*update, db::ParamList{params});
  if (!changed) return db::to_command_error(changed.error());
  if (*changed > 0) return ok();
  auto insert = db::prepare(conn,
                            "INSERT INTO settings (id, workspace_id, key, value, updated_at) VALUES (?1, NULL, ?2, ?3, ?4)");
  if (!insert) return db::to_command_error(insert.error());
  const db::SqlParams row{new_id(), version_key, value, now_millis()};
  auto inserted = db::db_execute(*insert, db::ParamList{row});
  if (!inserted) return db::to_command_error(inserted.error());
  return ok();
}

// A folder name taken from a database id: one plain name only, since a
// restored catalog can put anything there.
bool is_plain_name(std::string_view id) {
  // "." and ".." contain no slash and need their own tests. A NUL would cut the path short in
  // system calls.
  return !id.empty() && id != "." && id != ".." && id.find('/') == std::string_view::npos &&
         id.find('\0') == std::string_view::npos;
}

Result<void> convert_page(sqlite3* conn, const std::string& page_id) {
  auto path = resolve_page_file_path(conn, page_id);
  if (!path) return std::move(path).error();
  std::error_code ec;
  bool present = fs::exists(*path, ec);
  // exists() also returns false when the check itself fails; without this test an unreadable file
  // would be handled as a missing one.
  if (ec) return CommandError::io(path->string() + ": " + ec.message());
  // With no file there is nothing to encode, so only the page's path is set.
  if (!present) return set_page_file_path(conn, page_id);
  // The new contents are complete before relocation starts, so a page that cannot be encoded never
  // gets that far.
  auto bytes = encode_page_file(conn, page_id);
  if (!bytes) return std::move(bytes).error();
  return relocate_page_file(conn, page_id, *bytes);
}

}  // namespace

// Fills a new folder with quorvane.db, a "vaults" tree, and "external-vaults/<id>" for each
// workspace stored elsewhere. An error part way leaves what was already written in place.
Result<void> backup_before_upgrade(sqlite3* conn, const fs::path& vaults, const fs::path& backups) {
  const fs::path folder = backups / ("vault-format-v" + std::to_string(current_vault_format) + "-" + utc_stamp());
  // A backup inside the vaults would become part of the tree being copied.
  if (move::lies_under(folder, vaults))
    return CommandError::invalid("the backup directory must not live inside the vaults it backs up");

  // Check every id used as a folder name before anything is written.
  auto workspaces = move::list_workspace_vault_paths(conn);
  if (!workspaces) return std::move(workspaces).error();
  for (const auto& [id, stored] : *workspaces) {
    // These are copied with the vaults tree, so their ids never become folder names.
    if (move::lies_under(fs::path(stored), vaults)) continue;
    std::error_code ec;
    if (fs::exists(fs::path(stored), ec) && !is_plain_name(id))
      return CommandError::invalid("workspace id \"" + json::to_valid_utf8(id) + "\" is not a plain folder name");
  }

  std::error_code ec;
  fs::create_directories(backups, ec);
  if (ec) return CommandError::io(backups.string() + ": " + ec.message());
  // Unlike create_directories, mkdir fails if the folder exists, so two backups in the same second
  // cannot mix.
  if (::mkdir(folder.c_str(), 0777) != 0) return CommandError::io(folder.string() + ": " + std::strerror(errno));

  const fs::path database = folder / "quorvane.db";
  if (!json::is_valid_utf8(database.native())) return CommandError::invalid("the backup path is not valid UTF-8");
  // VACUUM INTO writes a consistent copy that includes changes still in the write-ahead log, which
  // copying the database file alone could miss. SQLite refuses it inside a transaction, so the
  // caller must not have one open.
  auto vacuum = db::prepare(conn, "VACUUM INTO ?1");
  if (!vacuum) return db::to_command_error(vacuum.error());
  auto vacuumed = db::db_execute(*vacuum, db::OneText{database.native()});
  if (!vacuumed) return db::to_command_error(vacuumed.error());

  QV_TRY(move::copy_folder_tree(vaults, folder / "vaults", {}));
  for (const auto& [id, stored] : *workspaces) {
    fs::path path(stored);
    if (move::lies_under(path, vaults)) continue;
    // A workspace folder that is gone is skipped, but one that cannot be checked fails the backup.
    if (!fs::exists(path, ec)) {
      if (ec) return CommandError::io(path.string() + ": " + ec.message());
      continue;
    }
    QV_TRY(move::copy_folder_tree(path, folder / "external-vaults" / id, {}));
  }
  return ok();
}

// Call it without holding the database lock, which it takes itself.
Result<void> upgrade_vault_format(db::Database& database, const fs::path& backups) {
  auto guard = db::lock_database(database);
  if (!guard) return std::move(guard).error();
  sqlite3* conn = guard.value()->get();

  auto done = already_upgraded(conn);
  if (!done) return std::move(done).error();
  if (*done) return ok();

  auto pages = legacy_pages(conn);
  if (!pages) return std::move(pages).error();
  // With no old pages there is no backup, yet the version is still stored, so later calls return
  // early.
  if (!pages->empty()) {
    QV_TRY(backup_before_upgrade(conn, database.vaults, backups));
    for (const std::string& page_id : *pages) {
      auto converted = convert_page(conn, page_id);
      if (converted) continue;
      // Invalid concerns this page alone and lets the others go on.
      if (converted.error().kind != CommandError::Kind::Invalid) return std::move(converted).error();
      diagnostics::log_backend_warning("page " + page_id + " keeps its file: " + fmt_command_error(converted.error()));
    }
  }
  // Reached even when pages were skipped, so those are not tried again on the next call.
  return store_version(conn);
}

}  // namespace quorvane_lib::vault::upgrade
