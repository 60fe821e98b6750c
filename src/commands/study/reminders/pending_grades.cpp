// The daily reminder of exams that took place and have no grade yet.
#include <cstdio>

#include "commands/study/grades/pending.h"
#include "commands/study/reminders/scan.h"
#include "core/ids.h"
#include "db/statement.h"
#include "db/transaction.h"

namespace quorvane_lib::commands::study::reminders {

namespace {

// Only the exact text "false" turns the reminder off; a missing row or another value leaves it on.
constexpr const char* kSwitchKey = "study.pendingGradeReminder";
// Holds the local day of the last reminder as text, which is compared for equality with today's.
constexpr const char* kRemindedOnKey = "study.pendingGradeRemindedOn";

// The setting's value; none without a row.
Result<std::optional<std::string>> read_setting(sqlite3* conn, std::string_view key) {
  auto value = db::read_global_setting_value(conn, key);
  if (value) return std::optional<std::string>(std::move(value).value());
  // A missing row is an ordinary answer here, while other database errors are passed on.
  if (db::is_no_row(value.error())) return std::optional<std::string>();
  return db::to_command_error(value.error());
}

// "%Y-%m-%d" of the local day of `now`; none outside the calendar.
std::optional<std::string> local_day_text(const date::time_zone* zone, std::int64_t now) {
  auto local = platform::timezone::to_local(zone, now);
  if (!local) return std::nullopt;
  // Rounding down to whole days drops the time of day, so each instant of one local day gives the
  // same text.
  const date::year_month_day day{date::floor<date::days>(*local)};
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(day.year()),
                static_cast<unsigned>(day.month()), static_cast<unsigned>(day.day()));
  return std::string(text);
}

}  // namespace

// Answers none when switched off, when the local day can't be told, when today was already
// reminded, or when no exam is open. The tests run in that order, so the exam query is reached at
// most until the day is remembered.
Result<std::optional<PendingGrades>> check_pending_grade_reminder(sqlite3* conn, const date::time_zone* zone,
                                                                  std::int64_t now) {
  QV_ASSIGN_OR_RETURN(auto enabled, read_setting(conn, kSwitchKey));
  if (enabled == "false") return std::optional<PendingGrades>();
  const auto today = local_day_text(zone, now);
  if (!today) return std::optional<PendingGrades>();
  QV_ASSIGN_OR_RETURN(auto reminded_on, read_setting(conn, kRemindedOnKey));
  if (reminded_on == *today) return std::optional<PendingGrades>();

  db::SqlParams at{now};
  // The join leaves out exams without a subject row. `IFNULL` is needed because comparing a null
  // status with 'cancelled' gives null, which would drop the exam. An exam starting exactly at
  // `now` is included.
  auto exams = db::query_rows_sql(
      conn,
      "SELECT e.workspace_id, e.title FROM study_events e JOIN study_subjects s ON s.id = e.subject_id "
      "WHERE e.event_type = 'exam' AND e.recurrence IS NULL AND e.grade_id IS NULL "
      "AND IFNULL(e.occurrence_status, '') <> 'cancelled' AND e.starts_at <= ?1 AND s.deleted_at IS NULL "
      "ORDER BY e.starts_at, e.created_at, e.id",
      db::ParamList{at}, grades::read_pending_grade_row);
  if (!exams) return db::to_command_error(exams.error());
  // Returns before the day is remembered, so an exam that starts later today can still be reminded
  // of today.
  if (exams->empty()) return std::optional<PendingGrades>();

  // Remembered in one go: a failure leaves the day as it was.
  QV_TRY(db::in_transaction(conn, [&]() -> Result<void> {
    // The old row is deleted before the insert, so the key has one row with a null workspace
    // afterwards.
    QV_TRY_DB(db::execute_sql(conn, "DELETE FROM settings WHERE workspace_id IS NULL AND key = ?1",
                              db::OneText{kRemindedOnKey}));
    db::SqlParams row{new_id(), kRemindedOnKey, *today, now};
    QV_TRY_DB(db::execute_sql(conn,
                              "INSERT INTO settings (id, workspace_id, key, value, updated_at) "
                              "VALUES (?1, NULL, ?2, ?3, ?4)",
                              db::ParamList{row}));
    return ok();
  }));

  PendingGrades pending;
  pending.count = exams->size();
  // Starts as the first exam's workspace and is kept only if all agree. Exams in W1, W1, W2 give a
  // count of 3 and no workspace; once reset, nothing sets it again. `front` is valid because an
  // empty list returned earlier.
  pending.workspace_id = exams->front().first;
  for (auto& [workspace, title] : *exams) {
    if (pending.workspace_id != workspace) pending.workspace_id.reset();
    pending.titles.push_back(std::move(title));
  }
  return std::optional<PendingGrades>(std::move(pending));
}

}  // namespace quorvane_lib::commands::study::reminders
