/*
 * Recursive measuring, copying and removing of folders, and the queries that list and rewrite the
 * vault paths stored in the database. Errors come back as results that name the path, and the
 * first one ends the operation, leaving what was done so far in place. Both rebase functions read
 * all the stored paths before they update one. The copy's rebase goes by path prefix alone, while
 * the start-up one also looks at which folders exist.
 */
#include "data_location/move/tree.h"

#include <system_error>

#include "data_location/location.h"
#include "db/statement.h"
#include "json/utf8.h"

namespace quorvane_lib::data_location::move {

namespace fs = std::filesystem;

namespace {

CommandError io(const std::error_code& ec, const fs::path& path) {
  return CommandError::io(path.string() + ": " + ec.message());
}

// The remaining components of inner after outer.
fs::path rest_after(const fs::path& inner, const fs::path& outer) {
  // Needs lies_under(inner, outer) to hold, since the skipping does not check for the end of
  // inner. For /a/vaults/x/y after /a/vaults/ it gives x/y.
  auto i = inner.begin();
  for (auto o = outer.begin(); o != outer.end(); ++o) {
    if (o->empty()) continue;
    ++i;
  }
  fs::path rest;
  for (; i != inner.end(); ++i) rest /= *i;
  return rest;
}

}  // namespace

// Whole components are compared, so /a/vaults2 does not lie under /a/vaults, while equal paths do.
// The test is on text alone: links and ".." are not resolved.
bool lies_under(const fs::path& inner, const fs::path& outer) {
  auto i = inner.begin();
  for (auto o = outer.begin(); o != outer.end(); ++o) {
    if (o->empty()) continue;  // a trailing separator
    if (i == inner.end() || *i != *o) return false;
    ++i;
  }
  return true;
}

Result<std::uint64_t> folder_tree_size(const fs::path& path) {
  std::error_code ec;
  fs::file_status status = fs::symlink_status(path, ec);
  if (ec) {
    // A missing path may come with or without an error code, so both cases are tested.
    if (status.type() == fs::file_type::not_found) return std::uint64_t{0};
    return io(ec, path);
  }
  if (status.type() == fs::file_type::not_found) return std::uint64_t{0};
  if (status.type() == fs::file_type::symlink) {
    // The link's own size: the length of the name it holds.
    fs::path target = fs::read_symlink(path, ec);
    if (ec) return io(ec, path);
    return static_cast<std::uint64_t>(target.native().size());
  }
  if (status.type() != fs::file_type::directory) {
    std::uintmax_t size = fs::file_size(path, ec);
    if (ec) return io(ec, path);
    return static_cast<std::uint64_t>(size);
  }
  std::uint64_t total = 0;
  fs::directory_iterator it(path, ec);
  if (ec) return io(ec, path);
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    auto size = folder_tree_size(it->path());
    if (!size) return std::move(size).error();
    total += *size;
  }
  // A failed increment turns the iterator into the end iterator, so the loop stops as if finished;
  // only this check tells a partial listing from a full one.
  if (ec) return io(ec, path);
  return total;
}

Result<void> copy_folder_tree(const fs::path& source, const fs::path& target, const ByteSink& sink) {
  std::error_code ec;
  fs::create_directories(target, ec);
  if (ec) return io(ec, target);
  fs::directory_iterator it(source, ec);
  if (ec) return io(ec, source);
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    const fs::path from = it->path();
    const fs::path to = target / from.filename();
    fs::file_status status = fs::symlink_status(from, ec);
    if (ec) return io(ec, from);
    if (status.type() == fs::file_type::directory) {
      QV_TRY(copy_folder_tree(from, to, sink));
      continue;
    }
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
    if (ec) return io(ec, from);
    // Measured at the destination, so a link counts with its content here but only with its name's
    // length in folder_tree_size. The copied sum can therefore pass the total measured beforehand.
    std::uintmax_t size = fs::file_size(to, ec);
    if (ec) return io(ec, to);
    if (sink) sink(static_cast<std::uint64_t>(size));
  }
  if (ec) return io(ec, source);
  return ok();
}

