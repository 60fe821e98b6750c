/*
 * Seeds the fixed workspaces and lists the live ones. Seeding compares the kFixed table with the
 * rows already stored, makes the missing folders on disk and then inserts the missing rows in one
 * transaction. Listing runs inside a command: list_workspaces takes the database lock,
 * list_workspace_rows turns rows into records, and json_mapping gives their shape in the answer.
 * Database errors become command errors where they arise, so callers just pass them on.
 */
#include "commands/workspace/workspace.h"

#include <array>
#include <system_error>

#include "core/ids.h"
#include "data_location/location.h"
#include "db/open.h"
#include "db/statement.h"
#include "json/json.h"
#include "json/utf8.h"

namespace quorvane_lib::commands::workspace {

namespace fs = std::filesystem;

namespace {

// `folder` is relative to the vaults folder given to create_default_workspaces; the other fields
// go into the row as they stand.
struct Fixed {
  const char* name;
  const char* kind;
  const char* icon;
  const char* folder;
  int sort_order;
};

// With vaults at /v, the second entry gives the folder /v/study and sort order 1. Changing a name
// or folder here makes older rows stop matching, so the entry would be created again.
constexpr std::array<Fixed, 3> kFixed = {{
    {"Work", "generic", "briefcase", "work", 0},
    {"Study", "study", "graduation-cap", "study", 1},
    {"Personal", "generic", "user", "personal", 2},
}};

// Reads column 0 of each row of a query without parameters. A failed step or read drops what was
// collected, so the caller gets the full list or an error.
Result<std::vector<std::string>> column_texts(sqlite3* handle, std::string_view sql) {
  auto stmt = db::prepare(handle, sql);
  if (!stmt) return db::to_command_error(stmt.error());
  auto rows = db::db_query_rows(stmt.value(), db::NoParams{});
  if (!rows) return db::to_command_error(rows.error());
  std::vector<std::string> out;
  for (;;) {
    auto row = rows.value().next();
    if (!row) return db::to_command_error(row.error());
    if (!row.value()) break;
    auto text = db::row_text(*row.value(), 0);
    if (!text) return db::to_command_error(text.error());
    out.push_back(std::move(text).value());
  }
  return out;
}

}  // namespace

inline auto json_mapping(json::tag<Workspace>) {
  // The keys are part of the answer's format: camelCase here, while the columns use underscores.
  return json::record<Workspace>("Workspace", json::field("id", &Workspace::id), json::field("name", &Workspace::name),
                                 json::field("kind", &Workspace::kind), json::field("vaultPath", &Workspace::vault_path),
                                 json::field("icon", &Workspace::icon), json::field("syncMode", &Workspace::sync_mode),
                                 json::field("sortOrder", &Workspace::sort_order));
}

Result<std::vector<Workspace>> list_workspace_rows(sqlite3* handle) {
  // The column order is tied to the indices 0 to 6 read below; a column added in the middle shifts
  // those after it.
  auto stmt = db::prepare(handle,
                          "SELECT id, name, kind, vault_path, icon, sync_mode, sort_order FROM workspaces "
                          "WHERE deleted_at IS NULL ORDER BY sort_order, name");
  if (!stmt) return db::to_command_error(stmt.error());
  auto rows = db::db_query_rows(stmt.value(), db::NoParams{});
  if (!rows) return db::to_command_error(rows.error());
  std::vector<Workspace> out;
  for (;;) {
    auto row = rows.value().next();
    if (!row) return db::to_command_error(row.error());
    if (!row.value()) break;
    const db::Row& r = *row.value();
    Workspace w;
    auto id = db::row_text(r, 0);
    auto name = db::row_text(r, 1);
    auto kind = db::row_text(r, 2);
    auto path = db::row_text(r, 3);
    auto icon = db::row_opt_text(r, 4);
    auto sync = db::row_text(r, 5);
    auto order = db::row_int(r, 6);
    // Looks at the seven reads in column order and returns the first error. Past this loop each of
    // them holds a value, which the value() calls below rely on.
    for (const db::DbError* e : {id ? nullptr : &id.error(), name ? nullptr : &name.error(),
                                 kind ? nullptr : &kind.error(), path ? nullptr : &path.error(),
                                 icon ? nullptr : &icon.error(), sync ? nullptr : &sync.error(),
                                 order ? nullptr : &order.error()})
      if (e) return db::to_command_error(*e);
    w.id = std::move(id).value();
    w.name = std::move(name).value();
    w.kind = std::move(kind).value();
    w.vault_path = std::move(path).value();
    w.icon = std::move(icon).value();
    w.sync_mode = std::move(sync).value();
    w.sort_order = order.value();
    out.push_back(std::move(w));
  }
  return out;
}

Result<void> create_default_workspaces(sqlite3* handle, const fs::path& vaults) {
  // No filter on deleted_at: a trashed row still claims its folder, so a workspace the user has
  // deleted does not come back at the next call.
  auto existing = column_texts(handle, "SELECT vault_path FROM workspaces");
  if (!existing) return std::move(existing).error();
  // A live row already holding the name (elsewhere, say after a copy of the
  // data) would make the insert fail; that workspace exists.
  auto live_names = column_texts(handle, "SELECT name FROM workspaces WHERE deleted_at IS NULL");
  if (!live_names) return std::move(live_names).error();

  // Points into kFixed, which has static storage, so the pointers stay valid throughout.
  std::vector<const Fixed*> missing;
  for (const Fixed& fixed : kFixed) {
    fs::path folder = vaults / fixed.folder;
    bool held = false;
    // Either match is enough. If a live row "Study" has its vault at /old/study, the name alone
    // marks the entry as held, though /v/study is in no row.
    for (const std::string& path : existing.value())
      if (data_location::paths_equal(fs::path(path), folder)) held = true;
    for (const std::string& name : live_names.value())
      if (name == fixed.name) held = true;
    if (!held) missing.push_back(&fixed);
  }
  if (missing.empty()) return ok();

  // Folders first: a folder that cannot be made leaves no row behind.
  for (const Fixed* fixed : missing) {
    std::error_code ec;
    fs::path folder = vaults / fixed->folder;
    // An existing directory is no error here, so a call after a failed transaction gets past the
    // folders that the earlier one made.
    fs::create_directories(folder, ec);
    if (ec) return CommandError::io(ec.message());
    if (!fs::is_directory(folder, ec)) return CommandError::io_errno(ENOTDIR);
  }

  // IMMEDIATE takes SQLite's write lock at the start, so a competing writer shows up here and not
  // halfway through the inserts.
  if (auto begun = db::run_statement(handle, "BEGIN IMMEDIATE"); !begun) return db::to_command_error(begun.error());
  // One time for the whole batch; ?7 puts it into both created_at and updated_at.
  const std::int64_t t = now_millis();
  for (const Fixed* fixed : missing) {
    std::string path = json::to_valid_utf8((vaults / fixed->folder).string());
    // sync_mode and deleted_at are not named, so the table's own defaults fill them.
    auto inserted = db::execute_sql(handle,
                                    "INSERT INTO workspaces (id, name, kind, vault_path, icon, sort_order, created_at, "
                                    "updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?7)",
                                    db::ParamList{db::SqlParams{new_id(), fixed->name, fixed->kind, path, fixed->icon,
                                                                fixed->sort_order, t}});
    if (!inserted) {
      // Ends the transaction, which would otherwise stay open on this shared connection. Its own
      // result is ignored so that the insert's error is the one reported.
      db::run_statement(handle, "ROLLBACK");
      return db::to_command_error(inserted.error());
    }
  }
  if (auto committed = db::run_statement(handle, "COMMIT"); !committed) {
    // A COMMIT that fails because the database is busy leaves the transaction open, so it has to
    // be rolled back here as well.
    db::run_statement(handle, "ROLLBACK");
    return db::to_command_error(committed.error());
  }
  return ok();
}

router::Answer list_workspaces(router::Call& call) {
  auto database = call.state<db::Database>("database");
  if (!database) return std::move(database).error();
  // The guard lives until the function returns, so the lock covers both the query and the writing
  // of the JSON.
  auto guard = db::lock_database(*database.value());
  if (!guard) return std::move(guard).error();
  auto rows = list_workspace_rows(guard.value()->get());
  if (!rows) return std::move(rows).error();
  return router::Answer::json(json::to_compact_string(rows.value()));
}

}  // namespace quorvane_lib::commands::workspace
