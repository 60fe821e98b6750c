// The dashboard of one workspace, read back from its JSON under several
// zones with the instant passed in; the local-day step over clock changes;
// a statement count that does not grow with the workspace; the lock.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "commands/study/assignments/assignments.h"
#include "commands/study/dashboard/dashboard.h"
#include "commands/study/dashboard/dashboard_reference.h"
#include "commands/study/events/events.h"
#include "commands/study/grades/grades.h"
#include "commands/study/occurrences/occurrences.h"
#include "commands/study/planner_db.h"
#include "commands/study/reminders/reminders.h"
#include "commands/study/subjects/subjects.h"
#include "commands/study/tags/tags.h"
#include "core/i18n.h"
#include "json/json.h"
#include "test_support/statement_trace.h"

namespace {

using namespace qvtest::planner;
namespace assignments = quorvane_lib::commands::study::assignments;
namespace dashboard = quorvane_lib::commands::study::dashboard;
namespace shared = quorvane_lib::commands::study::shared;
namespace json = quorvane_lib::json;
using quorvane_lib::CommandError;

// All instants here are Unix milliseconds. kDay is a fixed 24 hours, which is not the same as a
// local day when the clocks change: from noon on 29 March 2025 to noon on 31 March takes 47 hours
// in Paris. Where a case needs a wall-clock time, it uses `Planner::at` instead.
constexpr std::int64_t kMinute = 60'000;
constexpr std::int64_t kHour = 60 * kMinute;
constexpr std::int64_t kDay = 24 * kHour;

// The table runs in all of these zones with the same expected text, so its results have to be
// written relative to `now` or to the local day, not as absolute instants.
const char* const kZones[] = {"UTC", "Europe/Paris", "America/New_York"};

// A workspace w1 whose dashboard is read at `now`, a Wednesday at 10:00
// local time unless the case moves it.
struct Planner {
  // The fixture holds the database lock while `t.conn` is in use. Bodies that take `*t.database`
  // get the lock themselves, so calls to them are wrapped in `unlock` and `lock`.
  PlannerDb t;
  const date::time_zone* zone;
  // A case may move this while it builds its data. `at` counts from the current value, so a local
  // time that belongs to the old day has to be taken before the move.
  std::int64_t now;

  explicit Planner(const date::time_zone* z) : zone(z), now(local_ms(z, ymd(2025, 3, 12), 10)) {}

  std::map<std::string, std::string> subject_ids;  // by name
  // Makes a subject and, when `ratio` is given, one grade of `ratio` out of 1 with weight 1. That
  // grade is alone, so the subject's average is `ratio` itself. Without a ratio the subject stays
  // ungraded.
  void subject(const std::string& name, double coefficient, std::optional<double> ratio) {
    shared::NewSubject input;
    input.workspace_id = "w1";
    input.name = name;
    input.coefficient = coefficient;
    auto made = quorvane_lib::commands::study::subjects::create_subject_body(t.conn, input);
    ASSERT_TRUE(made) << made.error().message();
    subject_ids[name] = made->id;
    if (!ratio) return;
    shared::NewGrade grade;
    grade.subject_id = made->id;
    grade.label = "g";
    grade.value = *ratio;
    grade.max_value = 1;
    grade.weight = 1;
    t.unlock();
    auto graded = quorvane_lib::commands::study::grades::create_grade_body(*t.database, zone, grade);
    // The lock is taken back before the assertion, because a failed ASSERT_TRUE returns from this
    // helper at once and the test goes on using `t.conn`.
    t.lock();
    ASSERT_TRUE(graded) << graded.error().message();
  }

  // Tasks go through the task bodies; `parent` names a task made before.
  struct Task {
    std::optional<std::int64_t> due;
    bool all_day = false;
    std::string status = "todo";
    std::string parent = "";
    std::vector<shared::ReminderInput> reminders = {};
    std::vector<std::string> tag_ids = {};
    std::string subject = "";
  };
  std::map<std::string, std::string> task_ids;  // by title
  // Creates the task first and sets its status in a second call, since the creation input is given
  // no status here. Titles are the keys of `task_ids`, so two tasks with one title would leave the
  // first out of reach.
  void task(const std::string& title, const Task& task) {
    shared::NewAssignment input;
    input.workspace_id = "w1";
    input.title = title;
    input.kind = "task";
    input.marker = "checkbox";
    input.due_at = task.due;
    input.all_day = task.all_day;
    input.tag_ids = task.tag_ids;
    // `at` throws for a title that has not been made yet, so parents come before their subtasks
    // and subjects before their tasks.
    if (!task.parent.empty()) input.parent_id = task_ids.at(task.parent);
    if (!task.subject.empty()) input.subject_id = subject_ids.at(task.subject);
    // No reminders is passed as an absent list, not as an empty one.
    auto made = assignments::create_assignment_body(
        t.conn, zone, input, task.reminders.empty() ? std::nullopt : std::optional(task.reminders));
    ASSERT_TRUE(made) << made.error().message();
    task_ids[title] = made->id;
    if (task.status == "todo") return;
    auto set = assignments::set_assignment_status_body(t.conn, made->id, task.status);
    ASSERT_TRUE(set) << set.error().message();
  }

