/*
 * Brings the stored events of one calendar source in line with a parsed calendar, in one
 * transaction. An item row ties a calendar entry, by uid and recurrence id, to an event and to a
 * baseline: the JSON snapshot of that event as the last synchronisation left it. An event whose
 * snapshot still equals its baseline may be rewritten or removed; one that differs was edited by
 * the user and is kept, unless overwriting is asked for. Snapshots are compared as text, so all
 * the code that makes one must yield the same bytes. CalendarStatements holds the prepared
 * statements and column orders this shares.
 */
#include "commands/study/calendar_sources/sync.h"

#include <algorithm>
#include <map>
#include <memory>
#include <utility>

#include "commands/study/shared/queries.h"
#include "core/i18n.h"
#include "core/ids.h"
#include "db/transaction.h"
#include "json/value.h"
#include "json/utf8.h"
#include "json/write.h"
#include "vault/unicode.h"

namespace quorvane_lib::commands::study::calendar_sources {

namespace {

// The entries are picked by slot number, so they must stand in the order of
// CalendarStatements::Slot. The columns that UpdateEvent sets are mirrored in rewrite_role, and
// the fixed type 'lecture' in rewritten_snapshot: a change to one has to be made in the other.
constexpr const char* kStatementSql[CalendarStatements::SlotCount] = {
    // SourceRow
    "SELECT s.id, s.workspace_id, s.name, s.location, s.kind, s.subject_id, s.updated_at,"
    " (SELECT COUNT(*) FROM study_calendar_items i WHERE i.source_id = s.id AND i.event_id IS NOT NULL)"
    " FROM study_calendar_sources s WHERE s.id = ?1",
    // ItemBaseline
    "SELECT event_id, baseline FROM study_calendar_items WHERE source_id = ?1 AND uid = ?2 AND recurrence_id = ?3",
    // EventRow
    "SELECT * FROM study_events WHERE id=?1",
    // EventTags
    "SELECT tag_id FROM study_event_tags WHERE event_id = ?1 ORDER BY tag_id",
    // InsertEvent
    "INSERT INTO study_events (id, workspace_id, subject_id, title, event_type, starts_at, ends_at, all_day,"
    " location, notes, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, 'lecture', ?5, ?6, ?7, ?8, ?9, ?10, ?11)",
    // TimetableOwned
    "SELECT EXISTS(SELECT 1 FROM study_timetable_entry_events WHERE event_id = ?1)",
    // UpdateEvent
    "UPDATE study_events SET subject_id = ?2, title = ?3, event_type = 'lecture', starts_at = ?4, ends_at = ?5,"
    " all_day = ?6, location = ?7, notes = ?8, updated_at = ?9, remind_at = NULL, recurrence = NULL,"
    " occurrence_status = NULL, cancellation_reason = NULL, original_event_id = NULL,"
    " original_occurrence_start = NULL, assignment_id = NULL, grade_id = NULL WHERE id = ?1",
    // DeleteEventTags
    "DELETE FROM study_event_tags WHERE event_id = ?1",
    // DeleteEventReminders
    "DELETE FROM study_reminders WHERE event_id = ?1",
    // UpsertItem
    "INSERT INTO study_calendar_items (source_id, uid, recurrence_id, event_id, baseline) VALUES (?1, ?2, ?3, ?4, ?5)"
    " ON CONFLICT (source_id, uid, recurrence_id) DO UPDATE SET event_id = excluded.event_id,"
    " baseline = excluded.baseline",
    // ItemEvent: the item row; whether a timetable class owns its event,
    // whether it has tags and reminders; the event row.
    "SELECT i.event_id, i.baseline,"
    " EXISTS(SELECT 1 FROM study_timetable_entry_events t WHERE t.event_id = i.event_id),"
    " EXISTS(SELECT 1 FROM study_event_tags g WHERE g.event_id = i.event_id),"
    " EXISTS(SELECT 1 FROM study_reminders r WHERE r.event_id = i.event_id), e.*"
    " FROM study_calendar_items i LEFT JOIN study_events e ON e.id = i.event_id"
    " WHERE i.source_id = ?1 AND i.uid = ?2 AND i.recurrence_id = ?3",
};
// The first column of the event row in ItemEvent.
constexpr int kItemEventRowAt = 5;

// What UpdateEvent writes to a snapshot member: a value from the item or
// the source, null, or what the event held (Kept).
enum class RewriteRole : std::uint8_t { Subject, Title, Type, Start, End, AllDay, Location, Notes, Cleared, Kept };

// Tells rewritten_snapshot what UpdateEvent has done to a column. If a column were set there but
// missing from this table, it would count as kept, the baseline would hold its old value, and the
// next synchronisation would take the event for one the user had edited.
RewriteRole rewrite_role(std::string_view column) {
  static constexpr std::pair<std::string_view, RewriteRole> kRoles[] = {
      {"subject_id", RewriteRole::Subject},       {"title", RewriteRole::Title},
      {"event_type", RewriteRole::Type},          {"starts_at", RewriteRole::Start},
      {"ends_at", RewriteRole::End},              {"all_day", RewriteRole::AllDay},
      {"location", RewriteRole::Location},        {"notes", RewriteRole::Notes},
      {"remind_at", RewriteRole::Cleared},        {"recurrence", RewriteRole::Cleared},
      {"occurrence_status", RewriteRole::Cleared}, {"cancellation_reason", RewriteRole::Cleared},
      {"original_event_id", RewriteRole::Cleared}, {"original_occurrence_start", RewriteRole::Cleared},
      {"assignment_id", RewriteRole::Cleared},    {"grade_id", RewriteRole::Cleared}};
  for (const auto& [name, role] : kRoles)
    if (name == column) return role;
  // Columns that the update does not touch, such as id, workspace_id and created_at, end here.
  return RewriteRole::Kept;
}

CommandError invalid_key(const char* key) { return CommandError::invalid(translate(key)); }

bool is_link(std::string_view location) {
  return location.starts_with("http://") || location.starts_with("https://");
}

// An event's snapshot as it is being written: {"event":{…},"tags":[…]},
// and where each member's value lies in it.
struct Snapshot {
  std::string text;
  // The writer appends to the text above it, so the text must be declared, and thus constructed,
  // first.
  json::Writer w{text};
  // Begin and length of a value as offsets, not as views: the text can move in memory as it grows,
  // and offsets stay right when the tags are added behind them.
  std::vector<std::pair<std::size_t, std::size_t>> spans;

