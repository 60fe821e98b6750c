// Periods of the school day (time slots): a named half-open span of
// minutes from local midnight, per workspace, never overlapping another.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commands/study/time_slots/records.h"
#include "core/result.h"
#include "db/statement.h"
#include "platform/timezone/timezone.h"
#include "router/call.h"

namespace quorvane_lib::commands::study::time_slots {

// Name, start, end, in that order, before any database access; answers the
// trimmed name.
Result<std::string> validate_time_slot_input(std::string_view name, std::int64_t start_minute,
                                             std::int64_t end_minute);
// `error.period_overlap` naming the earliest slot of the workspace that
// overlaps [start, end), the slot `own_id` left out.
Result<void> find_overlapping_time_slot(sqlite3* conn, std::string_view workspace_id,
                                        const std::optional<std::string>& own_id, std::int64_t start_minute,
                                        std::int64_t end_minute);
// `error.period_gone` when there is no such slot.
Result<std::string> load_time_slot_workspace(sqlite3* conn, std::string_view slot_id);
// The stored start and end minute.
Result<std::pair<std::int64_t, std::int64_t>> read_time_slot_minutes(sqlite3* conn, std::string_view slot_id);

// id, workspace_id, name, start_minute, end_minute, updated_at.
inline constexpr std::string_view time_slot_columns = "id, workspace_id, name, start_minute, end_minute, updated_at";
db::DbResult<TimeSlot> read_time_slot_row(const db::Row& row);

// By start minute, then id; an unknown workspace has none.
Result<std::vector<TimeSlot>> list_time_slots_body(sqlite3* conn, std::string_view workspace_id);
Result<TimeSlot> create_time_slot_body(sqlite3* conn, const NewTimeSlot& slot);
// A change of the hours is refused while a class on the slot has events
// changed by hand; once stored, the classes on it follow the new hours in
// `zone`. A rename alone touches no class.
Result<TimeSlot> update_time_slot_body(sqlite3* conn, const date::time_zone* zone, const TimeSlotUpdate& slot);
// The deleted slot's workspace; a slot a class uses stays.
Result<std::string> delete_time_slot_body(sqlite3* conn, std::string_view slot_id);

std::string serialize_time_slot(const TimeSlot& slot);

router::Answer list_time_slots(router::Call& call);
router::Answer create_time_slot(router::Call& call);
router::Answer update_time_slot(router::Call& call);
router::Answer delete_time_slot(router::Call& call);

}  // namespace quorvane_lib::commands::study::time_slots
