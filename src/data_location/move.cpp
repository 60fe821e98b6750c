/*
 * Two calls that each write one info line to the backend log and ignore their arguments; the one
 * with a result returns an empty list.
 */
#include "data_location/move.h"

#include "diagnostics/log.h"

namespace quorvane_lib::data_location {

Result<std::vector<std::string>> rebase_vault_paths(sqlite3*, const std::filesystem::path&) {
  diagnostics::log_backend_info("rebase_vault_paths: not built yet");
  return std::vector<std::string>{};
}

void delete_moved_data_leftovers(const std::filesystem::path&, const std::filesystem::path&) {
  diagnostics::log_backend_info("delete_moved_data_leftovers: not built yet");
}

}  // namespace quorvane_lib::data_location