  Snapshot() = default;
  // A copied writer would go on writing into the text of the object it was copied from. Deleting
  // the copy also leaves the type without a move, which is why it is held by pointer where it has
  // to travel.
  Snapshot(const Snapshot&) = delete;
  Snapshot& operator=(const Snapshot&) = delete;
};

Result<void> end_snapshot(CalendarStatements& statements, Snapshot& snapshot, const std::string_view* tags_of);
Result<std::string> read_snapshot(CalendarStatements& statements, std::string_view event_id);
Result<void> rewrite_event(CalendarStatements& statements, std::string_view event_id,
                           const std::optional<std::string>& subject_id, const ParsedCalendarItem& item,
                           bool drop_tags, bool drop_reminders);
Result<void> insert_event(CalendarStatements& statements, std::string_view event_id, std::string_view workspace_id,
                          const std::optional<std::string>& subject_id, const ParsedCalendarItem& item);

// Whether the event's snapshot still equals the baseline.
Result<bool> unchanged(CalendarStatements& statements, std::string_view event_id, std::string_view baseline) {
  auto snapshot = read_snapshot(statements, event_id);
  if (!snapshot) return std::move(snapshot).error();
  // The comparison is byte for byte. It works because columns are written in order of name and
  // tags in order of id, whichever statement read the event.
  return *snapshot == baseline;
}

// An item row with its event as ItemEvent reads them.
struct FoundItem {
  std::optional<std::string> event_id;
  std::string baseline;
  bool owned = false;
  bool tagged = false;
  bool reminded = false;
  bool missing = false;  // an event id whose row is not there
  std::unique_ptr<Snapshot> before;  // the event's members, when it has one
};

// Copies everything it needs out of the row, since the column values of a SQLite row do not
// outlast the statement's next step or reset. The event's members are written as a snapshot
// straight away, which spares a second query for the event.
db::DbResult<FoundItem> read_found_item(CalendarStatements& statements, const db::Row& row) {
  FoundItem found;
  auto event_id = db::row_opt_text(row, 0);
  if (!event_id) return std::move(event_id).error();
  found.event_id = std::move(event_id).value();
  auto baseline = db::row_text(row, 1);
  if (!baseline) return std::move(baseline).error();
  found.baseline = std::move(baseline).value();
  // Without an event id there is no event to look at, so the flags stay false and `before` stays
  // null.
  if (!found.event_id) return found;
  for (auto [at, flag] : {std::pair{2, &found.owned}, {3, &found.tagged}, {4, &found.reminded}}) {
    auto value = db::row_bool(row, at);
    if (!value) return std::move(value).error();
    *flag = *value;
  }
  const auto& order = statements.snapshot_order(CalendarStatements::ItemEvent);
  // The event comes from a left join, so when its row is not there all its columns are null, the
  // id among them. The id is looked for by name because the order is sorted by name and not by
  // position.
  for (const db::SnapshotColumn& column : order) {
    if (column.name == "id" && db::row_storage(row, column.index) == db::StorageClass::Null) {
      found.missing = true;
      return found;
    }
  }
  // The snapshot is left open after the event's members. end_snapshot adds the tags and closes it,
  // but only when a comparison is needed; a rewrite makes do with the members and their spans.
  found.before = std::make_unique<Snapshot>();
  Snapshot& snapshot = *found.before;
  snapshot.w.begin_object();
  snapshot.w.key("event");
  auto members = db::write_snapshot_members(row, order, snapshot.w, snapshot.text, &snapshot.spans);
  if (!members) return std::move(members).error();
  return found;
}

// Text as the row readers give it back: a damaged byte as U+FFFD.
void write_user_text(json::Writer& w, std::string_view text) {
  if (json::is_valid_utf8(text)) w.string(text);
  else w.string(json::to_valid_utf8(text));
}

// The snapshot rewrite_event leaves, from the event's members before it:
// the columns it sets from the item, the others as they were, no tags.
std::string rewritten_snapshot(CalendarStatements& statements, const Snapshot& before,
                               const std::optional<std::string>& subject_id, const ParsedCalendarItem& item) {
  // Works out the new baseline instead of reading the event back after the update. The result must
  // be the same text that read_snapshot would give for the rewritten row.
  std::string out;
  json::Writer w(out);
  auto opt_text = [&](const std::optional<std::string>& text) {
    if (text) write_user_text(w, *text);
    else w.null();
  };
  w.begin_object();
  w.key("event");
  w.begin_object();
  const auto& order = statements.snapshot_order(CalendarStatements::ItemEvent);
  // The roles, the order and the spans of `before` all come from the ItemEvent statement and run
  // in parallel, so one index serves the three.
  const auto& roles = statements.rewrite_roles();
  for (std::size_t k = 0; k < order.size(); ++k) {
    w.key(order[k].name);
    switch (static_cast<RewriteRole>(roles[k])) {
      case RewriteRole::Subject: opt_text(subject_id); break;
      case RewriteRole::Title: write_user_text(w, item.title); break;
      case RewriteRole::Type: w.string("lecture"); break;
      case RewriteRole::Start: w.i64(item.starts_at); break;
      case RewriteRole::End: item.ends_at ? w.i64(*item.ends_at) : w.null(); break;
      // The column holds a number, and a snapshot read from the row shows it as 1 or 0, so the
      // value is not written as a JSON boolean.
      case RewriteRole::AllDay: w.i64(item.all_day ? 1 : 0); break;
      case RewriteRole::Location: opt_text(item.location); break;
      case RewriteRole::Notes: opt_text(item.description); break;
      case RewriteRole::Cleared: w.null(); break;
      case RewriteRole::Kept:
        // The value is copied as the text it already had, so a creation time or a column unknown
        // to this code comes through without being parsed or formatted again.
        w.raw(std::string_view(before.text).substr(before.spans[k].first, before.spans[k].second));
        break;
    }
  }
  w.end_object();
  w.key("tags");
  w.begin_array();
  w.end_array();
  w.end_object();
  return out;
}

using StoredItem = std::pair<std::optional<std::string>, std::string>;  // event id, baseline

// The item row after a write of its event: the event's id and its snapshot
// as the write left it. A row that already holds both is left as it is.
Result<void> record_item(CalendarStatements& statements, std::string_view source_id, const ParsedCalendarItem& item,
                         const std::string& event_id, std::string snapshot, const std::optional<StoredItem>& stored) {
  // When neither the calendar nor the event has changed, the snapshot equals the stored baseline
  // and the write is spared.
  if (stored && stored->first == event_id && stored->second == snapshot) return ok();
  auto stmt = statements.get(CalendarStatements::UpsertItem);
  if (!stmt) return std::move(stmt).error();
  db::SqlParams params{source_id, item.uid, item.recurrence_id, event_id, std::move(snapshot)};
  QV_TRY_DB(db::db_execute_params(**stmt, params));
  return ok();
}

struct ItemRow {
  std::string uid;
  std::string recurrence_id;
  std::optional<std::string> event_id;
  std::string baseline;
};

using ItemKey = std::pair<std::string, std::string>;  // uid, recurrence id

// The source's item rows that are not among `seen` (sorted); only their keys
// are read for the others.
Result<std::vector<ItemRow>> load_unseen_item_rows(CalendarStatements& statements, std::string_view source_id,
                                                   const std::vector<ItemKey>& seen) {
  // The keys are collected first and the baselines fetched one by one for the rows left over. A
  // baseline holds a whole event as text, and usually few rows have left the calendar.
  auto keys = db::query_rows_sql(statements.connection(),
                                 "SELECT uid, recurrence_id FROM study_calendar_items WHERE source_id = ?1",
                                 db::OneText{source_id}, db::read_columns<db::TextColumn, db::TextColumn>);
  if (!keys) return db::to_command_error(keys.error());
  std::vector<ItemRow> out;
  for (auto& [uid, recurrence_id] : *keys) {
    if (std::binary_search(seen.begin(), seen.end(), ItemKey{uid, recurrence_id})) continue;
    auto stmt = statements.get(CalendarStatements::ItemBaseline);
    if (!stmt) return std::move(stmt).error();
    auto row = db::load_calendar_item_baseline(**stmt, source_id, uid, recurrence_id);
    if (!row) return db::to_command_error(row.error());
    // The key texts are references into the collected list. They are moved only here, after the
    // lookup above has used them.
    out.push_back({std::move(uid), std::move(recurrence_id), std::move(row->first), std::move(row->second)});
  }
  return out;
}

Result<void> delete_item_row(sqlite3* conn, std::string_view source_id, const ItemRow& row) {
  db::SqlParams params{source_id, row.uid, row.recurrence_id};
  QV_TRY_DB(db::execute_sql(
      conn, "DELETE FROM study_calendar_items WHERE source_id=?1 AND uid=?2 AND recurrence_id=?3",
      db::ParamList{params}));
  return ok();
}

// Counts the event of an item that left the calendar: kept when the user
// edited it (unless overwriting), otherwise deleted with its item row.
Result<void> retire_item(CalendarStatements& statements, std::string_view source_id, const ItemRow& row,
                         bool overwrite_local, CalendarSyncResult& result) {
  sqlite3* conn = statements.connection();
  // A row that no longer points to an event has nothing to keep or delete, so it goes without
  // being counted.
  if (!row.event_id) return delete_item_row(conn, source_id, row);
  if (!overwrite_local) {
    auto same = unchanged(statements, *row.event_id, row.baseline);
    if (!same) return std::move(same).error();
    // Both the event and its item row stay, so a later synchronisation finds the item again and
    // can still remove the event if overwriting is asked for then.
    if (!*same) {
      ++result.preserved;
      return ok();
    }
  }
  // The ownership check comes after the comparison, so an edited timetable event is preserved
  // without an error. One that would really be deleted ends the synchronisation with an error.
  auto owned = shared::is_timetable_event(conn, *row.event_id);
  if (!owned) return std::move(owned).error();
  if (*owned) return invalid_key("error.calendar_timetable_event");
  QV_TRY_DB(db::execute_sql(conn, "DELETE FROM study_events WHERE id=?1", db::OneText{*row.event_id}));
  ++result.removed;
  return delete_item_row(conn, source_id, row);
}

// Runs in four steps: check the workspace, subject and name; find or create the source; match the
// items against their rows; then retire the rows the calendar no longer has. An error at any step
// returns at once and leaves the rollback to the caller's transaction. The items are emptied as
// they are handled.
Result<CalendarSyncResult> sync_in_transaction(CalendarStatements& statements, std::string_view workspace_id,
                                               std::string_view name, std::string_view location,
                                               const std::optional<std::string>& subject_id, bool overwrite_local,
                                               std::vector<ParsedCalendarItem>& items) {
  sqlite3* conn = statements.connection();
  auto workspace = db::query_one_sql<db::BoolColumn>(conn, "SELECT EXISTS(SELECT 1 FROM workspaces WHERE id=?1)",
                                                     db::OneText{workspace_id});
  if (!workspace) return db::to_command_error(workspace.error());
  if (!*workspace) return invalid_key("error.unknown.calendar_workspace");
  if (subject_id) {
    // The subject must belong to this workspace and not be deleted. The check also covers a
    // refresh, whose stored subject may have been deleted since the import.
    auto subject = db::query_one_sql<db::BoolColumn>(
        conn,
        "SELECT EXISTS(SELECT 1 FROM study_subjects WHERE id=?1 AND workspace_id=?2 AND deleted_at IS NULL)",
        db::TwoTexts{*subject_id, workspace_id});
    if (!subject) return db::to_command_error(subject.error());
    if (!*subject) return invalid_key("error.validation.calendar_subject");
  }
  const std::string trimmed_name(vault::trim(name));
  if (trimmed_name.empty()) return invalid_key("error.calendar_source_name");

  std::string source_id;
  // A source is known by its workspace and location, not by its name. Importing the same location
  // again under another name renames the source and keeps its events.
  auto found = db::query_one_sql<db::TextColumn>(
      conn, "SELECT id FROM study_calendar_sources WHERE workspace_id=?1 AND location=?2",
      db::TwoTexts{workspace_id, location});
  if (found) source_id = std::move(found).value();
  else if (db::is_no_row(found.error())) source_id = new_id();
  else return db::to_command_error(found.error());

  {
    // One statement serves a new and a known source. For a known one the kind and location are
    // left alone, as it was found by that very location.
    db::SqlParams params{source_id,   workspace_id, trimmed_name, location, is_link(location) ? "url" : "file",
                         subject_id, now_millis()};
    QV_TRY_DB(db::execute_sql(conn,
                              "INSERT INTO study_calendar_sources"
                              " (id, workspace_id, name, location, kind, subject_id, updated_at)"
                              " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7) ON CONFLICT (id) DO UPDATE SET"
                              " name = excluded.name, subject_id = excluded.subject_id,"
                              " updated_at = excluded.updated_at",
                              db::ParamList{params}));
  }

  CalendarSyncResult result;
  std::vector<ItemKey> seen;
  seen.reserve(items.size());
  // Each item's texts go once it is stored, so a big calendar is not held
  // twice over, as items and as rows.
  auto done = [&](ParsedCalendarItem& item) {
    // Preserved items pass through here as well as written ones. Their keys have to be among those
    // seen, or the retiring step would treat them as gone from the calendar.
    seen.emplace_back(std::move(item.uid), std::move(item.recurrence_id));
    item = ParsedCalendarItem{};
  };
  for (ParsedCalendarItem& item : items) {
    auto lookup_stmt = statements.get(CalendarStatements::ItemEvent);
    if (!lookup_stmt) return std::move(lookup_stmt).error();
    db::SqlParams keys{source_id, item.uid, item.recurrence_id};
    // Finding no row is an ordinary outcome, a calendar entry met for the first time, and is told
    // apart from a real database error below.
    auto row = db::db_query_row(**lookup_stmt, db::ParamList{keys},
                                [&](const db::Row& r) { return read_found_item(statements, r); });
    if (!row && !db::is_no_row(row.error())) return db::to_command_error(row.error());

    std::string event_id;
    bool is_new = false;
    if (!row) {
      is_new = true;
    } else if (!row->event_id) {
      // The item is known but its event is gone, which is taken as the user's own change: it is
      // not created again unless overwriting is asked for.
      if (!overwrite_local) {
        ++result.preserved;
        done(item);
        continue;
      }
      is_new = true;
    } else {
      // Reading or rewriting an event that is not there fails as its read.
      if (row->missing) return db::to_command_error(db::DbError::no_row());
      event_id = *row->event_id;
      if (!overwrite_local) {
        // Only an event with tags needs them read.
        const std::string_view tags_of = event_id;
        // Closes the snapshot so that it can be compared with the baseline. When overwriting, this
        // is skipped and the text stays open, which does no harm because the rewrite uses only the
        // spans inside it.
        QV_TRY(end_snapshot(statements, *row->before, row->tagged ? &tags_of : nullptr));
        // Example: the baseline has the title "Algebra" and the user renamed the event to "Algebra
        // II". The texts differ, so the event stays as it is, even if the calendar has changed
        // too, and its baseline is not moved forward.
        if (row->before->text != row->baseline) {
          ++result.preserved;
          done(item);
          continue;
        }
      }
    }
    std::string snapshot;
    if (is_new) {
      event_id = new_id();
      QV_TRY(insert_event(statements, event_id, workspace_id, subject_id, item));
      // A new event has no earlier members to work from, so its baseline is read back from the
      // row. That takes in the columns the insert did not name, with whatever values the table
      // gave them.
      auto read = read_snapshot(statements, event_id);
      if (!read) return std::move(read).error();
      snapshot = std::move(read).value();
      ++result.created;
    } else {
      // Only an event that is about to be rewritten is refused for belonging to a timetable; a
      // preserved one has already left the loop.
      if (row->owned) return invalid_key("error.calendar_timetable_event");
      // Under the lock and in this transaction nothing else adds tags or
      // reminders, so an event without them has none to drop.
      QV_TRY(rewrite_event(statements, event_id, subject_id, item, row->tagged, row->reminded));
      snapshot = rewritten_snapshot(statements, *row->before, subject_id, item);
      // Counts rewritten events, whether or not their content differs. Refreshing an unchanged
      // calendar of 40 unedited events answers 40 updated and none created.
      ++result.updated;
    }
    std::optional<StoredItem> stored;
    // The row's values can be moved out because event_id already holds its own copy. For an event
    // created anew in an old row, the stored id is empty, so record_item always writes.
    if (row) stored = StoredItem{std::move(row->event_id), std::move(row->baseline)};
    QV_TRY(record_item(statements, source_id, item, event_id, std::move(snapshot), stored));
    done(item);
  }
  std::sort(seen.begin(), seen.end());
  // A key can occur twice in one calendar, and the count below needs distinct keys. With A, A and
  // B in the calendar and rows for A, B and a departed C, three keys against three rows would hide
  // C; two against three reveals it. The sort is also what the binary search in
  // load_unseen_item_rows relies on.
  seen.erase(std::unique(seen.begin(), seen.end()), seen.end());

  // Every key seen has its row now, so when the source has no more rows than
  // that, none has left the calendar.
  auto stored = db::query_one_sql<db::IntColumn>(
      conn, "SELECT COUNT(*) FROM study_calendar_items WHERE source_id = ?1", db::OneText{source_id});
  if (!stored) return db::to_command_error(stored.error());
  if (static_cast<std::size_t>(*stored) > seen.size()) {
    auto rows = load_unseen_item_rows(statements, source_id, seen);
    if (!rows) return std::move(rows).error();
    for (const ItemRow& row : *rows) QV_TRY(retire_item(statements, source_id, row, overwrite_local, result));
  }

  // The source is read again at the end so that its event count reflects the created and removed
  // events, not the state before.
  auto source = get_calendar_source(statements, source_id);
  if (!source) return std::move(source).error();
  result.source = std::move(source).value();
  return result;
}

}  // namespace

// Prepares a statement on first use and hands out the same one afterwards. The pointer leads into
// this object, so it must not be used once the object is gone.
Result<db::Statement*> CalendarStatements::get(Slot slot) {
  db::Statement& held = statements_[slot];
  if (!held) {
    auto prepared = db::prepare(conn_, kStatementSql[slot]);
    if (!prepared) return db::to_command_error(prepared.error());
    held = std::move(prepared).value();
    // These two select an event row with a star, so their columns are known only after
    // preparation. The orders worked out here are filled by this call, which is why the statement
    // must be fetched before snapshot_order is asked for its slot.
    if (slot == EventRow || slot == ItemEvent) {
      // In ItemEvent the event row starts behind five other columns. Its second column therefore
      // has index 6 there and index 1 in EventRow, while the name, and so the place in the
      // snapshot, is the same.
      const int first = slot == ItemEvent ? kItemEventRowAt : 0;
      std::vector<std::string> columns;
      for (int i = first, n = sqlite3_column_count(held.get()); i < n; ++i)
        columns.emplace_back(sqlite3_column_name(held.get(), i));
      // A name met twice keeps its last column, as a map by name would.
      std::map<std::string, int> by_name;
      // The update time is left out because each rewrite changes it. With it in the snapshot, a
      // write that altered nothing the user sees would still look like an edit.
      for (int i = 0; i < static_cast<int>(columns.size()); ++i)
        if (columns[i] != "updated_at") by_name[columns[i]] = first + i;
      snapshot_orders_[slot].clear();
      // Walking the map gives the columns in order of name, the same for both statements.
      // remind_at keeps its place but gets -1 in place of a column index.
      for (const auto& [name, index] : by_name)
        snapshot_orders_[slot].push_back({name, name == "remind_at" ? -1 : index});
      if (slot == EventRow) event_columns_ = std::move(columns);
      if (slot == ItemEvent) {
        // The roles are looked up once per prepared statement, so rewriting many events does not
        // compare column names again for each of them.
        rewrite_roles_.clear();
        for (const db::SnapshotColumn& column : snapshot_orders_[slot])
          rewrite_roles_.push_back(static_cast<std::uint8_t>(rewrite_role(column.name)));
      }
    }
  }
  return &held;
}

std::string calendar_source_to_json(const CalendarSource& source) {
  std::string out;
  json::Writer w(out);
  w.begin_object();
  w.key("id");
  w.string(source.id);
  w.key("workspaceId");
  w.string(source.workspace_id);
  w.key("name");
  w.string(source.name);
  w.key("location");
  w.string(source.location);
  w.key("kind");
  w.string(source.kind);
  w.key("subjectId");
  if (source.subject_id) w.string(*source.subject_id);
  else w.null();
  w.key("updatedAt");
  w.i64(source.updated_at);
  w.key("eventCount");
  w.i64(source.event_count);
  w.end_object();
  return out;
}

std::string calendar_sync_result_to_json(const CalendarSyncResult& result) {
  std::string out;
  json::Writer w(out);
  w.begin_object();
  w.key("source");
  // The source is already JSON text and goes in raw; written as a string it would arrive quoted
  // and escaped instead of as an object.
  w.raw(calendar_source_to_json(result.source));
  w.key("created");
  w.i64(result.created);
  w.key("updated");
  w.i64(result.updated);
  w.key("removed");
  w.i64(result.removed);
  w.key("preserved");
  w.i64(result.preserved);
  w.end_object();
  return out;
}

Result<CalendarSource> get_calendar_source(CalendarStatements& statements, std::string_view source_id) {
  auto stmt = statements.get(CalendarStatements::SourceRow);
  if (!stmt) return std::move(stmt).error();
  auto row = db::load_calendar_source_row(**stmt, source_id);
  if (!row) return db::to_command_error(row.error());
  return CalendarSource{std::move(row->id),   std::move(row->workspace_id), std::move(row->name),
                        std::move(row->location), std::move(row->kind), std::move(row->subject_id),
                        row->updated_at,      row->event_count};
}

// For a single read: the statements are prepared for this call and finalised on return. A loop
// should hold its own CalendarStatements and use the overload above.
Result<CalendarSource> get_calendar_source(sqlite3* conn, std::string_view source_id) {
  CalendarStatements statements(conn);
  return get_calendar_source(statements, source_id);
}

namespace {

// The tags of `tags_of` (none when null), then the end of the snapshot.
Result<void> end_snapshot(CalendarStatements& statements, Snapshot& snapshot, const std::string_view* tags_of) {
  // Expects the event's members to be written and the outer object to be still open. It leaves the
  // text complete, so it must run once per snapshot.
  snapshot.w.key("tags");
  snapshot.w.begin_array();
  // Without a list to read, the array is written empty, the same text that an event without tags
  // gives when it is queried.
  if (tags_of) {
    auto tag_stmt = statements.get(CalendarStatements::EventTags);
    if (!tag_stmt) return std::move(tag_stmt).error();
    auto tags = db::db_query_rows(**tag_stmt, db::OneText{*tags_of});
    if (!tags) return db::to_command_error(tags.error());
    auto tag_ids = db::collect_rows(*tags, [](const db::Row& r) { return db::row_text(r, 0); });
    if (!tag_ids) return db::to_command_error(tag_ids.error());
    for (const std::string& tag : *tag_ids) snapshot.w.string(tag);
  }
  snapshot.w.end_array();
  snapshot.w.end_object();
  return ok();
}

Result<std::string> read_snapshot(CalendarStatements& statements, std::string_view event_id) {
  auto row_stmt = statements.get(CalendarStatements::EventRow);
  if (!row_stmt) return std::move(row_stmt).error();
  Snapshot snapshot;
  snapshot.w.begin_object();
  snapshot.w.key("event");
  // Reminders are not part of what the user edits here; the column follows
  // them, so it never counts.
  auto row = db::db_query_row(**row_stmt, db::OneText{event_id}, [&](const db::Row& r) {
    // The order is that of the EventRow statement, filled when the statement was fetched above. No
    // spans are recorded, since this snapshot is only compared or stored.
    return db::write_snapshot_members(r, statements.snapshot_order(CalendarStatements::EventRow), snapshot.w,
                                      snapshot.text);
  });
  if (!row) return db::to_command_error(row.error());
  // The tags are always queried here, because this path has no flag that tells whether the event
  // has any.
  QV_TRY(end_snapshot(statements, snapshot, &event_id));
  return std::move(snapshot.text);
}

// One insert of what an insert and the rewrite would leave: the creation
// time, then a fresh reading for the update time. A new id has no tags or
// reminders to drop.
Result<void> insert_event(CalendarStatements& statements, std::string_view event_id, std::string_view workspace_id,
                          const std::optional<std::string>& subject_id, const ParsedCalendarItem& item) {
  auto stmt = statements.get(CalendarStatements::InsertEvent);
  if (!stmt) return std::move(stmt).error();
  const std::int64_t created = now_millis();
  // The values are bound by position to ?1 through ?11 of InsertEvent, so their order has to
  // follow the placeholders there. The event's type is part of the statement itself.
  db::SqlParams params{event_id,      workspace_id,   subject_id,       item.title, item.starts_at,
                       item.ends_at,  item.all_day ? 1 : 0, item.location, item.description, created,
                       now_millis()};
  QV_TRY_DB(db::db_execute_params(**stmt, params));
  return ok();
}

// The rewrite of an existing event; `drop_tags` and `drop_reminders` false
// when it is known to have none.
Result<void> rewrite_event(CalendarStatements& statements, std::string_view event_id,
                           const std::optional<std::string>& subject_id, const ParsedCalendarItem& item,
                           bool drop_tags, bool drop_reminders) {
  {
    auto stmt = statements.get(CalendarStatements::UpdateEvent);
    if (!stmt) return std::move(stmt).error();
    // Bound by position as well: the event's id is ?1, used in the condition, and the new values
    // follow from ?2 to ?9.
    db::SqlParams params{event_id,      subject_id,     item.title,       item.starts_at, item.ends_at,
                         item.all_day ? 1 : 0, item.location, item.description, now_millis()};
    QV_TRY_DB(db::db_execute_params(**stmt, params));
  }
  for (auto slot : {CalendarStatements::DeleteEventTags, CalendarStatements::DeleteEventReminders}) {
    // Skipping a delete that would find nothing saves a statement per event, which counts in a
    // large calendar. Passing false for an event that does have tags would leave them in place,
    // while its baseline says there are none.
    if (!(slot == CalendarStatements::DeleteEventTags ? drop_tags : drop_reminders)) continue;
    auto stmt = statements.get(slot);
    if (!stmt) return std::move(stmt).error();
    QV_TRY_DB(db::db_execute_one_str(**stmt, event_id));
  }
  return ok();
}

}  // namespace

// Gives callers outside this file the same text that is stored as a baseline, so the two can be
// compared directly.
Result<std::string> snapshot_calendar_event(CalendarStatements& statements, std::string_view event_id) {
  return read_snapshot(statements, event_id);
}

Result<std::string> snapshot_calendar_event(sqlite3* conn, std::string_view event_id) {
  CalendarStatements statements(conn);
  return snapshot_calendar_event(statements, event_id);
}

Result<void> write_calendar_event(CalendarStatements& statements, std::string_view event_id,
                                  std::string_view workspace_id, const std::optional<std::string>& subject_id,
                                  const ParsedCalendarItem& item, bool is_new) {
  // A new event cannot belong to a timetable yet, so the ownership query is needed only for an
  // existing one. This function writes the event alone; the item row and its baseline are left as
  // they were.
  if (is_new) return insert_event(statements, event_id, workspace_id, subject_id, item);
  auto stmt = statements.get(CalendarStatements::TimetableOwned);
  if (!stmt) return std::move(stmt).error();
  auto owned = db::db_query_exists_str(**stmt, event_id);
  if (!owned) return db::to_command_error(owned.error());
  if (*owned) return invalid_key("error.calendar_timetable_event");
  // Nothing is known here about the event's tags and reminders, so both deletes run. For an event
  // without them they simply match no rows.
  return rewrite_event(statements, event_id, subject_id, item, true, true);
}

Result<void> write_calendar_event(sqlite3* conn, std::string_view event_id, std::string_view workspace_id,
                                  const std::optional<std::string>& subject_id, const ParsedCalendarItem& item,
                                  bool is_new) {
  CalendarStatements statements(conn);
  return write_calendar_event(statements, event_id, workspace_id, subject_id, item, is_new);
}

Result<CalendarSyncResult> sync_calendar_source(sqlite3* conn, std::string_view workspace_id, std::string_view name,
                                                std::string_view location,
                                                const std::optional<std::string>& subject_id, bool overwrite_local,
                                                std::vector<ParsedCalendarItem> items) {
  // The statements are finalised before the transaction ends.
  return db::in_transaction(conn, [&]() -> Result<CalendarSyncResult> {
    // An error returned from inside the lambda, even at the last item, ends the whole transaction,
    // so a calendar is taken over completely or not at all. The items belong to this function and
    // are passed by reference, which lets the loop release their texts along the way.
    CalendarStatements statements(conn);
    return sync_in_transaction(statements, workspace_id, name, location, subject_id, overwrite_local, items);
  });
}

}  // namespace quorvane_lib::commands::study::calendar_sources
