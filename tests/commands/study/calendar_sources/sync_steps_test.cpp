#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "commands/study/calendar_sources/sync.h"
#include "commands/study/ical/ical.h"
#include "commands/study/planner_db.h"
#include "core/ids.h"

namespace cs = quorvane_lib::commands::study::calendar_sources;
namespace ical = quorvane_lib::commands::study::ical;
namespace db = quorvane_lib::db;

namespace {

const char* const kExpected = QV_SOURCE_DIR "/tests/commands/study/calendar_sources/sync_steps.expected";

std::string calendar(const std::vector<std::string>& events) {
  std::string out = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\n";
  for (const std::string& e : events) out += "BEGIN:VEVENT\r\n" + e + "END:VEVENT\r\n";
  return out + "END:VCALENDAR\r\n";
}

// Calendars of several shapes: single and repeating events, exclusions, a
// moved and a cancelled occurrence, all-day and floating times, Paris times,
// texts absent, empty, escaped and not ASCII.
const std::string kFirst = calendar({
    "UID:single\r\nDTSTART:20250106T090000Z\r\nDTEND:20250106T100000Z\r\nSUMMARY:Analyse\r\n"
    "LOCATION:Amphi A\r\nDESCRIPTION:Chapitre 1\\, intégrales\\nApporter le cours\r\n",
    "UID:weekly\r\nDTSTART;TZID=Europe/Paris:20250107T083000\r\nDTEND;TZID=Europe/Paris:20250107T100000\r\n"
    "RRULE:FREQ=WEEKLY;COUNT=5\r\nEXDATE;TZID=Europe/Paris:20250121T083000\r\nSUMMARY:Algorithmique\r\n"
    "LOCATION:Salle 204\r\n",
    "UID:weekly\r\nRECURRENCE-ID;TZID=Europe/Paris:20250114T083000\r\nDTSTART;TZID=Europe/Paris:20250115T140000\r\n"
    "SUMMARY:Algorithmique (déplacé)\r\n",
    "UID:weekly\r\nRECURRENCE-ID;TZID=Europe/Paris:20250128T083000\r\nSTATUS:CANCELLED\r\n",
    "UID:allday\r\nDTSTART;VALUE=DATE:20250110\r\nRRULE:FREQ=DAILY;COUNT=3\r\nSUMMARY:Stage\r\nLOCATION:\r\n",
    "UID:floating\r\nDTSTART:20250108T180000\r\nDTEND:20250108T193000\r\nSUMMARY: \r\nDESCRIPTION:\r\n",
    "UID:open\r\nDTSTART:20250109T120000Z\r\nSUMMARY:Sans fin\r\n",
    "UID:gone\r\nDTSTART:20250111T120000Z\r\nSUMMARY:Retiré ensuite\r\n",
    "UID:edited-gone\r\nDTSTART:20250112T120000Z\r\nSUMMARY:Modifié puis retiré\r\n",
});
// The same calendar later: texts changed, items gone, items new.
const std::string kSecond = calendar({
    "UID:single\r\nDTSTART:20250106T100000Z\r\nDTEND:20250106T110000Z\r\nSUMMARY:Analyse (salle changée)\r\n"
    "LOCATION:Amphi B\r\n",
    "UID:weekly\r\nDTSTART;TZID=Europe/Paris:20250107T083000\r\nDTEND;TZID=Europe/Paris:20250107T100000\r\n"
    "RRULE:FREQ=WEEKLY;COUNT=3\r\nSUMMARY:Algorithmique\r\nLOCATION:Salle 204\r\n",
    "UID:allday\r\nDTSTART;VALUE=DATE:20250110\r\nRRULE:FREQ=DAILY;COUNT=3\r\nSUMMARY:Stage\r\nLOCATION:\r\n",
    "UID:floating\r\nDTSTART:20250108T180000\r\nDTEND:20250108T193000\r\nSUMMARY:Club\r\n",
    "UID:open\r\nDTSTART:20250109T120000Z\r\nSUMMARY:Sans fin\r\n",
    "UID:new\r\nDTSTART:20250113T080000Z\r\nDTEND:20250113T090000Z\r\nSUMMARY:Nouveau\r\n",
});

// A second source: a long series with exclusions and moves, a quoted
// attendee, an all-day series with its days off, and a text with escapes.
const std::string kThird = calendar({
    "UID:td@campus\r\nDTSTART;TZID=Europe/Paris:20250303T101500\r\nDTEND;TZID=Europe/Paris:20250303T120000\r\n"
    "RRULE:FREQ=WEEKLY;COUNT=20;BYDAY=MO,TH\r\nEXDATE;TZID=Europe/Paris:20250310T101500,20250417T101500\r\n"
    "ATTENDEE;CN=\"Martin; Léa\":mailto:lea@example.edu\r\nSUMMARY:TD de physique\r\n"
    "LOCATION;ALTREP=\"https://maps.example.edu/?r=12\":Salle 12\r\n",
    "UID:td@campus\r\nRECURRENCE-ID;TZID=Europe/Paris:20250327T101500\r\nDTSTART:20250327T150000Z\r\n"
    "DTEND:20250327T163000Z\r\nSUMMARY:TD de physique (amphi)\r\nDESCRIPTION:Amphi C\;\, rang 3\r\n",
    "UID:conges\r\nDTSTART;VALUE=DATE:20250414\r\nDTEND;VALUE=DATE:20250415\r\nRRULE:FREQ=DAILY;COUNT=5\r\n"
    "EXDATE:20250416T000000Z\r\nSUMMARY:Congés\r\n",
});
const std::string kThirdLater = calendar({
    "UID:td@campus\r\nDTSTART;TZID=Europe/Paris:20250303T101500\r\nDTEND;TZID=Europe/Paris:20250303T120000\r\n"
    "RRULE:FREQ=WEEKLY;COUNT=12;BYDAY=MO,TH\r\nSUMMARY:TD de physique\r\nLOCATION:Salle 14\r\n",
});

// Every row the synchronisation keeps, ids named by their first place in
// this text so that two runs compare.
std::string dump(qvtest::planner::PlannerDb& p) {
  std::string out;
  auto rows = [&](const char* title, const std::string& sql) {
    out += std::string("-- ") + title + "\n";
    auto read = db::query_rows_sql(p.conn, sql, db::NoParams{}, [](const db::Row& r) { return db::row_text(r, 0); });
    EXPECT_TRUE(read) << sql;
    if (read) for (const std::string& row : *read) out += row + "\n";
  };
  rows("sources", "SELECT json_array(id, workspace_id, name, location, kind, subject_id, updated_at)"
                  " FROM study_calendar_sources ORDER BY location, workspace_id");
  rows("events", "SELECT json_array(id, workspace_id, subject_id, assignment_id, grade_id, title, event_type,"
                 " starts_at, ends_at, all_day, location, notes, remind_at, recurrence, created_at, updated_at,"
                 " occurrence_status, original_event_id, original_occurrence_start, cancellation_reason)"
                 " FROM study_events ORDER BY starts_at, title, created_at");
  rows("items", "SELECT json_array(source_id, uid, recurrence_id, event_id, baseline) FROM study_calendar_items"
                " i JOIN study_calendar_sources s ON s.id = i.source_id ORDER BY s.location, s.workspace_id, uid,"
                " recurrence_id");
  rows("tags", "SELECT json_array(event_id, tag_id) FROM study_event_tags ORDER BY tag_id");
  rows("reminders", "SELECT json_array(id, event_id) FROM study_reminders ORDER BY id");
  return out;
}

// Ids named by the order they first appear in, step after step: S1, E1 …
class IdNames {
 public:
  std::string apply(std::string text, qvtest::planner::PlannerDb& p) {
    add(p, "SELECT id FROM study_calendar_sources ORDER BY location, workspace_id", "S", sources_);
    add(p, "SELECT id FROM study_events ORDER BY starts_at, title, created_at", "E", events_);
    for (const auto& [id, name] : names_) {
      for (std::size_t at = text.find(id); at != std::string::npos; at = text.find(id, at + name.size()))
        text.replace(at, id.size(), name);
    }
    return text;
  }

