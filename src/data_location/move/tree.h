// Copying, measuring and removing the folders of a data folder.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/result.h"

namespace quorvane_lib::data_location::move {

// Receives the byte count of each file copied.
using ByteSink = std::function<void(std::uint64_t)>;

// Bytes under a path, links counted by their own size; a missing path is 0.
Result<std::uint64_t> folder_tree_size(const std::filesystem::path& path);

// Copies the folder source into target, creating folders as it goes. A link
// is copied as the content it names.
Result<void> copy_folder_tree(const std::filesystem::path& source, const std::filesystem::path& target,
                              const ByteSink& sink);

// Removes the database files, vaults and backups of a folder. Symbolic links
// are unlinked, never followed.
Result<void> remove_data_folder_entries(const std::filesystem::path& folder);

// True when inner lies under outer, compared by path components.
bool lies_under(const std::filesystem::path& inner, const std::filesystem::path& outer);

// The first row of PRAGMA quick_check.
Result<std::string> quick_check_database(sqlite3* conn);

using WorkspaceVaultPath = std::pair<std::string, std::string>;
Result<std::vector<WorkspaceVaultPath>> list_workspace_vault_paths(sqlite3* conn);
Result<void> set_workspace_vault_path(sqlite3* conn, std::string_view id, const std::filesystem::path& path);

// Points vault paths under old_vaults at the same place under new_vaults.
Result<void> rebase_copied_vault_paths(sqlite3* conn, const std::filesystem::path& old_vaults,
                                       const std::filesystem::path& new_vaults);

// At start: a vault that is gone but exists by its last name under vaults is
// pointed there. Gives the ids rewritten.
Result<std::vector<std::string>> rebase_vault_paths(sqlite3* conn, const std::filesystem::path& vaults);

}  // namespace quorvane_lib::data_location::move
