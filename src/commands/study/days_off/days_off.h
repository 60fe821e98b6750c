// Days off (holidays): named ranges of whole days of a workspace. The
// commands store and compare the two instants as they are; readers of the
// range take the local calendar day of each.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/study/days_off/records.h"
#include "core/result.h"
#include "db/statement.h"
#include "router/call.h"

namespace quorvane_lib::commands::study::days_off {

// The name first, then the dates; answers the trimmed name.
Result<std::string> validate_day_off(std::string_view name, std::int64_t starts_on, std::int64_t ends_on);

// id, workspace_id, name, starts_on, ends_on, source, updated_at.
inline constexpr std::string_view day_off_columns = "id, workspace_id, name, starts_on, ends_on, source, updated_at";
db::DbResult<DayOff> read_day_off_row(const db::Row& row);
// `error.holiday_gone` when there is no such day off.
Result<DayOff> get_day_off(sqlite3* conn, std::string_view id);

// By first day, last day, name (bytes), then id.
Result<std::vector<DayOff>> list_days_off_body(sqlite3* conn, std::string_view workspace_id);
// `source` is stored as given; the command gives none.
Result<DayOff> create_day_off_body(sqlite3* conn, const NewDayOff& day_off,
                                   const std::optional<std::string>& source = std::nullopt);
Result<DayOff> update_day_off_body(sqlite3* conn, const DayOffUpdate& day_off);
// The deleted row's workspace.
Result<std::string> delete_day_off_body(sqlite3* conn, std::string_view id);

std::string day_off_to_json(const DayOff& day_off);

router::Answer list_days_off(router::Call& call);
router::Answer create_day_off(router::Call& call);
router::Answer update_day_off(router::Call& call);
router::Answer delete_day_off(router::Call& call);

}  // namespace quorvane_lib::commands::study::days_off