  // Returns the new event's id, which `skip` needs. The checks are EXPECT and not ASSERT because a
  // fatal assertion cannot be used in a function that returns a value; on failure the id is empty.
  std::string event(const std::string& title, const std::string& type, std::int64_t start,
                    std::optional<std::int64_t> end = std::nullopt,
                    std::vector<shared::ReminderInput> reminders = {},
                    std::optional<shared::Recurrence> rule = std::nullopt) {
    shared::NewEvent input;
    input.workspace_id = "w1";
    input.title = title;
    input.event_type = type;
    input.starts_at = start;
    input.ends_at = end;
    input.recurrence = std::move(rule);
    auto id = quorvane_lib::commands::study::events::create_event_body(t.conn, zone, input);
    EXPECT_TRUE(id) << id.error().message();
    if (!id) return "";
    if (!reminders.empty()) {
      auto written = quorvane_lib::commands::study::reminders::write_item_reminders(
          t.conn, zone, {shared::ItemKind::Event, *id}, reminders);
      EXPECT_TRUE(written) << written.error().message();
    }
    return *id;
  }

  // Cancels one occurrence of a series. `start` has to be the instant at which that occurrence
  // begins, so callers compute it with the same local time as the series.
  void skip(const std::string& event_id, std::int64_t start) {
    t.unlock();
    auto skipped =
        quorvane_lib::commands::study::occurrences::skip_occurrence_body(*t.database, zone, event_id, start, {});
    t.lock();
    ASSERT_TRUE(skipped) << skipped.error().message();
  }

  // `hour`:`minute` local time, `days` after today.
  std::int64_t at(int days, int hour, int minute = 0) const {
    // The days are added to the local date and the result is converted afterwards, which keeps the
    // wall-clock time over a clock change. From 12 March, `at(28, 11)` is 11:00 on 9 April in
    // Paris, one hour less than 28 times kDay after 11:00 today.
    auto today = date::floor<date::days>(quorvane_lib::platform::timezone::to_local(zone, now).value());
    return local_ms(zone, today + date::days{days}, hour, minute);
  }

