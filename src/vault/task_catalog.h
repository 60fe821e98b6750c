// Which workspaces' task catalogs must be written again.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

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

// Arms the export deadline once the writer runs; until then marks are only
// recorded.
void schedule_catalog_export();

// A copy of the pending map.
std::map<std::string, PendingEntry, std::less<>> pending_catalog_entries();

#ifdef QUORVANE_TEST_HOOKS
void clear_pending_catalog_entries();
#endif

}  // namespace quorvane_lib::vault::task_catalog
