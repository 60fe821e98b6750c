// The due test under several zones, and the reminders of one workspace.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "commands/study/planner_db.h"
#include "commands/study/reminders/reminders.h"

namespace {

using namespace qvtest::planner;
namespace reminders = quorvane_lib::commands::study::reminders;
using quorvane_lib::commands::study::shared::StudyReminder;
using reminders::DueOptions;
using reminders::ItemTiming;

// Instants and differences are in milliseconds, while reminder offsets are stored in minutes. The
// constants convert between the two.
constexpr std::int64_t kMinute = 60'000;
constexpr std::int64_t kHour = 60 * kMinute;
constexpr std::int64_t kDay = 24 * kHour;

// The offset is a count of minutes whatever the unit says: one hour is 60 with "hours", one day is
// 1440 with "days". An empty fired means the row was never reported.
StudyReminder delay(std::string id, std::int64_t minutes, std::string unit, std::optional<std::int64_t> fired = {}) {
  return {std::move(id), minutes, std::move(unit), std::nullopt, fired};
}
// The counterpart of delay: offset and unit stay empty and the instant stands in the row itself,
// so it does not depend on the item's time.
StudyReminder fixed(std::string id, std::int64_t at, std::optional<std::int64_t> fired = {}) {
  return {std::move(id), std::nullopt, std::nullopt, at, fired};
}

// "id@offset" of each due row, offsets from the item time in minutes; a
// row in days that fires at the item's wall-clock time one day before is
// "id@day".
std::string shown(const std::vector<std::pair<StudyReminder, std::int64_t>>& due, std::int64_t item,
                  std::int64_t day_before) {
  std::string out;
  for (const auto& [row, at] : due) {
    if (!out.empty()) out += ' ';
    // Both conditions must hold. A row in hours is shown in minutes even when it fires at the same
    // instant.
    const bool day = row.offset_unit == "days" && at == day_before;
    // The division drops the remainder towards zero, so a time one millisecond more than a day
    // early, -86400001 / 60000, is still shown as -1440.
    out += row.id + '@' + (day ? std::string("day") : std::to_string((at - item) / kMinute));
  }
  return out;
}

// Each case runs in each zone against one expected text. That works because the text holds offsets
// from the item and never absolute times.
TEST(ReminderDue, Table) {
  // The item is at 09:00 local time on the Monday after the clocks in
  // Europe went forward (the night of 29 to 30 March 2025).
  for (const char* name : {"UTC", "Europe/Paris", "America/New_York", "America/Sao_Paulo"}) {
    const auto* zone = date::locate_zone(name);
    const std::int64_t t = local_ms(zone, ymd(2025, 3, 31), 9);
    // Computed from the local date and not as t minus 24 hours, because a delay in days is meant
    // to follow the clock on the wall.
    const std::int64_t day_before = local_ms(zone, ymd(2025, 3, 30), 9);
    // Rows are given with offsets from t; "now" is t + now_offset.
    struct Case {
      const char* name;
      // The cases fill this by position: the time, whether reminders end at that time, whether it
      // is an occurrence of a series, whether it is cancelled.
      ItemTiming timing;  // time: t when has_time
      // When false, the time stays empty, and delays then have nothing to count back from.
      bool has_time;
      std::vector<StudyReminder> rows;
      std::int64_t now_offset;
      // Left empty, there is no bound on lateness and earlier reports are ignored, as the last
      // case of the table shows.
      DueOptions options;
      std::string due;
    };
    // Rows more than a day late are dropped, though exactly a day still passes, and a row already
    // reported for its fire time is held back.
    const DueOptions scan{kDay, true};
    const auto at = [&](std::int64_t offset) { return t + offset; };
    // In the first case now is 08:40: b fired at 07:00, c at 08:00 and a at 08:30, while d waits
    // until 08:50. In the days case b is 48 plain hours, which in Paris is 08:00 on Saturday
    // because the clocks changed in between. A report holds a row back only if it is at or after
    // the fire time, so one a minute earlier lets it through. The time near the smallest integer
    // guards the lateness sum: now minus that value does not fit in 64 bits.
    const std::vector<Case> cases = {
        {"every delay and time that has come, earliest first", {}, true,
         {delay("a", 30, "minutes"), fixed("b", at(-2 * kHour)), delay("c", 60, "hours"), delay("d", 10, "minutes")},
         -20 * kMinute, {}, "b@-120 c@-60 a@-30"},
        {"a day in days keeps the wall-clock time", {}, true, {delay("a", 1440, "days"), delay("b", 2880, "hours")},
         0, {}, "b@-2880 a@day"},
        {"equal fire times keep the row order", {}, true,
         {delay("z", 60, "minutes"), fixed("a", at(-kHour)), delay("m", 60, "hours")}, 0, {}, "z@-60 a@-60 m@-60"},
        {"cancelled: nothing", {std::nullopt, false, false, true}, true, {fixed("a", at(-kHour))}, 0, {}, ""},
        {"ends at its time, not yet come", {std::nullopt, true}, true, {delay("a", 30, "minutes")}, -kMinute, {},
         "a@-30"},
        {"ends at its time, come", {std::nullopt, true}, true, {delay("a", 30, "minutes")}, 0, {}, ""},
        {"ends at its time, without a time", {std::nullopt, true}, false, {fixed("a", at(-kHour))}, 0, {}, ""},
        {"without a time only fixed times fire", {}, false, {delay("a", 0, "minutes"), fixed("b", at(-kHour))}, 0,
         {}, "b@-60"},
        {"a series occurrence leaves fixed times out", {std::nullopt, false, true}, true,
         {fixed("a", at(-kHour)), delay("b", 30, "minutes")}, 0, {}, "b@-30"},
        {"a fire time still to come", {}, true, {delay("a", 30, "minutes")}, -31 * kMinute, {}, ""},
        {"late by exactly the bound", {}, true, {fixed("a", at(-kDay))}, 0, scan, "a@-1440"},
        {"late past the bound", {}, true, {fixed("a", at(-kDay - 1))}, 0, scan, ""},
        {"late past the bound, no bound", {}, true, {fixed("a", at(-kDay - 1))}, 0, {}, "a@-1440"},
        {"a fixed time at the first instant", {}, true, {fixed("a", std::numeric_limits<std::int64_t>::min() + 1)}, 0,
         scan, ""},
        {"reported below the fire time", {}, true, {delay("a", 30, "minutes", at(-31 * kMinute))}, 0, scan, "a@-30"},
        {"reported at the fire time", {}, true, {delay("a", 30, "minutes", at(-30 * kMinute))}, 0, scan, ""},
        {"reported above the fire time", {}, true, {delay("a", 30, "minutes", at(kMinute))}, 0, scan, ""},
        {"reported, when reports do not count", {}, true, {delay("a", 30, "minutes", at(-30 * kMinute))}, 0, {},
         "a@-30"},
    };
    for (const Case& c : cases) {
      ItemTiming timing = c.timing;
      // The case is const, so the time is filled into a copy.
      if (c.has_time) timing.time = t;
      const auto due = reminders::due_item_reminders(zone, timing, c.rows, t + c.now_offset, c.options);
      EXPECT_EQ(shown(due, t, day_before), c.due) << name << ": " << c.name;
    }
    // The rows come back as they were given.
    const auto due = reminders::due_item_reminders(zone, {t}, {delay("a", 5, "minutes", at(-kDay))}, t, {});
    // The size is asserted before the first element is read.
    ASSERT_EQ(due.size(), 1u);
    // The whole row is compared, including its old report time: working out what is due must not
    // change the mark in the returned rows.
    EXPECT_EQ(due[0].first, delay("a", 5, "minutes", at(-kDay)));
  }
}

TEST(ReminderDue, WorkspaceLoad) {
  PlannerDb t;
  // Task a1 gets two fixed times and two delays, inserted in an order that differs from the
  // expected one. Workspace w2 has a task and an event with reminders of their own, which must
  // stay out of the load for w1.
  t.exec(
      "INSERT INTO workspaces (id, name, vault_path, created_at, updated_at) VALUES ('w2', 'Two', '/v2', 0, 0);"
      "INSERT INTO study_assignments (id, workspace_id, title, created_at, updated_at) VALUES "
      "('a1', 'w1', 'A', 0, 0), ('a2', 'w1', 'B', 0, 0), ('x1', 'w2', 'X', 0, 0);"
      "INSERT INTO study_events (id, workspace_id, title, starts_at, created_at, updated_at) VALUES "
      "('e1', 'w1', 'E', 0, 0, 0), ('y1', 'w2', 'Y', 0, 0, 0);"
      "INSERT INTO study_reminders (id, assignment_id, event_id, offset_minutes, offset_unit, remind_at, created_at, "
      "fired_at) VALUES "
      "('r1', 'a1', NULL, 30, 'minutes', NULL, 0, NULL), ('r2', 'a1', NULL, NULL, NULL, 50, 0, 40),"
      "('r3', 'a1', NULL, 120, 'hours', NULL, 0, NULL), ('r4', 'a1', NULL, NULL, NULL, 20, 0, NULL),"
      "('r5', 'a2', NULL, 5, 'minutes', NULL, 0, NULL), ('r6', NULL, 'e1', 1440, 'days', NULL, 0, 7),"
      "('r7', 'x1', NULL, 5, 'minutes', NULL, 0, NULL), ('r8', NULL, 'y1', 5, 'minutes', NULL, 0, NULL)");
  // Each id is followed by a space, the last one too, so the expected texts end in a space.
  const auto ids = [](const std::vector<StudyReminder>& rows) {
    std::string out;
    for (const StudyReminder& r : rows) out += r.id + ' ';
    return out;
  };
  auto one = reminders::load_workspace_reminders(t.conn, "w1");
  ASSERT_TRUE(one);
  // Two tasks means that x1 of the other workspace was not loaded.
  EXPECT_EQ(one->tasks.size(), 2u);
  // Fixed times come first, earliest first (r4 at 20, r2 at 50). Delays follow, longest first (r3
  // at 120 minutes, r1 at 30), which is also the order in which they would fire.
  EXPECT_EQ(ids(one->tasks["a1"]), "r4 r2 r3 r1 ");
  EXPECT_EQ(ids(one->tasks["a2"]), "r5 ");
  ASSERT_EQ(one->events.size(), 1u);
  EXPECT_EQ(one->events["e1"], std::vector<StudyReminder>{delay("r6", 1440, "days", 7)});
  // Comparing the full row shows that the NULL offset and unit are read as empty values and that
  // the report time 40 is kept.
  EXPECT_EQ(one->tasks["a1"][1], fixed("r2", 50, 40));

  // No workspace w3 exists; the load still succeeds and is empty.
  auto none = reminders::load_workspace_reminders(t.conn, "w3");
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->tasks.empty() && none->events.empty());
}

}  // namespace
