// The database steps of the start-up sequence: the vaults folder, the open
// and upgrade, the stored interface language and the managed state.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "core/i18n.h"
#include "core/result.h"
#include "db/open.h"

namespace quorvane_lib::db {

// The global setting `language`, or "system" when it was never stored.
Result<std::string> read_language_setting(sqlite3* handle);

// Creates <data>/vaults, opens and upgrades <data>/quorvane.db, applies the
// stored interface language and builds the Database state. A database of a
// newer version is the NewerDatabase error, with nothing changed on disk;
// every other error is fatal to the start.
Result<std::shared_ptr<Database>> open_database_at_start(const std::filesystem::path& data_folder);

}  // namespace quorvane_lib::db
