// The reminder scan with the clock passed in, under several zones: what a
// pass reports and marks, the notices it makes, and the daily reminder of
// exams without a grade.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/study/planner_db.h"
#include "commands/study/reminders/scan.h"
#include "json/json.h"

namespace {

using namespace qvtest::planner;
namespace reminders = quorvane_lib::commands::study::reminders;
using reminders::DueReminder;

constexpr std::int64_t kMinute = 60'000;
constexpr std::int64_t kHour = 60 * kMinute;
// This is a fixed 24 hours. None of the zones below changes its clocks between 20 January and 17
// February 2025, so the weekly test can use multiples of it as local days.
constexpr std::int64_t kDay = 24 * kHour;
const char* const kZones[] = {"UTC", "Europe/Paris", "America/New_York", "America/Sao_Paulo"};

std::string num(std::int64_t v) { return std::to_string(v); }

// A planner whose times are given as offsets from `base`, Monday 3 February
// 2025 at 09:00 in the zone.
struct Scan : PlannerDb {
  // The order of these two members matters: base is computed from zone, and members are
  // initialised in the order of their declaration.
  const date::time_zone* zone;
  std::int64_t base;
  explicit Scan(const char* name) : zone(date::locate_zone(name)), base(local_ms(zone, ymd(2025, 2, 3), 9)) {
    // Subject gone carries a deletion time, so that tasks and exams can be placed in a deleted
    // subject. Workspace w2 serves the tests that span workspaces.
    exec("INSERT INTO workspaces (id, name, vault_path, created_at, updated_at) VALUES ('w2', 'Two', '/v2', 0, 0);"
         "INSERT INTO study_subjects (id, workspace_id, name, created_at, updated_at) VALUES "
         "('s1', 'w1', 'Maths', 0, 0);"
         "INSERT INTO study_subjects (id, workspace_id, name, deleted_at, created_at, updated_at) VALUES "
         "('gone', 'w1', 'Old', 5, 0, 0)");
  }
  // The due time is an offset from base, and an empty one is stored as NULL. The last argument is
  // the raw SET list of a second statement, so it may hold several assignments and may replace the
  // title.
  void task(const std::string& id, std::optional<std::int64_t> due, const std::string& more = "") {
    exec("INSERT INTO study_assignments (id, workspace_id, title, due_at, created_at, updated_at) VALUES ('" + id +
         "', 'w1', 'T " + id + "', " + (due ? num(base + *due) : "NULL") + ", 0, 0);" +
         (more.empty() ? "" : "UPDATE study_assignments SET " + more + " WHERE id = '" + id + "'"));
  }
  // Works like task, but the start is required. The type is not set here, so it stays at the
  // default of the table.
  void event(const std::string& id, std::int64_t start, const std::string& more = "") {
    exec("INSERT INTO study_events (id, workspace_id, title, starts_at, created_at, updated_at) VALUES ('" + id +
         "', 'w1', 'E " + id + "', " + num(base + start) + ", 0, 0);" +
         (more.empty() ? "" : "UPDATE study_events SET " + more + " WHERE id = '" + id + "'"));
  }
  // A delay on `item` ("a…" tasks, "e…" events).
  void delay(const std::string& id, const std::string& item, std::int64_t minutes, const std::string& unit) {
    // The unit is quoted here because reminder expects finished SQL literals.
    reminder(id, item, num(minutes), "'" + unit + "'", "NULL");
  }
  void fixed(const std::string& id, const std::string& item, std::int64_t at) {
    reminder(id, item, "NULL", "NULL", num(base + at));
  }
  void reminder(const std::string& id, const std::string& item, const std::string& offset, const std::string& unit,
                const std::string& at) {
    // The first letter of the id decides which column is filled, so task ids have to begin with
    // 'a'; any other letter makes it an event. This is why the task ids below go on from a9 to aa.
    const bool task = item[0] == 'a';
    exec("INSERT INTO study_reminders (id, assignment_id, event_id, offset_minutes, offset_unit, remind_at, "
         "created_at) VALUES ('" + id + "', " + (task ? "'" + item + "', NULL" : "NULL, '" + item + "'") + ", " +
         offset + ", " + unit + ", " + at + ", 0)");
  }
  // "reminder/item@itemAt>at" for each reported reminder, times in minutes
  // from base; or the failure.
  std::string pass(std::int64_t now) {
    // A pass marks what it reports, so calls on the same planner build on each other and their
    // order is part of each test.
    auto due = reminders::scan_workspace_reminders(conn, zone, base + now);
    if (!due) return "error: " + due.error().message();
    std::string out;
    for (const DueReminder& r : *due) {
      if (!out.empty()) out += ' ';
      // An item without a due time shows '-' in place of its offset, as in ra/aa@->-2.
      out += r.reminder_id + '/' + r.item_id + '@' + (r.item_at ? num((*r.item_at - base) / kMinute) : "-") + '>' +
             num((r.at - base) / kMinute);
    }
    return out;
  }
  std::string fired(const std::string& id) {
    // With fired_at NULL the subtraction, division and cast all give NULL, which IFNULL turns into
    // 'none'. A mark at base reads as 0.
    return text("SELECT IFNULL(CAST((fired_at - " + num(base) + ") / 60000 AS TEXT), 'none') "
                "FROM study_reminders WHERE id = '" + id + "'");
  }
};

TEST(ReminderScan, OnceAtItsFireTime) {
  for (const char* name : kZones) {
    SCOPED_TRACE(name);
    Scan t(name);
    t.event("e1", 10 * kMinute);
    // The event starts at 09:10, so the reminder fires at 09:00, which is base.
    t.delay("r1", "e1", 10, "minutes");
    EXPECT_EQ(t.pass(-kMinute), "");
    // A pass before the fire time must leave no mark, or the real report would be held back.
    EXPECT_EQ(t.fired("r1"), "none");
    // The fire time itself counts as due.
    EXPECT_EQ(t.pass(0), "r1/e1@10>0");
    EXPECT_EQ(t.fired("r1"), "0");
    // Half a minute later the reminder would still be in time; only its mark keeps it from coming
    // twice.
    EXPECT_EQ(t.pass(kMinute / 2), "");
    // Once the event has started nothing more comes, even unreported.
    t.exec("UPDATE study_reminders SET fired_at = NULL");
    // With the mark cleared, the start of the event is all that can stop the report, and now equal
    // to the start is enough.
    EXPECT_EQ(t.pass(10 * kMinute), "");
  }
}

TEST(ReminderScan, Tasks) {
  for (const char* name : kZones) {
    SCOPED_TRACE(name);
    Scan t(name);
    // Two reminders that fell due during a sleep of three hours.
    t.task("a1", -2 * kHour);
    // The task was due at 07:00 and the reminder fired at 06:00, three hours before the pass.
    // Unlike an event, a task does not end its reminders when its time comes.
    t.delay("r1", "a1", 60, "minutes");
    t.task("a2", 0);
    // These are 120 minutes, so r2 fires at 07:00.
    t.delay("r2", "a2", 120, "hours");
    // Too late by an hour: never reported, never marked.
    t.task("a3", kHour);
    // The scan accepts up to 24 hours of lateness.
    t.fixed("r3", "a3", -25 * kHour);
    // Done, under a done task (also two levels up), in a deleted subject.
    t.task("a4", kHour, "status = 'done'");
    // A minute before the pass, so only the state of the task can keep it out. The same holds for
    // r6, r7 and r8.
    t.fixed("r4", "a4", -kMinute);
    t.task("a5", kHour, "status = 'done'");
    t.task("a6", kHour, "parent_id = 'a5'");
    t.fixed("r6", "a6", -kMinute);
    // The task itself is open and so is its parent a6; the done one is a5 above that. Looking at
    // the direct parent alone would let r7 through.
    t.task("a7", kHour, "parent_id = 'a6', status = 'in_progress'");
    t.fixed("r7", "a7", -kMinute);
    t.task("a8", kHour, "subject_id = 'gone'");
    t.fixed("r8", "a8", -kMinute);
    // Open under an open parent, in a live subject, in a loop of parents,
    // without a due date: reported.
    t.task("a9", kHour, "subject_id = 's1'");
    t.task("aa", std::nullopt, "parent_id = 'a9'");
    t.fixed("ra", "aa", -2 * kMinute);
    // A cancelled task is closed just like a done one: rb is absent from the expected line
    // although its time has come.
    t.task("ab", kHour, "status = 'cancelled'");
    t.fixed("rb", "ab", -kMinute);
    t.task("ac", kHour);
    t.task("ad", kHour, "parent_id = 'ac'");
    // The loop takes a separate update, because ad has to exist before ac can point to it. Neither
    // task is done, so the walk up the parents has to end by itself and leave rd reportable.
    t.exec("UPDATE study_assignments SET parent_id = 'ad' WHERE id = 'ac'");
    t.fixed("rd", "ad", -kMinute);
    // The order is by fire time, not by task or by insertion.
    EXPECT_EQ(t.pass(0), "r1/a1@-120>-180 r2/a2@0>-120 ra/aa@->-2 rd/ad@60>-1");
    EXPECT_EQ(t.fired("r3"), "none");
    EXPECT_EQ(t.fired("r4"), "none");
    // A task past its due time still reports, while it stays open.
    t.task("ae", -3 * kHour);
    // A delay of zero fires at the due time itself, here 06:00.
    t.delay("re", "ae", 0, "minutes");
    // Only the new reminder comes: the four reported by the pass before carry their marks.
    EXPECT_EQ(t.pass(kMinute), "re/ae@-180>-180");
  }
}

TEST(ReminderScan, TaskSubjectAndTitle) {
  Scan t("Europe/Paris");
  // The byte FF cannot occur in UTF-8, and the cast from a blob lets SQLite store it as text
  // unchecked. The scan has to deliver a valid string all the same.
  t.task("a1", kHour, "subject_id = 's1', title = CAST(X'41FF42' AS TEXT)");
  t.fixed("r1", "a1", 0);
  t.event("e1", kHour, "subject_id = 's1', title = CAST(X'45FF' AS TEXT)");
  t.fixed("r2", "e1", 0);
  auto due = reminders::scan_workspace_reminders(t.conn, t.zone, t.base);
  ASSERT_TRUE(due);
  ASSERT_EQ(due->size(), 2u);
  // The bad byte arrives as U+FFFD, which is EF BF BD in UTF-8. The literal is split before B
  // because B is a hex digit and would otherwise be read as part of the escape.
  EXPECT_EQ((*due)[0], (DueReminder{"r1", "w1", "assignment", "a1", "A\xEF\xBF\xBD" "B", "Maths", t.base + kHour,
                                    t.base}));
  EXPECT_EQ((*due)[1], (DueReminder{"r2", "w1", "event", "e1", "E\xEF\xBF\xBD", "Maths", t.base + kHour, t.base}));
}

TEST(ReminderScan, Events) {
  for (const char* name : kZones) {
    SCOPED_TRACE(name);
    Scan t(name);
    // Weekly from two weeks back, a day before each start; the occurrence
    // of base is cancelled by an exception that copied the reminder.
    t.event("e1", -14 * kDay, "recurrence = '{\"freq\":\"weekly\",\"except\":[" + num(t.base) + "]}'");
    // One row serves the whole series, and its fire time is worked out for each occurrence.
    t.delay("r1", "e1", 1440, "days");
    // A fixed time on a series has no single occurrence to belong to, so it is not reported, even
    // by the pass that runs at that very instant.
    t.fixed("rf", "e1", -kDay);
    t.event("e2", 0, "occurrence_status = 'cancelled', original_event_id = 'e1', original_occurrence_start = " +
                         num(t.base));
    t.delay("r2", "e2", 1440, "days");
    // Three rows could fire at this instant: r1 for the excepted occurrence, r2 on the cancelled
    // copy and the fixed rf. None may.
    EXPECT_EQ(t.pass(-kDay), "");
    // The next occurrence is a week after base, 7 * 1440 = 10080 minutes, and its reminder comes
    // 1440 earlier, at 8640.
    EXPECT_EQ(t.pass(6 * kDay), "r1/e1@10080>8640");
    EXPECT_EQ(t.pass(6 * kDay + kMinute), "");
    // The mark from the week before lies below the new fire time 18720, so the same row can report
    // again.
    EXPECT_EQ(t.pass(13 * kDay), "r1/e1@20160>18720");
    // A fixed time on a one-off event fires once; beyond the 48 hours, a
    // delay of three days and a fixed time long before their event are
    // found all the same.
    t.event("e3", 13 * kDay + kHour);
    t.fixed("r3", "e3", 13 * kDay - kMinute);
    t.event("e4", 13 * kDay + 60 * kHour);
    // The event is at 18720 + 3600 = 22320 minutes, and three days earlier is 18000. That is
    // twelve hours before this pass and within the day of allowed lateness.
    t.delay("r4", "e4", 3 * 1440, "days");
    t.event("e5", 40 * kDay);
    t.fixed("r5", "e5", 13 * kDay - 2 * kMinute);
    // Sorted by fire time: 18000, 18718, 18719. Reminder r1 fired at 18720 and was marked by the
    // pass before, so it does not come back.
    EXPECT_EQ(t.pass(13 * kDay), "r4/e4@22320>18000 r5/e5@57600>18718 r3/e3@18780>18719");
    EXPECT_EQ(t.pass(13 * kDay), "");
  }
}

TEST(ReminderScan, AcrossWorkspacesByFireTime) {
  Scan t("America/New_York");
  t.task("a1", kHour);
  t.fixed("rb", "a1", -5 * kMinute);
  t.fixed("rz", "a1", -kMinute);
  // The task helper writes to w1 only, so the task of the other workspace is inserted directly.
  t.exec("INSERT INTO study_assignments (id, workspace_id, title, due_at, created_at, updated_at) VALUES "
         "('a2', 'w2', 'Other', NULL, 0, 0)");
  t.fixed("ra", "a2", -5 * kMinute);
  t.fixed("rc", "a2", -10 * kMinute);
  // One pass covers all workspaces and merges them by fire time. In the tie at five minutes before
  // base, ra precedes rb although rb was inserted first.
  EXPECT_EQ(t.pass(0), "rc/a2@->-10 ra/a2@->-5 rb/a1@60>-5 rz/a1@60>-1");
}

TEST(ReminderScan, ExtremeDelaySaturates) {
  Scan t("Europe/Paris");
  t.event("e1", kHour);
  // 2^62 minutes times 60000 is far beyond 64 bits. The sum has to stop at the limit, since a
  // wrapped one could land on an ordinary time.
  t.delay("r1", "e1", std::int64_t{1} << 62, "minutes");
  t.delay("r2", "e1", 30, "minutes");
  // The extreme row neither fires nor fails the pass: r2, due at 09:30, is still reported at
  // 09:45.
  EXPECT_EQ(t.pass(45 * kMinute), "r2/e1@60>30");
  EXPECT_EQ(t.fired("r1"), "none");
}

// A pass with nothing due writes nothing and needs no write lock: it ends
// while another connection holds one. A due reminder's mark is a write the
// other connection sees.
TEST(ReminderScan, NothingDueWritesNothing) {
  for (const char* name : kZones) {
    SCOPED_TRACE(name);
    Scan t(name);
    t.task("a1", kHour);
    t.fixed("r1", "a1", kMinute);
    t.event("e1", 2 * kHour);
    t.delay("r2", "e1", 10, "minutes");
    // A raw second connection to the same file plays the other program, outside the lock that the
    // planner holds.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open((t.dir.path() / "quorvane.db").c_str(), &other), SQLITE_OK);
    // SQLite changes data_version for a connection when some other connection commits a change.
    // The values can be compared only within one connection, so each reading goes through this
    // one.
    auto version = [&] {
      sqlite3_stmt* stmt = nullptr;
      sqlite3_prepare_v2(other, "PRAGMA data_version", -1, &stmt, nullptr);
      sqlite3_step(stmt);
      const auto v = sqlite3_column_int64(stmt, 0);
      // An open statement would keep its read going and make sqlite3_close refuse.
      sqlite3_finalize(stmt);
      return v;
    };
    const auto before = version();
    // This takes the write lock at once without changing anything, so a pass that tried to write
    // now would fail as busy.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_EQ(t.pass(0), "");
    // The lock has to be released before the pass that has a mark to write. Nothing was changed
    // under it, so the commit leaves the version alone.
    ASSERT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_EQ(version(), before);
    EXPECT_EQ(t.pass(kMinute), "r1/a1@60>1");
    EXPECT_NE(version(), before);
    // Closed before the planner, and its temporary folder with it, goes away at the end of the
    // round.
    sqlite3_close(other);
  }
}

TEST(ReminderScan, Marking) {
  Scan t("UTC");
  t.task("a1", kHour);
  t.fixed("r1", "a1", -2 * kMinute);
  t.fixed("r2", "a1", -kMinute);
  // Another report of r2, for a later time, meets this pass's marks.
  t.exec("CREATE TRIGGER meet AFTER UPDATE OF fired_at ON study_reminders WHEN NEW.id = 'r1' BEGIN "
         "UPDATE study_reminders SET fired_at = " + num(t.base + kHour) + " WHERE id = 'r2'; END");
  // Both reminders are due, but marking r1 makes the trigger give r2 a later mark. The pass then
  // leaves r2 to the other report, so it is not announced twice.
  EXPECT_EQ(t.pass(0), "r1/a1@60>-2");
  // A failing mark rolls the pass's marks back.
  t.exec("DROP TRIGGER meet; UPDATE study_reminders SET fired_at = NULL;"
         "CREATE TRIGGER refuse BEFORE UPDATE ON study_reminders WHEN NEW.id = 'r2' BEGIN "
         "SELECT RAISE(ABORT, 'no'); END");
  // The batch above resets the marks before it creates the refusing trigger; the other way round,
  // the reset itself would be refused for r2.
  EXPECT_EQ(t.pass(0), "error: database error: no");
  // The marks of a pass are kept or undone together. With r1 unmarked again, a later pass can
  // still report it, and a failed pass loses nothing.
  EXPECT_EQ(t.fired("r1"), "none");
}

TEST(ReminderScan, Notices) {
  const std::int64_t now = 1'000'000'000;
  // The second argument is how many milliseconds before now the reminder fired; the notices are
  // split by it.
  const auto due = [&](const char* id, std::int64_t late) {
    return DueReminder{id, "w1", "assignment", "a", "T", std::nullopt, std::nullopt, now - late};
  };
  struct Case {
    const char* name;
    std::vector<DueReminder> due;
    // Written as "[due id]" for a single notice and "[missed count ids]" for a group.
    std::string notices;
  } cases[] = {
      {"nothing", {}, "[]"},
      {"on time by the window", {due("r1", 300'000)}, "[due r1]"},
      {"one late is due", {due("r1", 300'001)}, "[due r1]"},
      {"several late are missed, first", {due("r1", kDay), due("r2", kHour), due("r3", 0)},
       "[missed 2 r1 r2][due r3]"},
      {"every one on time by itself", {due("r1", 10), due("r2", 5), due("r3", 0)}, "[due r1][due r2][due r3]"},
  };
  for (const Case& c : cases) {
    std::string shown;
    // The window is five minutes, with 300000 ms still on time. In the fourth case r1 and r2 are a
    // day and an hour late and share one missed notice at the front, while r3 gets its own. A lone
    // late reminder is not grouped.
    for (const auto& notice : reminders::build_reminder_notices(c.due, now)) {
      // The variant can also hold a pending grades notice; neither branch would print it.
      if (auto* one = std::get_if<reminders::DueNotice>(&notice)) shown += "[due " + one->reminder.reminder_id + "]";
      if (auto* missed = std::get_if<reminders::MissedNotice>(&notice)) {
        shown += "[missed " + num(static_cast<std::int64_t>(missed->count));
        for (const DueReminder& r : missed->reminders) shown += " " + r.reminder_id;
        shown += "]";
      }
    }
    EXPECT_EQ(shown.empty() ? "[]" : shown, c.notices) << c.name;
  }
}

TEST(ReminderScan, NoticeJson) {
  // Subject and item time are left empty to show that they are written as null and not dropped.
  const DueReminder r{"r", "w", "event", "e", "Exam", std::nullopt, std::nullopt, 5};
  // One notice of each kind, so that the list covers every tag the reader has to tell apart.
  std::vector<reminders::ReminderNotice> notices{
      reminders::DueNotice{r}, reminders::MissedNotice{1, {r}},
      reminders::PendingGrades{2, {"A", "B"}, std::nullopt}};
  // Kept apart because the same object appears twice below, once alone and once inside the missed
  // list.
  const std::string reminder =
      R"({"reminderId":"r","workspaceId":"w","itemKind":"event","itemId":"e","title":"Exam","subject":null,)"
      R"("itemAt":null,"at":5})";
  EXPECT_EQ(quorvane_lib::json::to_compact_string(notices),
            R"([{"kind":"due","reminder":)" + reminder + R"(},{"kind":"missed","count":1,"reminders":[)" + reminder +
                R"(]},{"kind":"pendingGrades","count":2,"titles":["A","B"],"workspace_id":null}])");
}

// --- exams waiting for a grade ---------------------------------------------

struct Grades : Scan {
  explicit Grades(const char* name) : Scan(name) {
    exec("INSERT INTO study_subjects (id, workspace_id, name, created_at, updated_at) VALUES "
         "('s2', 'w2', 'Physics', 0, 0);"
         "INSERT INTO study_grades (id, subject_id, label, value, created_at, updated_at) VALUES "
         "('g1', 's1', 'L', 5, 0, 0)");
    // Second is inserted before First but starts a day later, so the title order seen in the tests
    // comes from the start times.
    exam("x2", "Second", -kDay, "s1");
    exam("x1", "First", -2 * kDay, "s1");
    // Starts a minute after base. The reminder counts only exams that have already begun, so
    // check(0) passes over it.
    exam("soon", "Soon", kMinute, "s1");
    // From here on each row misses one condition: cancelled, a series, graded, a deleted subject,
    // no subject, another type.
    exam("cancelled", "Cancelled", -kDay, "s1", "occurrence_status = 'cancelled'");
    exam("weekly", "Weekly", -kDay, "s1", "recurrence = '{\"freq\":\"weekly\"}'");
    exam("graded", "Graded", -kDay, "s1", "grade_id = 'g1'");
    exam("gone", "Gone", -kDay, "gone");
    exam("free", "Without subject", -kDay, "");
    exam("lecture", "Lecture", -kDay, "s1", "event_type = 'lecture'");
  }
  // No type is given, and the table's default counts as an exam, so only the lecture row sets one.
  // An empty subject leaves the column NULL.
  void exam(const std::string& id, const std::string& title, std::int64_t start, const std::string& subject,
            const std::string& more = "") {
    event(id, start, "title = '" + title + "'" + (subject.empty() ? "" : ", subject_id = '" + subject + "'") +
                         (more.empty() ? "" : ", " + more));
  }
  void setting(const std::string& key, const std::string& value) {
    // Deleting first keeps one row per key. The workspace is NULL, so the setting holds for all of
    // them.
    exec("DELETE FROM settings WHERE key = '" + key + "';"
         "INSERT INTO settings (id, workspace_id, key, value, updated_at) VALUES ('" + key + "', NULL, '" + key +
         "', '" + value + "', 0)");
  }
  // The check also remembers the day it reminded on, so a second call on that day answers none. An
  // empty workspace in the result is shown as "several".
  std::string check(std::int64_t now) {
    auto pending = reminders::check_pending_grade_reminder(conn, zone, base + now);
    if (!pending) return "error: " + pending.error().message();
    if (!*pending) return "none";
    std::string out = num(static_cast<std::int64_t>((*pending)->count));
    for (const std::string& title : (*pending)->titles) out += " " + title;
    return out + " in " + (*pending)->workspace_id.value_or("several");
  }
  std::string reminded_on() {
    // Two rows for the key would show up as two values joined by a comma. With no row, text gives
    // "NULL".
    return text("SELECT group_concat(value) FROM settings WHERE key = 'study.pendingGradeRemindedOn'");
  }
};

TEST(PendingGradeReminder, Switch) {
  Grades t("UTC");
  struct Case {
    const char* value;
    const char* given;
  } cases[] = {{nullptr, "2 First Second in w1"}, {"false", "none"}, {"False", "2 First Second in w1"},
               {"0", "2 First Second in w1"}};
  for (const Case& c : cases) {
    // This clears the remembered day along with the switch. Without it, every case after the first
    // would answer none.
    t.exec("DELETE FROM settings");
    if (c.value) t.setting("study.pendingGradeReminder", c.value);
    // Only the exact text false switches the reminder off; False, 0 and a missing setting leave it
    // on.
    EXPECT_EQ(t.check(0), c.given) << (c.value ? c.value : "absent");
  }
}

TEST(PendingGradeReminder, OncePerLocalDay) {
  for (const char* name : kZones) {
    SCOPED_TRACE(name);
    Grades t(name);
    // By the evening this exam would have begun and would be counted as a third.
    t.exec("DELETE FROM study_events WHERE id = 'soon'");
    // The check adds base again, so local times are turned into offsets from it.
    const std::int64_t evening = local_ms(t.zone, ymd(2025, 2, 3), 23, 50) - t.base;
    const std::int64_t midnight = local_ms(t.zone, ymd(2025, 2, 4), 0, 0) - t.base;
    EXPECT_EQ(t.check(evening), "2 First Second in w1");
    // The remembered day is the local date. In New York 23:50 is already 04:50 UTC on the 4th, and
    // still the 3rd is stored.
    EXPECT_EQ(t.reminded_on(), "2025-02-03");
    EXPECT_EQ(t.check(evening + 5 * kMinute), "none");
    // The last millisecond of the local day still belongs to it.
    EXPECT_EQ(t.check(midnight - 1), "none");
    t.exec("INSERT INTO study_events (id, workspace_id, subject_id, title, starts_at, created_at, updated_at) VALUES "
           "('x3', 'w2', 's2', 'Third', " + num(t.base) + ", 0, 0)");
    // Ten minutes after the first reminder a new local day begins, and that is enough; no 24 hours
    // have to pass. The exams now lie in w1 and w2, so no single workspace is named.
    EXPECT_EQ(t.check(midnight), "3 First Second Third in several");
    EXPECT_EQ(t.reminded_on(), "2025-02-04");
    // Graded meanwhile: none is waiting, and the day stays as it was.
    t.exec("UPDATE study_events SET grade_id = 'g1' WHERE event_type = 'exam'");
    // Two days on a reminder would be allowed again, but nothing is waiting.
    EXPECT_EQ(t.check(midnight + 2 * kDay), "none");
    EXPECT_EQ(t.reminded_on(), "2025-02-04");
  }
}

TEST(PendingGradeReminder, RememberingIsOneStep) {
  Grades t("Europe/Paris");
  // An earlier day, so a reminder is due. It has to be stored before the trigger exists, or this
  // insert would be refused too.
  t.setting("study.pendingGradeRemindedOn", "2025-02-01");
  t.exec("CREATE TRIGGER refuse BEFORE INSERT ON settings WHEN NEW.key = 'study.pendingGradeRemindedOn' BEGIN "
         "SELECT RAISE(ABORT, 'refused'); END");
  // When the day cannot be remembered, the caller gets the error and no reminder, which would
  // otherwise repeat at each check.
  EXPECT_EQ(t.check(0), "error: database error: refused");
  // The old value survives the refused insert, so replacing the day takes effect as a whole or not
  // at all.
  EXPECT_EQ(t.reminded_on(), "2025-02-01");
}

}  // namespace
