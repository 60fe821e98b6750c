// Study events: exams, lectures and other appointments of a workspace, with
// their repeat rule, tags, reminders and, for an exam, its grade.
//
// `create_event_body` and `update_event_body` are the one road by which
// events are written: the occurrence exceptions, the conversions and the
// timetable's class events go through them too. Both run inside the caller's
// transaction on its locked connection; `zone` is the local zone the reminder
// times are worked out in (commands pass `platform::timezone::local_zone()`).
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/study/shared/arguments.h"
#include "commands/study/shared/results.h"
#include "commands/study/tags/tags.h"
#include "core/result.h"
#include "db/open.h"
#include "platform/timezone/timezone.h"
#include "router/call.h"

namespace quorvane_lib::commands::study::events {

using shared::EventUpdate;
using shared::ExamGradeInput;
using shared::NewEvent;
using shared::Recurrence;
using shared::ReminderInput;
using shared::StudyEvent;

// What create and update check alike.
struct EventFields {
  std::string title;
  std::string event_type;
  std::int64_t starts_at = 0;
  std::optional<std::int64_t> ends_at;
  bool all_day = false;
  std::optional<std::string> subject_id;
  std::optional<std::string> location;
  std::optional<std::string> notes;
  std::optional<Recurrence> recurrence;
  bool operator==(const EventFields&) const = default;
};

// The fields as stored, or the first fault in this order: a blank title, a
// type other than "exam", "lecture" or "other", an end before the start, the
// rule's own faults. Title, subject, location and notes come back trimmed
// (blank ones as none), the rule in its normal form.
Result<EventFields> validate_event_fields(EventFields fields);

// A given subject must exist and not be deleted, in any workspace.
Result<void> check_subject_live(sqlite3* conn, const std::optional<std::string>& subject_id);

// A grade goes only with a single exam whose subject is live in the event's
// workspace; its numbers are checked first.
Result<void> check_event_grade(sqlite3* conn, const EventFields& fields, const ExamGradeInput& grade,
                               std::string_view workspace_id);

// Inserts the event with its grade, tags and the reminder its `remindAt`
// describes; answers the new id.
Result<std::string> create_event_body(sqlite3* conn, const date::time_zone* zone, const NewEvent& event);

// Rewrites every field the update carries (an absent optional clears its
// column; the workspace, task, tags and grade link stay). A series with
// skipped or changed occurrences keeps its timing; a graded exam stays an
// exam. Answers the changed event.
Result<StudyEvent> update_event_body(sqlite3* conn, const date::time_zone* zone, const EventUpdate& update);

// The event with its tags; `error.unknown.event` when there is none.
Result<StudyEvent> get_event_item(sqlite3* conn, std::string_view event_id);

// Each event's tags become its list of `tags`, or none.
void attach_tags_to_events(std::vector<StudyEvent>& events, const tags::ItemTags& tags);

// The bodies of the commands, each locking the database for its whole run.
// A given `reminders` list is the event's complete list. The catalog of the
// event's workspace is marked after the commit.
Result<StudyEvent> create_event_transaction(db::Database& database, const date::time_zone* zone,
                                            const NewEvent& event,
                                            const std::optional<std::vector<ReminderInput>>& reminders);
Result<StudyEvent> update_event_transaction(db::Database& database, const date::time_zone* zone,
                                            const EventUpdate& update,
                                            const std::optional<std::vector<ReminderInput>>& reminders);
// Answers the deleted event's workspace. Its exceptions stay, as single
// events; its grade stays with the subject.
Result<std::string> delete_event_body(db::Database& database, std::string_view event_id);
// Answers the event's workspace.
Result<std::string> set_event_tags_body(db::Database& database, std::string_view event_id,
                                        const std::vector<std::string>& tag_ids);
// The stored rows (series unexpanded) whose own start lies in the bounds,
// both inclusive, by start, title and id.
Result<std::vector<StudyEvent>> list_events_query(sqlite3* conn, std::string_view workspace_id,
                                                  std::optional<std::int64_t> from_ms,
                                                  std::optional<std::int64_t> to_ms);

router::Answer create_event(router::Call& call);    // S
router::Answer update_event(router::Call& call);    // S
router::Answer delete_event(router::Call& call);    // S
router::Answer set_event_tags(router::Call& call);  // S
router::Answer list_events(router::Call& call);     // A

}  // namespace quorvane_lib::commands::study::events
