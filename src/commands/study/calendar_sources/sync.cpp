#include "commands/study/calendar_sources/sync.h"

#include <set>
#include <utility>

#include "commands/study/shared/queries.h"
#include "core/ids.h"
#include "core/refusal.h"
#include "db/transaction.h"
#include "json/value.h"
#include "json/write.h"
#include "vault/unicode.h"

namespace quorvane_lib::commands::study::calendar_sources {

namespace {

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
    "INSERT INTO study_events (id, workspace_id, title, event_type, starts_at, created_at, updated_at)"
    " VALUES (?1, ?2, ?3, 'lecture', ?4, ?5, ?5)",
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
};

bool is_link(std::string_view location) {
  return location.starts_with("http://") || location.starts_with("https://");
}

// Whether the event's snapshot still equals the baseline.
Result<bool> unchanged(CalendarStatements& statements, std::string_view event_id, std::string_view baseline) {
  QV_ASSIGN_OR_RETURN(auto snapshot, snapshot_calendar_event(statements, event_id));
  return snapshot == baseline;
}

// The item row after a write of its event: the event's id and its snapshot.
Result<void> record_item(CalendarStatements& statements, std::string_view source_id, const ParsedCalendarItem& item,
                         const std::string& event_id) {
  QV_ASSIGN_OR_RETURN(auto snapshot, snapshot_calendar_event(statements, event_id));
  QV_ASSIGN_OR_RETURN(auto stmt, statements.get(CalendarStatements::UpsertItem));
  db::SqlParams params{source_id, item.uid, item.recurrence_id, event_id, std::move(snapshot)};
  QV_TRY_DB(db::db_execute_params(*stmt, params));
  return ok();
}

struct ItemRow {
  std::string uid;
  std::string recurrence_id;
  std::optional<std::string> event_id;
  std::string baseline;
};

Result<std::vector<ItemRow>> load_item_rows(sqlite3* conn, std::string_view source_id) {
  auto rows = db::query_rows_sql(
      conn, "SELECT uid, recurrence_id, event_id, baseline FROM study_calendar_items WHERE source_id = ?1",
      db::OneText{source_id}, db::read_columns<db::TextColumn, db::TextColumn, db::OptTextColumn, db::TextColumn>);
  if (!rows) return db::to_command_error(rows.error());
  std::vector<ItemRow> out;
  out.reserve(rows->size());
  for (auto& [uid, recurrence_id, event_id, baseline] : *rows)
    out.push_back({std::move(uid), std::move(recurrence_id), std::move(event_id), std::move(baseline)});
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
  if (!row.event_id) return delete_item_row(conn, source_id, row);
  if (!overwrite_local) {
    QV_ASSIGN_OR_RETURN(auto same, unchanged(statements, *row.event_id, row.baseline));
    if (!same) {
      ++result.preserved;
      return ok();
    }
  }
  QV_ASSIGN_OR_RETURN(auto owned, shared::is_timetable_event(conn, *row.event_id));
  if (owned) return refused("error.calendar_timetable_event");
  QV_TRY_DB(db::execute_sql(conn, "DELETE FROM study_events WHERE id=?1", db::OneText{*row.event_id}));
  ++result.removed;
  return delete_item_row(conn, source_id, row);
}

Result<CalendarSyncResult> sync_in_transaction(CalendarStatements& statements, std::string_view workspace_id,
                                               std::string_view name, std::string_view location,
                                               const std::optional<std::string>& subject_id, bool overwrite_local,
                                               std::vector<ParsedCalendarItem>& items) {
  sqlite3* conn = statements.connection();
  auto workspace = db::query_one_sql<db::BoolColumn>(conn, "SELECT EXISTS(SELECT 1 FROM workspaces WHERE id=?1)",
                                                     db::OneText{workspace_id});
  if (!workspace) return db::to_command_error(workspace.error());
  if (!*workspace) return refused("error.unknown.calendar_workspace");
  if (subject_id) {
    auto subject = db::query_one_sql<db::BoolColumn>(
        conn,
        "SELECT EXISTS(SELECT 1 FROM study_subjects WHERE id=?1 AND workspace_id=?2 AND deleted_at IS NULL)",
        db::TwoTexts{*subject_id, workspace_id});
    if (!subject) return db::to_command_error(subject.error());
    if (!*subject) return refused("error.validation.calendar_subject");
  }
  const std::string trimmed_name(vault::trim(name));
  if (trimmed_name.empty()) return refused("error.calendar_source_name");

  std::string source_id;
  auto found = db::query_one_sql<db::TextColumn>(
      conn, "SELECT id FROM study_calendar_sources WHERE workspace_id=?1 AND location=?2",
      db::TwoTexts{workspace_id, location});
  if (found) source_id = std::move(found).value();
  else if (db::is_no_row(found.error())) source_id = new_id();
  else return db::to_command_error(found.error());

  {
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
  std::set<std::pair<std::string, std::string>> seen;
  for (ParsedCalendarItem& item : items) {
    QV_ASSIGN_OR_RETURN(auto lookup_stmt, statements.get(CalendarStatements::ItemBaseline));
    auto row = db::load_calendar_item_baseline(*lookup_stmt, source_id, item.uid, item.recurrence_id);
    if (!row && !db::is_no_row(row.error())) return db::to_command_error(row.error());

    std::string event_id;
    bool is_new = false;
    if (!row) {
      is_new = true;
    } else if (!row->first) {
      if (!overwrite_local) {
        ++result.preserved;
        seen.emplace(std::move(item.uid), std::move(item.recurrence_id));
        continue;
      }
      is_new = true;
    } else {
      event_id = *row->first;
      if (!overwrite_local) {
        QV_ASSIGN_OR_RETURN(auto same, unchanged(statements, event_id, row->second));
        if (!same) {
          ++result.preserved;
          seen.emplace(std::move(item.uid), std::move(item.recurrence_id));
          continue;
        }
      }
    }
    if (is_new) event_id = new_id();
    QV_TRY(write_calendar_event(statements, event_id, workspace_id, subject_id, item, is_new));
    ++(is_new ? result.created : result.updated);
    QV_TRY(record_item(statements, source_id, item, event_id));
    seen.emplace(std::move(item.uid), std::move(item.recurrence_id));
  }

  QV_ASSIGN_OR_RETURN(auto rows, load_item_rows(conn, source_id));
  for (const ItemRow& row : rows) {
    if (seen.contains({row.uid, row.recurrence_id})) continue;
    QV_TRY(retire_item(statements, source_id, row, overwrite_local, result));
  }

  QV_ASSIGN_OR_RETURN(auto source, get_calendar_source(statements, source_id));
  result.source = std::move(source);
  return result;
}

}  // namespace

Result<db::Statement*> CalendarStatements::get(Slot slot) {
  db::Statement& held = statements_[slot];
  if (!held) {
    auto prepared = db::prepare(conn_, kStatementSql[slot]);
    if (!prepared) return db::to_command_error(prepared.error());
    held = std::move(prepared).value();
    if (slot == EventRow) {
      event_columns_.clear();
      for (int i = 0, n = sqlite3_column_count(held.get()); i < n; ++i)
        event_columns_.emplace_back(sqlite3_column_name(held.get(), i));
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
  QV_ASSIGN_OR_RETURN(auto stmt, statements.get(CalendarStatements::SourceRow));
  auto row = db::load_calendar_source_row(*stmt, source_id);
  if (!row) return db::to_command_error(row.error());
  return CalendarSource{std::move(row->id),   std::move(row->workspace_id), std::move(row->name),
                        std::move(row->location), std::move(row->kind), std::move(row->subject_id),
                        row->updated_at,      row->event_count};
}

Result<CalendarSource> get_calendar_source(sqlite3* conn, std::string_view source_id) {
  CalendarStatements statements(conn);
  return get_calendar_source(statements, source_id);
}

Result<std::string> snapshot_calendar_event(CalendarStatements& statements, std::string_view event_id) {
  QV_ASSIGN_OR_RETURN(auto row_stmt, statements.get(CalendarStatements::EventRow));
  auto row = db::load_calendar_event_row(*row_stmt, statements.event_columns(), event_id);
  if (!row) return db::to_command_error(row.error());
  // Reminders are not part of what the user edits here; the column follows
  // them, so it never counts.
  if (auto remind = row->find("remind_at"); remind != row->end()) remind->second = json::Value::null();

  QV_ASSIGN_OR_RETURN(auto tag_stmt, statements.get(CalendarStatements::EventTags));
  auto tags = db::db_query_rows(*tag_stmt, db::OneText{event_id});
  if (!tags) return db::to_command_error(tags.error());
  auto tag_ids = db::collect_rows(*tags, [](const db::Row& r) { return db::row_text(r, 0); });
  if (!tag_ids) return db::to_command_error(tag_ids.error());

  std::string out;
  json::Writer w(out);
  w.begin_object();
  w.key("event");
  w.begin_object();
  for (const auto& [column, value] : *row) {
    w.key(column);
    w.value(value);
  }
  w.end_object();
  w.key("tags");
  w.begin_array();
  for (const std::string& tag : *tag_ids) w.string(tag);
  w.end_array();
  w.end_object();
  return out;
}

Result<std::string> snapshot_calendar_event(sqlite3* conn, std::string_view event_id) {
  CalendarStatements statements(conn);
  return snapshot_calendar_event(statements, event_id);
}

Result<void> write_calendar_event(CalendarStatements& statements, std::string_view event_id,
                                  std::string_view workspace_id, const std::optional<std::string>& subject_id,
                                  const ParsedCalendarItem& item, bool is_new) {
  if (is_new) {
    QV_ASSIGN_OR_RETURN(auto stmt, statements.get(CalendarStatements::InsertEvent));
    db::SqlParams params{event_id, workspace_id, item.title, item.starts_at, now_millis()};
    QV_TRY_DB(db::db_execute_params(*stmt, params));
  } else {
    QV_ASSIGN_OR_RETURN(auto stmt, statements.get(CalendarStatements::TimetableOwned));
    auto owned = db::db_query_exists_str(*stmt, event_id);
    if (!owned) return db::to_command_error(owned.error());
    if (*owned) return refused("error.calendar_timetable_event");
  }
  {
    QV_ASSIGN_OR_RETURN(auto stmt, statements.get(CalendarStatements::UpdateEvent));
    db::SqlParams params{event_id,      subject_id,     item.title,       item.starts_at, item.ends_at,
                         item.all_day ? 1 : 0, item.location, item.description, now_millis()};
    QV_TRY_DB(db::db_execute_params(*stmt, params));
  }
  for (auto slot : {CalendarStatements::DeleteEventTags, CalendarStatements::DeleteEventReminders}) {
    QV_ASSIGN_OR_RETURN(auto stmt, statements.get(slot));
    QV_TRY_DB(db::db_execute_one_str(*stmt, event_id));
  }
  return ok();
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
    CalendarStatements statements(conn);
    return sync_in_transaction(statements, workspace_id, name, location, subject_id, overwrite_local, items);
  });
}

}  // namespace quorvane_lib::commands::study::calendar_sources
