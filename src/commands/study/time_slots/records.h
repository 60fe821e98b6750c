// The records of the period commands. Arguments are read as the planner's others
// (commands/study/shared/arguments.h says how), results are written as its
// results (commands/study/shared/results.h).
#pragma once

#include <cstdint>
#include <string>

#include "json/record.h"

namespace quorvane_lib::commands::study::time_slots {

// Carries a period between JSON and the period commands. The create input has a workspace but no
// id, the update input an id but no workspace, and the stored record has both plus its last change
// time. Each json_mapping ties the camelCase keys to the members, so a new member also needs a
// field there to cross over. Ranges are not checked here; validate_time_slot_input does that
// before anything is stored.
struct NewTimeSlot {
  std::string workspace_id;
  std::string name;
  std::int64_t start_minute = 0;
  std::int64_t end_minute = 0;
  bool operator==(const NewTimeSlot&) const = default;
};
inline auto json_mapping(json::tag<NewTimeSlot>) {
  return json::record<NewTimeSlot>("NewTimeSlot", json::field("workspaceId", &NewTimeSlot::workspace_id),
                                   json::field("name", &NewTimeSlot::name),
                                   json::field("startMinute", &NewTimeSlot::start_minute),
                                   json::field("endMinute", &NewTimeSlot::end_minute));
}

// Has no workspace because update_time_slot_body looks it up by id, so an update cannot move a
// period elsewhere. Name and both minutes are all written, so a rename sends the stored minutes
// again.
struct TimeSlotUpdate {
  std::string id;
  std::string name;
  std::int64_t start_minute = 0;
  std::int64_t end_minute = 0;
  bool operator==(const TimeSlotUpdate&) const = default;
};
inline auto json_mapping(json::tag<TimeSlotUpdate>) {
  return json::record<TimeSlotUpdate>("TimeSlotUpdate", json::field("id", &TimeSlotUpdate::id),
                                      json::field("name", &TimeSlotUpdate::name),
                                      json::field("startMinute", &TimeSlotUpdate::start_minute),
                                      json::field("endMinute", &TimeSlotUpdate::end_minute));
}

// A period of the school day; minutes count from local midnight.
struct TimeSlot {
  std::string id;
  std::string workspace_id;
  std::string name;
  // From 0 to 1439 once validated.
  std::int64_t start_minute = 0;
  // Exclusive, up to 1440, so a period may end exactly at midnight.
  std::int64_t end_minute = 0;
  // From now_millis(); a fresh period has the same value in its created_at column.
  std::int64_t updated_at = 0;
  bool operator==(const TimeSlot&) const = default;
};
inline auto json_mapping(json::tag<TimeSlot>) {
  return json::record<TimeSlot>("TimeSlot", json::field("id", &TimeSlot::id),
                                json::field("workspaceId", &TimeSlot::workspace_id),
                                json::field("name", &TimeSlot::name),
                                json::field("startMinute", &TimeSlot::start_minute),
                                json::field("endMinute", &TimeSlot::end_minute),
                                json::field("updatedAt", &TimeSlot::updated_at));
}

}  // namespace quorvane_lib::commands::study::time_slots