  // The summary goes through its JSON text and back, so the cases check the written key names and
  // number forms and not the C++ fields.
  json::Value read() {
    auto summary = dashboard::compute_study_dashboard(t.conn, zone, "w1", now);
    EXPECT_TRUE(summary) << summary.error().message();
    if (!summary) return {};
    return json::parse(json::to_compact_string(*summary)).value();
  }
};

// A reminder is either an amount with a unit before the item's time, or a fixed instant. These two
// helpers fill one form and leave the other empty.
shared::ReminderInput minutes_before(std::int64_t minutes) { return {minutes, "minutes", std::nullopt}; }
shared::ReminderInput fixed_at(std::int64_t at) { return {std::nullopt, std::nullopt, at}; }
// A rule repeating every week, without end unless `until` gives the last instant at which an
// occurrence may start.
shared::Recurrence weekly(std::optional<std::int64_t> until = std::nullopt) { return {"weekly", 1, {}, until, {}}; }

// Throws when the key is absent, so a key that was left out is not mistaken for one written as
// null.
const json::Value& key(const json::Value& v, const char* name) {
  const json::Value* found = v.find(name);
  if (!found) throw std::runtime_error(std::string("no key ") + name);
  return *found;
}
std::string compact(const json::Value& v) { return json::to_compact_string(v); }

// The titles of an array of records.
std::string titles(const json::Value& list) {
  // Titles are joined with single spaces in list order, so the comparison checks the order as well
  // as the content. A title may hold spaces itself: "of kept of none" is two tasks.
  std::string out;
  for (const json::Value& item : list.items) out += (out.empty() ? "" : " ") + key(item, "title").string();
  return out;
}

// "title@+D HH:MM" of an event: its local day counted from today's.
std::string when(const Planner& p, const json::Value& event) {
  if (event.is_null()) return "null";
  const std::int64_t start = *key(event, "startsAt").as_i64();
  const auto local = quorvane_lib::platform::timezone::to_local(p.zone, start).value();
  // Both instants are cut to their local dates before subtracting, so the count is of calendar
  // days and does not shift when a day has 23 or 25 hours.
  const auto today = date::floor<date::days>(quorvane_lib::platform::timezone::to_local(p.zone, p.now).value());
  const auto days = (date::floor<date::days>(local) - today).count();
  return key(event, "title").string() + "@+" + std::to_string(days) + " " +
         date::format("%R", date::floor<std::chrono::minutes>(local));
}

// "title@±Nm" of each reminder entry, "!" when it is overdue.
std::string entries(const Planner& p, const json::Value& summary) {
  std::string out;
  for (const json::Value& e : key(summary, "reminders").items) {
    // The offset is the entry's `at` minus now in whole minutes, with the division cutting toward
    // zero. An hour ago gives -60; the minus comes from `to_string`, so a sign is added by hand
    // for zero and above.
    const std::int64_t offset = (*key(e, "at").as_i64() - p.now) / kMinute;
    out += (out.empty() ? "" : " ") + key(e, "title").string() + "@" + (offset >= 0 ? "+" : "") +
           std::to_string(offset) + "m" + (key(e, "overdue").boolean ? "!" : "");
  }
  return out;
}

// Written as open/overdue: "3/1" means three open tasks, one of them overdue.
std::string counts(const json::Value& summary) {
  return compact(key(summary, "openCount")) + "/" + compact(key(summary, "overdueCount"));
}

// One row of the table: `make` fills the workspace and may move `now`, `read` turns the parsed
// summary into a short text, and `expected` is that text.
struct Case {
  const char* name;
  std::function<void(Planner&)> make;
  std::function<std::string(const Planner&, const json::Value&)> read;
  std::string expected;
};

TEST(StudyDashboard, Table) {
  const std::vector<Case> cases = {
      {"the general average of the subjects that count",
       [](Planner& p) {
         // Each average is rounded to four decimals before it is weighted: (0.6667 * 2 + 0.5 * 1)
         // / 3 = 0.61113. With the raw 0.66666 the result would be 0.611106. The zero coefficient
         // and the missing average add nothing to the sum or to the divisor.
         p.subject("A", 2, 0.66666);
         p.subject("B", 1, 0.5);
         p.subject("Unweighted", 0, 1.0);
         p.subject("Ungraded", 3, std::nullopt);
       },
       [](const Planner&, const json::Value& s) { return compact(key(s, "generalAverageRatio")); },
       "0.6111333333333333"},
      {"no subject counts",
       [](Planner& p) {
         // With nothing to divide by, the average is null and not 0, while both subjects still
         // appear in the list.
         p.subject("Unweighted", 0, 1.0);
         p.subject("Ungraded", 3, std::nullopt);
       },
       [](const Planner&, const json::Value& s) {
         return compact(key(s, "generalAverageRatio")) + " " + std::to_string(key(s, "subjects").items.size());
       },
       "null 2"},
      {"an all-day task due today is overdue only once its day is over",
       [](Planner& p) {
         const std::int64_t midnight = p.at(0, 0);
         // `midnight` was taken before this move, so the all-day task belongs to the day that has
         // just ended. At exactly the next midnight it is not overdue yet, nor is the task due at
         // this very instant; the one due a millisecond earlier is. That makes 3 open and 1
         // overdue.
         p.now = midnight + kDay;
         p.task("allday", {midnight, true});
         p.task("timed", {p.now});
         p.task("timed-1", {p.now - 1});
       },
       [](const Planner&, const json::Value& s) { return counts(s) + " " + titles(key(s, "dueSoon")); },
       "3/1 timed-1 allday timed"},
      {"and overdue one millisecond later",
       [](Planner& p) {
         const std::int64_t midnight = p.at(0, 0);
         p.now = midnight + kDay + 1;
         p.task("allday", {midnight, true});
       },
       [](const Planner&, const json::Value& s) { return counts(s) + " " + titles(key(s, "dueSoon")); },
       "1/1 allday"},
      {"a subtask under a done task is neither open nor listed",
       [](Planner& p) {
         // Closing a task hides what lies below it at any depth: "child" is hidden by its parent
         // and "grandchild" by its parent's parent, though both are unfinished. The reminder of
         // "child" goes too. "other" is the same kind of task without a parent, and its entry
         // shows the due time, -60m, not the reminder's time.
         p.task("done", {p.now - 2 * kHour, false, "done"});
         p.task("child", {p.now - kHour, false, "todo", "done", {minutes_before(30)}});
         p.task("grandchild", {p.now - kHour, false, "in_progress", "child"});
         p.task("cancelled", {p.now - kHour, false, "cancelled"});
         p.task("other", {p.now - kHour, false, "in_progress", "", {minutes_before(30)}});
       },
       [](const Planner& p, const json::Value& s) {
         return counts(s) + " " + titles(key(s, "dueSoon")) + " | " + entries(p, s);
       },
       "1/1 other | other@-60m!"},
      {"a task of a deleted subject is neither open nor listed",
       [](Planner& p) {
         p.subject("Gone", 1, std::nullopt);
         p.subject("Kept", 1, std::nullopt);
         // Has a reminder that is already past, so it would show up in both lists if its subject
         // still counted.
         p.task("of gone", {p.now - kHour, false, "todo", "", {minutes_before(30)}, {}, "Gone"});
         p.task("of kept", {p.now - kHour, false, "todo", "", {}, {}, "Kept"});
         // Its reminder fell due 30 minutes ago (60 minutes ahead minus 90), so the task is listed
         // among the reminders at +60m without being overdue. "of kept" has no reminder and is
         // listed because it is overdue.
         p.task("of none", {p.now + kHour, false, "todo", "", {minutes_before(90)}});
         auto deleted = quorvane_lib::commands::study::subjects::delete_subject_body(p.t.conn,
                                                                                     p.subject_ids.at("Gone"), false);
         ASSERT_TRUE(deleted) << deleted.error().message();
       },
       [](const Planner& p, const json::Value& s) {
         return counts(s) + " " + titles(key(s, "dueSoon")) + " | " + entries(p, s);
       },
       "2/1 of kept of none | of kept@-60m! of none@+60m"},
      {"the 20 most overdue, then what is due within two days",
       [](Planner& p) {
         // Numbers below ten get a leading zero, so titles run from o01 to o25 and a higher number
         // is more overdue. The cut at 20 drops o05 to o01 from the list, but they stay in the
         // counts: 25 overdue, plus in30h, in50h and undated, gives 28 open.
         for (int k = 1; k <= 25; ++k) p.task((k < 10 ? "o0" : "o") + std::to_string(k), {p.now - k * kHour});
         p.task("in30h", {p.now + 30 * kHour});
         p.task("in50h", {p.now + 50 * kHour});
         p.task("undated", {});
       },
       [](const Planner&, const json::Value& s) { return counts(s) + " " + titles(key(s, "dueSoon")); },
       "28/25 o25 o24 o23 o22 o21 o20 o19 o18 o17 o16 o15 o14 o13 o12 o11 o10 o09 o08 o07 o06 in30h"},
      {"the due-soon list ends two local days on, at the same time",
       [](Planner& p) {
         // Over the night the clocks go forward in Paris.
         p.now = local_ms(p.zone, ymd(2025, 3, 29), 12);
         // In Paris the window from 29 March 12:00 to 31 March 12:00 is 47 hours long. A step of
         // 48 hours would end at 13:00 local time and let "after" in.
         p.task("before", {p.at(2, 11, 59)});
         p.task("after", {p.at(2, 12, 1)});
       },
       [](const Planner&, const json::Value& s) { return titles(key(s, "dueSoon")); }, "before"},
      {"a lecture in progress is the next class",
       [](Planner& p) {
         // The lecture from 09:50 to 10:40 is running at 10:00, so it wins over the one at noon.
         // The ended lecture is passed over, and so is the event of another type, although it
         // starts in one minute.
         p.event("Ended", "lecture", p.now - kHour, p.now - kMinute);
         p.event("Now", "lecture", p.now - 10 * kMinute, p.now + 40 * kMinute);
         p.event("Later", "lecture", p.now + 2 * kHour, p.now + 3 * kHour);
         p.event("Other", "other", p.now + kMinute);
       },
       [](const Planner& p, const json::Value& s) {
         return when(p, key(s, "nextClass")) + " " + std::to_string(key(s, "cancelledClasses").items.size());
       },
       "Now@+0 09:50 0"},
      {"three cancelled lectures before the next one, a fourth left out",
       [](Planner& p) {
         const std::int64_t first = p.at(0, 11);
         const std::string series = p.event("Weekly", "lecture", first, first + kHour, {}, weekly());
         // Skips the occurrences of today and of 7, 14 and 21 days on. The first three are
         // reported as cancelled, the one at +21 falls past the limit, and the next class is the
         // one at +28. In Paris the clocks change inside this span, and the class stays at 11:00.
         for (int week = 0; week < 4; ++week) p.skip(series, p.at(7 * week, 11));
       },
       [](const Planner& p, const json::Value& s) {
         std::string out;
         for (const json::Value& e : key(s, "cancelledClasses").items) out += when(p, e) + " ";
         return out + "| " + when(p, key(s, "nextClass"));
       },
       "Weekly@+0 11:00 Weekly@+7 11:00 Weekly@+14 11:00 | Weekly@+28 11:00"},
      {"the exams of the next two weeks, never a cancelled one",
       [](Planner& p) {
         p.event("in13", "exam", p.at(13, 9));
         p.event("in15", "exam", p.at(15, 9));
         const std::int64_t once = p.at(3, 9);
         // A weekly rule that ends at its own start yields a single occurrence, so the skip leaves
         // this exam with nothing to show.
         p.skip(p.event("cancelled", "exam", once, std::nullopt, {}, weekly(once)), once);
       },
       [](const Planner&, const json::Value& s) { return titles(key(s, "upcomingExams")); }, "in13"},
      {"a task without due time whose reminder fired yesterday",
       [](Planner& p) {
         // With no due time, the entry takes the reminder's own instant: one day back is -1440
         // minutes, and it is marked overdue.
         p.task("loose", {std::nullopt, false, "todo", "", {fixed_at(p.now - kDay)}});
         // Only the reminder scan marks a reminder fired.
         p.t.exec("UPDATE study_reminders SET fired_at = remind_at");
       },
       [](const Planner& p, const json::Value& s) { return entries(p, s); }, "loose@-1440m!"},
      {"an event in ten minutes with a reminder a quarter of an hour before",
       [](Planner& p) {
         // Its reminder was due 5 minutes ago, so the event is listed at its start, +10m.
         // "without" has no reminder to list it, and the reminder of "not yet" is still 5 minutes
         // ahead.
         p.event("with", "other", p.now + 10 * kMinute, std::nullopt, {minutes_before(15)});
         p.event("without", "other", p.now + 10 * kMinute);
         p.event("not yet", "other", p.now + 20 * kMinute, std::nullopt, {minutes_before(15)});
       },
       [](const Planner& p, const json::Value& s) { return entries(p, s); }, "with@+10m"},
      {"25 entries: the overdue ones first, then by time, 20 kept",
       [](Planner& p) {
         // In all, 8 overdue tasks, 1 due today, 8 later tasks and 8 events make 25 entries. After
         // the first 9 there is room for 11 more, which alternate by time from f1 at +60m to f6 at
         // +360m.
         for (int k = 1; k <= 8; ++k) p.task("o" + std::to_string(k), {p.now - k * kHour});
         // Due today all day: earlier than every overdue entry, but not overdue.
         p.task("today", {p.at(0, 0), true});
         // A reminder a full day before is already past for tasks due within 8 hours, so these all
         // qualify; the events below use two days for the same reason.
         for (int k = 1; k <= 8; ++k)
           p.task("f" + std::to_string(k), {p.now + k * kHour, false, "todo", "", {minutes_before(24 * 60)}});
         for (int k = 1; k <= 8; ++k)
           p.event("e" + std::to_string(k), "other", p.now + k * kHour + 30 * kMinute, std::nullopt,
                   {minutes_before(48 * 60)});
       },
       [](const Planner& p, const json::Value& s) { return entries(p, s); },
       "o8@-480m! o7@-420m! o6@-360m! o5@-300m! o4@-240m! o3@-180m! o2@-120m! o1@-60m! today@-600m f1@+60m "
       "e1@+90m f2@+120m e2@+150m f3@+180m e3@+210m f4@+240m e4@+270m f5@+300m e5@+330m f6@+360m"},
  };
  for (const char* zone_name : kZones) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(zone_name) + ": " + c.name);
      // Each case gets a new workspace, so what one case creates or moves cannot reach the next.
      Planner p(date::locate_zone(zone_name));
      c.make(p);
      const json::Value summary = p.read();
      // A failure here ends the whole test, including the remaining cases and zones, because the
      // readers below need an object to look keys up in.
      ASSERT_TRUE(summary.is_object());
      EXPECT_EQ(c.read(p, summary), c.expected);
    }
  }
}

