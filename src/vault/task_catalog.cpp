#include "vault/task_catalog.h"

#include <mutex>

namespace quorvane_lib::vault::task_catalog {

namespace {

struct PendingMap {
  std::mutex mutex;
  std::uint64_t counter = 0;
  std::map<std::string, PendingEntry, std::less<>> entries;
};

PendingMap& pending() {
  static PendingMap map;
  return map;
}

template <class Set>
PendingEntry mark(std::string_view workspace_id, Set set) {
  PendingEntry result;
  {
    PendingMap& map = pending();
    std::lock_guard lock(map.mutex);
    auto it = map.entries.find(workspace_id);
    if (it == map.entries.end()) it = map.entries.emplace(std::string(workspace_id), PendingEntry{}).first;
    set(it->second, ++map.counter);
    result = it->second;
  }
  // The schedule lock is never taken while the pending-map lock is held.
  schedule_catalog_export();
  return result;
}

}  // namespace

PendingEntry mark_catalog_changed(std::string_view workspace_id) {
  return mark(workspace_id, [](PendingEntry& entry, std::uint64_t stamp) {
    entry.full = true;
    entry.full_stamp = stamp;
  });
}

PendingEntry mark_catalog_pages_changed(std::string_view workspace_id) {
  return mark(workspace_id, [](PendingEntry& entry, std::uint64_t stamp) {
    entry.pages = true;
    entry.pages_stamp = stamp;
  });
}

void schedule_catalog_export() {
  // No export schedule exists before the writer thread starts.
}

std::map<std::string, PendingEntry, std::less<>> pending_catalog_entries() {
  PendingMap& map = pending();
  std::lock_guard lock(map.mutex);
  return map.entries;
}

#ifdef QUORVANE_TEST_HOOKS
void clear_pending_catalog_entries() {
  PendingMap& map = pending();
  std::lock_guard lock(map.mutex);
  map.entries.clear();
}
#endif

}  // namespace quorvane_lib::vault::task_catalog
