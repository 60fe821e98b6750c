// The records of the day-off commands. Arguments are read as the planner's others
// (commands/study/shared/arguments.h says how), results are written as its
// results (commands/study/shared/results.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "json/record.h"

namespace quorvane_lib::commands::study::days_off {

// Carries no id, source or times: create_day_off_body makes the id and the times, and takes the
// source as a separate argument.
struct NewDayOff {
  std::string workspace_id;
  std::string name;
  std::int64_t starts_on = 0;
  std::int64_t ends_on = 0;
  bool operator==(const NewDayOff&) const = default;
};
// The strings are the names used in the JSON. A member can be renamed freely, but changing a
// string changes what callers must send.
inline auto json_mapping(json::tag<NewDayOff>) {
  return json::record<NewDayOff>("NewDayOff", json::field("workspaceId", &NewDayOff::workspace_id),
                                 json::field("name", &NewDayOff::name),
                                 json::field("startsOn", &NewDayOff::starts_on),
                                 json::field("endsOn", &NewDayOff::ends_on));
}

// Name and both dates are written on every update, so the sender gives all three, even to change
// one. With no workspace here, an update cannot move a day off elsewhere.
struct DayOffUpdate {
  std::string id;
  std::string name;
  std::int64_t starts_on = 0;
  std::int64_t ends_on = 0;
  bool operator==(const DayOffUpdate&) const = default;
};
inline auto json_mapping(json::tag<DayOffUpdate>) {
  return json::record<DayOffUpdate>("DayOffUpdate", json::field("id", &DayOffUpdate::id),
                                    json::field("name", &DayOffUpdate::name),
                                    json::field("startsOn", &DayOffUpdate::starts_on),
                                    json::field("endsOn", &DayOffUpdate::ends_on));
}

// A range of whole days off; both days belong to it.
struct DayOff {
  std::string id;
  std::string workspace_id;
  std::string name;
  std::int64_t starts_on = 0;
  // Create and update refuse a value below starts_on; an equal one is allowed.
  std::int64_t ends_on = 0;
  // Written at insertion; the update statement leaves it as it was.
  std::optional<std::string> source;
  // Equals the row's created_at until the first update, which sets a new time.
  std::int64_t updated_at = 0;
  bool operator==(const DayOff&) const = default;
};
inline auto json_mapping(json::tag<DayOff>) {
  return json::record<DayOff>("DayOff", json::field("id", &DayOff::id),
                              json::field("workspaceId", &DayOff::workspace_id), json::field("name", &DayOff::name),
                              json::field("startsOn", &DayOff::starts_on), json::field("endsOn", &DayOff::ends_on),
                              json::field("source", &DayOff::source), json::field("updatedAt", &DayOff::updated_at));
}

}  // namespace quorvane_lib::commands::study::days_off
