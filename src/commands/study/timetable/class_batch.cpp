/*
 * Creates several classes of one subject and term as a unit and reports how many lessons they
 * give, with the first and last start. The rows are inserted one by one in a single transaction,
 * and then the new events are expanded and starts on days off dropped. The finished entries are
 * read back before the commit. The command wraps this for the router and answers the result as
 * JSON.
 */
#include "commands/study/timetable/class_batch.h"

#include <algorithm>

#include "commands/recurrence/expand.h"
#include "commands/study/events/events.h"
#include "commands/study/shared/road.h"
#include "commands/study/timetable/class_dates.h"
#include "commands/study/timetable/classes.h"
#include "core/refusal.h"
#include "core/saturate.h"
#include "db/statement.h"
#include "db/transaction.h"
#include "router/args.h"

namespace quorvane_lib::commands::study::timetable {

namespace {

bool in_day_off(const ClassWeekRules& rules, std::int64_t start) {
  // Ranges are half-open: with a range from 1000 to 2000, a start at 1000 is off and one at 2000
  // is kept.
  return std::any_of(rules.day_off_ranges.begin(), rules.day_off_ranges.end(),
                     [&](const DayOffRange& range) { return range.start <= start && start < range.end; });
}

// The kept lesson starts of one class event: its bare rule from its own
// start to its rule's end.
Result<void> count_event_lessons(sqlite3* conn, const date::time_zone* zone, const ClassWeekRules& rules,
                                 std::string_view event_id, std::vector<std::int64_t>& kept) {
  QV_ASSIGN_OR_RETURN(auto event, events::get_event_item(conn, event_id));
  // An event without a recurrence adds nothing to the count.
  if (!event.recurrence) return ok();
  const std::int64_t duration = event.ends_at ? saturating_sub(*event.ends_at, event.starts_at) : 0;
  // One past the rule's end, so a start exactly at `until` lies inside the window. Without `until`
  // the window covers just the event's own start: 5000 gives 5000 to 5001. Saturating keeps the
  // largest value from overflowing.
  const std::int64_t to = saturating_add<std::int64_t>(event.recurrence->until.value_or(event.starts_at), 1);
  // Days off are applied just to events that the loaded rules know as class events; others keep
  // all their starts.
  const bool class_event = rules.rules.contains(event.id);
  for (std::int64_t start :
       recurrence::expand_recurrence(zone, event.starts_at, duration, *event.recurrence, event.starts_at, to)) {
    if (class_event && !rules.day_off_ranges.empty() && in_day_off(rules, start)) continue;
    kept.push_back(start);
  }
  return ok();
}

}  // namespace

std::string serialize_timetable_batch_result(const TimetableBatchResult& result) {
  return json::to_compact_string(result);
}

// Tells the user which row failed, counting from 1: index 1 of three rows is reported as number 2
// with the original text inside. A single row needs no number, and errors of another kind than
// Invalid pass unchanged so that their kind is not lost.
CommandError class_time_problem_error(std::size_t row_count, std::size_t index, CommandError error) {
  if (row_count < 2 || error.kind != CommandError::Kind::Invalid) return error;
  const std::string number = std::to_string(index + 1);
  return refused("error.class_time_problem", {{"number", number}, {"message", error.text}});
}

Result<TimetableBatchResult> create_timetable_entries_body(sqlite3* conn, const date::time_zone* zone,
                                                           std::string_view subject_id, std::string_view term_id,
                                                           const std::vector<NewTimetableRow>& rows) {
  // Also guarantees that a successful result has at least one entry, which the command relies on
  // when it takes the first one's workspace.
  if (rows.empty()) return refused("error.class_time_needed");
  return db::in_transaction(conn, [&]() -> Result<TimetableBatchResult> {
    // Every row runs the same statements: compiled once for the whole batch.
    db::StatementReuse reuse(conn);
    auto workspace = db::query_one_sql<db::TextColumn>(conn, "SELECT workspace_id FROM study_terms WHERE id = ?1",
                                                       db::OneText{term_id});
    if (!workspace) {
      // Never counted as a row's problem, whatever the number of rows.
      if (db::is_no_row(workspace.error())) return refused("error.term_gone");
      return db::to_command_error(workspace.error());
    }
    std::vector<std::string> created;
    created.reserve(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const NewTimetableRow& row = rows[i];
      shared::NewTimetableEntry entry{*workspace, std::string(term_id), std::string(subject_id), row.weekday,
                                      {},         row.week_parity,      row.start_minute,        row.end_minute};
      auto id = insert_timetable_entry(conn, zone, entry);
      // The first row that fails ends the batch, and its error rolls back the rows inserted before
      // it.
      if (!id) return class_time_problem_error(rows.size(), i, std::move(id).error());
      created.push_back(std::move(id).value());
    }

    // Loaded once, after all the inserts: rules read earlier could not contain the new events, and
    // their days off would then not be dropped.
    QV_ASSIGN_OR_RETURN(auto rules, load_day_off_and_class_week_rules(conn, zone, *workspace));
    std::vector<std::int64_t> kept;
    for (const std::string& entry_id : created) {
      auto event_ids =
          db::query_rows_sql(conn, "SELECT event_id FROM study_timetable_entry_events WHERE entry_id = ?1",
                             db::OneText{entry_id}, [](const db::Row& row) { return db::row_text(row, 0); });
      if (!event_ids) return db::to_command_error(event_ids.error());
      for (const std::string& event_id : *event_ids) QV_TRY(count_event_lessons(conn, zone, rules, event_id, kept));
    }

    // Read before the commit: a reported failure leaves no class.
    QV_ASSIGN_OR_RETURN(auto listed, load_timetable_entries(conn, *workspace));
    TimetableBatchResult result;
    for (const std::string& id : created) {
      // Looking up by id keeps the answer in the order of the given rows, whatever order the
      // listing has. Each created id is its own, so no entry is moved out twice.
      auto found = std::find_if(listed.begin(), listed.end(), [&](const auto& entry) { return entry.id == id; });
      if (found == listed.end()) return refused("error.course_gone");
      result.entries.push_back(std::move(*found));
    }
    result.session_count = static_cast<std::int64_t>(kept.size());
    // Starts are gathered event by event, so they need not be in time order: 300, 500 from one
    // class and 100, 400 from the next give first 100 and last 500. With none kept, both bounds
    // stay at their defaults.
    if (!kept.empty()) {
      result.first_at = *std::min_element(kept.begin(), kept.end());
      result.last_at = *std::max_element(kept.begin(), kept.end());
    }
    return result;
  });
}

router::Answer create_timetable_entries(router::Call& call) {
  QV_ASSIGN_OR_RETURN(auto subject_id, router::read_arg<std::string>(call, "subjectId"));
  QV_ASSIGN_OR_RETURN(auto term_id, router::read_arg<std::string>(call, "termId"));
  QV_ASSIGN_OR_RETURN(auto rows, router::read_arg<std::vector<NewTimetableRow>>(call, "rows"));
  return shared::change_on_study_road(call, [&](sqlite3* conn) -> Result<shared::StudyChange> {
    QV_ASSIGN_OR_RETURN(
        auto result, create_timetable_entries_body(conn, platform::timezone::local_zone(), subject_id, term_id, rows));
    return shared::StudyChange{result.entries.front().workspace_id, serialize_timetable_batch_result(result)};
  });
}

}  // namespace quorvane_lib::commands::study::timetable
