// The reminders of tasks and events: their kinds, rows and listing.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "commands/study/shared/planning_item.h"
#include "commands/study/shared/results.h"
#include "core/result.h"
#include "db/open.h"
#include "router/call.h"

namespace quorvane_lib::commands::study::reminders {

using shared::ItemKind;
using shared::PlanningItemRef;
using shared::StudyReminder;

// "assignment" or "event", exactly; else `error.unknown.item_kind`.
Result<ItemKind> parse_item_kind(std::string_view text);

// An item's own time (a task's due time, an event's start) and the
// reminder time kept on its row.
struct ItemTimes {
  std::optional<std::int64_t> time;
  std::optional<std::int64_t> remind_at;
  bool operator==(const ItemTimes&) const = default;
};
// `error.unknown.planning_item` when the row is missing.
Result<ItemTimes> lookup_planning_item(sqlite3* conn, const PlanningItemRef& item);

// Fixed times first, by time; then delays, the longest first.
Result<std::vector<StudyReminder>> load_item_reminder_rows(sqlite3* conn, const PlanningItemRef& item);

// Locks the database itself: the body of list_item_reminders.
Result<std::vector<StudyReminder>> load_item_reminders(db::Database& database, std::string_view item_kind,
                                                       std::string_view item_id);

router::Answer list_item_reminders(router::Call& call);  // S

}  // namespace quorvane_lib::commands::study::reminders