// Calls the average directly, with NaN, infinite and negative inputs that the table does not
// cover.
TEST(StudyDashboard, GeneralAverageSkipsWhatCannotCount) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const auto subject = [](std::optional<double> ratio, double coefficient) {
    shared::StudySubject s;
    s.average_ratio = ratio;
    s.coefficient = coefficient;
    return s;
  };
  // Two of the nine subjects count. One NaN or infinity let into the sum would spoil the whole
  // result, so those are skipped by themselves, as are coefficients of zero or less. The
  // comparison is exact, not within a tolerance.
  EXPECT_EQ(dashboard::general_average_ratio({subject(0.66666, 2), subject(0.5, 1), subject(1, -1), subject(1, 0),
                                              subject(std::nullopt, 5), subject(nan, 1), subject(inf, 1),
                                              subject(1, inf), subject(1, nan)}),
            (0.6667 * 2 + 0.5) / 3);
  EXPECT_EQ(dashboard::general_average_ratio({subject(1, -1), subject(1, 0), subject(std::nullopt, 1)}),
            std::nullopt);
  // Rounded half away from zero at the fourth decimal.
  EXPECT_EQ(dashboard::general_average_ratio({subject(0.12345, 1)}), 0.1235);
  // Rounding halves upward would give -0.1234 here, so the negative input tells the two rules
  // apart.
  EXPECT_EQ(dashboard::general_average_ratio({subject(-0.12345, 1)}), -0.1235);
}