Result<void> remove_data_folder_entries(const fs::path& folder) {
  for (std::string_view name : data_folder_entries()) {
    const fs::path entry = folder / name;
    std::error_code ec;
    fs::file_status status = fs::symlink_status(entry, ec);
    // Tested before ec, which may be set for a missing entry. Skipping those lets the removal run
    // again after a partial one.
    if (status.type() == fs::file_type::not_found) continue;
    if (ec) return io(ec, entry);
    // remove_all unlinks links it meets and never descends into them.
    if (status.type() == fs::file_type::directory) fs::remove_all(entry, ec);
    else fs::remove(entry, ec);
    if (ec) return io(ec, entry);
  }
  return ok();
}

// SQLite answers with the single row "ok" when it finds no problem; otherwise the row describes
// one, and the caller must compare the text.
Result<std::string> quick_check_database(sqlite3* conn) {
  auto stmt = db::prepare(conn, "PRAGMA quick_check");
  if (!stmt) return db::to_command_error(stmt.error());
  return db::to_command_result(db::db_query_one<db::TextColumn>(*stmt, db::NoParams{}));
}

Result<std::vector<WorkspaceVaultPath>> list_workspace_vault_paths(sqlite3* conn) {
  auto stmt = db::prepare(conn, "SELECT id, vault_path FROM workspaces");
  if (!stmt) return db::to_command_error(stmt.error());
  auto rows = db::db_query_rows(*stmt, db::NoParams{});
  if (!rows) return db::to_command_error(rows.error());
  auto pairs = db::collect_rows(*rows, [](const db::Row& row) -> db::DbResult<WorkspaceVaultPath> {
    auto id = db::row_text(row, 0);
    if (!id) return std::move(id).error();
    auto path = db::row_text(row, 1);
    if (!path) return std::move(path).error();
    return WorkspaceVaultPath{std::move(id).value(), std::move(path).value()};
  });
  return db::to_command_result(std::move(pairs));
}

Result<void> set_workspace_vault_path(sqlite3* conn, std::string_view id, const fs::path& path) {
  auto stmt = db::prepare(conn, "UPDATE workspaces SET vault_path = ?2 WHERE id = ?1");
  if (!stmt) return db::to_command_error(stmt.error());
  std::string text = json::to_valid_utf8(path.native());
  auto done = db::db_execute(*stmt, db::TwoTexts{id, text});
  if (!done) return db::to_command_error(done.error());
  return ok();
}

// With old_vaults /old/vaults and new_vaults /new/vaults, /old/vaults/w1 becomes /new/vaults/w1;
// vaults kept elsewhere keep their path.
Result<void> rebase_copied_vault_paths(sqlite3* conn, const fs::path& old_vaults, const fs::path& new_vaults) {
  auto pairs = list_workspace_vault_paths(conn);
  if (!pairs) return std::move(pairs).error();
  for (const auto& [id, stored] : *pairs) {
    fs::path path(stored);
    if (!lies_under(path, old_vaults)) continue;
    QV_TRY(set_workspace_vault_path(conn, id, new_vaults / rest_after(path, old_vaults)));
  }
  return ok();
}

Result<std::vector<std::string>> rebase_vault_paths(sqlite3* conn, const fs::path& vaults) {
  auto pairs = list_workspace_vault_paths(conn);
  if (!pairs) return std::move(pairs).error();
  std::vector<std::string> rewritten;
  for (const auto& [id, stored] : *pairs) {
    fs::path path(stored);
    std::error_code ec;
    // A vault that still exists where it is stored is left alone, even outside vaults.
    if (lies_under(path, vaults) || fs::is_directory(path, ec)) continue;
    fs::path last = path.filename();
    // A trailing separator makes filename() empty: for /old/w1/ the name w1 comes from the parent
    // path.
    if (last.empty()) last = path.parent_path().filename();
    if (last.empty() || last == "." || last == "..") continue;
    fs::path candidate = vaults / last;
    // Rewritten only if the folder is really there; otherwise the stored path stays, so a vault
    // that is away for now keeps its place.
    if (!fs::is_directory(candidate, ec)) continue;
    QV_TRY(set_workspace_vault_path(conn, id, candidate));
    rewritten.push_back(id);
  }
  return rewritten;
}

}  // namespace quorvane_lib::data_location::move
