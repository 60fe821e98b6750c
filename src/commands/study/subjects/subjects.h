// Subjects: the courses of a workspace, each with a folder page at the top
// of the page tree, its grade count and its weighted average. A subject is
// deleted softly (`deleted_at`); every read here skips deleted subjects.
#pragma once

#include <sqlite3.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/study/shared/results.h"
#include "commands/study/subjects/records.h"
#include "core/result.h"
#include "router/call.h"

namespace quorvane_lib::commands::study::subjects {

using shared::StudySubject;

// The live subjects of the workspace by name (bytes), then id. Two queries
// whatever their number: every grade of the workspace's live subjects, then
// the subjects. A grade whose maximum is 0 or less counts nowhere; one of
// weight 0 counts in `gradeCount` only. The average is not rounded.
Result<std::vector<StudySubject>> list_subjects_with_averages(sqlite3* conn, std::string_view workspace_id);

// Coefficient (finite, not negative), then target grade (the same, when
// given), then default grade scale (finite, above 0, when given).
Result<void> validate_subject_values(double coefficient, const std::optional<double>& target_grade,
                                     const std::optional<double>& default_grade_scale);

// Marks the workspace's catalog before its transaction; the folder page and
// the subject are written together or not at all.
Result<StudySubject> create_subject_body(sqlite3* conn, const NewSubject& subject);
// Replaces every field; the folder follows a rename while it still bears
// the old name and is not in the trash. Marks the subject's workspace.
Result<void> update_subject_body(sqlite3* conn, const SubjectUpdate& subject);
// The soft delete; with `with_folder` the folder's whole subtree goes to the
// trash at one time. Marks nothing.
Result<void> delete_subject_body(sqlite3* conn, std::string_view subject_id, bool with_folder);

std::string subject_to_json(const StudySubject& subject);

router::Answer list_subjects(router::Call& call);
router::Answer create_subject(router::Call& call);
router::Answer update_subject(router::Call& call);
router::Answer delete_subject(router::Call& call);

}  // namespace quorvane_lib::commands::study::subjects