TEST(StudyDashboard, AddLocalDaysOverClockChanges) {
  using std::chrono::hours;
  // Start and result are both written in UTC, so the expected values do not depend on the
  // local-time conversion under test. `n` may be negative.
  struct Case {
    const char* zone;
    std::int64_t t;
    int n;
    std::int64_t expected;
  };
  const std::int64_t max = std::numeric_limits<std::int64_t>::max();
  // The skipped hour, worked through: 29 March 01:30 UTC is 02:30 in Paris, and that time does not
  // exist the next day, so 24 hours are added and the clock shows 03:30. For the repeated hour,
  // going back one day from 27 October 02:30 lands on the first 02:30 of the 26th, 25 hours
  // earlier. The row with + 7 checks that odd milliseconds survive, and the last that the sum
  // stops at the maximum instead of wrapping round.
  const std::vector<Case> cases = {
      // 30 March 2025 02:30 is skipped in Paris: t + n days of 24 hours.
      {"Europe/Paris", utc_ms(ymd(2025, 3, 29), 1, 30), 1, utc_ms(ymd(2025, 3, 30), 1, 30)},
      {"Europe/Paris", utc_ms(ymd(2025, 3, 31), 0, 30), -1, utc_ms(ymd(2025, 3, 30), 0, 30)},
      // 26 October 2025 02:30 is shown twice: its earlier instant.
      {"Europe/Paris", utc_ms(ymd(2025, 10, 25), 0, 30), 1, utc_ms(ymd(2025, 10, 26), 0, 30)},
      {"Europe/Paris", utc_ms(ymd(2025, 10, 27), 1, 30), -1, utc_ms(ymd(2025, 10, 26), 0, 30)},
      // Over a change, the same wall-clock time: 23 and 25 hours later.
      {"Europe/Paris", utc_ms(ymd(2025, 3, 29), 11), 2, utc_ms(ymd(2025, 3, 31), 10)},
      {"Europe/Paris", utc_ms(ymd(2025, 10, 25), 10), 14, utc_ms(ymd(2025, 11, 8), 11)},
      {"America/New_York", utc_ms(ymd(2025, 3, 8), 7, 30), 1, utc_ms(ymd(2025, 3, 9), 7, 30)},
      {"America/New_York", utc_ms(ymd(2025, 3, 8), 17), 2, utc_ms(ymd(2025, 3, 10), 16)},
      {"UTC", utc_ms(ymd(2025, 3, 30), 1, 30) + 7, 2, utc_ms(ymd(2025, 4, 1), 1, 30) + 7},
      // Outside the calendar: the plain count, saturated.
      {"Europe/Paris", max - 10, 2, max},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.zone) + " " + std::to_string(c.t) + " " + std::to_string(c.n));
    EXPECT_EQ(dashboard::add_local_days(date::locate_zone(c.zone), c.t, c.n), c.expected);
  }
}

