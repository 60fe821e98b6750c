/*
 * Reads the arguments of the calendar source commands, loads calendar text off the database lock
 * and hands the parsed items to the synchronisation. Import and refresh are coroutines that differ
 * in where the location comes from, typed or picked against stored. They meet in sync_answer,
 * which runs parse_and_sync as a blocking job. What crosses a suspension or a thread is owned, by
 * value or by shared pointer. List and delete run straight through under one lock, and whatever
 * changes a source marks the catalog and emits while that lock is still held.
 */
#include "commands/study/calendar_sources/calendar_commands.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "commands/recurrence/expand.h"
#include "commands/study/calendar_sources/fetch.h"
#include "commands/study/calendar_sources/sync.h"
#include "commands/study/ical/ical.h"
#include "commands/study/shared/study_changed.h"
#include "core/i18n.h"
#include "core/refusal.h"
#include "db/open.h"
#include "json/utf8.h"
#include "platform/dialogs/pickers.h"
#include "platform/runtime/channel.h"
#include "platform/runtime/runtime.h"
#include "platform/timezone/timezone.h"
#include "router/args.h"
#include "vault/task_catalog.h"
#include "vault/unicode.h"

namespace quorvane_lib::commands::study::calendar_sources {

namespace fs = std::filesystem;
namespace rt = platform::runtime;

namespace {

// The shared pointer that comes back is kept in the coroutine and in its jobs, so the database
// outlives a suspension. A state that was never registered becomes an error answer instead of a
// null dereference later.
Result<std::shared_ptr<db::Database>> database_of(const router::Call& call) {
  if (auto database = call.app()->states.get<db::Database>()) return database;
  return CommandError::shell("the database state is not registered");
}

// Import and refresh ask for the runtime before they open a picker or start any loading, so a call
// that could not be carried through ends early.
Result<std::shared_ptr<rt::Runtime>> runtime_of(const router::Call& call) {
  if (auto runtime = call.app()->states.get<rt::Runtime>()) return runtime;
  return CommandError::shell("the runtime is not running");
}

// The file the user picks, as location text; cancelling is refused.
rt::Task<Result<std::string>> pick_calendar_file() {
  // The picker answers through a callback, while this coroutine has to wait for it. A one-shot
  // channel joins the two: the callback sends the chosen paths and the coroutine is suspended on
  // the receiver until then.
  platform::dialogs::PickerRequest request;
  request.kind = platform::dialogs::PickerKind::Open;
  request.title = translate("dialog.picker.import_calendar");
  request.filters.push_back({"iCalendar", {"*.ics"}});
  auto [sender, receiver] = rt::make_oneshot<std::vector<fs::path>>();
  // The callback holds the sender through a shared pointer, so copies of the callback still send
  // on the same channel.
  auto shared_sender = std::make_shared<rt::OneshotSender<std::vector<fs::path>>>(std::move(sender));
  platform::dialogs::pick_paths_then(request, [shared_sender](std::vector<fs::path> paths) {
    shared_sender->send(std::move(paths));
  });
  std::optional<std::vector<fs::path>> picked = co_await receiver.recv();
  // No message at all and an empty list of paths both count as a cancelled choice, and the import
  // ends here with nothing loaded.
  if (!picked || picked->empty()) co_return refused("error.calendar_import_cancelled");
  const fs::path& chosen = picked->front();
  // The text is what the location and the error message carry, so it must be valid UTF-8. The
  // checks below look at the native path itself, which the replacement of bytes has not touched.
  const std::string text = json::to_valid_utf8(chosen.native());
  if (chosen.empty() || !chosen.is_absolute())
    co_return CommandError::invalid("calendar path: not a local path: " + text);
  co_return text;
}

// What the blocking job of an import or refresh synchronises.
struct SyncRequest {
  // The request owns its strings because the job runs on another thread, after the coroutine has
  // moved its own values away.
  std::string workspace_id;
  std::string name;
  // The stored form of the location. Together with the workspace it is the key by which the
  // synchronisation finds an existing source, so two spellings of one place must already have
  // become the same text.
  std::string location;
  std::optional<std::string> subject_id;
  // False keeps events that the user changed since the last synchronisation and counts them as
  // preserved; true replaces or removes them.
  bool overwrite_local = false;
  // A refresh: the source that must still exist under the lock.
  std::optional<std::string> source_id;
};

// The planner holds an all-day event's end as the midnight of its last day,
// or none for a single day, as its editor writes it; iCalendar ends one at
// the midnight after, which the planner would show as one more day.
void hold_last_days(std::vector<ical::ParsedCalendarItem>& items, const date::time_zone* zone) {
  for (ical::ParsedCalendarItem& item : items) {
    // Timed events keep their end as it came, and an all-day event without an end is already in
    // the planner's form.
    if (!item.all_day || !item.ends_at) continue;
    auto first = platform::timezone::to_local(zone, item.starts_at);
    // One millisecond is taken off so that an end at midnight falls on the day before it. An event
    // from 10 March to the midnight that opens 12 March gives 11 March as its last day.
    auto last = platform::timezone::to_local(zone, *item.ends_at - 1);
    // A time that has no local form leaves the item as the parser gave it.
    if (!first || !last) continue;
    const date::local_days first_day = date::floor<date::days>(*first);
    const date::local_days last_day = date::floor<date::days>(*last);
    // With a start on 10 March and an end at the midnight that opens 11 March, both days are 10
    // March, so the end goes. The comparison also takes in an end that lies before the start.
    if (last_day <= first_day) {
      item.ends_at.reset();
    } else if (auto midnight = recurrence::local_datetime_to_epoch_ms(zone, last_day, std::chrono::milliseconds{0})) {
      item.ends_at = *midnight;
    }
  }
}

// The items of a calendar text, which goes once they are read: the lock
// is then held without it.
Result<std::vector<ical::ParsedCalendarItem>> parse_taken(std::string text) {
  const date::time_zone* zone = platform::timezone::local_zone();
  QV_ASSIGN_OR_RETURN(auto items, ical::parse_icalendar(text, zone));
  hold_last_days(items, zone);
  return items;
}

// Parse, then under the lock: the synchronisation, the catalog mark and the
// change event, in one blocking job.
Result<CalendarSyncResult> parse_and_sync(const platform::shell::AppHandle& app, db::Database& database,
                                          const SyncRequest& request, std::string text) {
  // Parsing comes before the lock, so a large or faulty calendar does not keep other commands from
  // the database, and a parse error returns with nothing written.
  QV_ASSIGN_OR_RETURN(auto items, parse_taken(std::move(text)));
  QV_ASSIGN_OR_RETURN(auto guard, db::lock_database(database));
  sqlite3* conn = guard->get();
  // The source may have been deleted while its text was loading. Without this check the
  // synchronisation would find no source at the location and would create a new one, bringing back
  // what the user had removed.
  if (request.source_id) QV_TRY(get_calendar_source(conn, *request.source_id));
  QV_ASSIGN_OR_RETURN(auto result, sync_calendar_source(conn, request.workspace_id, request.name, request.location,
                                                        request.subject_id, request.overwrite_local, std::move(items)));
  // The mark and the event come after the synchronisation has returned its result, so an error
  // above skips both. The guard lives to the end of the function and covers them.
  vault::task_catalog::mark_catalog_changed(request.workspace_id);
  shared::emit_study_changed(app);
  return result;
}

// The parameters are taken by value because a coroutine keeps its parameters in its frame; a
// reference could point to something gone by the time the job is awaited.
rt::Task<router::Answer> sync_answer(std::shared_ptr<router::Call> call, std::shared_ptr<rt::Runtime> runtime,
                                     std::shared_ptr<db::Database> database, SyncRequest request, std::string text) {
  // The job holds the call and the database by shared pointer, since it uses the app and the
  // connection from its own thread. The lambda is mutable so that the text can be moved on to the
  // parser instead of being copied.
  auto job = runtime->spawn_blocking([call, database, request = std::move(request), text = std::move(text)]() mutable {
    return parse_and_sync(call->app(), *database, request, std::move(text));
  });
  QV_CO_ASSIGN_OR_RETURN(auto result, co_await job);
  co_return router::Answer::json(calendar_sync_result_to_json(result));
}

}  // namespace

rt::Task<router::Answer> import_calendar_source(std::shared_ptr<router::Call> call) {
  // The arguments are read before anything else, so a malformed call fails without a file dialog
  // ever opening.
  QV_CO_ASSIGN_OR_RETURN(auto workspace_id, router::read_arg<std::string>(*call, "workspaceId"));
  QV_CO_ASSIGN_OR_RETURN(auto name, router::read_arg<std::string>(*call, "name"));
  QV_CO_ASSIGN_OR_RETURN(auto location, router::read_optional_arg<std::string>(*call, "location"));
  QV_CO_ASSIGN_OR_RETURN(auto subject_id, router::read_optional_arg<std::string>(*call, "subjectId"));
  QV_CO_ASSIGN_OR_RETURN(auto overwrite, router::read_optional_arg<bool>(*call, "overwriteLocal"));
  QV_CO_ASSIGN_OR_RETURN(auto database, database_of(*call));
  QV_CO_ASSIGN_OR_RETURN(auto runtime, runtime_of(*call));

  // Spaces around a typed location are dropped, and a location that was left out ends as the same
  // empty text as a blank one.
  std::string typed = location.has_value() ? std::string(vault::trim(*location)) : std::string();
  if (typed.empty()) {
    QV_CO_ASSIGN_OR_RETURN(auto picked, co_await pick_calendar_file());
    typed = std::move(picked);
  }

  // The location's normal form and the text, off the lock.
  auto load = runtime->spawn_blocking([typed = std::move(typed)]() -> Result<std::pair<std::string, std::string>> {
    // Normalising before loading means that the text is read from the very location that will be
    // stored and used to find the source next time. A file typed by a relative path and later by
    // its absolute path therefore updates one source.
    QV_ASSIGN_OR_RETURN(auto stored, normalize_calendar_location(typed));
    QV_ASSIGN_OR_RETURN(auto text, fetch_calendar_url(stored));
    return std::pair(std::move(stored), std::move(text));
  });
  QV_CO_ASSIGN_OR_RETURN(auto loaded, co_await load);

  // The values stand in the order of the members of SyncRequest. The last one is empty because an
  // import may create its source, so there is none that has to exist already.
  SyncRequest request{std::move(workspace_id), std::move(name), std::move(loaded.first),
                      std::move(subject_id), overwrite.value_or(false), std::nullopt};
  co_return co_await sync_answer(call, runtime, database, std::move(request), std::move(loaded.second));
}

rt::Task<router::Answer> refresh_calendar_source(std::shared_ptr<router::Call> call) {
  QV_CO_ASSIGN_OR_RETURN(auto source_id, router::read_arg<std::string>(*call, "sourceId"));
  QV_CO_ASSIGN_OR_RETURN(auto overwrite, router::read_optional_arg<bool>(*call, "overwriteLocal"));
  QV_CO_ASSIGN_OR_RETURN(auto database, database_of(*call));
  QV_CO_ASSIGN_OR_RETURN(auto runtime, runtime_of(*call));

  // The source under a short lock, then its text off the lock.
  auto load = runtime->spawn_blocking(
      [database, id = source_id]() -> Result<std::pair<CalendarSource, std::string>> {
        // The source is declared outside the inner block because it has to outlive the guard,
        // whose block ends before the fetch. A slow server then holds up this job but not the
        // database.
        std::optional<CalendarSource> source;
        {
          QV_ASSIGN_OR_RETURN(auto guard, db::lock_database(*database));
          QV_ASSIGN_OR_RETURN(auto read, get_calendar_source(guard->get(), id));
          source = std::move(read);
        }
        QV_ASSIGN_OR_RETURN(auto text, fetch_calendar_url(source->location));
        return std::pair(std::move(*source), std::move(text));
      });
  QV_CO_ASSIGN_OR_RETURN(auto loaded, co_await load);

  CalendarSource& source = loaded.first;
  // The name and subject are those of the stored source, and the location is used as it stands
  // because it was normalised when it was imported. Giving the id is what turns on the existence
  // check in parse_and_sync.
  SyncRequest request{std::move(source.workspace_id), std::move(source.name), std::move(source.location),
                      std::move(source.subject_id), overwrite.value_or(false), std::move(source.id)};
  co_return co_await sync_answer(call, runtime, database, std::move(request), std::move(loaded.second));
}

router::Answer list_calendar_sources(router::Call& call) {
  QV_ASSIGN_OR_RETURN(auto database, call.state<db::Database>("database"));
  QV_ASSIGN_OR_RETURN(auto workspace_id, router::read_arg<std::string>(call, "workspaceId"));
  QV_ASSIGN_OR_RETURN(auto guard, db::lock_database(*database));
  sqlite3* conn = guard->get();
  auto ids = db::query_rows_sql(conn, "SELECT id FROM study_calendar_sources WHERE workspace_id=?1 ORDER BY name,id",
                                db::OneText{workspace_id}, [](const db::Row& r) { return db::row_text(r, 0); });
  if (!ids) return db::to_command_error(ids.error());
  // The prepared statements are shared by the whole loop, so the source query is compiled once for
  // the list. They are declared after the guard and so are finalised before the lock is released.
  CalendarStatements statements(conn);
  std::string out = "[";
  for (const std::string& id : *ids) {
    QV_ASSIGN_OR_RETURN(auto source, get_calendar_source(statements, id));
    // The text starts as "[", one character long, so the first source gets no comma and later ones
    // do. A workspace without sources answers "[]".
    if (out.size() > 1) out += ",";
    out += calendar_source_to_json(source);
  }
  return router::Answer::json(out + "]");
}

router::Answer delete_calendar_source(router::Call& call) {
  QV_ASSIGN_OR_RETURN(auto database, call.state<db::Database>("database"));
  QV_ASSIGN_OR_RETURN(auto source_id, router::read_arg<std::string>(call, "sourceId"));
  QV_ASSIGN_OR_RETURN(auto guard, db::lock_database(*database));
  sqlite3* conn = guard->get();
  // The row is read before it is deleted because its workspace is needed for the catalog mark
  // afterwards. It also makes an unknown id fail here, before any mark or event.
  QV_ASSIGN_OR_RETURN(auto source, get_calendar_source(conn, source_id));
  auto deleted = db::execute_sql(conn, "DELETE FROM study_calendar_sources WHERE id=?1", db::OneText{source_id});
  if (!deleted) return db::to_command_error(deleted.error());
  vault::task_catalog::mark_catalog_changed(source.workspace_id);
  shared::emit_study_changed(call.app());
  return router::Answer::null();
}

}  // namespace quorvane_lib::commands::study::calendar_sources
