// The argument records that several planner folders read; a record of one
// folder's commands is in that folder's records.h. Every planner argument
// record is read from a JSON object by key or from an array by position
// (json::read with json::argument_options()).
//
// Fields are declared in position order. A plain std::optional member is
// "optional": null or an absent key give none, but the array form must reach
// it. A member marked json::defaulted takes the value written here when its
// key is absent or the array ends before it; a defaulted non-optional member
// still refuses null. The failure texts are the record layer's (docs/json.md);
// a record's array text is "struct <Name> with <N> elements".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/recurrence/recurrence.h"
#include "json/record.h"

namespace quorvane_lib::commands::study::shared {

using recurrence::Recurrence;

// --- classes ---------------------------------------------------------------

struct NewTimetableEntry {
  std::string workspace_id;
  std::string term_id;
  std::string subject_id;
  std::uint8_t weekday = 0;
  std::vector<std::string> slot_ids;
  std::optional<std::string> week_parity;
  std::optional<std::int64_t> start_minute;
  std::optional<std::int64_t> end_minute;
  bool operator==(const NewTimetableEntry&) const = default;
};
inline auto json_mapping(json::tag<NewTimetableEntry>) {
  return json::record<NewTimetableEntry>(
      "NewTimetableEntry", json::field("workspaceId", &NewTimetableEntry::workspace_id),
      json::field("termId", &NewTimetableEntry::term_id), json::field("subjectId", &NewTimetableEntry::subject_id),
      json::field("weekday", &NewTimetableEntry::weekday),
      json::field("slotIds", &NewTimetableEntry::slot_ids, json::defaulted),
      json::field("weekParity", &NewTimetableEntry::week_parity, json::defaulted),
      json::field("startMinute", &NewTimetableEntry::start_minute, json::defaulted),
      json::field("endMinute", &NewTimetableEntry::end_minute, json::defaulted));
}

// --- tasks -----------------------------------------------------------------

// A subtask, nested to any depth the JSON reader accepts.
struct NewSubtask {
  std::string title;
  bool done = false;
  std::vector<NewSubtask> subtasks;
  bool operator==(const NewSubtask&) const = default;
};
inline auto json_mapping(json::tag<NewSubtask>) {
  return json::record<NewSubtask>("NewSubtask", json::field("title", &NewSubtask::title),
                                  json::field("done", &NewSubtask::done, json::defaulted),
                                  json::field("subtasks", &NewSubtask::subtasks, json::defaulted));
}

struct NewAssignment {
  std::string workspace_id;
  std::optional<std::string> subject_id;
  std::optional<std::string> parent_id;
  std::string title;
  std::optional<std::string> description;
  std::string kind;
  std::string marker;
  std::optional<std::int64_t> due_at;
  bool all_day = false;
  std::optional<std::int64_t> remind_at;
  std::int64_t priority = 0;
  std::vector<std::string> tag_ids;
  bool with_page = false;
  std::vector<NewSubtask> subtasks;
  bool operator==(const NewAssignment&) const = default;
};
inline auto json_mapping(json::tag<NewAssignment>) {
  return json::record<NewAssignment>(
      "NewAssignment", json::field("workspaceId", &NewAssignment::workspace_id),
      json::field("subjectId", &NewAssignment::subject_id),
      json::field("parentId", &NewAssignment::parent_id, json::defaulted),
      json::field("title", &NewAssignment::title), json::field("description", &NewAssignment::description),
      json::field("kind", &NewAssignment::kind), json::field("marker", &NewAssignment::marker),
      json::field("dueAt", &NewAssignment::due_at), json::field("allDay", &NewAssignment::all_day, json::defaulted),
      json::field("remindAt", &NewAssignment::remind_at), json::field("priority", &NewAssignment::priority),
      json::field("tagIds", &NewAssignment::tag_ids, json::defaulted),
      json::field("withPage", &NewAssignment::with_page, json::defaulted),
      json::field("subtasks", &NewAssignment::subtasks, json::defaulted));
}

// --- events ----------------------------------------------------------------

// The grade entered together with an exam event.
struct ExamGradeInput {
  double value = 0;
  double max_value = 0;
  double weight = 0;
  bool operator==(const ExamGradeInput&) const = default;
};
inline auto json_mapping(json::tag<ExamGradeInput>) {
  return json::record<ExamGradeInput>("ExamGradeInput", json::field("value", &ExamGradeInput::value),
                                      json::field("maxValue", &ExamGradeInput::max_value),
                                      json::field("weight", &ExamGradeInput::weight));
}

struct NewEvent {
  std::string workspace_id;
  std::optional<std::string> subject_id;
  std::optional<std::string> assignment_id;
  std::string title;
  std::string event_type;
  std::int64_t starts_at = 0;
  std::optional<std::int64_t> ends_at;
  bool all_day = false;
  std::optional<std::string> location;
  std::optional<std::string> notes;
  std::optional<std::int64_t> remind_at;
  std::optional<Recurrence> recurrence;
  std::vector<std::string> tag_ids;
  std::optional<ExamGradeInput> grade;
  bool operator==(const NewEvent&) const = default;
};
inline auto json_mapping(json::tag<NewEvent>) {
  return json::record<NewEvent>(
      "NewEvent", json::field("workspaceId", &NewEvent::workspace_id), json::field("subjectId", &NewEvent::subject_id),
      json::field("assignmentId", &NewEvent::assignment_id), json::field("title", &NewEvent::title),
      json::field("eventType", &NewEvent::event_type), json::field("startsAt", &NewEvent::starts_at),
      json::field("endsAt", &NewEvent::ends_at), json::field("allDay", &NewEvent::all_day, json::defaulted),
      json::field("location", &NewEvent::location), json::field("notes", &NewEvent::notes),
      json::field("remindAt", &NewEvent::remind_at),
      json::field("recurrence", &NewEvent::recurrence, json::defaulted),
      json::field("tagIds", &NewEvent::tag_ids, json::defaulted),
      json::field("grade", &NewEvent::grade, json::defaulted));
}

struct EventUpdate {
  std::string event_id;
  std::optional<std::string> subject_id;
  std::string title;
  std::string event_type;
  std::int64_t starts_at = 0;
  std::optional<std::int64_t> ends_at;
  bool all_day = false;
  std::optional<std::string> location;
  std::optional<std::string> notes;
  std::optional<std::int64_t> remind_at;
  std::optional<Recurrence> recurrence;
  std::optional<ExamGradeInput> grade;
  bool operator==(const EventUpdate&) const = default;
};
inline auto json_mapping(json::tag<EventUpdate>) {
  return json::record<EventUpdate>(
      "EventUpdate", json::field("eventId", &EventUpdate::event_id),
      json::field("subjectId", &EventUpdate::subject_id), json::field("title", &EventUpdate::title),
      json::field("eventType", &EventUpdate::event_type), json::field("startsAt", &EventUpdate::starts_at),
      json::field("endsAt", &EventUpdate::ends_at), json::field("allDay", &EventUpdate::all_day, json::defaulted),
      json::field("location", &EventUpdate::location), json::field("notes", &EventUpdate::notes),
      json::field("remindAt", &EventUpdate::remind_at),
      json::field("recurrence", &EventUpdate::recurrence, json::defaulted),
      json::field("grade", &EventUpdate::grade, json::defaulted));
}

// --- reminders -------------------------------------------------------------

// One reminder sent with a task or an event: a delay (`offsetMinutes` with
// `offsetUnit`) or a fixed time (`remindAt`). Every field may be left out,
// so the array form takes 0 to 3 elements.
struct ReminderInput {
  std::optional<std::int64_t> offset_minutes;
  std::optional<std::string> offset_unit;
  std::optional<std::int64_t> remind_at;
  bool operator==(const ReminderInput&) const = default;
};
inline auto json_mapping(json::tag<ReminderInput>) {
  return json::record<ReminderInput>(
      "ReminderInput", json::field("offsetMinutes", &ReminderInput::offset_minutes, json::defaulted),
      json::field("offsetUnit", &ReminderInput::offset_unit, json::defaulted),
      json::field("remindAt", &ReminderInput::remind_at, json::defaulted));
}

}  // namespace quorvane_lib::commands::study::shared
