// The reminders' fire times and the writes of the task and event commands.
#include <algorithm>
#include <string>

#include "commands/recurrence/expand.h"
#include "commands/study/reminders/reminders.h"
#include "commands/study/shared/rows.h"
#include "core/ids.h"
#include "core/refusal.h"
#include "core/saturate.h"
#include "db/statement.h"

namespace quorvane_lib::commands::study::reminders {

namespace tz = platform::timezone;
using std::chrono::hours;
using std::chrono::milliseconds;
using std::chrono::seconds;
using OptMs = std::optional<std::int64_t>;

namespace {

constexpr std::int64_t kMinute = 60'000;
constexpr std::int64_t kHour = 3'600'000;

// Used to check that an offset is a whole number of its unit; the offset itself is kept in minutes
// whatever the unit.
std::optional<std::int64_t> unit_minutes(std::string_view unit) {
  if (unit == "minutes") return 1;
  if (unit == "hours") return 60;
  if (unit == "days") return 1440;
  return std::nullopt;
}

// The earlier instant of a wall-clock time shown twice; none in a gap or
// outside the calendar.
OptMs earlier_instant(const date::time_zone* zone, tz::LocalMs wall) {
  const date::local_days day = date::floor<date::days>(wall);
  if (day < tz::kFirstDay || day > tz::kLastDay) return std::nullopt;
  // Offsets are looked up for whole seconds, and the milliseconds are added back at the end.
  // Rounding down keeps that remainder from being negative, also before 1970.
  const date::local_seconds whole = date::floor<seconds>(wall);
  const tz::WallClockOffsets found = tz::wall_clock_offsets(zone, whole);
  if (found.count == 0) return std::nullopt;
  // Local time minus offset gives the instant. For 02:30 shown twice, at +2 and then +1 hours, the
  // results are 00:30 and 01:30 UTC, so `offsets[0]` has to be the offset of the earlier one.
  return (whole.time_since_epoch() - found.offsets[0]).count() * 1000 + (wall - whole).count();
}

// Whole local days back, at the same wall-clock time; out of a skipped hour
// an hour later.
OptMs step_back_local_days(const date::time_zone* zone, std::int64_t time, std::int64_t days) {
  auto local = tz::to_local(zone, time);
  if (!local) return std::nullopt;
  // Subtracts on the local clock, not in elapsed time: one day back from 09:00 is 09:00 the day
  // before, even if 23 or 25 hours lie between.
  const tz::LocalMs wall = *local - date::days{days};
  if (auto at = earlier_instant(zone, wall)) return at;
  return earlier_instant(zone, wall + hours{1});
}

// Holds either an offset with its unit or a fixed time, never both; `check_inputs` sees to that.
// The unit is empty for a fixed time.
struct Entry {
  OptMs offset;
  std::string unit;
  OptMs at;
};

// The checked inputs, duplicates dropped; the first fault refuses all.
Result<std::vector<Entry>> check_inputs(const std::vector<ReminderInput>& inputs, OptMs item_time) {
  // Nothing is written here, so one bad input refuses the whole list before the stored reminders
  // are touched.
  std::vector<Entry> taken;
  for (const ReminderInput& input : inputs) {
    if (input.offset_minutes && input.remind_at) return refused("error.validation.reminder_kind");
    if (input.offset_minutes) {
      const std::int64_t offset = *input.offset_minutes;
      if (!item_time) return refused("error.reminder_needs_date");
      if (offset < 0) return refused("error.reminder_negative");
      if (offset > kMaxReminderOffsetMinutes) return refused("error.reminder_too_early");
      std::string unit = input.offset_unit.value_or("minutes");
      auto per_unit = unit_minutes(unit);
      if (!per_unit) return refused("error.unknown.reminder_unit", {{"value", unit}});
      // With the unit "hours", 120 passes, while 90 leaves 30 over and is refused.
      if (offset % *per_unit != 0) return refused("error.validation.reminder_whole", {{"unit", unit}});
      // Only the minutes are compared, so 60 as "minutes" and 60 as "hours" are one reminder, and
      // the unit of the first is kept.
      bool seen = std::any_of(taken.begin(), taken.end(), [&](const Entry& e) { return e.offset == offset; });
      if (!seen) taken.push_back({offset, std::move(unit), std::nullopt});
    } else if (input.remind_at) {
      bool seen = std::any_of(taken.begin(), taken.end(), [&](const Entry& e) { return e.at == input.remind_at; });
      if (!seen) taken.push_back({std::nullopt, {}, input.remind_at});
    } else {
      return refused("error.validation.reminder_kind");
    }
  }
  // Counted after duplicates are dropped, so repeats do not use up the limit.
  if (taken.size() > kMaxItemReminders)
    return refused("error.reminder_count", {{"max", std::to_string(kMaxItemReminders)}});
  return taken;
}

// The unit counts here: a stored 60 in "minutes" does not match an entry of 60 in "hours", so that
// row is replaced and its fired mark goes with it.
bool matches(const Entry& entry, const StudyReminder& row) {
  if (entry.offset) return row.offset_minutes == entry.offset && row.offset_unit == entry.unit;
  return !row.offset_minutes && row.remind_at == entry.at;
}

// Rows that have already fired count too. Rows without a fire time are passed over, and the answer
// is none if no row has one.
OptMs earliest_fire_time(const date::time_zone* zone, const std::vector<StudyReminder>& rows, OptMs time) {
  OptMs earliest;
  for (const StudyReminder& row : rows) {
    auto fire = reminder_fire_time(zone, row, time);
    if (fire && (!earliest || *fire < *earliest)) earliest = fire;
  }
  return earliest;
}

// Without the mark the due test no longer holds the row back as already reported.
Result<void> clear_fired(sqlite3* conn, const std::string& id) {
  QV_TRY_DB(db::execute_sql(conn, "UPDATE study_reminders SET fired_at = NULL WHERE id = ?1", db::OneText{id}));
  return ok();
}

// Whether a row reported at `fired` still fires then for some occurrence of
// the series.
bool fired_for_an_occurrence(const date::time_zone* zone, const StudyReminder& row, std::int64_t fired,
                             std::int64_t series_start, std::int64_t duration, const recurrence::Recurrence& rule) {
  if (!row.offset_minutes) return false;
  // Works backwards from the report to the start it belonged to: the fire time plus the offset.
  std::int64_t start = saturating_add(fired, saturating_mul(*row.offset_minutes, kMinute));
  if (row.offset_unit == "days") {
    // A day step across a clock change lands an hour off the plain count.
    OptMs found;
    // Each candidate is checked by computing its fire time forwards. If a one-day step covered
    // only 23 hours, the fire time plus 24 hours is an hour too late and the second candidate
    // fits; after a 25-hour day the third does.
    for (std::int64_t candidate : {start, saturating_sub(start, kHour), saturating_add(start, kHour)}) {
      if (reminder_fire_time(zone, row, candidate) == fired) {
        found = candidate;
        break;
      }
    }
    if (!found) return false;
    start = *found;
  }
  // The window is a single millisecond from `start`, and the comparison below accepts only an
  // occurrence that starts exactly there.
  auto starts = recurrence::expand_recurrence(zone, series_start, duration, rule, start,
                                              saturating_add<std::int64_t>(start, 1));
  return std::find(starts.begin(), starts.end(), start) != starts.end();
}

}  // namespace

// A fixed time wins and needs no item time. An offset without an item time has no fire time.
OptMs reminder_fire_time(const date::time_zone* zone, const StudyReminder& row, OptMs item_time) {
  if (row.remind_at) return row.remind_at;
  if (!item_time || !row.offset_minutes) return std::nullopt;
  const std::int64_t offset = *row.offset_minutes;
  if (row.offset_unit == "days") {
    // 2880 minutes in "days" is two local days back. If the local step gives no time, the plain
    // subtraction below is used instead.
    if (auto at = step_back_local_days(zone, *item_time, offset / 1440)) return at;
  }
  // Hours and minutes are elapsed time, so 90 minutes is 5,400,000 ms earlier whatever the clock
  // does. Saturating keeps extreme stored times from overflowing.
  return saturating_sub(*item_time, saturating_mul(offset, kMinute));
}

// Brings the stored rows in line with the inputs by deleting and inserting only the differences,
// so a reminder that stays keeps its id and fired mark. It opens no transaction, so the caller
// needs one if these writes are to stand or fall together.
Result<OptMs> write_item_reminders(sqlite3* conn, const date::time_zone* zone, const PlanningItemRef& item,
                                   const std::vector<ReminderInput>& inputs) {
  QV_ASSIGN_OR_RETURN(auto times, lookup_planning_item(conn, item));
  QV_ASSIGN_OR_RETURN(auto entries, check_inputs(inputs, times.time));
  QV_ASSIGN_OR_RETURN(auto rows, load_item_reminder_rows(conn, item));

  for (const StudyReminder& row : rows) {
    bool kept = std::any_of(entries.begin(), entries.end(), [&](const Entry& e) { return matches(e, row); });
    if (!kept) QV_TRY_DB(db::execute_sql(conn, "DELETE FROM study_reminders WHERE id = ?1", db::OneText{row.id}));
  }
  const bool task = item.kind == ItemKind::Assignment;
  const std::int64_t now = now_millis();
  for (const Entry& entry : entries) {
    // `rows` is the list from before the deletes. That is sound because both loops use the same
    // test: a row that matches an entry was not deleted.
    bool stored = std::any_of(rows.begin(), rows.end(), [&](const StudyReminder& r) { return matches(entry, r); });
    if (stored) continue;
    // Exactly one of the two item columns is filled, by the item's kind, and the other is null.
    db::SqlParams params{new_id(),
                         task ? db::SqlParam(item.id) : db::SqlParam(nullptr),
                         task ? db::SqlParam(nullptr) : db::SqlParam(item.id),
                         entry.offset,
                         entry.offset ? db::SqlParam(entry.unit) : db::SqlParam(nullptr),
                         entry.at,
                         now};
    QV_TRY_DB(db::execute_sql(conn,
                              "INSERT INTO study_reminders (id, assignment_id, event_id, offset_minutes, offset_unit, "
                              "remind_at, created_at, fired_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, NULL)",
                              db::ParamList{params}));
  }
  return reschedule_item_reminders(conn, zone, item);
}

// Fits a single reminder time to an item that may have several reminders. The list is kept where
// the given time agrees with it or has merely moved with the item; otherwise one reminder replaces
// it.
Result<OptMs> replace_item_reminders(sqlite3* conn, const date::time_zone* zone, const PlanningItemRef& item,
                                     OptMs remind_at, const std::optional<PreviousReminderState>& previous) {
  QV_ASSIGN_OR_RETURN(auto times, lookup_planning_item(conn, item));
  QV_ASSIGN_OR_RETURN(auto rows, load_item_reminder_rows(conn, item));
  const OptMs time = times.time;
  // Computed from the stored rows and the item's present time, so offsets already follow a date
  // that has been changed.
  const OptMs earliest = earliest_fire_time(zone, rows, time);

  if (!remind_at) {
    // Taken away after having been set: the reminders go with it.
    if (earliest && (!previous || previous->remind_at)) return write_item_reminders(conn, zone, item, {});
    return reschedule_item_reminders(conn, zone, item);
  }
  const std::int64_t r = *remind_at;
  // The list already gives this time, so replacing it would only lose the other reminders.
  if (earliest == r) return reschedule_item_reminders(conn, zone, item);
  if (!rows.empty() && previous && previous->remind_at) {
    const std::int64_t p = *previous->remind_at;
    // Exact differences: stored times may lie anywhere in 64 bits.
    const bool moved_along = time && previous->time &&
                             static_cast<__int128>(r) - p == static_cast<__int128>(*time) - *previous->time;
    // Either the time was passed on unchanged, or item and reminder moved by the same amount. An
    // item going from 10:00 to 12:00 with its reminder from 09:00 to 11:00 differs by two hours in
    // both, so the list stays.
    if (r == p || moved_along) return reschedule_item_reminders(conn, zone, item);
  }
  ReminderInput one;
  const __int128 lead = time ? static_cast<__int128>(*time) - r : -1;
  // A lead in whole minutes becomes an offset, which then follows the item: 7,200,000 ms is 120
  // minutes in "hours", 5,400,000 ms is 90 in "minutes". A reminder after the item, a broken
  // minute or an item without a time makes it a fixed time.
  if (time && lead >= 0 && lead % kMinute == 0) {
    const auto minutes = static_cast<std::int64_t>(lead / kMinute);
    one.offset_minutes = minutes;
    // "days" is not used even for 1440 minutes. As elapsed time the offset gives back exactly `r`,
    // while a local day step could differ across a clock change.
    one.offset_unit = minutes % 60 == 0 ? "hours" : "minutes";
  } else {
    one.remind_at = r;
  }
  return write_item_reminders(conn, zone, item, {one});
}

// Run after the item's time or its reminders change. It clears fired marks that no longer fit,
// then stores the earliest fire time on the item itself and returns it.
Result<OptMs> reschedule_item_reminders(sqlite3* conn, const date::time_zone* zone, const PlanningItemRef& item) {
  QV_ASSIGN_OR_RETURN(auto times, lookup_planning_item(conn, item));
  QV_ASSIGN_OR_RETURN(auto rows, load_item_reminder_rows(conn, item));
  const OptMs time = times.time;

  const bool any_fired = std::any_of(rows.begin(), rows.end(), [](const StudyReminder& r) { return r.fired_at; });
  // The event's rule is needed only to judge fired marks, so without any the query is skipped.
  if (any_fired) {
    std::optional<recurrence::Recurrence> rule;
    OptMs ends_at;
    if (item.kind == ItemKind::Event) {
      auto stored = db::query_rows_sql(
          conn, "SELECT ends_at, recurrence FROM study_events WHERE id = ?1", db::OneText{item.id},
          [](const db::Row& row) -> db::DbResult<std::pair<OptMs, std::optional<std::string>>> {
            QV_ASSIGN_OR_RETURN(auto ends, db::row_opt_int(row, 0));
            QV_ASSIGN_OR_RETURN(auto text, shared::row_opt_raw_text(row, 1));
            return std::pair(ends, std::move(text));
          });
      if (!stored) return db::to_command_error(stored.error());
      if (!stored->empty()) {
        ends_at = stored->front().first;
        rule = recurrence::parse_stored_recurrence(stored->front().second);
      }
    }
    for (StudyReminder& row : rows) {
      if (!row.fired_at) continue;
      const std::int64_t fired = *row.fired_at;
      bool keep = false;
      if (time && !rule) {
        // The mark is compared for equality with the fire time. If the item moves by even a
        // minute, an offset reminder's mark no longer fits and it can fire again.
        keep = reminder_fire_time(zone, row, time) == fired;
      } else if (time) {
        // A series is judged against all its occurrences, since the report may belong to a later
        // one than the first.
        const std::int64_t duration = ends_at ? saturating_sub(*ends_at, *time) : 0;
        keep = fired_for_an_occurrence(zone, row, fired, *time, duration, *rule);
      } else if (!rule) {
        // Without an item time only a fixed time can still fit; an offset row has no `remind_at`,
        // so its mark is cleared.
        keep = row.remind_at == fired;
      }
      if (!keep) {
        QV_TRY(clear_fired(conn, row.id));
        row.fired_at.reset();
      }
    }
  }

  const OptMs earliest = earliest_fire_time(zone, rows, time);
  const auto names = shared::item_kind_names(item.kind);
  std::string sql = "UPDATE ";
  // The table name is joined in as text because names cannot be bound; the id and the time are
  // bound. Without any fire time the column becomes null.
  sql.append(names.table).append(" SET remind_at = ?2 WHERE id = ?1");
  db::SqlParams params{item.id, earliest};
  QV_TRY_DB(db::execute_sql(conn, sql, db::ParamList{params}));
  return earliest;
}

// Replaces the target's reminders with the source's. The two must be different items, as the first
// delete would otherwise remove the very rows to be moved.
Result<void> move_item_reminders(sqlite3* conn, const date::time_zone* zone, const PlanningItemRef& source,
                                 const PlanningItemRef& target) {
  const auto source_column = shared::item_kind_names(source.kind).reminder_column;
  const auto target_column = shared::item_kind_names(target.kind).reminder_column;
  QV_TRY_DB(db::execute_sql(conn, "DELETE FROM study_reminders WHERE " + std::string(target_column) + " = ?1",
                            db::OneText{target.id}));
  const bool to_task = target.kind == ItemKind::Assignment;
  db::SqlParams params{source.id, to_task ? db::SqlParam(target.id) : db::SqlParam(nullptr),
                       to_task ? db::SqlParam(nullptr) : db::SqlParam(target.id)};
  // The rows are re-pointed rather than copied, so ids and fired marks survive. Both columns are
  // written, which empties the old one when a task's reminders go to an event or the reverse.
  QV_TRY_DB(db::execute_sql(conn,
                            "UPDATE study_reminders SET assignment_id = ?2, event_id = ?3 WHERE " +
                                std::string(source_column) + " = ?1",
                            db::ParamList{params}));
  // Run last, because the marks that came along have to be judged against the target's time.
  QV_TRY(reschedule_item_reminders(conn, zone, target));
  return ok();
}

Result<void> copy_series_reminder_state(sqlite3* conn, const date::time_zone* zone, std::string_view series_id,
                                        std::string_view exception_id, std::int64_t occurrence_start) {
  const PlanningItemRef series{ItemKind::Event, std::string(series_id)};
  const PlanningItemRef exception{ItemKind::Event, std::string(exception_id)};
  QV_ASSIGN_OR_RETURN(auto rows, load_item_reminder_rows(conn, series));
  // The exception's rows must exist before the loop, which only marks them. Fixed times are not
  // among them, as `collect_reminder_rows` leaves those out.
  QV_TRY(write_item_reminders(conn, zone, exception, collect_reminder_rows(rows)));
  for (const StudyReminder& row : rows) {
    if (!row.offset_minutes || !row.offset_unit || !row.fired_at) continue;
    // Uses the occurrence's original start. If a daily series was last reported for the 10th, the
    // copy for the 9th is marked as fired and the one for the 11th is not.
    auto fire = reminder_fire_time(zone, row, occurrence_start);
    // Reported for this occurrence already: the copy does not fire again.
    if (!fire || *row.fired_at < *fire) continue;
    // Marks the copy with this occurrence's own fire time, not the series' later report, because
    // `reschedule_item_reminders` keeps a mark only if it equals the fire time.
    db::SqlParams params{exception.id, *row.offset_minutes, *row.offset_unit, *fire};
    QV_TRY_DB(db::execute_sql(conn,
                              "UPDATE study_reminders SET fired_at = ?4 WHERE event_id = ?1 AND offset_minutes = ?2 "
                              "AND offset_unit = ?3 AND fired_at IS NULL",
                              db::ParamList{params}));
  }
  return ok();
}

// Turns stored rows back into inputs for `write_item_reminders`, in the same order; rows without
// both an offset and a unit are dropped.
std::vector<ReminderInput> collect_reminder_rows(const std::vector<StudyReminder>& rows) {
  std::vector<ReminderInput> inputs;
  for (const StudyReminder& row : rows) {
    if (row.offset_minutes && row.offset_unit) inputs.push_back({row.offset_minutes, row.offset_unit, std::nullopt});
  }
  return inputs;
}

}  // namespace quorvane_lib::commands::study::reminders
