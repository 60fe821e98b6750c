// The argument records of the subject commands, read as the planner's others
// (commands/study/shared/arguments.h says how).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "json/record.h"

namespace quorvane_lib::commands::study::subjects {

// checked_name in subjects.cpp reads `name`, `coefficient`, `target_grade` and
// `default_grade_scale` from this record and from SubjectUpdate through one template, so these
// members must keep the same names in both.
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
// The JSON keys are spelled out apart from the members, so renaming a member leaves what callers
// send unchanged. Only `color` and `defaultGradeScale` are marked defaulted.
inline auto json_mapping(json::tag<NewSubject>) {
  return json::record<NewSubject>(
      "NewSubject", json::field("workspaceId", &NewSubject::workspace_id), json::field("name", &NewSubject::name),
      json::field("code", &NewSubject::code), json::field("teacher", &NewSubject::teacher),
      json::field("coefficient", &NewSubject::coefficient), json::field("targetGrade", &NewSubject::target_grade),
      json::field("color", &NewSubject::color, json::defaulted),
      json::field("defaultGradeScale", &NewSubject::default_grade_scale, json::defaulted));
}

// It carries no workspace: update_subject_body takes that from the stored row. The update writes
// all the fields, so an empty `code`, `teacher`, `target_grade` or `default_grade_scale` sets its
// column to NULL and does not keep the old value.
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
// A field added here also needs its own place in the parameter list and the UPDATE of
// update_subject_body.
inline auto json_mapping(json::tag<SubjectUpdate>) {
  return json::record<SubjectUpdate>(
      "SubjectUpdate", json::field("subjectId", &SubjectUpdate::subject_id),
      json::field("name", &SubjectUpdate::name), json::field("code", &SubjectUpdate::code),
      json::field("teacher", &SubjectUpdate::teacher), json::field("coefficient", &SubjectUpdate::coefficient),
      json::field("targetGrade", &SubjectUpdate::target_grade),
      json::field("color", &SubjectUpdate::color, json::defaulted),
      json::field("defaultGradeScale", &SubjectUpdate::default_grade_scale, json::defaulted));
}

}  // namespace quorvane_lib::commands::study::subjects
