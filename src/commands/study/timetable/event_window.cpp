/*
 * Turns a workspace's stored events into a dated list for a span of time, in two steps. A load
 * reads candidate rows, attaches their tags and adds the day-off and class-week rules; the
 * expansion then works on that bundle without a connection and gives one item per single event or
 * series occurrence, ordered by start. The loads only narrow the candidates, one by the span's end
 * and the other by both ends, while the expansion makes the exact cut. A bundle must therefore be
 * expanded over a span no wider than the one it was loaded for, or events go missing.
 */
#include "commands/study/timetable/event_window.h"

#include <algorithm>
#include <string>

#include "commands/study/events/events.h"
#include "commands/study/shared/rows.h"
#include "commands/study/tags/tags.h"
#include "core/saturate.h"
#include "db/statement.h"
#include "json/json.h"

namespace quorvane_lib::commands::study::timetable {

namespace {

// Looks at one range only, so the ranges must be sorted by start and must not overlap. Ends are
// exclusive: with 100-200 and 300-400, a start of 300 is off, while 250 and 400 are not.
bool on_a_day_off(const std::vector<DayOffRange>& ranges, std::int64_t start) {
  // The last range that begins at or before the start.
  auto after = std::upper_bound(ranges.begin(), ranges.end(), start,
                                [](std::int64_t s, const DayOffRange& range) { return s < range.start; });
  return after != ranges.begin() && start < std::prev(after)->end;
}

// One listed item: a single event, or an occurrence of a series.
struct Slot {
  std::int64_t start;
  // Index into the window's events, valid only while that vector stays unchanged.
  std::uint32_t event;
};

}  // namespace

namespace {

// Before `to_ms` (?2), or a class event whose term starts before it.
constexpr std::string_view kStartsBefore =
    " AND (e.starts_at < ?2 OR EXISTS (SELECT 1 FROM study_timetable_entry_events pe "
    "JOIN study_timetable_entries en ON en.id = pe.entry_id JOIN study_terms t ON t.id = en.term_id "
    "WHERE pe.event_id = e.id AND t.starts_on < ?2))";

// Both loads share this tail. Their SQL must number the workspace ?1 and the window's end ?2,
// because the shared condition uses ?2.
Result<EventWindow> load_window(sqlite3* conn, const date::time_zone* zone, std::string_view workspace_id,
                                const std::string& sql, const db::SqlParams& params, bool tags_of_loaded) {
  auto events = db::query_rows_sql(conn, sql, db::ParamList{params}, shared::read_study_event_row);
  if (!events) return db::to_command_error(events.error());
  Result<tags::ItemTags> tag_map = tags::ItemTags{};
  if (tags_of_loaded) {
    // The loaded ids go to the tag query as a JSON array, which is "[]" when no event matched.
    std::string ids = "[";
    for (const StudyEvent& event : *events) {
      if (ids.size() > 1) ids.push_back(',');
      json::append_string(ids, event.id);
    }
    ids.push_back(']');
    tag_map = tags::load_item_tags(conn, tags::TagLinkTable::Events, workspace_id, ids);
  } else {
    tag_map = tags::load_item_tags(conn, tags::TagLinkTable::Events, workspace_id);
  }
  if (!tag_map) return std::move(tag_map).error();
  events::attach_tags_to_events(*events, *tag_map);
  auto rules = load_day_off_and_class_week_rules(conn, zone, workspace_id);
  if (!rules) return std::move(rules).error();
  return EventWindow{std::move(events).value(), std::move(rules).value()};
}

}  // namespace

Result<EventWindow> load_events_in_window(sqlite3* conn, const date::time_zone* zone, std::string_view workspace_id,
                                          std::int64_t to_ms) {
  std::string sql = "SELECT ";
  sql.append(shared::study_event_columns)
      .append(shared::study_event_from)
      .append(" WHERE e.workspace_id = ?1")
      .append(kStartsBefore);
  return load_window(conn, zone, workspace_id, sql, {workspace_id, to_ms}, false);
}

// Series are loaded however early they start, since a late occurrence may still reach the window.
// UNION drops the rows that several branches find.
Result<EventWindow> load_events_reaching(sqlite3* conn, const date::time_zone* zone, std::string_view workspace_id,
                                         std::int64_t from_ms, std::int64_t to_ms) {
  // Each branch has its index ("+" keeps the workspace's out of the second);
  // a single event's end is at most the larger of its start and its stored
  // end, so nothing that reaches ?3 is left out.
  std::string sql = "SELECT ";
  sql.append(shared::study_event_columns)
      .append(shared::study_event_from)
      .append(
          " WHERE e.rowid IN (SELECT rowid FROM study_events WHERE workspace_id = ?1 AND starts_at >= ?3 "
          "UNION SELECT rowid FROM study_events WHERE ends_at >= ?3 AND +workspace_id = ?1 "
          "UNION SELECT rowid FROM study_events WHERE workspace_id = ?1 AND recurrence IS NOT NULL)")
      .append(kStartsBefore);
  return load_window(conn, zone, workspace_id, sql, {workspace_id, to_ms, from_ms}, true);
}

std::vector<StudyEvent> expand_event_occurrences(const date::time_zone* zone, const EventWindow& window,
                                                 std::int64_t from_ms, std::int64_t to_ms) {
  const auto& events = window.events;
  const ClassWeekRules& rules = window.rules;
  std::vector<Slot> slots;
  for (std::uint32_t i = 0; i < events.size(); ++i) {
    const StudyEvent& event = events[i];
    // Zero without an end, and negative if the stored end precedes the start, hence the clamp in
    // the series check below. There, with a duration of 50 and a window from 1000, a series until
    // 940 is skipped, but one until 950 can still touch the window.
    const std::int64_t duration = event.ends_at ? saturating_sub(*event.ends_at, event.starts_at) : 0;
    if (!event.recurrence) {
      // The window's end is exclusive, but an event ending exactly at its beginning still counts.
      if (event.starts_at < to_ms && saturating_add(event.starts_at, duration) >= from_ms)
        slots.push_back({event.starts_at, i});
      continue;
    }
    // A series whose last start is too early to reach the window walks no
    // steps: a class's term only brings its end nearer.
    if (event.recurrence->until &&
        *event.recurrence->until < saturating_sub(from_ms, std::max<std::int64_t>(duration, 0)))
      continue;
    const bool class_event = !rules.rules.empty() && rules.rules.contains(event.id);
    for (std::int64_t start : expand_occurrence_dates(zone, rules, event.id, event.starts_at, duration,
                                                      *event.recurrence, from_ms, to_ms)) {
      // Only series with a class rule pause on days off; other series keep those occurrences. The
      // start alone decides, not an overlap.
      if (class_event && on_a_day_off(rules.day_off_ranges, start)) continue;
      slots.push_back({start, i});
    }
  }
  // Ties go by title bytes, then id, so the order doesn't depend on how the rows were read.
  std::stable_sort(slots.begin(), slots.end(), [&](const Slot& a, const Slot& b) {
    if (a.start != b.start) return a.start < b.start;
    const StudyEvent& x = events[a.event];
    const StudyEvent& y = events[b.event];
    if (int order = x.title.compare(y.title); order != 0) return order < 0;
    return x.id < y.id;
  });

  std::vector<StudyEvent> out;
  out.reserve(slots.size());
  for (const Slot& slot : slots) {
    const StudyEvent& event = events[slot.event];
    // Each occurrence is a full copy of its series, with the same id, tags and recurrence; only
    // its times change.
    StudyEvent& item = out.emplace_back(event);
    if (!event.recurrence) continue;
    // The occurrence's end and reminder keep their distance to its start.
    item.starts_at = slot.start;
    // For a series starting at 1000, ending at 1090 and reminding at 985, the occurrence at 2000
    // ends at 2090 and reminds at 1985.
    if (event.ends_at) item.ends_at = saturating_add(slot.start, saturating_sub(*event.ends_at, event.starts_at));
    if (event.remind_at)
      item.remind_at = saturating_add(slot.start, saturating_sub(*event.remind_at, event.starts_at));
  }
  return out;
}

}  // namespace quorvane_lib::commands::study::timetable
