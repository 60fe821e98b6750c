// Calendar sources kept in step with their calendars: each item of a parsed
// calendar is one 'lecture' event of the source's workspace, remembered with
// a snapshot of the event as it was right after the last write. A later
// synchronisation rewrites events whose snapshot still equals it, keeps the
// ones the user edited or deleted (unless told to overwrite), and retires
// the items that left the calendar.
//
// Everything here runs on the caller's locked connection.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/study/ical/ical.h"
#include "core/result.h"
#include "db/event_snapshot.h"
#include "db/statement.h"

namespace quorvane_lib::commands::study::calendar_sources {

using ical::ParsedCalendarItem;

// A source as the interface sees it.
struct CalendarSource {
  std::string id;
  std::string workspace_id;
  std::string name;
  std::string location;  // the URL or the absolute path
  std::string kind;      // "file" or "url"
  std::optional<std::string> subject_id;
  std::int64_t updated_at = 0;
  // The source's items whose event still exists.
  std::int64_t event_count = 0;
  bool operator==(const CalendarSource&) const = default;
};

struct CalendarSyncResult {
  CalendarSource source;
  std::int64_t created = 0;
  std::int64_t updated = 0;
  std::int64_t removed = 0;
  std::int64_t preserved = 0;
  bool operator==(const CalendarSyncResult&) const = default;
};

// {"id","workspaceId","name","location","kind","subjectId","updatedAt","eventCount"}.
std::string calendar_source_to_json(const CalendarSource& source);
// {"source","created","updated","removed","preserved"}.
std::string calendar_sync_result_to_json(const CalendarSyncResult& result);

// The statements of one synchronisation, each compiled at its first use
// and kept until the synchronisation ends.
class CalendarStatements {
 public:
  explicit CalendarStatements(sqlite3* conn) : conn_(conn) {}
  sqlite3* connection() const { return conn_; }
  // The statement of `slot`, compiled from `sql` the first time.
  enum Slot : std::uint8_t {
    SourceRow, ItemBaseline, EventRow, EventTags, InsertEvent, TimetableOwned, UpdateEvent, DeleteEventTags,
    DeleteEventReminders, UpsertItem, ItemEvent, SlotCount
  };
  Result<db::Statement*> get(Slot slot);
  // The column names of the event row statement.
  const std::vector<std::string>& event_columns() const { return event_columns_; }
  // The snapshot's members for the event row a slot reads (EventRow,
  // ItemEvent): its columns but updated_at, in byte order of their names,
  // remind_at as null.
  const std::vector<db::SnapshotColumn>& snapshot_order(Slot slot) const { return snapshot_orders_[slot]; }
  // What the rewrite of an event writes to each member of ItemEvent's order
  // (a role of sync.cpp).
  const std::vector<std::uint8_t>& rewrite_roles() const { return rewrite_roles_; }

 private:
  sqlite3* conn_;
  db::Statement statements_[SlotCount];
  std::vector<std::string> event_columns_;
  std::vector<db::SnapshotColumn> snapshot_orders_[SlotCount];
  std::vector<std::uint8_t> rewrite_roles_;
};

// The source with its event count; an unknown id is the database error for
// a missing row.
Result<CalendarSource> get_calendar_source(sqlite3* conn, std::string_view source_id);
Result<CalendarSource> get_calendar_source(CalendarStatements& statements, std::string_view source_id);

// The event's snapshot: compact JSON, keys in byte order,
// {"event":{every column but updated_at},"tags":[its tag ids in order]}.
// `remind_at` is always null in it: a reminder is not an edit, and the
// reminder writes set that column.
Result<std::string> snapshot_calendar_event(sqlite3* conn, std::string_view event_id);
Result<std::string> snapshot_calendar_event(CalendarStatements& statements, std::string_view event_id);

// Creates (`is_new`) or rewrites the event from the item: every local change
// goes (tags, reminders, links, repeat state); id, workspace and creation
// time stay. Rewriting an event a timetable class owns is refused.
Result<void> write_calendar_event(sqlite3* conn, std::string_view event_id, std::string_view workspace_id,
                                  const std::optional<std::string>& subject_id, const ParsedCalendarItem& item,
                                  bool is_new);
Result<void> write_calendar_event(CalendarStatements& statements, std::string_view event_id,
                                  std::string_view workspace_id, const std::optional<std::string>& subject_id,
                                  const ParsedCalendarItem& item, bool is_new);

// The whole synchronisation of the source at `location` in the workspace,
// in one transaction: a failure leaves sources, items and events as they
// were. The items are those of `parse_icalendar`, in its order.
Result<CalendarSyncResult> sync_calendar_source(sqlite3* conn, std::string_view workspace_id, std::string_view name,
                                                std::string_view location,
                                                const std::optional<std::string>& subject_id, bool overwrite_local,
                                                std::vector<ParsedCalendarItem> items);

}  // namespace quorvane_lib::commands::study::calendar_sources
