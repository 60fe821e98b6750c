// The reminders of tasks and events: their kinds, rows and listing, their
// fire times, and the writes the task and event commands make inside their
// own transactions (none of those locks or opens a transaction).
#pragma once

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "commands/study/shared/arguments.h"
#include "commands/study/shared/planning_item.h"
#include "commands/study/shared/results.h"
#include "core/result.h"
#include "db/open.h"
#include "platform/timezone/timezone.h"
#include "router/call.h"

namespace quorvane_lib::commands::study::reminders {

using shared::ItemKind;
using shared::PlanningItemRef;
using shared::ReminderInput;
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

// --- fire times and writes -------------------------------------------------

inline constexpr std::size_t kMaxItemReminders = 10;
inline constexpr std::int64_t kMaxReminderOffsetMinutes = 527'040;  // 366 days

// When the row fires for an item at `item_time`: its fixed time, else the
// delay before the item time. A delay in "days" steps back whole local days
// of `zone`, keeping the wall-clock time (a time shown twice is its earlier
// instant, one skipped is taken an hour later); every other delay, and a
// day step that cannot be placed, is the plain count of minutes.
std::optional<std::int64_t> reminder_fire_time(const date::time_zone* zone, const StudyReminder& row,
                                               std::optional<std::int64_t> item_time);

// The item's reminders become exactly `inputs`, checked first in their order
// (the first fault refuses everything): a reminder equal to an input stays
// with its `fired_at`, the others go, the new ones come. Of inputs with the
// same delay in minutes (whatever the unit) or the same time, the first
// counts. A delay without a unit is in minutes. Answers the item's new
// `remind_at`.
Result<std::optional<std::int64_t>> write_item_reminders(sqlite3* conn, const date::time_zone* zone,
                                                         const PlanningItemRef& item,
                                                         const std::vector<ReminderInput>& inputs);

// The item's `remind_at` and time before an update or a conversion.
struct PreviousReminderState {
  std::optional<std::int64_t> remind_at;
  std::optional<std::int64_t> time;
  bool operator==(const PreviousReminderState&) const = default;
};

// Applies the one reminder time a task or event record carries: reminders
// that already express it (also when it moved with the item) stay;
// otherwise it becomes the item's one reminder (a delay in hours or minutes
// when it lies whole minutes before the item, else a fixed time). A time
// taken away after having been set removes the reminders. `previous` is none
// for a new item. Answers the item's new `remind_at`.
Result<std::optional<std::int64_t>> replace_item_reminders(sqlite3* conn, const date::time_zone* zone,
                                                           const PlanningItemRef& item,
                                                           std::optional<std::int64_t> remind_at,
                                                           const std::optional<PreviousReminderState>& previous);

// After the item's times changed: clears each `fired_at` that is no longer
// one of its reminder's fire times (over the occurrences of a repeating
// event), then keeps the earliest fire time in the item's own `remind_at`,
// which it answers.
Result<std::optional<std::int64_t>> reschedule_item_reminders(sqlite3* conn, const date::time_zone* zone,
                                                              const PlanningItemRef& item);

// A conversion: the target's reminders go, the source's move to it as they
// are, then the target is rescheduled.
Result<void> move_item_reminders(sqlite3* conn, const date::time_zone* zone, const PlanningItemRef& source,
                                 const PlanningItemRef& target);

// A new exception of one occurrence takes its series' delays (not its fixed
// times); those the series already reported for this occurrence count as
// reported for the exception too.
Result<void> copy_series_reminder_state(sqlite3* conn, const date::time_zone* zone, std::string_view series_id,
                                        std::string_view exception_id, std::int64_t occurrence_start);

// The delays of `rows` (those with a unit) as inputs.
std::vector<ReminderInput> collect_reminder_rows(const std::vector<StudyReminder>& rows);

// --- what is due -------------------------------------------------------------

// What the due test knows of one item (a task, or one occurrence of an
// event): its time; whether nothing is due any more once that time has come
// (an event that has started); whether fixed times are left out (the
// occurrences of a series share one row, which no fixed time can serve);
// whether it is cancelled.
struct ItemTiming {
  std::optional<std::int64_t> time;
  bool ends_at_time = false;
  bool series_occurrence = false;
  bool cancelled = false;
};

struct DueOptions {
  // A fire time further back than this is not due.
  std::optional<std::int64_t> max_lateness_ms;
  // A reminder already reported for this fire time, or a later one, is not
  // due.
  bool respect_fired = false;
};

// The rows due at `now` with their fire times, the earliest first; equal
// fire times keep the order of `rows`.
std::vector<std::pair<StudyReminder, std::int64_t>> due_item_reminders(const date::time_zone* zone,
                                                                       const ItemTiming& timing,
                                                                       const std::vector<StudyReminder>& rows,
                                                                       std::int64_t now, const DueOptions& options);

// The reminders of a workspace by item id, each list in row order.
struct WorkspaceReminders {
  std::unordered_map<std::string, std::vector<StudyReminder>> tasks;
  std::unordered_map<std::string, std::vector<StudyReminder>> events;
};

// One query over the reminders of the workspace's tasks and events.
Result<WorkspaceReminders> load_workspace_reminders(sqlite3* conn, std::string_view workspace_id);
// The same over the tasks and events whose ids the JSON arrays of texts
// `task_ids` and `event_ids` list, in the same row order.
Result<WorkspaceReminders> load_item_reminders(sqlite3* conn, std::string_view task_ids, std::string_view event_ids);

}  // namespace quorvane_lib::commands::study::reminders