 private:
  void add(qvtest::planner::PlannerDb& p, const std::string& sql, const char* prefix, int& count) {
    auto ids = db::query_rows_sql(p.conn, sql, db::NoParams{}, [](const db::Row& r) { return db::row_text(r, 0); });
    ASSERT_TRUE(ids);
    for (const std::string& id : *ids)
      if (names_.emplace(id, prefix + std::to_string(count + 1)).second) ++count;
  }
  std::map<std::string, std::string> names_;
  int sources_ = 0, events_ = 0;
};

struct Step {
  std::string what;
  std::string before_sql;  // the user's own changes before the step
  std::string workspace = "w1";
  std::string name = "Cours";
  std::string location = "/home/u/cours.ics";
  std::optional<std::string> subject;
  const std::string* text = &kFirst;
  bool overwrite = false;
};

// An event of the source by its uid and recurrence id.
std::string event_of(const std::string& uid, const std::string& rid = "") {
  return "(SELECT event_id FROM study_calendar_items WHERE uid = '" + uid + "' AND recurrence_id = '" + rid +
         "' AND source_id = (SELECT id FROM study_calendar_sources WHERE location = '/home/u/cours.ics'"
         " AND workspace_id = 'w1'))";
}

const std::string kEmpty = calendar({});

std::vector<Step> steps() {
  std::vector<Step> out;
  out.push_back({"first import"});
  out.push_back({"the same location in another workspace", "", "w2", "Autre"});
  out.push_back({"plain refresh, nothing edited"});
  {
    Step s{"plain refresh after edits, a tag, a reminder and a delete"};
    s.before_sql = "UPDATE study_events SET title = 'Mine' WHERE id = " + event_of("single") + ";" +
                   "INSERT INTO study_event_tags (event_id, tag_id) SELECT " + event_of("open") + ", 'g1';" +
                   "INSERT INTO study_reminders (id, event_id, remind_at, created_at) SELECT 'r1', " +
                   event_of("floating") + ", 5, 0;" +
                   "UPDATE study_events SET notes = 'à moi' WHERE id = " + event_of("edited-gone") + ";" +
                   "DELETE FROM study_events WHERE id = " + event_of("allday", "1736463600000") + ";";
    out.push_back(s);
  }
  {
    Step s{"plain refresh of a changed calendar, new name and subject"};
    s.text = &kSecond;
    s.name = "  Cours du semestre ";
    s.subject = "s1";
    out.push_back(s);
  }
  {
    Step s{"overwriting refresh"};
    s.text = &kSecond;
    s.overwrite = true;
    out.push_back(s);
  }
  {
    Step s{"a timetable-owned event fails the overwrite and writes nothing"};
    s.before_sql = "INSERT INTO study_timetable_entry_events (entry_id, event_id) SELECT 'c', " + event_of("new") + ";";
    s.overwrite = true;
    out.push_back(s);
  }
  {
    Step s{"an empty calendar retires every item"};
    s.before_sql = "DELETE FROM study_timetable_entry_events;";
    s.text = &kEmpty;
    out.push_back(s);
  }
  {
    Step s{"the first calendar again, overwriting"};
    s.overwrite = true;
    out.push_back(s);
  }
  {
    Step s{"a second source of a long series"};
    s.location = "/home/u/td.ics";
    s.text = &kThird;
    s.subject = "s1";
    out.push_back(s);
  }
  {
    Step s{"the second source changed, after edits and deletes"};
    s.before_sql = "UPDATE study_events SET location = 'Chez moi' WHERE starts_at = 1741857300000;"
                   "DELETE FROM study_events WHERE starts_at = 1742462100000;"
                   "INSERT INTO study_reminders (id, event_id, remind_at, created_at) SELECT 'r2', id, 7, 0"
                   " FROM study_events WHERE starts_at = 1741252500000;";
    s.location = "/home/u/td.ics";
    s.text = &kThirdLater;
    out.push_back(s);
  }
  {
    Step s{"the second source overwritten"};
    s.location = "/home/u/td.ics";
    s.text = &kThirdLater;
    s.overwrite = true;
    out.push_back(s);
  }
  out.push_back({"an unknown workspace", "", "nowhere"});
  out.push_back({"a blank name", "", "w1", " \t "});
  {
    Step s{"a subject of another workspace"};
    s.subject = "s2";
    out.push_back(s);
  }
  return out;
}

std::string run_steps() {
  qvtest::planner::PlannerDb p;
  p.exec("INSERT INTO workspaces (id, name, vault_path, created_at, updated_at) VALUES ('w2', 'Two', '/v2', 0, 0);"
         "INSERT INTO study_subjects (id, workspace_id, name, created_at, updated_at) VALUES ('s1', 'w1', 'M', 0, 0),"
         " ('s2', 'w2', 'P', 0, 0);"
         "INSERT INTO study_tags (id, workspace_id, name, created_at, updated_at) VALUES ('g1', 'w1', 'kept', 0, 0);"
         "INSERT INTO study_terms (id, workspace_id, name, created_at, updated_at) VALUES ('t', 'w1', 'T', 0, 0);"
         "INSERT INTO study_timetable_entries (id, workspace_id, term_id, subject_id, weekday, created_at,"
         " updated_at) VALUES ('c', 'w1', 't', 's1', 0, 0, 0)");
  std::string out;
  IdNames names;
  std::int64_t clock = 1'750'000'000'000;
  for (const Step& step : steps()) {
    quorvane_lib::set_harness_clock(clock += 1000);
    if (!step.before_sql.empty()) p.exec(step.before_sql);
    auto items = ical::parse_icalendar(*step.text, date::locate_zone("Europe/Paris"));
    EXPECT_TRUE(items) << step.what;
    if (!items) continue;
    auto result = cs::sync_calendar_source(p.conn, step.workspace, step.name, step.location, step.subject,
                                           step.overwrite, std::move(items).value());
    std::string text = "== " + step.what + "\n";
    text += (result ? cs::calendar_sync_result_to_json(*result) : "error: " + result.error().message()) + "\n";
    out += names.apply(text + dump(p), p);
  }
  quorvane_lib::set_harness_clock(std::nullopt);
  return out;
}

}  // namespace

