/*
 * Lists, creates, updates and soft-deletes the subjects of a workspace, and works out their grade
 * averages. The router functions at the end read their arguments, then hand the study road a
 * lambda that runs the matching `_body` function on the connection it is given. Create and update
 * go through checked_name first, so the name is trimmed and the numbers are checked before a
 * transaction opens. A subject and its folder page are tied by `root_page_id`: create makes the
 * page first, update renames it only while the titles agree, and delete cuts the tie.
 */
#include "commands/study/subjects/subjects.h"

#include <cmath>
#include <unordered_map>
#include <utility>

#include "commands/page/page_record.h"
#include "commands/study/shared/road.h"
#include "commands/study/shared/text.h"
#include "core/ids.h"
#include "core/refusal.h"
#include "db/statement.h"
#include "db/transaction.h"
#include "router/args.h"
#include "vault/task_catalog.h"

namespace quorvane_lib::commands::study::subjects {

namespace {

// read_subject_row reads these by position, 0 for `id` up to 10 for `default_grade_scale`. A
// column added or moved here must be added or moved there too.
constexpr std::string_view subject_columns =
    "id, workspace_id, name, code, teacher, coefficient, target_grade, root_page_id, color, updated_at, "
    "default_grade_scale";

CommandError unknown_subject(std::string_view id) {
  return refused("error.unknown.subject", {{"value", id}});
}

// The grade count and the average are no columns of the table; list_subjects_with_averages fills
// them in afterwards.
db::DbResult<StudySubject> read_subject_row(const db::Row& row) {
  QV_ASSIGN_OR_RETURN(auto id, db::row_text(row, 0));
  QV_ASSIGN_OR_RETURN(auto workspace, db::row_text(row, 1));
  QV_ASSIGN_OR_RETURN(auto name, db::row_user_text(row, 2));
  QV_ASSIGN_OR_RETURN(auto code, db::row_opt_user_text(row, 3));
  QV_ASSIGN_OR_RETURN(auto teacher, db::row_opt_user_text(row, 4));
  QV_ASSIGN_OR_RETURN(auto coefficient, db::row_number(row, 5));
  QV_ASSIGN_OR_RETURN(auto target, db::row_opt_number(row, 6));
  QV_ASSIGN_OR_RETURN(auto root, db::row_opt_text(row, 7));
  QV_ASSIGN_OR_RETURN(auto color, db::row_int(row, 8));
  QV_ASSIGN_OR_RETURN(auto updated, db::row_int(row, 9));
  QV_ASSIGN_OR_RETURN(auto scale, db::row_opt_number(row, 10));
  StudySubject subject;
  subject.id = std::move(id);
  subject.workspace_id = std::move(workspace);
  subject.name = std::move(name);
  subject.code = std::move(code);
  subject.teacher = std::move(teacher);
  subject.coefficient = coefficient;
  subject.target_grade = target;
  subject.default_grade_scale = scale;
  subject.root_page_id = std::move(root);
  subject.color = color;
  subject.updated_at = updated;
  return subject;
}

// The ratio puts grades of different scales on one footing: 15 out of 20 gives 0.75 and 8 out of
// 10 gives 0.8.
struct GradePair {
  double ratio = 0;
  double weight = 0;
};

// Both the create and the update refuse a blank name first.
template <class Input>
Result<std::string> checked_name(const Input& input) {
  auto trimmed = shared::trim_optional_text(input.name);
  if (!trimmed) return refused("error.subject_name_empty");
  QV_TRY(validate_subject_values(input.coefficient, input.target_grade, input.default_grade_scale));
  return std::move(*trimmed);
}

}  // namespace

// The grades are grouped by subject id first, then each subject picks up its own group. With 15/20
// at weight 2 and 8/10 at weight 1 the sum is 0.75 * 2 + 0.8 * 1 = 2.3, the weights come to 3 and
// the average is about 0.767.
Result<std::vector<StudySubject>> list_subjects_with_averages(sqlite3* conn, std::string_view workspace_id) {
  auto grades = db::query_rows_sql(
      conn,
      "SELECT g.subject_id, g.value, g.max_value, g.weight FROM study_grades g "
      "JOIN study_subjects s ON s.id = g.subject_id WHERE s.workspace_id = ?1 AND s.deleted_at IS NULL",
      db::OneText{workspace_id}, db::read_columns<db::TextColumn, db::NumberColumn, db::NumberColumn, db::NumberColumn>);
  if (!grades) return db::to_command_error(grades.error());
  std::unordered_map<std::string, std::vector<GradePair>> by_subject;
  for (auto& [subject, value, max_value, weight] : *grades) {
    // Dropped before the division and before the grouping, so such a grade reaches neither the
    // count nor the average.
    if (0 >= max_value) continue;
    by_subject[subject].push_back({value / max_value, weight});
  }

  std::string sql = "SELECT ";
  sql.append(subject_columns)
      .append(" FROM study_subjects WHERE workspace_id = ?1 AND deleted_at IS NULL ORDER BY name, id");
  auto subjects = db::query_rows_sql(conn, sql, db::OneText{workspace_id}, read_subject_row);
  if (!subjects) return db::to_command_error(subjects.error());
  for (StudySubject& subject : *subjects) {
    auto found = by_subject.find(subject.id);
    // No grade was kept for this subject, so its count and average stay as StudySubject sets them
    // up.
    if (found == by_subject.end()) continue;
    double sum = 0, weights = 0;
    for (const GradePair& pair : found->second) {
      // One NaN or infinite term would spoil the whole sum. Weights of 0 and below are left out as
      // well.
      if (!std::isfinite(pair.ratio) || !std::isfinite(pair.weight) || !(pair.weight > 0)) continue;
      sum += pair.ratio * pair.weight;
      weights += pair.weight;
    }
    // The size of the whole group, including pairs the loop above skipped: of three grades, one
    // with weight 0, the count is 3 and the average rests on two.
    subject.grade_count = static_cast<std::int64_t>(found->second.size());
    // When no pair had a usable weight the average stays unset, which also avoids dividing by 0.
    if (weights > 0) subject.average_ratio = sum / weights;
  }
  return std::move(subjects).value();
}

// The first value that fails decides the error. NaN and infinity fail the finite test; 0 passes as
// a coefficient or target but not as a scale.
Result<void> validate_subject_values(double coefficient, const std::optional<double>& target_grade,
                                     const std::optional<double>& default_grade_scale) {
  if (!std::isfinite(coefficient) || coefficient < 0)
    return refused("error.subject_coefficient");
  if (target_grade && (!std::isfinite(*target_grade) || *target_grade < 0))
    return refused("error.subject_target");
  if (default_grade_scale && (!std::isfinite(*default_grade_scale) || !(*default_grade_scale > 0)))
    return refused("error.subject_grade_scale");
  return {};
}

// The subject is filled in before the transaction and returned as built, not read back; only
// `root_page_id` has to wait for the folder.
Result<StudySubject> create_subject_body(sqlite3* conn, const NewSubject& input) {
  QV_ASSIGN_OR_RETURN(auto name, checked_name(input));
  StudySubject subject;
  subject.id = new_id();
  subject.workspace_id = input.workspace_id;
  subject.name = std::move(name);
  subject.code = shared::trim_optional_text(input.code);
  subject.teacher = shared::trim_optional_text(input.teacher);
  subject.coefficient = input.coefficient;
  subject.target_grade = input.target_grade;
  subject.default_grade_scale = input.default_grade_scale;
  subject.color = input.color;
  subject.updated_at = now_millis();
  // This runs ahead of the transaction, so the catalog has been marked even when the insert later
  // fails.
  vault::task_catalog::mark_catalog_changed(subject.workspace_id);
  QV_TRY(db::in_transaction(conn, [&]() -> Result<void> {
    // The folder comes first because the subject's row stores its id. Its title is the trimmed
    // name, the text update_subject_body later compares with.
    QV_ASSIGN_OR_RETURN(auto folder, page::create_page_body(conn, subject.workspace_id, std::nullopt, subject.name,
                                                            "folder", std::nullopt, std::nullopt));
    subject.root_page_id = folder.id;
    // These follow ?1 to ?11 of the INSERT, whose column order differs from `subject_columns`. The
    // last value fills both `created_at` and `updated_at`.
    db::SqlParams row{subject.id,          subject.workspace_id, subject.root_page_id,        subject.name,
                      subject.code,        subject.teacher,      subject.color,               subject.coefficient,
                      subject.target_grade, subject.default_grade_scale, subject.updated_at};
    QV_TRY_DB(db::execute_sql(conn,
                              "INSERT INTO study_subjects (id, workspace_id, root_page_id, name, code, teacher, color, "
                              "coefficient, target_grade, default_grade_scale, created_at, updated_at) "
                              "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?11)",
                              db::ParamList{row}));
    return {};
  }));
  return subject;
}

// One time stamp serves the subject and its folder page, and the name is checked before the
// transaction opens.
Result<void> update_subject_body(sqlite3* conn, const SubjectUpdate& input) {
  QV_ASSIGN_OR_RETURN(auto name, checked_name(input));
  std::int64_t now = now_millis();
  return db::in_transaction(conn, [&]() -> Result<void> {
    // The stored name as its bytes: the folder is matched on exactly them.
    auto stored = db::query_rows_sql(
        conn, "SELECT name, root_page_id, workspace_id FROM study_subjects WHERE id = ?1 AND deleted_at IS NULL",
        db::OneText{input.subject_id}, [](const db::Row& row) -> db::DbResult<std::tuple<std::string, std::optional<std::string>, std::string>> {
          QV_ASSIGN_OR_RETURN(auto old_name, db::row_raw_text(row, 0));
          QV_ASSIGN_OR_RETURN(auto root, db::row_opt_text(row, 1));
          QV_ASSIGN_OR_RETURN(auto workspace, db::row_text(row, 2));
          return std::tuple(std::move(old_name), std::move(root), std::move(workspace));
        });
    if (!stored || stored->empty()) return unknown_subject(input.subject_id);
    auto& [old_name, root, workspace] = stored->front();
    // The input names no workspace, so the mark has to wait until the stored row is read.
    vault::task_catalog::mark_catalog_changed(workspace);
    // The order follows ?1 to ?9 of the UPDATE and is not that of the INSERT in
    // create_subject_body: here the coefficient and target come before the color.
    db::SqlParams row{input.subject_id,
                      name,
                      shared::trim_optional_text(input.code),
                      shared::trim_optional_text(input.teacher),
                      input.coefficient,
                      input.target_grade,
                      input.color,
                      input.default_grade_scale,
                      now};
    QV_TRY_DB(db::execute_sql(conn,
                              "UPDATE study_subjects SET name = ?2, code = ?3, teacher = ?4, coefficient = ?5, "
                              "target_grade = ?6, color = ?7, default_grade_scale = ?8, updated_at = ?9 WHERE id = ?1",
                              db::ParamList{row}));
    // Names are compared after trimming, so changing "Maths" to " Maths " leaves the page alone.
    // Renaming it to "Algebra" retitles a folder still called "Maths"; for one called "My notes"
    // the UPDATE matches no row, which is not an error.
    if (root && name != old_name) {
      // A folder the user retitled, or one in the trash, keeps its title; the
      // page's revision stays.
      db::SqlParams page{*root, name, now, old_name};
      QV_TRY_DB(db::execute_sql(
          conn, "UPDATE pages SET title = ?2, updated_at = ?3 WHERE id = ?1 AND title = ?4 AND deleted_at IS NULL",
          db::ParamList{page}));
    }
    return {};
  });
}

// The same time goes into the subject's `deleted_at` and `updated_at` and to the trashing of its
// pages.
Result<void> delete_subject_body(sqlite3* conn, std::string_view subject_id, bool with_folder) {
  std::int64_t now = now_millis();
  return db::in_transaction(conn, [&]() -> Result<void> {
    // The folder id must be read before the UPDATE below clears it. The result holds an optional,
    // empty for a subject without a folder, hence the double dereference further down.
    auto root = db::query_one_sql<db::OptTextColumn>(
        conn, "SELECT root_page_id FROM study_subjects WHERE id = ?1 AND deleted_at IS NULL", db::OneText{subject_id});
    if (!root) return unknown_subject(subject_id);
    db::SqlParams row{subject_id, now};
    // Clearing `root_page_id` lets a folder that is kept live on as an ordinary page, no longer
    // tied to the deleted subject.
    QV_TRY_DB(db::execute_sql(
        conn, "UPDATE study_subjects SET deleted_at = ?2, updated_at = ?2, root_page_id = NULL WHERE id = ?1",
        db::ParamList{row}));
    // Still inside the transaction, so a failure here also undoes the subject's deletion.
    if (with_folder && *root) QV_TRY_DB(page::trash_page_subtree(conn, **root, now));
    return {};
  });
}

std::string subject_to_json(const StudySubject& subject) { return json::to_compact_string(subject); }

router::Answer list_subjects(router::Call& call) {
  QV_ASSIGN_OR_RETURN(auto workspace, router::read_arg<std::string>(call, "workspaceId"));
  return shared::read_on_study_road(call, [&](sqlite3* conn) -> Result<std::string> {
    QV_ASSIGN_OR_RETURN(auto subjects, list_subjects_with_averages(conn, workspace));
    return json::to_compact_string(subjects);
  });
}

// The StudyChange names no workspace, since create_subject_body has marked the catalog itself; it
// carries the new subject as JSON.
router::Answer create_subject(router::Call& call) {
  QV_ASSIGN_OR_RETURN(auto subject, router::read_arg<NewSubject>(call, "subject"));
  return shared::change_on_study_road(call, [&](sqlite3* conn) -> Result<shared::StudyChange> {
    QV_ASSIGN_OR_RETURN(auto created, create_subject_body(conn, subject));
    return shared::StudyChange{std::nullopt, subject_to_json(created)};
  });
}

// Answers an empty StudyChange: the workspace was marked by update_subject_body, and no JSON is
// passed back.
router::Answer update_subject(router::Call& call) {
  QV_ASSIGN_OR_RETURN(auto subject, router::read_arg<SubjectUpdate>(call, "subject"));
  return shared::change_on_study_road(call, [&](sqlite3* conn) -> Result<shared::StudyChange> {
    QV_TRY(update_subject_body(conn, subject));
    return shared::StudyChange{};
  });
}

// Without `withFolder` the folder is kept. The workspace is passed on in the StudyChange because
// delete_subject_body marks nothing.
router::Answer delete_subject(router::Call& call) {
  QV_ASSIGN_OR_RETURN(auto subject_id, router::read_arg<std::string>(call, "subjectId"));
  QV_ASSIGN_OR_RETURN(auto with_folder, router::read_optional_arg<bool>(call, "withFolder"));
  return shared::change_on_study_road(call, [&](sqlite3* conn) -> Result<shared::StudyChange> {
    // Live or deleted alike; an id that never existed is a database error.
    auto workspace = db::query_one_sql<db::TextColumn>(conn, "SELECT workspace_id FROM study_subjects WHERE id = ?1",
                                                       db::OneText{subject_id});
    if (!workspace) return db::to_command_error(workspace.error());
    // An already deleted subject gets past the workspace query above and is refused here as
    // unknown.
    QV_TRY(delete_subject_body(conn, subject_id, with_folder.value_or(false)));
    return shared::StudyChange{std::move(workspace).value()};
  });
}

}  // namespace quorvane_lib::commands::study::subjects
