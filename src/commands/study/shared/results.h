// The result records that several planner folders give; a record of one
// folder's commands is in that folder's records.h. Every planner result is
// written as compact JSON with every key in declared order and none written
// as null (json::to_compact_string).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/recurrence/recurrence.h"
#include "json/record.h"

namespace quorvane_lib::commands::study::shared {

using recurrence::Recurrence;

// A label carried by events and tasks. Its fields stand in the order of `study_tag_columns`, which
// read_study_tag_row reads by position.
struct StudyTag {
  std::string id;
  std::string workspace_id;
  std::string name;
  std::int64_t color = 0;
  bool operator==(const StudyTag&) const = default;
};
// The tag argument carries no data; its type alone selects the overload for a record. `inline` is
// needed because several source files include this header, and a plain function defined here would
// clash at link time. The keys are written in the order listed here, not in the order of the
// struct, so a new member stays out of the JSON until it gets a field entry.
inline auto json_mapping(json::tag<StudyTag>) {
  return json::record<StudyTag>("StudyTag", json::field("id", &StudyTag::id),
                                json::field("workspaceId", &StudyTag::workspace_id),
                                json::field("name", &StudyTag::name), json::field("color", &StudyTag::color));
}

// An event row with its joined subject. Three keys are snake case: the
// interface reads them under exactly these spellings.
struct StudyEvent {
  // From here to `cancellation_reason` the members follow the 20 columns of `study_event_columns`,
  // index 0 to 19. A member added in between means moving the select list and the indexes in
  // read_study_event_row together.
  std::string id;
  std::string workspace_id;
  std::optional<std::string> subject_id;
  // None when the event has no subject, and also when its subject_id matches no subject row,
  // because the join is a LEFT JOIN.
  std::optional<std::string> subject_name;
  // 0 stands both for a missing subject and for a colour stored as NULL or 0, since the select
  // list applies IFNULL; test `subject_id` to tell them apart.
  std::int64_t subject_color = 0;
  std::optional<std::string> assignment_id;
  std::optional<std::string> grade_id;
  std::string title;
  std::string event_type;
  std::int64_t starts_at = 0;
  // Optional, unlike the start: an event may have no end, so code that computes a length must
  // handle none.
  std::optional<std::int64_t> ends_at;
  bool all_day = false;
  std::optional<std::string> location;
  std::optional<std::string> notes;
  std::optional<std::int64_t> remind_at;
  // Holds the parsed rule, not the stored text. None means either that no rule is stored or that
  // the stored one could not be read.
  std::optional<Recurrence> recurrence;
  // This field and the next two are the ones written under snake case keys; giving them camel case
  // like their neighbours would break the interface's reads.
  std::optional<std::string> occurrence_status;
  std::optional<std::string> original_event_id;
  std::optional<std::int64_t> original_occurrence_start;
  std::optional<std::string> cancellation_reason;
  // Has no column of its own: the row reader leaves it empty, so whoever builds the full record
  // fills it from a separate tag query. An empty list alone does not show that the event has no
  // tags.
  std::vector<StudyTag> tags;
  // Compares every member, the tags and their order included, so two reads of one event differ if
  // only one of them had its tags filled.
  bool operator==(const StudyEvent&) const = default;
};
// Each entry ties a key to a member pointer, so renaming a member leaves the JSON unchanged, while
// changing a key changes what the interface receives.
inline auto json_mapping(json::tag<StudyEvent>) {
  return json::record<StudyEvent>(
      "StudyEvent", json::field("id", &StudyEvent::id), json::field("workspaceId", &StudyEvent::workspace_id),
      json::field("subjectId", &StudyEvent::subject_id), json::field("subjectName", &StudyEvent::subject_name),
      json::field("subjectColor", &StudyEvent::subject_color),
      json::field("assignmentId", &StudyEvent::assignment_id), json::field("gradeId", &StudyEvent::grade_id),
      json::field("title", &StudyEvent::title), json::field("eventType", &StudyEvent::event_type),
      json::field("startsAt", &StudyEvent::starts_at), json::field("endsAt", &StudyEvent::ends_at),
      json::field("allDay", &StudyEvent::all_day), json::field("location", &StudyEvent::location),
      json::field("notes", &StudyEvent::notes), json::field("remindAt", &StudyEvent::remind_at),
      json::field("recurrence", &StudyEvent::recurrence),
      json::field("occurrence_status", &StudyEvent::occurrence_status),
      json::field("original_event_id", &StudyEvent::original_event_id),
      json::field("original_occurrence_start", &StudyEvent::original_occurrence_start),
      json::field("cancellationReason", &StudyEvent::cancellation_reason), json::field("tags", &StudyEvent::tags));
}

// An assignment (task) row with its joined subject.
struct StudyAssignment {
  // The members up to `parent_id` follow the 19 columns of `study_assignment_columns`, but
  // `parent_id` comes last there, at index 18, after `created_at`.
  std::string id;
  std::string workspace_id;
  std::optional<std::string> subject_id;
  std::optional<std::string> subject_name;
  std::int64_t subject_color = 0;
  std::optional<std::string> page_id;
  std::string title;
  std::optional<std::string> description;
  std::string kind;
  std::string marker;
  // Places the task among siblings with the same workspace, subject and parent only; equal values
  // under different parents do not conflict. next_assignment_sort_order gives the value for a task
  // appended at the end.
  std::int64_t sort_order = 0;
  // None for a task without a due time, so sorting or comparing by due time needs a rule for that
  // case.
  std::optional<std::int64_t> due_at;
  bool all_day = false;
  std::optional<std::int64_t> remind_at;
  std::string status;
  std::int64_t priority = 0;
  std::optional<std::int64_t> completed_at;
  std::int64_t created_at = 0;
  // None for a top-level task. This is the link that the ancestor, level and descendant queries
  // follow.
  std::optional<std::string> parent_id;
  // Left empty by read_study_assignment_row, as for events, and filled separately.
  std::vector<StudyTag> tags;
  bool operator==(const StudyAssignment&) const = default;
};
// Keys here are all camel case, unlike the three exceptions of the event record.
inline auto json_mapping(json::tag<StudyAssignment>) {
  return json::record<StudyAssignment>(
      "StudyAssignment", json::field("id", &StudyAssignment::id),
      json::field("workspaceId", &StudyAssignment::workspace_id),
      json::field("subjectId", &StudyAssignment::subject_id),
      json::field("subjectName", &StudyAssignment::subject_name),
      json::field("subjectColor", &StudyAssignment::subject_color), json::field("pageId", &StudyAssignment::page_id),
      json::field("title", &StudyAssignment::title), json::field("description", &StudyAssignment::description),
      json::field("kind", &StudyAssignment::kind), json::field("marker", &StudyAssignment::marker),
      json::field("sortOrder", &StudyAssignment::sort_order), json::field("dueAt", &StudyAssignment::due_at),
      json::field("allDay", &StudyAssignment::all_day), json::field("remindAt", &StudyAssignment::remind_at),
      json::field("status", &StudyAssignment::status), json::field("priority", &StudyAssignment::priority),
      json::field("completedAt", &StudyAssignment::completed_at),
      json::field("createdAt", &StudyAssignment::created_at), json::field("parentId", &StudyAssignment::parent_id),
      json::field("tags", &StudyAssignment::tags));
}

// A live subject with its grade count and weighted average; the average is
// a fraction of the maximum, none without a weighted grade.
struct StudySubject {
  std::string id;
  std::string workspace_id;
  std::string name;
  std::optional<std::string> code;
  std::optional<std::string> teacher;
  double coefficient = 0;
  std::optional<double> target_grade;
  // None when the subject sets no scale, which differs from a scale of 0.
  std::optional<double> default_grade_scale;
  std::optional<std::string> root_page_id;
  std::int64_t color = 0;
  std::int64_t grade_count = 0;
  // For example, 15 out of 20 as the only weighted grade is 0.75, not 15; multiply by a scale to
  // show it as a grade. None must not be shown as 0, which would be a real average.
  std::optional<double> average_ratio;
  std::int64_t updated_at = 0;
  // Compares the doubles exactly, so averages that differ by a rounding step make two subjects
  // unequal.
  bool operator==(const StudySubject&) const = default;
};
inline auto json_mapping(json::tag<StudySubject>) {
  return json::record<StudySubject>(
      "StudySubject", json::field("id", &StudySubject::id), json::field("workspaceId", &StudySubject::workspace_id),
      json::field("name", &StudySubject::name), json::field("code", &StudySubject::code),
      json::field("teacher", &StudySubject::teacher), json::field("coefficient", &StudySubject::coefficient),
      json::field("targetGrade", &StudySubject::target_grade),
      json::field("defaultGradeScale", &StudySubject::default_grade_scale),
      json::field("rootPageId", &StudySubject::root_page_id), json::field("color", &StudySubject::color),
      json::field("gradeCount", &StudySubject::grade_count),
      json::field("averageRatio", &StudySubject::average_ratio), json::field("updatedAt", &StudySubject::updated_at));
}

// An exam still waiting for its grade; `past` once the caller's reference
// time has reached its start.
struct PendingEvaluation {
  std::string event_id;
  // Required here, whereas an event's subject is optional: a row without a subject cannot fill
  // this record.
  std::string subject_id;
  std::string subject_name;
  std::int64_t subject_color = 0;
  std::string title;
  std::int64_t starts_at = 0;
  bool all_day = false;
  // Fixed when the record is built: with a start of 1000, a reference time of 999 gives false and
  // 1000 gives true. A record kept for later does not update itself.
  bool past = false;
  std::optional<double> subject_grade_scale;
  bool operator==(const PendingEvaluation&) const = default;
};
inline auto json_mapping(json::tag<PendingEvaluation>) {
  return json::record<PendingEvaluation>(
      "PendingEvaluation", json::field("eventId", &PendingEvaluation::event_id),
      json::field("subjectId", &PendingEvaluation::subject_id),
      json::field("subjectName", &PendingEvaluation::subject_name),
      json::field("subjectColor", &PendingEvaluation::subject_color),
      json::field("title", &PendingEvaluation::title), json::field("startsAt", &PendingEvaluation::starts_at),
      json::field("allDay", &PendingEvaluation::all_day), json::field("past", &PendingEvaluation::past),
      json::field("subjectGradeScale", &PendingEvaluation::subject_grade_scale));
}

// One stored reminder of a task or an event: a delay or a fixed time, and
// the fire time it was last reported for.
struct StudyReminder {
  std::string id;
  // Optional together with `remind_at`, because a reminder is given in one form or the other; the
  // type itself does not enforce that exactly one is set.
  std::optional<std::int64_t> offset_minutes;
  std::optional<std::string> offset_unit;
  std::optional<std::int64_t> remind_at;
  // None until the reminder has been reported. It holds a fire time rather than a plain flag, so a
  // reminder whose fire time moves can be told from one already reported for the new time.
  std::optional<std::int64_t> fired_at;
  bool operator==(const StudyReminder&) const = default;
};
inline auto json_mapping(json::tag<StudyReminder>) {
  return json::record<StudyReminder>(
      "StudyReminder", json::field("id", &StudyReminder::id),
      json::field("offsetMinutes", &StudyReminder::offset_minutes),
      json::field("offsetUnit", &StudyReminder::offset_unit), json::field("remindAt", &StudyReminder::remind_at),
      json::field("firedAt", &StudyReminder::fired_at));
}

// The answers of the commands that give one event or one task.
std::string study_event_to_json(const StudyEvent& event);
std::string assignment_to_json(const StudyAssignment& assignment);

}  // namespace quorvane_lib::commands::study::shared
