/*
 * Turns the vault-relative path stored for a page into a path on disk, and writes package bytes to
 * it. A path is judged twice: as text, where it must consist of plain names, and on disk, where
 * its links are resolved and the result must lie under the canonical vault. The resolve functions
 * answer with an error and accept a file that does not exist yet, so relocate_page_file can build
 * on them before writing. CanonicalVault answers nullopt instead and accepts existing regular
 * files, keeping what it learned about folders between lookups.
 */
#include "vault/paths.h"

#include <algorithm>
#include <system_error>

#include "core/atomic_file.h"
#include "core/i18n.h"
#include "db/statement.h"
#include "vault/package.h"
#include "vault/task_catalog.h"

namespace quorvane_lib::vault {

namespace fs = std::filesystem;

namespace {

CommandError escapes() { return CommandError::invalid("page path escapes the vault"); }

// Plain names only: no root, no empty, "." or ".." part.
bool is_plain_relative(std::string_view p) {
  if (p.empty() || p.front() == '/') return false;
  std::size_t start = 0;
  while (true) {
    std::size_t slash = p.find('/', start);
    std::string_view part = p.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    // The empty test catches "a//b" and also a trailing slash: for "a/b/" the last round starts at
    // 4, the length of the path, and gets an empty part.
    if (part.empty() || part == "." || part == "..") return false;
    if (slash == std::string_view::npos) return true;
    start = slash + 1;
  }
}

std::string with_package_extension(std::string_view relative) {
  std::string p(relative);
  std::size_t slash = p.rfind('/');
  std::size_t dot = p.rfind('.');
  // A dot inside a folder name is not an extension. In "a.b/c" the dot is at 1 and the slash at 3,
  // so nothing is cut and the extension is appended to "a.b/c"; in "notes/a.md" the ".md" goes
  // first.
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash + 1)) p.resize(dot);
  return p + "." + std::string(page_file_extension);
}

Result<void> create_parent(const fs::path& path) {
  std::error_code ec;
  // A folder that already exists is no error, so ec is tested and not the return value, which just
  // says whether something was created.
  fs::create_directories(path.parent_path(), ec);
  if (ec) return CommandError::io(ec.message());
  return ok();
}

}  // namespace

bool lies_under(const fs::path& inner, const fs::path& outer) {
  auto i = inner.begin();
  for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
    if (o->empty()) continue;  // a trailing separator
    // Whole names are compared, so "/vault2/a" does not count as below "/vault", as it would with
    // a plain text prefix test.
    if (i == inner.end() || *i != *o) return false;
  }
  // With all of `outer` matched, `inner` must still have a name left; equal paths are therefore
  // not "under" each other.
  return i != inner.end();
}

// The parts are views into the caller's text and stay valid only as long as that text does.
std::vector<std::string_view> path_parts(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t slash = path.find('/', start);
    std::size_t end = slash == std::string_view::npos ? path.size() : slash;
    std::string_view part = path.substr(start, end - start);
    if (!part.empty() && part != ".") parts.push_back(part);
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return parts;
}

Result<std::string> load_workspace_vault_path(sqlite3* conn, std::string_view workspace_id) {
  auto stmt = db::prepare(conn, "SELECT vault_path FROM workspaces WHERE id = ?1");
  if (!stmt) return db::to_command_error(stmt.error());
  return db::to_command_result(db::db_query_one<db::TextColumn>(*stmt, db::OneText{workspace_id}));
}

Result<fs::path> resolve_page_file_path(sqlite3* conn, std::string_view page_id) {
  auto stmt = db::prepare(conn, "SELECT workspace_id, file_path FROM pages WHERE id = ?1");
  if (!stmt) return db::to_command_error(stmt.error());
  auto row = db::db_query_tuple<db::TextColumn, db::OptTextColumn>(*stmt, db::OneText{page_id});
  if (!row) return db::to_command_error(row.error());
  auto& [workspace_id, file_path] = *row;
  if (!file_path) return CommandError::invalid("page has no backing file");
  // The test for ".." looks at the whole text, so it is stricter than is_plain_relative: a name
  // such as "a..b" is refused too. A bad path ends here, before the workspace is queried.
  if (file_path->find("..") != std::string::npos || !is_plain_relative(*file_path)) return escapes();
  auto vault = load_workspace_vault_path(conn, workspace_id);
  if (!vault) return std::move(vault).error();
  return resolve_vault_file(*vault, *file_path);
}

Result<fs::path> resolve_vault_file(const fs::path& vault_path, std::string_view file_path) {
  if (file_path.find("..") != std::string_view::npos || !is_plain_relative(file_path)) return escapes();
  fs::path joined = vault_path / file_path;
  std::error_code ec;
  // weakly_canonical resolves the part of a path that exists and keeps the rest as names, so a
  // page whose file or folder is still to be created passes. Both sides must be canonical, or a
  // vault reached through a link would not match its own files.
  fs::path canonical_vault = fs::weakly_canonical(vault_path, ec);
  if (ec) return CommandError::io(ec.message());
  fs::path canonical_file = fs::weakly_canonical(joined, ec);
  if (ec) return CommandError::io(ec.message());
  if (!lies_under(canonical_file, canonical_vault)) return escapes();
  // The canonical forms serve the comparison alone. The caller gets the path as stored, so
  // relocate_page_file sees the extension of the stored name and not that of a link's target.
  return joined;
}

