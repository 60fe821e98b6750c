// The classes of the weekly timetable (called courses in the messages): one
// subject on one weekday of one term, every week or in week A or B only, in
// periods of the workspace or at hours of its own. Each class owns weekly
// lecture events, one per block of time, planned over its term's dates; the
// calendar sees only those events.
//
// Functions that change rows run inside the caller's transaction on its
// locked connection, unless they say they open their own. `zone` is the local
// zone the dates are planned in (commands pass `platform::timezone::local_zone()`).
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/study/shared/arguments.h"
#include "commands/study/timetable/class_plan.h"
#include "commands/study/timetable/records.h"
#include "core/result.h"
#include "router/call.h"

namespace quorvane_lib::commands::study::timetable {

using shared::NewTimetableEntry;

// What `validate_class` checks of a class.
struct ClassInput {
  ClassHours hours;
  std::string workspace_id;
  std::string term_id;
  std::string subject_id;
  std::vector<std::string> slot_ids;  // in the order given
  std::optional<std::string> week_parity;
  std::uint8_t weekday = 0;
};

// One weekly series of a class, titled with its subject's name.
struct ClassSeries {
  std::string title;
  PlannedSeries plan;
  bool operator==(const ClassSeries&) const = default;
};

// The class's series, one per block of time, or the first failing rule in
// this order: weekday, week letter, the term in the workspace, its dates,
// the live subject of the workspace, hours or periods (every period known),
// each series planned.
Result<std::vector<ClassSeries>> validate_class(sqlite3* conn, const date::time_zone* zone, const ClassInput& input);

// The class's period links: ids sorted by their text, repeats dropped.
Result<void> insert_entry_slots(sqlite3* conn, std::string_view entry_id, const std::vector<std::string>& slot_ids);
// One weekly lecture event per series, each linked to the class.
Result<void> create_class_events(sqlite3* conn, const date::time_zone* zone, std::string_view entry_id,
                                 const ClassInput& input, const std::vector<ClassSeries>& series);
// A class with a week letter makes its term alternate weeks; the term's
// `updated_at` stays.
Result<void> mark_term_alternating(sqlite3* conn, std::string_view term_id,
                                   const std::optional<std::string>& week_parity);

// Whether the events of some classes were changed by hand: one of them has
// cancelled or moved single lessons (its rule excludes starts), or one was
// edited after its creation or has an occurrence row pointing to it.
struct ClassEditState {
  bool single_changes = false;
  bool edited = false;
  bool operator==(const ClassEditState&) const = default;
};
// Which classes' events are read: those of one class, or those of every
// class on one period.
enum class ClassEventsOf : std::uint8_t { Entry, Slot };
Result<ClassEditState> load_class_event_edit_states(sqlite3* conn, ClassEventsOf which, std::string_view id);

// Before a change regenerates the class's events: `error.course_single_changes`,
// else `error.course_edited`, else nothing.
Result<void> ensure_course_events_unedited(sqlite3* conn, std::string_view entry_id);
// Before a period's hours change, over every class on it:
// `error.period_course_single_changes`, else `error.period_course_edited`.
Result<void> ensure_slot_course_events_unedited(sqlite3* conn, std::string_view slot_id);

// Deletes the class's events; their links go with them.
Result<void> delete_entry_events(sqlite3* conn, std::string_view entry_id);
// `error.course_gone` when there is no such class.
Result<std::string> timetable_entry_workspace(sqlite3* conn, std::string_view entry_id);

// Every class of the workspace, by weekday, first start minute (a class with
// neither periods nor hours first), subject name bytes, then id. Three
// queries: the period links, the event links, the classes.
Result<std::vector<TimetableEntry>> load_timetable_entries(sqlite3* conn, std::string_view workspace_id);
// The class as the list gives it; `error.course_gone` when there is none.
Result<TimetableEntry> get_timetable_entry(sqlite3* conn, std::string_view entry_id);

// The class-creation step, inside the caller's transaction (the single
// create, a term's copied timetable, the batch): checks, stores the class,
// its period links and its events, and marks its term alternating when it
// has a week letter. Answers the new id.
Result<std::string> insert_timetable_entry(sqlite3* conn, const date::time_zone* zone, const NewTimetableEntry& entry);

// The bodies: each opens its own transaction, and the two that answer a
// class read it before the commit.
Result<TimetableEntry> create_timetable_entry_body(sqlite3* conn, const date::time_zone* zone,
                                                   const NewTimetableEntry& entry);
// An update that changes nothing (periods in another order or repeated
// included) writes nothing and answers the stored class.
Result<TimetableEntry> update_timetable_entry_body(sqlite3* conn, const date::time_zone* zone,
                                                   const TimetableEntryUpdate& update);
// Whatever was done to its events; answers the class's workspace.
Result<std::string> delete_timetable_entry_body(sqlite3* conn, std::string_view entry_id);

std::string timetable_entry_to_json(const TimetableEntry& entry);

router::Answer list_timetable_entries(router::Call& call);
router::Answer create_timetable_entry(router::Call& call);
router::Answer update_timetable_entry(router::Call& call);
router::Answer delete_timetable_entry(router::Call& call);

}  // namespace quorvane_lib::commands::study::timetable