// A source followed through imports, refreshes, edits and refusals gives,
// step by step, the answers and stored rows written beside this test.
TEST(CalendarSyncSteps, GiveTheAnswersAndRowsWrittenBeside) {
  const std::string got = run_steps();
  if (std::getenv("QV_WRITE_EXPECTED")) std::ofstream(kExpected, std::ios::binary) << got;
  std::ifstream in(kExpected, std::ios::binary);
  ASSERT_TRUE(in) << kExpected;
  std::stringstream want;
  want << in.rdbuf();
  EXPECT_EQ(got, want.str());
}

// An item whose event row is gone without the link being cleared (foreign
// keys were off) fails a refresh, plain or overwriting, as the event's read.
TEST(CalendarSyncSteps, AnItemWithoutItsEventRowFailsTheRefresh) {
  qvtest::planner::PlannerDb p;
  auto import = [&](bool overwrite) {
    auto items = ical::parse_icalendar(kSecond, date::locate_zone("Europe/Paris"));
    EXPECT_TRUE(items);
    return cs::sync_calendar_source(p.conn, "w1", "Cours", "/c.ics", std::nullopt, overwrite, std::move(items).value());
  };
  ASSERT_TRUE(import(false));
  p.exec("PRAGMA foreign_keys = OFF; DELETE FROM study_events WHERE title = 'Club'; PRAGMA foreign_keys = ON");
  const std::string before = dump(p);
  for (bool overwrite : {false, true}) {
    auto refreshed = import(overwrite);
    ASSERT_FALSE(refreshed) << overwrite;
    EXPECT_EQ(refreshed.error().message(), "database error: Query returned no rows") << overwrite;
    EXPECT_EQ(dump(p), before) << overwrite;
  }
}