std::optional<fs::path> canonical_vault_file(const fs::path& vault_path, std::string_view relative) {
  // The object lives for this one lookup, so no folder is remembered; a caller with many files
  // should keep a CanonicalVault of its own.
  return CanonicalVault(vault_path).file(relative);
}

CanonicalVault::CanonicalVault(const fs::path& vault_path) {
  std::error_code ec;
  fs::path root = fs::weakly_canonical(vault_path, ec);
  // On failure root_ stays empty and each later lookup answers nullopt; the constructor itself
  // reports nothing.
  if (!ec) root_ = std::move(root);
}

std::optional<fs::path> CanonicalVault::file(std::string_view relative) const {
  if (!root_) return std::nullopt;
  std::error_code ec;
  // A path that is not made of plain names skips the shortcut and is resolved in full further
  // down.
  if (is_plain_relative(relative)) {
    // Below a canonical folder, names that are neither links nor "." or
    // ".." are already the canonical path.
    const std::size_t slash = relative.rfind('/');
    const std::string_view folder = relative.substr(0, slash == std::string_view::npos ? 0 : slash);
    // Just the exact folder is remembered, not its parents. Looking up "a/b/c" checks three names
    // and stores "a/b"; "a/b/d" then costs one check, while "a/e" is walked again. A file directly
    // in the root has an empty folder, which counts as known.
    const bool known = folder.empty() || std::find(plain_folders_.begin(), plain_folders_.end(), folder) !=
                                             plain_folders_.end();
    fs::path walked = *root_;
    fs::file_status status;
    bool linked = false;
    if (known) {
      walked /= relative;
      status = fs::symlink_status(walked, ec);
      if (ec) return std::nullopt;
      // The folder is known to be free of links, but the last name may still be one.
      linked = fs::is_symlink(status);
    } else {
      for (std::string_view part : path_parts(relative)) {
        walked /= part;
        status = fs::symlink_status(walked, ec);
        if (ec) return std::nullopt;
        if (fs::is_symlink(status)) {
          linked = true;
          // What follows a link says nothing about the canonical path, so the walk stops, the
          // folder is not remembered and the full resolution takes over.
          break;
        }
      }
      // Every folder on the way was a real one: the last name was found in it.
      if (!linked) plain_folders_.emplace_back(folder);
    }
    if (!linked) {
      // `status` belongs to the last name checked, which is the file itself, so a folder or other
      // special entry counts as no file.
      if (!fs::is_regular_file(status)) return std::nullopt;
      return walked;
    }
  }
  // Reached for links and for paths that are not plain. A link whose target lies in the vault is
  // accepted, and the target's path is returned.
  fs::path canonical_file = fs::weakly_canonical(*root_ / relative, ec);
  if (ec || !lies_under(canonical_file, *root_)) return std::nullopt;
  if (!fs::is_regular_file(canonical_file, ec) || ec) return std::nullopt;
  return canonical_file;
}

Result<void> set_page_file_path(sqlite3* conn, std::string_view page_id) {
  auto stmt = db::prepare(conn, "SELECT file_path, workspace_id FROM pages WHERE id = ?1");
  if (!stmt) return db::to_command_error(stmt.error());
  auto row = db::db_query_tuple<db::OptTextColumn, db::TextColumn>(*stmt, db::OneText{page_id});
  if (!row) return db::to_command_error(row.error());
  auto& [file_path, workspace_id] = *row;
  if (!file_path) return CommandError::invalid("page has no backing file");
  // The new name is derived from the stored path alone; the disk is not consulted, so the caller
  // must have put the file there first.
  std::string relative = with_package_extension(*file_path);
  task_catalog::mark_catalog_pages_changed(workspace_id);
  auto update = db::prepare(conn, "UPDATE pages SET file_path = ?2 WHERE id = ?1");
  if (!update) return db::to_command_error(update.error());
  auto done = db::db_execute(*update, db::TwoTexts{page_id, relative});
  if (!done) return db::to_command_error(done.error());
  return ok();
}

Result<void> relocate_page_file(sqlite3* conn, std::string_view page_id, std::string_view bytes) {
  auto path = resolve_page_file_path(conn, page_id);
  if (!path) return std::move(path).error();
  // A file already under the package extension is replaced in place, and its database row needs no
  // change.
  if (path->extension() == "." + std::string(page_file_extension)) {
    QV_TRY(create_parent(*path));
    return write_file_atomically(*path, bytes);
  }
  fs::path target = *path;
  // replace_extension adds the missing dot. The database name is worked out separately by
  // with_package_extension; for "notes/a.md" both change just the ".md".
  target.replace_extension(page_file_extension);
  // The target stays inside the vault: only the last name's extension changed.
  auto existing = read_file_if_exists(target);
  if (!existing) return std::move(existing).error();
  // A target that reads as a page archive will be overwritten. Anything else ends the move here,
  // with the legacy file, the target and the row untouched.
  if (*existing) {
    auto valid = read_page_archive(**existing);
    if (!valid) {
      return CommandError::invalid(translate(
          "error.file_left_alone", {{"path", target.string()}, {"error", valid.error().message()}}));
    }
  }
  // The order matters: write the package, point the row at it, then remove the old file. If either
  // of the first two steps fails, the legacy file has not been removed.
  QV_TRY(create_parent(target));
  QV_TRY(write_file_atomically(target, bytes));
  QV_TRY(set_page_file_path(conn, page_id));
  std::error_code ec;
  fs::remove(*path, ec);  // a leftover legacy file is harmless
  return ok();
}

}  // namespace quorvane_lib::vault