// A workspace of `tasks` tasks (a third of them subtasks, every third with a
// reminder) and `events` events (lectures, exams and others, some weekly,
// some with reminders), with subjects, grades and tags.
void fill(Planner& p, int tasks, int events) {
  p.subject("Maths", 2, 0.75);
  p.subject("French", 1, 0.5);
  std::vector<std::string> tags;
  for (const char* name : {"one", "two"}) {
    auto made = quorvane_lib::commands::study::tags::create_study_tag_body(p.t.conn, "w1", name, 1);
    ASSERT_TRUE(made) << made.error().message();
    tags.push_back(made->tag.id);
  }
  for (int i = 0; i < tasks; ++i) {
    // Due times run from 10 hours before now to 29 hours after, so overdue and coming tasks are
    // both present once there are enough of them.
    Planner::Task task{p.now + (i % 40 - 10) * kHour};
    // The parent is the task made just before. Some parents are done, such as t0 and t21, so t1
    // and t22 are hidden through them.
    if (i % 3 == 1) task.parent = "t" + std::to_string(i - 1);
    if (i % 3 == 0) task.reminders = {minutes_before(60)};
    if (i % 7 == 0) task.status = "done";
    task.tag_ids = {tags[i % 2]};
    p.task("t" + std::to_string(i), task);
  }
  const char* types[] = {"lecture", "exam", "other"};
  for (int i = 0; i < events; ++i) {
    const std::int64_t start = p.now + (i % 30) * kDay + (i % 5) * kHour;
    std::vector<shared::ReminderInput> reminders;
    // The last start is less than 30 days away, so a reminder 40 days ahead has already passed for
    // the first occurrence. These are the same events that get the weekly rule below.
    if (i % 2 == 0) reminders = {minutes_before(i % 4 == 0 ? 60 * 24 * 40 : 30)};
    p.event("e" + std::to_string(i), types[i % 3], start, start + kHour, reminders,
            i % 4 == 0 ? std::optional(weekly()) : std::nullopt);
  }
}

