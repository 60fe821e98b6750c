// What the data-folder move leaves for the next start, and its pending state.
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <sqlite3.h>

#include "lib/result.h"

namespace quorvane_lib::data_location {

struct PendingMove {
  std::filesystem::path target;
};

// Managed state; no move pending at start.
struct PendingDataFolder {
  std::mutex mutex;
  std::optional<PendingMove> move;
};

// Rewrites workspace vault paths that still point into the previous data
// folder; answers the ids of the workspaces rewritten.
Result<std::vector<std::string>> rebase_vault_paths(sqlite3* handle, const std::filesystem::path& vaults);

// Deletes what a completed move left in the previous folder; failures are
// logged, never returned.
void delete_moved_data_leftovers(const std::filesystem::path& app_folder, const std::filesystem::path& data_folder);

}  // namespace quorvane_lib::data_location
