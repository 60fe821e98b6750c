// Where a page's file lives in its workspace's vault, and storing a package
// there.
#pragma once

#include <sqlite3.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace quorvane_lib::vault {

// The parts of a "/"-separated path in order, by our own rule: runs of "/"
// count as one, a trailing "/" and "." parts are dropped, ".." parts kept.
// Nothing is looked up on disk.
std::vector<std::string_view> path_parts(std::string_view path);

// The workspace's vault folder as stored.
Result<std::string> load_workspace_vault_path(sqlite3* conn, std::string_view workspace_id);

// `file_path` joined to the vault folder. It must be a relative path of
// plain names that stays inside the vault, symlinks included; otherwise
// "page path escapes the vault".
Result<std::filesystem::path> resolve_vault_file(const std::filesystem::path& vault_path, std::string_view file_path);

// A file found in a vault: its normalised vault-relative path and the
// canonical path that was checked, which is the one to open.
struct VaultFile {
  std::string relative;
  std::filesystem::path source;
};

// Component-wise: `inner` lies strictly below `outer`.
bool lies_under(const std::filesystem::path& inner, const std::filesystem::path& outer);

// The canonical path of `relative` (a normalised vault-relative path) when
// it is an existing regular file whose canonical form lies inside the
// canonical vault; a symlink that leads out counts as no file.
std::optional<std::filesystem::path> canonical_vault_file(const std::filesystem::path& vault_path,
                                                          std::string_view relative);

// The same lookup for many files of one vault: the vault is made canonical
// once, and a path of plain names with no symlink on the way is checked by
// one lstat per name instead of a readlink of every folder above it. A
// folder found free of links is remembered, so later files in it cost one
// lstat. One object serves one thread, for one batch of lookups.
class CanonicalVault {
 public:
  CanonicalVault(const std::filesystem::path& vault_path);  // implicit: any vault folder will do
  std::optional<std::filesystem::path> file(std::string_view relative) const;

 private:
  std::optional<std::filesystem::path> root_;
  mutable std::vector<std::string> plain_folders_;  // relative, each with no link from the root down
};

// The absolute path of the page's file. The stored path must be a relative
// path of plain names that stays inside the vault, symlinks included.
Result<std::filesystem::path> resolve_page_file_path(sqlite3* conn, std::string_view page_id);

// Stores package bytes as the page's vault file; a legacy file (".md") moves
// to the package extension, unless a non-package file already sits there.
Result<void> relocate_page_file(sqlite3* conn, std::string_view page_id, std::string_view bytes);

// Records the page's file path with the package extension.
Result<void> set_page_file_path(sqlite3* conn, std::string_view page_id);

}  // namespace quorvane_lib::vault
