// The planner's argument records, read from a JSON object by key or from an
// array by position (json::read with json::argument_options()).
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

// --- periods ---------------------------------------------------------------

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

// --- terms -----------------------------------------------------------------

struct NewTerm {
  std::string workspace_id;
  std::string name;
  std::int64_t starts_on = 0;
  std::int64_t ends_on = 0;
  std::optional<std::string> copy_from_term_id;
  bool alternates_weeks = false;
  std::uint8_t week_a_offset = 0;
  bool operator==(const NewTerm&) const = default;
};
inline auto json_mapping(json::tag<NewTerm>) {
  return json::record<NewTerm>(
      "NewTerm", json::field("workspaceId", &NewTerm::workspace_id), json::field("name", &NewTerm::name),
      json::field("startsOn", &NewTerm::starts_on), json::field("endsOn", &NewTerm::ends_on),
      json::field("copyFromTermId", &NewTerm::copy_from_term_id, json::defaulted),
      json::field("alternatesWeeks", &NewTerm::alternates_weeks, json::defaulted),
      json::field("weekAOffset", &NewTerm::week_a_offset, json::defaulted));
}

struct TermUpdate {
  std::string id;
  std::string name;
  std::int64_t starts_on = 0;
  std::int64_t ends_on = 0;
  bool alternates_weeks = false;
  std::uint8_t week_a_offset = 0;
  bool operator==(const TermUpdate&) const = default;
};
inline auto json_mapping(json::tag<TermUpdate>) {
  return json::record<TermUpdate>("TermUpdate", json::field("id", &TermUpdate::id),
                                  json::field("name", &TermUpdate::name),
                                  json::field("startsOn", &TermUpdate::starts_on),
                                  json::field("endsOn", &TermUpdate::ends_on),
                                  json::field("alternatesWeeks", &TermUpdate::alternates_weeks),
                                  json::field("weekAOffset", &TermUpdate::week_a_offset));
}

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

struct TimetableEntryUpdate {
  std::string id;
  std::string term_id;
  std::string subject_id;
  std::uint8_t weekday = 0;
  std::vector<std::string> slot_ids;
  std::optional<std::string> week_parity;
  std::optional<std::int64_t> start_minute;
  std::optional<std::int64_t> end_minute;
  bool operator==(const TimetableEntryUpdate&) const = default;
};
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
  std::uint8_t weekday = 0;
  std::int64_t start_minute = 0;
  std::int64_t end_minute = 0;
  std::optional<std::string> week_parity;
  bool operator==(const NewTimetableRow&) const = default;
};
inline auto json_mapping(json::tag<NewTimetableRow>) {
  return json::record<NewTimetableRow>("NewTimetableRow", json::field("weekday", &NewTimetableRow::weekday),
                                       json::field("startMinute", &NewTimetableRow::start_minute),
                                       json::field("endMinute", &NewTimetableRow::end_minute),
                                       json::field("weekParity", &NewTimetableRow::week_parity, json::defaulted));
}

// --- subjects --------------------------------------------------------------

struct NewSubject {
  std::string workspace_id;
  std::string name;
  std::optional<std::string> code;
  std::optional<std::string> teacher;
  double coefficient = 0;
  std::optional<double> target_grade;
  std::int64_t color = 0;
  std::optional<double> default_grade_scale;
  bool operator==(const NewSubject&) const = default;
};
inline auto json_mapping(json::tag<NewSubject>) {
  return json::record<NewSubject>(
      "NewSubject", json::field("workspaceId", &NewSubject::workspace_id), json::field("name", &NewSubject::name),
      json::field("code", &NewSubject::code), json::field("teacher", &NewSubject::teacher),
      json::field("coefficient", &NewSubject::coefficient), json::field("targetGrade", &NewSubject::target_grade),
      json::field("color", &NewSubject::color, json::defaulted),
      json::field("defaultGradeScale", &NewSubject::default_grade_scale, json::defaulted));
}

struct SubjectUpdate {
  std::string subject_id;
  std::string name;
  std::optional<std::string> code;
  std::optional<std::string> teacher;
  double coefficient = 0;
  std::optional<double> target_grade;
  std::int64_t color = 0;
  std::optional<double> default_grade_scale;
  bool operator==(const SubjectUpdate&) const = default;
};
inline auto json_mapping(json::tag<SubjectUpdate>) {
  return json::record<SubjectUpdate>(
      "SubjectUpdate", json::field("subjectId", &SubjectUpdate::subject_id),
      json::field("name", &SubjectUpdate::name), json::field("code", &SubjectUpdate::code),
      json::field("teacher", &SubjectUpdate::teacher), json::field("coefficient", &SubjectUpdate::coefficient),
      json::field("targetGrade", &SubjectUpdate::target_grade),
      json::field("color", &SubjectUpdate::color, json::defaulted),
      json::field("defaultGradeScale", &SubjectUpdate::default_grade_scale, json::defaulted));
}

// --- days off --------------------------------------------------------------

struct NewDayOff {
  std::string workspace_id;
  std::string name;
  std::int64_t starts_on = 0;
  std::int64_t ends_on = 0;
  bool operator==(const NewDayOff&) const = default;
};
inline auto json_mapping(json::tag<NewDayOff>) {
  return json::record<NewDayOff>("NewDayOff", json::field("workspaceId", &NewDayOff::workspace_id),
                                 json::field("name", &NewDayOff::name),
                                 json::field("startsOn", &NewDayOff::starts_on),
                                 json::field("endsOn", &NewDayOff::ends_on));
}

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

// --- grades ----------------------------------------------------------------

