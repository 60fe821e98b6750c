// The events of a window: which rows reach into it, how occurrences are
// built and ordered, and the fixed number of queries that load them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/study/planner_db.h"
#include "commands/study/timetable/event_window.h"
#include "test_support/statement_trace.h"

namespace {

using namespace qvtest::planner;
namespace timetable = quorvane_lib::commands::study::timetable;

// Milliseconds, the unit that local_ms and starts_at use here.
constexpr std::int64_t kHour = 3'600'000;
// Exactly 24 hours, not a calendar day: a local day on which the clocks change is 23 or 25 hours
// long. Window edges therefore come from local_ms and a date.
constexpr std::int64_t kDay = 24 * kHour;

// Arguments go into the SQL unescaped, so an id or title must not hold a single quote. `end` is
// SQL text: "NULL" leaves the event without an end, digits set one. Extra columns and values each
// begin with a comma and must match in number and order.
void add_event(PlannerDb& t, const std::string& id, const std::string& title, std::int64_t start,
               const std::string& end = "NULL", const std::string& extra_columns = "",
               const std::string& extra_values = "") {
  t.exec("INSERT INTO study_events (id, workspace_id, title, event_type, starts_at, ends_at, created_at, updated_at" +
         extra_columns + ") VALUES ('" + id + "', 'w1', '" + title + "', 'other', " + std::to_string(start) + ", " +
         end + ", 0, 0" + extra_values + ")");
}

// The load is given `to` but not `from`, so the lower edge can take effect only in the expansion.
// A series row that began a year earlier must therefore survive the load to yield an occurrence in
// the window.
std::vector<timetable::StudyEvent> expanded(PlannerDb& t, const date::time_zone* zone, std::int64_t from,
                                            std::int64_t to) {
  auto window = timetable::load_events_in_window(t.conn, zone, "w1", to);
  // EXPECT, because ASSERT returns without a value and would not compile in a function returning a
  // vector. The empty return below keeps a failed load from being dereferenced.
  EXPECT_TRUE(window);
  if (!window) return {};
  return timetable::expand_event_occurrences(zone, *window, from, to);
}

// "id start-end remind" of each item, times in hours from `base`.
std::vector<std::string> rows_of(const std::vector<timetable::StudyEvent>& items, std::int64_t base) {
  std::vector<std::string> out;
  // Integer division truncates toward zero, so a shift of one millisecond can vanish: from - 1
  // would print as -48, just like from. The ids tell the edge cases apart.
  auto h = [&](std::int64_t ms) { return std::to_string((ms - base) / kHour); };
  for (const auto& e : items) {
    std::string row = e.id + " " + h(e.starts_at);
    if (e.ends_at) row += "-" + h(*e.ends_at);
    if (e.remind_at) row += " r" + h(*e.remind_at);
    out.push_back(row);
  }
  return out;
}

TEST(EventWindow, WhatReachesIntoTheWindow) {
  for (const char* zone_name : {"UTC", "Europe/Paris", "America/New_York", "America/Sao_Paulo"}) {
    SCOPED_TRACE(zone_name);
    const auto* zone = date::locate_zone(zone_name);
    PlannerDb t;
    // The window is Monday 2026-03-02 00:00 to Monday 2026-03-09 00:00, local.
    const std::int64_t from = local_ms(zone, ymd(2026, 3, 2));
    // Taken from the date, not as from + 7 * kDay: New York's clocks go forward on Sunday 8 March
    // 2026, so the window is 167 hours long there and 168 in the other zones.
    const std::int64_t to = local_ms(zone, ymd(2026, 3, 9));
    // An end that touches `from` still counts, one a millisecond earlier does not. Without an end
    // the start decides: from is in, from - 1 and to are out.
    add_event(t, "ends-at-from", "x", from - 2 * kHour, std::to_string(from));
    add_event(t, "ended-before", "x", from - 2 * kHour, std::to_string(from - 1));
    add_event(t, "starts-at-from", "x", from);
    add_event(t, "just-before", "x", from - 1);
    add_event(t, "starts-at-to", "x", to);
    add_event(t, "unreadable-rule", "x", from + kHour, "NULL", ", recurrence", ", '{\"freq\":'");
    // Weekly on Wednesdays at 10:00 since a year before, two hours long,
    // reminded an hour before; the window's Wednesday was skipped once, and
    // that occurrence moved to Thursday.
    const std::int64_t year_before = local_ms(zone, ymd(2025, 3, 5), 10);
    const std::int64_t wednesday = local_ms(zone, ymd(2026, 3, 4), 10);
    add_event(t, "weekly", "x", year_before, std::to_string(year_before + 2 * kHour), ", remind_at, recurrence",
              ", " + std::to_string(year_before - kHour) + ", '{\"freq\":\"weekly\",\"except\":[" +
                  std::to_string(wednesday) + "]}'");
    // A moved occurrence is a row of its own that points back to its series and to the start it
    // replaces. It comes out on Thursday at 10:00, 24 + 10 = 34 hours from Wednesday midnight.
    add_event(t, "moved", "x", wednesday + kDay, "NULL",
              ", occurrence_status, original_event_id, original_occurrence_start",
              ", 'moved', 'weekly', " + std::to_string(wednesday));
    // The same series without the exception shows what "weekly" would have given. The reminder
    // keeps its distance from the start, so an occurrence at hour 10 is reminded at hour 9 of the
    // same day.
    add_event(t, "weekly-2", "x", year_before, std::to_string(year_before + 2 * kHour), ", remind_at, recurrence",
              ", " + std::to_string(year_before - kHour) + ", '{\"freq\":\"weekly\"}'");
    // A class whose row starts after the window, in a term that began before.
    t.exec("INSERT INTO study_subjects (id, workspace_id, name, created_at, updated_at) VALUES ('s', 'w1', 'S', 0, 0);"
           "INSERT INTO study_terms (id, workspace_id, name, starts_on, ends_on, created_at, updated_at) VALUES "
           "('t', 'w1', 'T', " + std::to_string(from) + ", " + std::to_string(to + 60 * kDay) + ", 0, 0);"
           "INSERT INTO study_timetable_entries (id, workspace_id, term_id, subject_id, weekday, created_at, "
           "updated_at) VALUES ('c', 'w1', 't', 's', 4, 0, 0)");
    // A Friday eleven days past the window, so the row's own start would rule it out; the link to
    // entry c and its term lets the class repeat from the term's start. Weekday 4 is Friday,
    // counted from Monday as 0, which gives 2 * 24 + 9 = 57.
    const std::int64_t late = local_ms(zone, ymd(2026, 3, 20), 9);
    t.exec("INSERT INTO study_events (id, workspace_id, title, event_type, starts_at, recurrence, created_at, "
           "updated_at) VALUES ('class', 'w1', 'x', 'lecture', " + std::to_string(late) +
           ", '{\"freq\":\"weekly\",\"weekdays\":[4]}', 0, 0);"
           "INSERT INTO study_timetable_entry_events (event_id, entry_id) VALUES ('class', 'c')");

    const auto items = expanded(t, zone, from, to);
    // Hours counted from local midnight of the window's Wednesday.
    const std::int64_t base = local_ms(zone, ymd(2026, 3, 4));
    // Sorted by start, whether single, repeated or moved. Hours before Wednesday are negative, so
    // "-50--48" is start -50 and end -48.
    EXPECT_EQ(rows_of(items, base), (std::vector<std::string>{
                                        "ends-at-from -50--48",
                                        "starts-at-from -48",
                                        "unreadable-rule -47",
                                        "weekly-2 10-12 r9",
                                        "moved 34",
                                        "class 57",
                                    }));
    for (const auto& e : items) {
      if (e.id == "unreadable-rule") {
        // A rule cut off in mid-JSON neither fails the load nor loses the event: it comes out
        // once, as if it had no rule.
        EXPECT_FALSE(e.recurrence);
      } else if (e.id == "weekly-2") {
        EXPECT_EQ(e.recurrence->freq, "weekly");
      }
    }
  }
}

TEST(EventWindow, EqualStartsGoByTitleBytesThenId) {
  const auto* zone = date::locate_zone("Europe/Paris");
  PlannerDb t;
  const std::int64_t at = local_ms(zone, ymd(2026, 5, 4), 9);
  t.exec("INSERT INTO study_subjects (id, workspace_id, name, color, created_at, updated_at, deleted_at) VALUES "
         "('s', 'w1', 'Gone', 7, 0, 0, 5)");
  add_event(t, "z", "math", at);
  add_event(t, "y", "Math", at, "NULL", ", subject_id", ", 's'");
  add_event(t, "b", "Zed", at, "NULL", ", recurrence", ", '{\"freq\":\"daily\"}'");
  add_event(t, "a", "Zed", at);
  add_event(t, "c", "\xc3\xa9t\xc3\xa9", at);
  // One millisecond is enough to hold the shared start, and it admits a single occurrence of the
  // daily event.
  const auto items = expanded(t, zone, at, at + 1);
  std::vector<std::string> order;
  for (const auto& e : items) order.push_back(e.id);
  // Bytes decide, not the alphabet: M (0x4D), Z (0x5A), m (0x6D), then 0xC3, the first UTF-8 byte
  // of the accented title. The two "Zed" rows tie and go by id, so a precedes b although b was
  // inserted first.
  EXPECT_EQ(order, (std::vector<std::string>{"y", "a", "b", "z", "c"}));
  // A deleted subject still lends its name and colour; no subject is colour 0.
  EXPECT_EQ(items[0].subject_name, "Gone");
  EXPECT_EQ(items[0].subject_color, 7);
  EXPECT_EQ(items[1].subject_name, std::nullopt);
  EXPECT_EQ(items[1].subject_color, 0);
}

// One event or five hundred, with tags, days off and classes: the same four
// queries.
TEST(EventWindow, LoadsInFourQueries) {
  const auto* zone = date::locate_zone("UTC");
  for (int count : {1, 500}) {
    SCOPED_TRACE(count);
    PlannerDb t;
    t.exec("INSERT INTO study_tags (id, workspace_id, name, created_at, updated_at) VALUES ('g', 'w1', 'G', 0, 0);"
           "INSERT INTO study_days_off (id, workspace_id, name, starts_on, ends_on, created_at, updated_at) VALUES "
           "('d', 'w1', 'Off', 0, 0, 0, 0)");
    // Counts i from 0 to count - 1, one event an hour; for a count of 1 the test 0 + 1 < 1 fails
    // and row 0 stands alone.
    t.exec("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < " + std::to_string(count) +
           ") INSERT INTO study_events (id, workspace_id, title, event_type, starts_at, recurrence, created_at, "
           "updated_at) SELECT 'e' || i, 'w1', 'E', 'other', i * 3600000, '{\"freq\":\"daily\"}', 0, 0 FROM n;"
           "INSERT INTO study_event_tags (event_id, tag_id) SELECT id, 'g' FROM study_events");
    std::vector<std::string> statements;
    {
      // Tracing begins after the inserts, so that they do not count among the load's statements.
      qvtest::Trace trace(t.conn);
      // The last of 500 events starts at hour 499, far below 1000 days, so the upper edge cuts
      // none off.
      auto window = timetable::load_events_in_window(t.conn, zone, "w1", 1000 * kDay);
      ASSERT_TRUE(window);
      EXPECT_EQ(window->events.size(), static_cast<std::size_t>(count));
      EXPECT_EQ(window->events.back().tags.size(), 1u);
      statements = trace.statements;
    }
    // One query per event would push the second round past 500.
    EXPECT_EQ(statements.size(), 4u);
  }
}

}  // namespace
