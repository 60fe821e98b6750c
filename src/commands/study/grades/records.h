// The records of the grade commands. Arguments are read as the planner's others
// (commands/study/shared/arguments.h says how), results are written as its
// results (commands/study/shared/results.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "json/record.h"

namespace quorvane_lib::commands::study::grades {

// The argument of create_grade. It has no id and no creation time, as both are assigned when the
// grade is made.
struct NewGrade {
  std::string subject_id;
  std::string label;
  double value = 0;
  // Absent asks for the default maximum; a given value is used as it is and must be finite and
  // above 0.
  std::optional<double> max_value;
  double weight = 0;
  // Shares its time scale with the creation time, in milliseconds, because the list sorts by
  // whichever of the two applies.
  std::optional<std::int64_t> graded_on;
  std::optional<std::string> comment;
  // The exam to tie the grade to; blank text counts as absent.
  std::optional<std::string> event_id;
  // Needed only when the event repeats, to pick one occurrence; ignored otherwise.
  std::optional<std::int64_t> occurrence_start;
  bool operator==(const NewGrade&) const = default;
};
// Only maxValue, eventId and occurrenceStart are marked as defaulted. gradedOn and comment are
// optional values too, but without that mark.
inline auto json_mapping(json::tag<NewGrade>) {
  return json::record<NewGrade>(
      "NewGrade", json::field("subjectId", &NewGrade::subject_id), json::field("label", &NewGrade::label),
      json::field("value", &NewGrade::value), json::field("maxValue", &NewGrade::max_value, json::defaulted),
      json::field("weight", &NewGrade::weight), json::field("gradedOn", &NewGrade::graded_on),
      json::field("comment", &NewGrade::comment), json::field("eventId", &NewGrade::event_id, json::defaulted),
      json::field("occurrenceStart", &NewGrade::occurrence_start, json::defaulted));
}

// A full replacement of a grade's editable values, not a patch: an absent date or comment clears
// the stored one. It holds no subject, which an update leaves unchanged.
struct GradeUpdate {
  std::string grade_id;
  std::string label;
  double value = 0;
  // Not optional, unlike in NewGrade: an update never falls back to a default scale.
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
  // A restore inserts the grade under this same id, so references to it by id hold again.
  std::string id;
  std::string subject_id;
  std::string label;
  double value = 0;
  double max_value = 0;
  double weight = 0;
  std::optional<std::int64_t> graded_on;
  std::optional<std::string> comment;
  // Kept so that a restored grade returns to its old place among undated grades.
  std::int64_t created_at = 0;
  // The exam that carried the grade, or empty when there was none; with several, only one is
  // recorded and relinked.
  std::optional<std::string> event_id;
  bool operator==(const DeletedGrade&) const = default;
};
// eventId comes last and is the only key that a StudyGrade does not have.
inline auto json_mapping(json::tag<DeletedGrade>) {
  return json::record<DeletedGrade>(
      "DeletedGrade", json::field("id", &DeletedGrade::id), json::field("subjectId", &DeletedGrade::subject_id),
      json::field("label", &DeletedGrade::label), json::field("value", &DeletedGrade::value),
      json::field("maxValue", &DeletedGrade::max_value), json::field("weight", &DeletedGrade::weight),
      json::field("gradedOn", &DeletedGrade::graded_on), json::field("comment", &DeletedGrade::comment),
      json::field("createdAt", &DeletedGrade::created_at), json::field("eventId", &DeletedGrade::event_id));
}

// One grade of a subject; `updated_at` stays inside.
struct StudyGrade {
  // The order of these fields matters: `read_grade_row` and the create path fill the record by
  // position.
  std::string id;
  std::string subject_id;
  std::string label;
  double value = 0;
  double max_value = 0;
  double weight = 0;
  std::optional<std::int64_t> graded_on;
  std::optional<std::string> comment;
  std::int64_t created_at = 0;
  bool operator==(const StudyGrade&) const = default;
};
// A field added to the record also needs an entry here, or it is left out of the answers.
inline auto json_mapping(json::tag<StudyGrade>) {
  return json::record<StudyGrade>(
      "StudyGrade", json::field("id", &StudyGrade::id), json::field("subjectId", &StudyGrade::subject_id),
      json::field("label", &StudyGrade::label), json::field("value", &StudyGrade::value),
      json::field("maxValue", &StudyGrade::max_value), json::field("weight", &StudyGrade::weight),
      json::field("gradedOn", &StudyGrade::graded_on), json::field("comment", &StudyGrade::comment),
      json::field("createdAt", &StudyGrade::created_at));
}

}  // namespace quorvane_lib::commands::study::grades
