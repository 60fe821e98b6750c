// Converting the text pages of older data folders into page files, once, after
// a full backup.
#pragma once

#include <sqlite3.h>

#include <filesystem>

#include "core/result.h"
#include "db/open.h"

namespace quorvane_lib::vault::upgrade {

inline constexpr int current_vault_format = 3;

// Holds the database lock throughout; per-page refusals are logged and the
// page keeps its file, any other failure stops before the version is stored.
Result<void> upgrade_vault_format(db::Database& database, const std::filesystem::path& backups);

// backups/vault-format-v3-<stamp>: the database, vaults and every existing
// vault kept outside vaults.
Result<void> backup_before_upgrade(sqlite3* conn, const std::filesystem::path& vaults,
                                   const std::filesystem::path& backups);

}  // namespace quorvane_lib::vault::upgrade
