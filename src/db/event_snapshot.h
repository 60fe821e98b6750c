// The event row of the calendar snapshot, written without a map between.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/statement.h"
#include "json/write.h"

namespace quorvane_lib::db {

// A member of the row as the calendar snapshot writes it: the column's name
// and index in the statement, or -1 for a member written as null.
struct SnapshotColumn {
  std::string name;
  int index = -1;
};

// The row written to `w` as one JSON object whose members are `order`, each
// value as load_calendar_event_row reads it. `spans`, when given, receives
// where each member's value lies in the writer's text.
DbResult<void> write_snapshot_members(const Row& row, const std::vector<SnapshotColumn>& order, json::Writer& w,
                                      const std::string& text,
                                      std::vector<std::pair<std::size_t, std::size_t>>* spans = nullptr);

}  // namespace quorvane_lib::db
