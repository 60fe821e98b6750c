// Each workspace's task catalog, task-documents.json in its vault folder: a
// copy of its rows in 29 tables, written a few seconds after each change and
// at close, and read back to rebuild an empty database.
//
// Lock order where they nest: the database lock, then the catalog write
// lock, then the pending-map lock. The schedule lock is never held with
// another.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <sqlite3.h>

#include "core/result.h"
#include "db/open.h"
#include "platform/shell/shell.h"

namespace quorvane_lib::vault::task_catalog {

// "full": the whole catalog must be written; "pages": only its pages table.
// Each stamp is the change counter's value at the mark that set the flag, so
// a write can tell whether a newer change arrived while it ran.
struct PendingEntry {
  bool full = false;
  std::uint64_t full_stamp = 0;
  bool pages = false;
  std::uint64_t pages_stamp = 0;

  bool operator==(const PendingEntry&) const = default;
};

// Marks the workspace for a full write after a committed change; gives the
// entry as it stands after the mark.
PendingEntry mark_catalog_changed(std::string_view workspace_id);
// Marks the workspace for a refresh of its pages table only.
PendingEntry mark_catalog_pages_changed(std::string_view workspace_id);

// Arms the export deadline (2 s from now) once the writer runs; until then
// marks are only recorded.
void schedule_catalog_export();

// A copy of the pending map.
std::map<std::string, PendingEntry, std::less<>> pending_catalog_entries();
std::optional<PendingEntry> pending_catalog_entry(std::string_view workspace_id);

// After a full write of what `taken` described: each flag is cleared only
// when no newer mark replaced its stamp; the entry goes when none is left.
void clear_after_full_write(std::string_view workspace_id, const PendingEntry& taken);
void clear_after_pages_refresh(std::string_view workspace_id, const PendingEntry& taken);

struct CatalogTable {
  std::string_view table;
  std::string_view filter;
};
inline constexpr std::string_view kCatalogFileName = "task-documents.json";
const std::array<CatalogTable, 29>& catalog_tables();

enum class TargetState { Skip, Full, Pages };
Result<TargetState> task_catalog_target_state(sqlite3* handle, std::string_view workspace_id, bool full);

// The whole catalog, or only its pages element (the other elements are
// written back as the exact text read). Each clears against `taken`.
Result<void> snapshot_workspace_catalog(sqlite3* handle, std::string_view workspace_id, const PendingEntry& taken);
Result<void> read_task_catalog(sqlite3* handle, std::string_view workspace_id, const PendingEntry& taken);

// Every pending workspace written on the caller's locked connection.
Result<void> flush_task_catalog(sqlite3* handle);
Result<void> write_catalog_clean_exit(sqlite3* handle, bool clean);
// After a run that did not end in order, every live workspace is marked.
Result<void> check_catalog_clean_exit(sqlite3* handle);

// Rebuilds an empty database from the catalogs in `vaults`. On failure,
// `failed_file` names the catalog that could not be restored.
Result<void> restore_task_catalog(sqlite3* handle, const std::filesystem::path& vaults,
                                  std::filesystem::path* failed_file = nullptr);

// One writer pass over the pending workspaces, as the thread runs it: each
// decided under the database lock, then read through a read-only second
// connection while commands go on.
Result<void> run_export_pass(db::Database& database);

// Starts the thread "catalog-export" (the first call only).
void start_task_catalog_export(const platform::shell::AppHandle& app);

// The writer's timing, on the monotonic clock: a pass starts at the later of
// the deadline and 15 s after the previous pass started.
using Clock = std::chrono::steady_clock;
struct ExportTiming {
  std::optional<Clock::time_point> deadline;
  std::optional<Clock::time_point> last_pass_start;
};
inline constexpr auto kDebounce = std::chrono::seconds(2);
inline constexpr auto kSpacing = std::chrono::seconds(15);
inline constexpr auto kRetry = std::chrono::seconds(60);
void arm_deadline(ExportTiming& timing, Clock::time_point now);
// None while no deadline is set.
std::optional<Clock::time_point> pass_start_time(const ExportTiming& timing);
void note_pass_start(ExportTiming& timing, Clock::time_point now);
void note_pass_failure(ExportTiming& timing, Clock::time_point now);

#ifdef QUORVANE_TEST_HOOKS
void clear_pending_catalog_entries();
#endif

}  // namespace quorvane_lib::vault::task_catalog