// Years of history beside `fill`: done and cancelled tasks with reminders and
// tags, unticked subtasks of done tasks, parent loops with and without a
// done task, a missing parent, a deleted subject, another workspace; events
// that are over, going on or without an end, series that ended (one whose
// long occurrences still reach now), a damaged rule, cancelled
// occurrences, graded and ungraded exams.
void add_history(Planner& p) {
  // The subject is alive while its tasks are made, and is marked deleted by the SQL further down.
  p.subject("Gone", 1, 0.25);
  for (int i = 0; i < 90; ++i) {
    Planner::Task task{p.now - (i * 13 % 700) * kDay - (i % 11) * kHour};
    const char* statuses[] = {"done", "cancelled", "done", "todo", "in_progress", "done"};
    task.status = statuses[i % 6];
    // These are all subtasks. h13 becomes an unticked child of h12, which is done, while h4 sits
    // under h3, which is open.
    if (i % 9 == 4) task.status = "todo";
    if (i % 3 == 1) task.parent = "h" + std::to_string(i - 1);
    // This parent is itself a subtask, which gives chains of three such as h8 under h7 under h6.
    if (i % 3 == 2 && i % 2 == 0) task.parent = "h" + std::to_string(i - 1);
    if (i % 5 == 0) task.all_day = true;
    if (i % 17 == 0) task.due = std::nullopt;
    // A relative reminder needs a due time to count back from, so the undated tasks get a fixed
    // instant in the next line.
    if (i % 4 == 0 && task.due) task.reminders = {minutes_before(60 * 24)};
    if (i % 8 == 1 || (i % 4 == 0 && !task.due)) task.reminders = {fixed_at(p.now - (i % 30) * kDay)};
    if (i % 23 == 0) task.subject = "Gone";
    p.task("h" + std::to_string(i), task);
  }
  for (const char* title : {"loop a", "loop b", "loop c", "loop d", "orphan"}) p.task(title, {p.now - kHour});
  p.task("loop done", {p.now - 2 * kHour, false, "done"});
  const auto id = [&](const std::string& title) { return "'" + p.task_ids.at(title) + "'"; };
  p.t.exec("PRAGMA foreign_keys = OFF;"
           "UPDATE study_assignments SET parent_id = " + id("loop b") + " WHERE id = " + id("loop a") + ";" +
           "UPDATE study_assignments SET parent_id = " + id("loop a") + " WHERE id = " + id("loop b") + ";" +
           "UPDATE study_assignments SET parent_id = " + id("loop done") + " WHERE id = " + id("loop c") + ";" +
           "UPDATE study_assignments SET parent_id = " + id("loop c") + " WHERE id = " + id("loop done") + ";" +
           "UPDATE study_assignments SET parent_id = 'missing' WHERE id = " + id("orphan") + ";" +
           "PRAGMA foreign_keys = ON;" +
           "UPDATE study_subjects SET deleted_at = 1 WHERE name = 'Gone';" +
           "INSERT INTO workspaces (id, name, vault_path, created_at, updated_at) VALUES ('w2', 'Two', '/v2', 0, 0);" +
           "INSERT INTO study_assignments (id, workspace_id, title, due_at, created_at, updated_at) VALUES "
           "('other-task', 'w2', 'Elsewhere', " + std::to_string(p.now - kDay) + ", 0, 0);" +
           "INSERT INTO study_events (id, workspace_id, title, event_type, starts_at, created_at, updated_at) VALUES "
           "('other-event', 'w2', 'Elsewhere', 'exam', " + std::to_string(p.now + kDay) + ", 0, 0)");

  const char* types[] = {"lecture", "exam", "other"};
  for (int i = 0; i < 60; ++i) {
    const std::int64_t start = p.now - (i * 29 % 600) * kDay - (i % 7) * kHour;
    std::optional<std::int64_t> end;
    if (i % 3 != 0) end = start + (i % 4 == 0 ? 3 * kHour : kHour);
    std::vector<shared::ReminderInput> reminders;
    if (i % 5 == 0) reminders = {minutes_before(30)};
    p.event("past" + std::to_string(i), types[i % 3], start, end, reminders);
  }
  p.event("going on", "lecture", p.now - kHour, p.now + kHour, {minutes_before(90)});
  // This event and the next two sit on the edges at shift zero: an end at exactly now, an end one
  // millisecond before, and a start at now with no end.
  p.event("ends now", "other", p.now - kHour, p.now);
  p.event("ended", "other", p.now - 2 * kHour, p.now - 1);
  p.event("no end, now", "exam", p.now);
  p.event("old series", "lecture", p.now - 300 * kDay, p.now - 300 * kDay + kHour, {minutes_before(10)},
          weekly(p.now - 100 * kDay));
  // Its last start is two days back, and each occurrence lasts three days.
  p.event("long series", "lecture", p.now - 30 * kDay, p.now - 27 * kDay, {}, weekly(p.now - 2 * kDay + 2 * kHour));
  // It begins seven whole weeks back at 09:00 local time, so the starts at 0, 7 and 14 days,
  // skipped below, are real occurrences of the series.
  const std::string weekly_class =
      p.event("weekly class", "lecture", p.at(-49, 9), p.at(-49, 10), {minutes_before(60 * 24 * 3)}, weekly());
  for (int days : {0, 7, 14}) p.skip(weekly_class, p.at(days, 9));
  p.event("damaged past", "other", p.now - 40 * kDay, p.now - 40 * kDay + kHour, {}, weekly());
  p.event("damaged next", "exam", p.now + 2 * kDay, p.now + 2 * kDay + kHour, {minutes_before(60 * 24 * 3)}, weekly());
  // The damaged events were created with a valid rule, because the body takes a structured rule
  // and not text. The tag insert for tasks needs OR IGNORE since many tasks already carry the tag
  // "two" from `fill`; the events have no tags before this.
  p.t.exec("UPDATE study_events SET recurrence = '{bad' WHERE title LIKE 'damaged%';"
           "UPDATE study_events SET grade_id = (SELECT id FROM study_grades LIMIT 1) "
           "WHERE event_type = 'exam' AND title LIKE 'past%' AND rowid % 2 = 0;"
           "UPDATE study_events SET occurrence_status = 'cancelled' WHERE title IN ('past4', 'past7');"
           "INSERT INTO study_event_tags (event_id, tag_id) SELECT e.id, t.id FROM study_events e, study_tags t "
           "WHERE e.rowid % 3 = 0 AND t.name = 'one';"
           "INSERT OR IGNORE INTO study_assignment_tags (assignment_id, tag_id) SELECT a.id, t.id "
           "FROM study_assignments a, study_tags t WHERE a.rowid % 4 = 0 AND t.name = 'two'");
}

