// The records of the class commands. Arguments are read as the planner's others
// (commands/study/shared/arguments.h says how), results are written as its
// results (commands/study/shared/results.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/record.h"

namespace quorvane_lib::commands::study::timetable {

// What a caller sends to change a class, found by `id`. Workspace, subject name and colour, event
// ids and time of change are in TimetableEntry but not here, so this record cannot set them.
struct TimetableEntryUpdate {
  std::string id;
  std::string term_id;
  std::string subject_id;
  std::uint8_t weekday = 0;
  // Equality compares the list in order: {"a", "b"} and {"b", "a"} are different updates.
  std::vector<std::string> slot_ids;
  std::optional<std::string> week_parity;
  // An absent minute is not minute 0; the two compare unequal.
  std::optional<std::int64_t> start_minute;
  std::optional<std::int64_t> end_minute;
  bool operator==(const TimetableEntryUpdate&) const = default;
};
// Binds JSON keys to members, so renaming a member here leaves the key callers use unchanged.
// `slotIds`, `weekParity` and the two minutes are marked defaulted; the ids and `weekday` are not.
inline auto json_mapping(json::tag<TimetableEntryUpdate>) {
  return json::record<TimetableEntryUpdate>(
      "TimetableEntryUpdate", json::field("id", &TimetableEntryUpdate::id),
      json::field("termId", &TimetableEntryUpdate::term_id),
      json::field("subjectId", &TimetableEntryUpdate::subject_id),
      json::field("weekday", &TimetableEntryUpdate::weekday),
      json::field("slotIds", &TimetableEntryUpdate::slot_ids, json::defaulted),
      json::field("weekParity", &TimetableEntryUpdate::week_parity, json::defaulted),
      json::field("startMinute", &TimetableEntryUpdate::start_minute, json::defaulted),
      json::field("endMinute", &TimetableEntryUpdate::end_minute, json::defaulted));
}

// One element of the `rows` list of the batch class creation.
struct NewTimetableRow {
  // The type holds 0 to 255, so it shuts out negative days but does not itself limit the value to
  // a week.
  std::uint8_t weekday = 0;
  // Plain numbers, where TimetableEntry has optionals: a row carries its own hours and has no
  // slots to take them from.
  std::int64_t start_minute = 0;
  std::int64_t end_minute = 0;
  std::optional<std::string> week_parity;
  bool operator==(const NewTimetableRow&) const = default;
};
// Only `weekParity` is marked defaulted, so a row is expected to name its day and both minutes.
inline auto json_mapping(json::tag<NewTimetableRow>) {
  return json::record<NewTimetableRow>("NewTimetableRow", json::field("weekday", &NewTimetableRow::weekday),
                                       json::field("startMinute", &NewTimetableRow::start_minute),
                                       json::field("endMinute", &NewTimetableRow::end_minute),
                                       json::field("weekParity", &NewTimetableRow::week_parity, json::defaulted));
}

// A class of the weekly timetable: in slots, or at its own hours.
struct TimetableEntry {
  std::string id;
  std::string workspace_id;
  std::string term_id;
  std::string subject_id;
  std::string subject_name;
  std::int64_t subject_color = 0;
  std::uint8_t weekday = 0;
  std::vector<std::string> slot_ids;
  std::optional<std::int64_t> start_minute;
  std::optional<std::int64_t> end_minute;
  std::vector<std::string> event_ids;
  std::optional<std::string> week_parity;
  // Part of the equality too: two readings of a class that differ only in this time are unequal.
  std::int64_t updated_at = 0;
  bool operator==(const TimetableEntry&) const = default;
};
// No field is marked defaulted here, not even the optional ones, unlike in the update's mapping.
inline auto json_mapping(json::tag<TimetableEntry>) {
  return json::record<TimetableEntry>(
      "TimetableEntry", json::field("id", &TimetableEntry::id),
      json::field("workspaceId", &TimetableEntry::workspace_id), json::field("termId", &TimetableEntry::term_id),
      json::field("subjectId", &TimetableEntry::subject_id),
      json::field("subjectName", &TimetableEntry::subject_name),
      json::field("subjectColor", &TimetableEntry::subject_color), json::field("weekday", &TimetableEntry::weekday),
      json::field("slotIds", &TimetableEntry::slot_ids), json::field("startMinute", &TimetableEntry::start_minute),
      json::field("endMinute", &TimetableEntry::end_minute), json::field("eventIds", &TimetableEntry::event_ids),
      json::field("weekParity", &TimetableEntry::week_parity), json::field("updatedAt", &TimetableEntry::updated_at));
}

}  // namespace quorvane_lib::commands::study::timetable
