// The occurrences of repeating events: listed in a window, and changed one at
// a time. A change is kept as an exception row (a single event naming its
// series and the occurrence's scheduled start, cancelled or moved) while the
// series leaves that start out through its rule's `except` list.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/study/shared/arguments.h"
#include "commands/study/shared/results.h"
#include "core/result.h"
#include "db/open.h"
#include "platform/timezone/timezone.h"
#include "router/call.h"

namespace quorvane_lib::commands::study::occurrences {

using shared::EventUpdate;
using shared::ReminderInput;
using shared::StudyEvent;

// The times an exception takes: its current ones (`keep`), or new ones.
struct OccurrenceTimes {
  bool keep = true;
  std::int64_t starts_at = 0;
  std::optional<std::int64_t> ends_at;
  static OccurrenceTimes kept() { return {}; }
  static OccurrenceTimes moved(std::int64_t starts_at, std::optional<std::int64_t> ends_at) {
    return {false, starts_at, ends_at};
  }
};

// The exception of the occurrence the series (or an exception of it, named
// by `event_id`) schedules at `scheduled_start`, made from the series when
// there is none yet, then given `times`. Its status becomes "cancelled" when
// the times are kept or it was cancelled already, else "moved". Runs inside
// the caller's transaction.
Result<StudyEvent> find_or_create_occurrence_exception(sqlite3* conn, const date::time_zone* zone,
                                                       std::string_view event_id, std::int64_t scheduled_start,
                                                       const OccurrenceTimes& times);

// The command bodies: each locks the database and runs one transaction, then
// marks the exception's workspace. Skipping answers that workspace.
Result<std::string> skip_occurrence_body(db::Database& database, const date::time_zone* zone,
                                         std::string_view event_id, std::int64_t occurrence_start,
                                         const std::optional<std::string>& cancellation_reason);
Result<StudyEvent> detach_occurrence_body(db::Database& database, const date::time_zone* zone,
                                          std::string_view event_id, std::int64_t occurrence_start,
                                          std::int64_t starts_at, std::optional<std::int64_t> ends_at);
Result<StudyEvent> update_occurrence_body(db::Database& database, const date::time_zone* zone, EventUpdate update,
                                          std::int64_t occurrence_start, const std::vector<std::string>& tag_ids,
                                          const std::optional<std::vector<ReminderInput>>& reminders,
                                          const std::optional<std::string>& cancellation_reason,
                                          bool cancellation_reason_provided);

// Half-open window: an item starting at `to_ms` is left out, one still
// running at `from_ms` is in. The lock is held only while loading.
Result<std::vector<StudyEvent>> list_event_occurrences_body(db::Database& database, const date::time_zone* zone,
                                                            std::string_view workspace_id, std::int64_t from_ms,
                                                            std::int64_t to_ms);

router::Answer list_event_occurrences(router::Call& call);  // A
router::Answer skip_occurrence(router::Call& call);         // S
router::Answer detach_occurrence(router::Call& call);       // S
router::Answer update_occurrence(router::Call& call);       // S

}  // namespace quorvane_lib::commands::study::occurrences