// Compares the dashboard with a reference computation over the same rows, as JSON text, so order,
// nulls and number forms have to match too.
TEST(StudyDashboard, TheSameAnswersAsReadingTheWholeHistory) {
  for (const char* zone_name : kZones) {
    Planner p(date::locate_zone(zone_name));
    fill(p, 150, 45);
    add_history(p);
    // The data is built once per zone and only the instant moves. The shifts reach before most of
    // the history, far beyond the planned events, and to odd times of day in between.
    for (std::int64_t shift : {std::int64_t{0}, -2 * kDay - 37 * kMinute, 3 * kHour, 20 * kDay + 5 * kMinute,
                               -400 * kDay, 200 * kDay, kDay + 3 * kHour}) {
      SCOPED_TRACE(std::string(zone_name) + " " + std::to_string(shift));
      const std::int64_t now = p.now + shift;
      auto expected = qvtest::dashboard_reference::compute(p.t.conn, p.zone, "w1", now);
      ASSERT_TRUE(expected) << expected.error().message();
      auto summary = dashboard::compute_study_dashboard(p.t.conn, p.zone, "w1", now);
      ASSERT_TRUE(summary) << summary.error().message();
      EXPECT_EQ(json::to_compact_string(*summary), json::to_compact_string(*expected));
      // Guards against a comparison of two empty answers: at shift zero at least one of these
      // lists must hold something.
      EXPECT_FALSE(expected->due_soon.empty() && expected->reminders.empty() && shift == 0);
    }
  }
}

TEST(StudyDashboard, StatementsDoNotGrowWithTheWorkspace) {
  std::vector<std::size_t> statements;
  for (auto [tasks, events] : {std::pair{10, 5}, std::pair{1000, 200}}) {
    Planner p(date::locate_zone("Europe/Paris"));
    fill(p, tasks, events);
    // Tracing begins after `fill`, so the inserts are not counted, only what the read runs.
    qvtest::Trace trace(p.t.conn);
    const json::Value summary = p.read();
    // Both lists must have rows in the small workspace as well; otherwise it could skip follow-up
    // queries and the two counts would not be comparable.
    ASSERT_FALSE(key(summary, "dueSoon").items.empty());
    ASSERT_FALSE(key(summary, "reminders").items.empty());
    statements.push_back(trace.statements.size());
  }
  // The counts must be equal, not merely close: one query per task or event would set 15 rows
  // apart from 1200.
  EXPECT_EQ(statements[0], statements[1]);
}

TEST(StudyDashboard, PoisonedLockComputesNothing) {
  PlannerDb t;
  // The fixture's own lock has to go first, as the block below takes the same lock.
  t.unlock();
  try {
    auto guard = db::lock_database(*t.database);
    ASSERT_TRUE(guard);
    // The exception leaves the block while `guard` is alive, so the lock is released during
    // unwinding. That is what marks it as poisoned, and later attempts to take it are refused.
    throw std::runtime_error("body failed");
  } catch (const std::runtime_error&) {
  }
  // Goes through the entry point that takes the lock itself, unlike `compute_study_dashboard`,
  // which is handed a connection.
  auto summary = dashboard::get_study_dashboard_body(*t.database, date::locate_zone("UTC"), "w1", 0);
  ASSERT_FALSE(summary);
  EXPECT_EQ(summary.error(), CommandError::invalid(quorvane_lib::translate("error.lock.database")));
}

}  // namespace
