// Reminder writes: the list rules, what a rewrite keeps, the fire times in
// local days, and what a change of the item's time clears.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/study/planner_db.h"
#include "commands/study/reminders/reminders.h"
#include "core/i18n.h"

namespace {

using namespace qvtest::planner;
namespace reminders = quorvane_lib::commands::study::reminders;
using quorvane_lib::commands::study::shared::ItemKind;
using quorvane_lib::commands::study::shared::PlanningItemRef;
using quorvane_lib::commands::study::shared::ReminderInput;
using quorvane_lib::commands::study::shared::StudyReminder;

constexpr std::int64_t kMinute = 60'000;
constexpr std::int64_t kHour = 60 * kMinute;
const PlanningItemRef kEvent{ItemKind::Event, "e"};

ReminderInput delay(std::int64_t minutes, std::optional<std::string> unit) { return {minutes, std::move(unit), {}}; }
ReminderInput fixed(std::int64_t at) { return {{}, {}, at}; }

// "id:offset unit|at:fired" of each row, ids given as r1, r2… when they are
// the fixture's and as "new" otherwise.
std::string dump(PlannerDb& t) {
  return t.text(
      "SELECT IFNULL(group_concat(r, ' '), '') FROM (SELECT CASE WHEN id LIKE 'r%' THEN id ELSE 'new' END || ':' || "
      "IFNULL(offset_minutes || ' ' || offset_unit, remind_at) || ':' || IFNULL(fired_at, '-') AS r "
      "FROM study_reminders WHERE event_id = 'e' ORDER BY remind_at IS NULL, remind_at, offset_minutes DESC)");
}

std::string message(const quorvane_lib::Result<std::optional<std::int64_t>>& r) {
  return r ? "" : r.error().message();
}

// The event starts at 1,000,000 minutes; r1 is 60 minutes before, fired for
// that start, r2 a fixed time, fired.
struct Reminded : PlannerDb {
  static constexpr std::int64_t start = 1'000'000 * kMinute;
  Reminded() { reset(); }
  // Back to the rows above, for the next case.
  void reset() {
    exec("DELETE FROM study_events; DELETE FROM study_assignments;"
         "INSERT INTO study_events (id, workspace_id, title, event_type, starts_at, created_at, updated_at) VALUES "
         "('e', 'w1', 'E', 'exam', " + std::to_string(start) + ", 0, 0);"
         "INSERT INTO study_assignments (id, workspace_id, title, created_at, updated_at) VALUES ('a', 'w1', 'A', 0, 0);"
         "INSERT INTO study_reminders (id, event_id, offset_minutes, offset_unit, remind_at, created_at, fired_at) VALUES "
         "('r1', 'e', 60, 'minutes', NULL, 0, " + std::to_string(start - kHour) + "), "
         "('r2', 'e', NULL, NULL, 5, 0, 5)");
  }
};

TEST(ReminderWrites, Lists) {
  const auto* utc = date::locate_zone("UTC");
  struct Case {
    const char* name;
    std::vector<ReminderInput> inputs;
    std::string rows;      // after the write
    std::string refusal;   // or the write's refusal, the rows unchanged
  } cases[] = {
      {"a delay without a unit is in minutes", {delay(30, std::nullopt)}, "new:30 minutes:-", ""},
      {"60 minutes beside 60 hours: the first counts", {delay(60, "hours"), delay(60, "minutes")}, "new:60 hours:-", ""},
      {"an unchanged list keeps the rows with their firing", {fixed(5), delay(60, "minutes")},
       "r2:5:5 r1:60 minutes:59996400000", ""},
      {"the same delay in another unit is another reminder", {delay(60, "hours")}, "new:60 hours:-", ""},
      {"an empty list removes all", {}, "", ""},
      {"zero minutes, and a year's days", {delay(0, "hours"), delay(527'040, "days")},
       "new:527040 days:- new:0 hours:-", ""},
      {"a delay and a time at once", {delay(5, "minutes"), {5, "minutes", 7}}, "", "a reminder is either a delay or a time"},
      {"neither", {{}}, "", "a reminder is either a delay or a time"},
      {"more than a year", {delay(527'041, "minutes")}, "", "a reminder can be set up to a year before"},
      {"a negative delay", {delay(-1, "minutes")}, "", "a reminder delay must not be negative"},
      {"a unit in capitals", {delay(1440, "Days")}, "", "unknown reminder unit: Days"},
      {"90 minutes in hours", {delay(90, "hours")}, "", "a reminder in hours must be a whole number of hours"},
      {"eleven", {fixed(1), fixed(2), fixed(3), fixed(4), fixed(5), fixed(6), fixed(7), fixed(8), fixed(9), fixed(10),
                  fixed(11)}, "", "an item holds at most 10 reminders"},
      {"eleven of which two are equal", {fixed(1), fixed(2), fixed(3), fixed(4), fixed(5), fixed(6), fixed(7), fixed(8),
                                         fixed(9), fixed(10), fixed(10)}, "", ""},
  };
  Reminded t;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    t.reset();
    const std::string before = dump(t);
    auto written = reminders::write_item_reminders(t.conn, utc, kEvent, c.inputs);
    EXPECT_EQ(message(written), c.refusal);
    if (!c.refusal.empty()) {
      EXPECT_EQ(dump(t), before);
    } else if (std::string_view(c.name).starts_with("eleven")) {
      EXPECT_EQ(t.text("SELECT count(*) || '' FROM study_reminders WHERE event_id = 'e'"), "10");
    } else {
      EXPECT_EQ(dump(t), c.rows);
    }
  }
  // A delay needs a time; a task without a due date has none.
  t.reset();
  EXPECT_EQ(message(reminders::write_item_reminders(t.conn, utc, {ItemKind::Assignment, "a"}, {delay(5, "minutes")})),
            "a reminder before the date needs a date; set one first");
  EXPECT_EQ(message(reminders::write_item_reminders(t.conn, utc, {ItemKind::Event, "gone"}, {})),
            "unknown planning item: gone");
  // The writers answer the item's new reminder time, as its row keeps it.
  t.reset();
  EXPECT_EQ(reminders::write_item_reminders(t.conn, utc, kEvent, {delay(30, std::nullopt)}).value(),
            Reminded::start - 30 * kMinute);
  EXPECT_EQ(t.text("SELECT remind_at || '' FROM study_events"), std::to_string(Reminded::start - 30 * kMinute));
  EXPECT_EQ(reminders::replace_item_reminders(t.conn, utc, kEvent, std::nullopt, std::nullopt).value(), std::nullopt);
  EXPECT_EQ(t.text("SELECT remind_at FROM study_events"), "NULL");
}

TEST(ReminderWrites, MovedItemsFireAgain) {
  const auto* utc = date::locate_zone("UTC");
  Reminded t;
  // The reminder time kept on the row is the earliest fire time.
  EXPECT_EQ(reminders::reschedule_item_reminders(t.conn, utc, kEvent).value(), 5);
  EXPECT_EQ(dump(t), "r2:5:5 r1:60 minutes:59996400000");
  t.exec("UPDATE study_events SET starts_at = starts_at + 86400000");
  EXPECT_EQ(reminders::reschedule_item_reminders(t.conn, utc, kEvent).value(), 5);
  EXPECT_EQ(dump(t), "r2:5:5 r1:60 minutes:-");
  t.exec("DELETE FROM study_reminders WHERE id = 'r2'");
  EXPECT_EQ(reminders::reschedule_item_reminders(t.conn, utc, kEvent).value(), Reminded::start + 86'400'000 - kHour);
  EXPECT_EQ(t.text("SELECT remind_at || '' FROM study_events"), std::to_string(Reminded::start + 86'400'000 - kHour));
}

// A delay in days keeps the wall-clock time across a clock change; one in
// hours is the plain count.
TEST(ReminderWrites, FireTimesInLocalDays) {
  struct Case {
    const char* zone;
    std::int64_t event;  // UTC
    std::int64_t minutes;
    const char* unit;
    std::int64_t want;  // UTC
  } cases[] = {
      // 09:00 on the first morning of summer time.
      {"Europe/Paris", utc_ms(ymd(2026, 3, 29), 7), 1440, "days", utc_ms(ymd(2026, 3, 28), 8)},
      {"Europe/Paris", utc_ms(ymd(2026, 3, 29), 7), 1440, "hours", utc_ms(ymd(2026, 3, 28), 7)},
      // 09:00 on the first morning of winter time.
      {"Europe/Paris", utc_ms(ymd(2026, 10, 25), 8), 1440, "days", utc_ms(ymd(2026, 10, 24), 7)},
      // 02:30 the day before the change lies in the skipped hour: an hour later.
      {"America/New_York", utc_ms(ymd(2026, 3, 9), 6, 30), 1440, "days", utc_ms(ymd(2026, 3, 8), 7, 30)},
      // 01:30 shown twice the day before: the earlier one.
      {"America/New_York", utc_ms(ymd(2026, 11, 2), 6, 30), 1440, "days", utc_ms(ymd(2026, 11, 1), 5, 30)},
      // Midnight skipped in Sao Paulo: 01:00 that day.
      {"America/Sao_Paulo", utc_ms(ymd(2018, 11, 5), 2), 1440, "days", utc_ms(ymd(2018, 11, 4), 3)},
      {"UTC", utc_ms(ymd(2026, 3, 29), 7), 2880, "days", utc_ms(ymd(2026, 3, 27), 7)},
      {"UTC", utc_ms(ymd(2026, 3, 29), 7), 0, "minutes", utc_ms(ymd(2026, 3, 29), 7)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.zone) + " " + c.unit);
    const StudyReminder row{"r", c.minutes, c.unit, std::nullopt, std::nullopt};
    EXPECT_EQ(reminders::reminder_fire_time(date::locate_zone(c.zone), row, c.event), c.want);
  }
  const StudyReminder fixed_row{"r", std::nullopt, std::nullopt, 42, std::nullopt};
  EXPECT_EQ(reminders::reminder_fire_time(date::locate_zone("UTC"), fixed_row, std::nullopt), 42);
  const StudyReminder delay_row{"r", 5, "minutes", std::nullopt, std::nullopt};
  EXPECT_EQ(reminders::reminder_fire_time(date::locate_zone("UTC"), delay_row, std::nullopt), std::nullopt);
}

// The one reminder time of a record: a whole-minute lead becomes a delay.
TEST(ReminderWrites, OneTimeBecomesOneReminder) {
  const auto* utc = date::locate_zone("UTC");
  struct Case {
    const char* name;
    std::optional<std::int64_t> remind_at;
    std::optional<reminders::PreviousReminderState> previous;
    std::string rows;
  } cases[] = {
      {"120 minutes before", Reminded::start - 120 * kMinute, std::nullopt, "new:120 hours:-"},
      {"90 minutes before", Reminded::start - 90 * kMinute, std::nullopt, "new:90 minutes:-"},
      {"at the start", Reminded::start, std::nullopt, "new:0 hours:-"},
      {"a minute after", Reminded::start + kMinute, std::nullopt, "new:60000060000:-"},
      {"30 seconds before", Reminded::start - 30'000, std::nullopt, "new:59999970000:-"},
      {"the earliest fire time already", 5, std::nullopt, "r2:5:5 r1:60 minutes:59996400000"},
      {"moved with the item", Reminded::start - kHour,
       reminders::PreviousReminderState{Reminded::start - 2 * kHour, Reminded::start - kHour},
       "r2:5:5 r1:60 minutes:59996400000"},
      {"taken away", std::nullopt, reminders::PreviousReminderState{5, Reminded::start}, ""},
      {"never set", std::nullopt, reminders::PreviousReminderState{std::nullopt, Reminded::start},
       "r2:5:5 r1:60 minutes:59996400000"},
  };
  Reminded t;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    t.reset();
    ASSERT_TRUE(reminders::replace_item_reminders(t.conn, utc, kEvent, c.remind_at, c.previous));
    EXPECT_EQ(dump(t), c.rows);
  }
}

// A weekly series: a reminder reported for an occurrence stays reported
// while that occurrence stays; an exception of it takes the delays with the
// firing it already had.
TEST(ReminderWrites, SeriesOccurrences) {
  const auto* paris = date::locate_zone("Europe/Paris");
  Reminded t;
  const std::int64_t monday = local_ms(paris, ymd(2026, 3, 2), 9);
  const std::int64_t next = local_ms(paris, ymd(2026, 3, 9), 9);
  t.exec("UPDATE study_events SET starts_at = " + std::to_string(monday) +
         ", recurrence = '{\"freq\":\"weekly\",\"weekdays\":[0]}';"
         "UPDATE study_reminders SET fired_at = " + std::to_string(next - kHour) + " WHERE id = 'r1';"
         "INSERT INTO study_reminders (id, event_id, offset_minutes, offset_unit, remind_at, created_at, fired_at) "
         "VALUES ('r3', 'e', 1440, 'days', NULL, 0, " + std::to_string(local_ms(paris, ymd(2026, 3, 8), 9)) + ");"
         "INSERT INTO study_events (id, workspace_id, title, event_type, starts_at, created_at, updated_at) VALUES "
         "('x', 'w1', 'E', 'exam', " + std::to_string(next) + ", 0, 0)");
  ASSERT_TRUE(reminders::reschedule_item_reminders(t.conn, paris, kEvent));
  // The fixed time is no occurrence's; the delays still are.
  EXPECT_EQ(t.text("SELECT group_concat(r, ' ') FROM (SELECT id || ':' || (fired_at IS NOT NULL) AS r "
                   "FROM study_reminders WHERE event_id = 'e' ORDER BY id)"),
            "r1:1 r2:0 r3:1");
  ASSERT_TRUE(reminders::copy_series_reminder_state(t.conn, paris, "e", "x", next));
  EXPECT_EQ(t.text("SELECT group_concat(r, ' ') FROM (SELECT offset_minutes || ' ' || offset_unit || ':' || "
                   "IFNULL(fired_at, '-') AS r FROM study_reminders WHERE event_id = 'x' ORDER BY offset_minutes)"),
            "60 minutes:" + std::to_string(next - kHour) + " 1440 days:" +
                std::to_string(local_ms(paris, ymd(2026, 3, 8), 9)));
  // Tuesdays now: no occurrence is left for what was reported.
  t.exec("UPDATE study_events SET recurrence = '{\"freq\":\"weekly\",\"weekdays\":[1]}' WHERE id = 'e'");
  ASSERT_TRUE(reminders::reschedule_item_reminders(t.conn, paris, kEvent));
  EXPECT_EQ(t.text("SELECT count(*) || '' FROM study_reminders WHERE event_id = 'e' AND fired_at IS NOT NULL"), "0");
}

TEST(ReminderWrites, MovingToAnotherItem) {
  const auto* utc = date::locate_zone("UTC");
  Reminded t;
  t.exec("UPDATE study_assignments SET due_at = " + std::to_string(Reminded::start) + ";"
         "INSERT INTO study_reminders (id, assignment_id, offset_minutes, offset_unit, created_at) "
         "VALUES ('r9', 'a', 5, 'minutes', 0)");
  ASSERT_TRUE(reminders::move_item_reminders(t.conn, utc, kEvent, {ItemKind::Assignment, "a"}));
  EXPECT_EQ(t.text("SELECT group_concat(r, ' ') FROM (SELECT id || ':' || IFNULL(fired_at, '-') AS r "
                   "FROM study_reminders WHERE assignment_id = 'a' ORDER BY id)"),
            "r1:59996400000 r2:5");
  EXPECT_EQ(t.text("SELECT count(*) || '' FROM study_reminders WHERE event_id IS NOT NULL"), "0");
  EXPECT_EQ(t.text("SELECT remind_at || '' FROM study_assignments"), "5");
}

}  // namespace