struct NewGrade {
  std::string subject_id;
  std::string label;
  double value = 0;
  std::optional<double> max_value;
  double weight = 0;
  std::optional<std::int64_t> graded_on;
  std::optional<std::string> comment;
  std::optional<std::string> event_id;
  std::optional<std::int64_t> occurrence_start;
  bool operator==(const NewGrade&) const = default;
};
inline auto json_mapping(json::tag<NewGrade>) {
  return json::record<NewGrade>(
      "NewGrade", json::field("subjectId", &NewGrade::subject_id), json::field("label", &NewGrade::label),
      json::field("value", &NewGrade::value), json::field("maxValue", &NewGrade::max_value, json::defaulted),
      json::field("weight", &NewGrade::weight), json::field("gradedOn", &NewGrade::graded_on),
      json::field("comment", &NewGrade::comment), json::field("eventId", &NewGrade::event_id, json::defaulted),
      json::field("occurrenceStart", &NewGrade::occurrence_start, json::defaulted));
}

struct GradeUpdate {
  std::string grade_id;
  std::string label;
  double value = 0;
  double max_value = 0;
  double weight = 0;
  std::optional<std::int64_t> graded_on;
  std::optional<std::string> comment;
  bool operator==(const GradeUpdate&) const = default;
};
inline auto json_mapping(json::tag<GradeUpdate>) {
  return json::record<GradeUpdate>(
      "GradeUpdate", json::field("gradeId", &GradeUpdate::grade_id), json::field("label", &GradeUpdate::label),
      json::field("value", &GradeUpdate::value), json::field("maxValue", &GradeUpdate::max_value),
      json::field("weight", &GradeUpdate::weight), json::field("gradedOn", &GradeUpdate::graded_on),
      json::field("comment", &GradeUpdate::comment));
}

// The argument of restore_grade, and the answer of delete_grade: written
// with the same keys in the same order.
struct DeletedGrade {
  std::string id;
  std::string subject_id;
  std::string label;
  double value = 0;
  double max_value = 0;
  double weight = 0;
  std::optional<std::int64_t> graded_on;
  std::optional<std::string> comment;
  std::int64_t created_at = 0;
  std::optional<std::string> event_id;
  bool operator==(const DeletedGrade&) const = default;
};
inline auto json_mapping(json::tag<DeletedGrade>) {
  return json::record<DeletedGrade>(
      "DeletedGrade", json::field("id", &DeletedGrade::id), json::field("subjectId", &DeletedGrade::subject_id),
      json::field("label", &DeletedGrade::label), json::field("value", &DeletedGrade::value),
      json::field("maxValue", &DeletedGrade::max_value), json::field("weight", &DeletedGrade::weight),
      json::field("gradedOn", &DeletedGrade::graded_on), json::field("comment", &DeletedGrade::comment),
      json::field("createdAt", &DeletedGrade::created_at), json::field("eventId", &DeletedGrade::event_id));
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

struct AssignmentUpdate {
  std::string assignment_id;
  std::optional<std::string> subject_id;
  std::string title;
  std::optional<std::string> description;
  std::string kind;
  std::string marker;
  std::optional<std::int64_t> due_at;
  bool all_day = false;
  std::optional<std::int64_t> remind_at;
  std::int64_t priority = 0;
  bool operator==(const AssignmentUpdate&) const = default;
};
inline auto json_mapping(json::tag<AssignmentUpdate>) {
  return json::record<AssignmentUpdate>(
      "AssignmentUpdate", json::field("assignmentId", &AssignmentUpdate::assignment_id),
      json::field("subjectId", &AssignmentUpdate::subject_id), json::field("title", &AssignmentUpdate::title),
      json::field("description", &AssignmentUpdate::description), json::field("kind", &AssignmentUpdate::kind),
      json::field("marker", &AssignmentUpdate::marker), json::field("dueAt", &AssignmentUpdate::due_at),
      json::field("allDay", &AssignmentUpdate::all_day, json::defaulted),
      json::field("remindAt", &AssignmentUpdate::remind_at), json::field("priority", &AssignmentUpdate::priority));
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

// --- task documents --------------------------------------------------------

// A rectangle on one sheet of a PDF, in fractions of the sheet's width and
// height.
struct TaskDocumentRect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  bool operator==(const TaskDocumentRect&) const = default;
};
inline auto json_mapping(json::tag<TaskDocumentRect>) {
  return json::record<TaskDocumentRect>("TaskDocumentRect", json::field("x", &TaskDocumentRect::x),
                                        json::field("y", &TaskDocumentRect::y),
                                        json::field("width", &TaskDocumentRect::width),
                                        json::field("height", &TaskDocumentRect::height));
}

// A task linked to a page: a note, a PDF, or one sheet of it and a
// rectangle there. The array form must hold all five values.
struct NewTaskDocumentLink {
  std::string assignment_id;
  std::string page_id;
  std::optional<std::int64_t> pdf_page_index;
  std::optional<std::string> expected_hash;
  std::optional<TaskDocumentRect> rect;
  bool operator==(const NewTaskDocumentLink&) const = default;
};
inline auto json_mapping(json::tag<NewTaskDocumentLink>) {
  return json::record<NewTaskDocumentLink>(
      "NewTaskDocumentLink", json::field("assignmentId", &NewTaskDocumentLink::assignment_id),
      json::field("pageId", &NewTaskDocumentLink::page_id),
      json::field("pdfPageIndex", &NewTaskDocumentLink::pdf_page_index),
      json::field("expectedHash", &NewTaskDocumentLink::expected_hash),
      json::field("rect", &NewTaskDocumentLink::rect));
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
