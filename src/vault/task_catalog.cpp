/*
 * Keeps a JSON catalog file in each workspace's vault in step with the database and can rebuild an
 * empty database from those files. Changes are marked in a pending map with numbered stamps, and
 * each mark also moves a deadline that a background thread waits for. A pass then writes either
 * all tables or just the `pages` element of an existing file, and clears a mark only if its stamp
 * has not moved since the data was read. The same writing steps serve the synchronous flush, and
 * one lock keeps the two from writing at the same time.
 */
#include "vault/task_catalog.h"

#include <pthread.h>

#include <algorithm>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <sstream>
#include <system_error>
#include <thread>
#include <vector>

#include "core/atomic_file.h"
#include "core/i18n.h"
#include "db/open.h"
#include "db/settings.h"
#include "db/statement.h"
#include "db/stored_table.h"
#include "diagnostics/log.h"
#include "json/json.h"
#include "json/utf8.h"

namespace quorvane_lib::vault::task_catalog {

namespace fs = std::filesystem;
using commands::pdf_history::StoredTable;

namespace {

// Process-wide and never destroyed: the writer thread may still hold them
// while the process ends.
struct PendingMap {
  // Guards both the counter and the entries.
  std::mutex mutex;
  // Raised by one for every mark in any workspace, so no two marks share a stamp and comparing
  // stamps for equality is enough to notice a newer mark.
  std::uint64_t counter = 0;
  // The transparent comparison lets find() take a string_view without building a string.
  std::map<std::string, PendingEntry, std::less<>> entries;
};

PendingMap& pending() {
  static PendingMap* map = new PendingMap;
  return *map;
}

// The mutex guards `exists` and `timing`; `wake` tells the worker that the deadline has moved.
// `exists` stays false until start_task_catalog_export runs, and until then marks gather in the
// pending map without arming anything.
struct Schedule {
  std::mutex mutex;
  std::condition_variable wake;
  bool exists = false;
  ExportTiming timing;
};

Schedule& schedule() {
  static Schedule* s = new Schedule;
  return *s;
}

// Held for the whole of a catalog write, so that a flush and a background pass cannot interleave
// on the same file. export_pass takes it while holding the database lock, so code that holds this
// lock must not go on to wait for the database lock.
std::mutex& catalog_write_lock() {
  static std::mutex* m = new std::mutex;
  return *m;
}

// `set` receives the entry and a fresh stamp while the map is locked, and the returned copy is
// taken under the same lock, so it shows exactly the state this mark produced.
template <class Set>
PendingEntry mark(std::string_view workspace_id, Set set) {
  PendingEntry result;
  {
    PendingMap& map = pending();
    std::lock_guard lock(map.mutex);
    auto it = map.entries.find(workspace_id);
    if (it == map.entries.end()) it = map.entries.emplace(std::string(workspace_id), PendingEntry{}).first;
    set(it->second, ++map.counter);
    result = it->second;
  }
  // The schedule lock is never taken while the pending-map lock is held.
  schedule_catalog_export();
  return result;
}

// Restamps the entry just before a write and returns the copy that the write is later cleared
// against. It does not call schedule_catalog_export: a pass that armed a new deadline for its own
// marks would keep starting further passes.
PendingEntry mark_quietly(std::string_view workspace_id, bool full) {
  PendingMap& map = pending();
  std::lock_guard lock(map.mutex);
  PendingEntry& entry = map.entries[std::string(workspace_id)];
  // Setting the flag matters when a pages request has been raised to a full write: if that write
  // fails, the entry still asks for the whole catalog.
  if (full) {
    entry.full = true;
    entry.full_stamp = ++map.counter;
  } else {
    entry.pages = true;
    entry.pages_stamp = ++map.counter;
  }
  return entry;
}

CommandError invalid_key(std::string_view key, std::string_view detail = {}) {
  std::string d(detail);
  return CommandError::invalid(translate(key, {{"detail", d}}));
}

Result<std::string> read_vault_path(sqlite3* handle, std::string_view workspace_id) {
  auto path = db::query_one_sql<db::TextColumn>(handle, "SELECT vault_path FROM workspaces WHERE id = ?1",
                                                db::OneText{workspace_id});
  if (!path) return db::to_command_error(path.error());
  return std::move(path).value();
}

// Has three outcomes: the text, an empty optional when there is no such file, and an error when
// the file is there but cannot be read.
Result<std::optional<std::string>> read_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary | std::ios::ate);
  if (!in) {
    std::error_code ec;
    // symlink_status looks at the link itself, so a link whose target is gone is reported as an
    // error and not as an absent file.
    if (!fs::exists(fs::symlink_status(file, ec))) return std::optional<std::string>();
    return CommandError::io("cannot open " + json::to_valid_utf8(file.string()));
  }
  // One read of the whole file: catalogs run to megabytes.
  const std::streamoff size = in.tellg();
  std::string text;
  if (size > 0) {
    text.resize(static_cast<std::size_t>(size));
    in.seekg(0);
    in.read(text.data(), size);
  }
  // A file that shrank after its size was taken gives fewer bytes than asked for; the count check
  // turns that into an error instead of handing on text padded with zero bytes.
  if (in.bad() || (size > 0 && in.gcount() != size)) return CommandError::io("cannot read " + json::to_valid_utf8(file.string()));
  return std::optional<std::string>(std::move(text));
}

// Only the name is mapped, because the rewrite of a catalog copies the other elements as bytes and
// never needs their columns or rows.
struct TableName {
  std::string table;
};

auto json_mapping(json::tag<TableName>) {
  return json::record<TableName>("StoredTable", json::field("table", &TableName::table));
}

}  // namespace

// ---------------------------------------------------------------------------
// Pending map

PendingEntry mark_catalog_changed(std::string_view workspace_id) {
  // Asks for every table to be written again. A pages request that is already waiting keeps its
  // own flag and stamp.
  return mark(workspace_id, [](PendingEntry& entry, std::uint64_t stamp) {
    entry.full = true;
    entry.full_stamp = stamp;
  });
}

// Asks only for the `pages` element to be replaced, which spares reading the other tables. It does
// not weaken a full request that is already waiting.
PendingEntry mark_catalog_pages_changed(std::string_view workspace_id) {
  return mark(workspace_id, [](PendingEntry& entry, std::uint64_t stamp) {
    entry.pages = true;
    entry.pages_stamp = stamp;
  });
}

// Returns a copy, so callers can walk it while other threads go on marking and clearing. An entry
// may thus be outdated by the time it is reached, which is why the writers look it up again by id.
std::map<std::string, PendingEntry, std::less<>> pending_catalog_entries() {
  PendingMap& map = pending();
  std::lock_guard lock(map.mutex);
  return map.entries;
}

std::optional<PendingEntry> pending_catalog_entry(std::string_view workspace_id) {
  PendingMap& map = pending();
  std::lock_guard lock(map.mutex);
  auto it = map.entries.find(workspace_id);
  if (it == map.entries.end()) return std::nullopt;
  return it->second;
}

// Drops only what the write covered. If the write took full_stamp 8 and a change during it set 9,
// the stamps differ and the entry stays pending for the next pass.
void clear_after_full_write(std::string_view workspace_id, const PendingEntry& taken) {
  PendingMap& map = pending();
  std::lock_guard lock(map.mutex);
  auto it = map.entries.find(workspace_id);
  if (it == map.entries.end()) return;
  PendingEntry& entry = it->second;
  if (taken.full && entry.full_stamp == taken.full_stamp) entry.full = false;
  // A full write contains the pages too, so it also settles a pages request, provided that request
  // was already there when the entry was taken.
  if (entry.pages && taken.pages && entry.pages_stamp == taken.pages_stamp) entry.pages = false;
  if (!entry.full && !entry.pages) map.entries.erase(it);
}

// Leaves the full flag alone: replacing the pages brings no other table up to date, so a full
// request has to survive it.
void clear_after_pages_refresh(std::string_view workspace_id, const PendingEntry& taken) {
  PendingMap& map = pending();
  std::lock_guard lock(map.mutex);
  auto it = map.entries.find(workspace_id);
  if (it == map.entries.end()) return;
  PendingEntry& entry = it->second;
  if (entry.pages && taken.pages && entry.pages_stamp == taken.pages_stamp) entry.pages = false;
  if (!entry.full && !entry.pages) map.entries.erase(it);
}

#ifdef QUORVANE_TEST_HOOKS
// The counter keeps running, so a copy taken before the clearing cannot match a later mark.
void clear_pending_catalog_entries() {
  PendingMap& map = pending();
  std::lock_guard lock(map.mutex);
  map.entries.clear();
}
#endif

// ---------------------------------------------------------------------------
// Timing

void arm_deadline(ExportTiming& timing, Clock::time_point now) { timing.deadline = now + kDebounce; }

// The later of the deadline and the last start plus kSpacing. If kSpacing were 30 seconds, a last
// start at second 100 and a deadline at 110 would give 130, while a deadline at 140 would stand as
// it is. No deadline means that there is nothing to start.
std::optional<Clock::time_point> pass_start_time(const ExportTiming& timing) {
  if (!timing.deadline) return std::nullopt;
  if (timing.last_pass_start) return std::max(*timing.deadline, *timing.last_pass_start + kSpacing);
  return timing.deadline;
}

// The deadline is dropped when the pass begins, not when it ends, so a change made during the pass
// can arm a new one that is not lost.
void note_pass_start(ExportTiming& timing, Clock::time_point now) {
  timing.deadline.reset();
  timing.last_pass_start = now;
}

// A deadline that is already set comes from a change made during the failed pass; it brings the
// next attempt by itself and is not overwritten.
void note_pass_failure(ExportTiming& timing, Clock::time_point now) {
  if (!timing.deadline) timing.deadline = now + kRetry;
}

// Each call moves the deadline to kDebounce from now, so a burst of changes leads to one pass
// after the last of them.
void schedule_catalog_export() {
  Schedule& s = schedule();
  {
    std::lock_guard lock(s.mutex);
    if (!s.exists) return;
    arm_deadline(s.timing, Clock::now());
  }
  // Notified after the mutex is released, so the woken worker does not run straight into a held
  // lock.
  s.wake.notify_all();
}

// ---------------------------------------------------------------------------
// Tables

const std::array<CatalogTable, 29>& catalog_tables() {
  // The order here is the order of the elements in a full catalog, and the same list limits which
  // tables a restore accepts. ?1 is the workspace id; tables without a workspace column are
  // reached through their parent rows. The two ink tables take only pages of type 'pdf'. A new
  // table needs the array size raised here and in the return type.
  static const std::array<CatalogTable, 29> tables = {{
      {"workspaces", "id = ?1"},
      {"pages", "workspace_id = ?1"},
      {"assets", "workspace_id = ?1"},
      {"study_terms", "workspace_id = ?1"},
      {"study_subjects", "workspace_id = ?1"},
      {"study_grades", "subject_id IN (SELECT id FROM study_subjects WHERE workspace_id = ?1)"},
      {"study_assignments", "workspace_id = ?1"},
      {"study_tags", "workspace_id = ?1"},
      {"study_assignment_tags", "assignment_id IN (SELECT id FROM study_assignments WHERE workspace_id = ?1)"},
      {"study_events", "workspace_id = ?1"},
      {"study_event_tags", "event_id IN (SELECT id FROM study_events WHERE workspace_id = ?1)"},
      {"study_reminders",
       "assignment_id IN (SELECT id FROM study_assignments WHERE workspace_id = ?1) OR event_id IN (SELECT id FROM "
       "study_events WHERE workspace_id = ?1)"},
      {"study_calendar_sources", "workspace_id = ?1"},
      {"study_calendar_items", "source_id IN (SELECT id FROM study_calendar_sources WHERE workspace_id = ?1)"},
      {"study_time_slots", "workspace_id = ?1"},
      {"study_timetable_entries", "workspace_id = ?1"},
      {"study_timetable_entry_slots", "entry_id IN (SELECT id FROM study_timetable_entries WHERE workspace_id = ?1)"},
      {"study_timetable_entry_events", "entry_id IN (SELECT id FROM study_timetable_entries WHERE workspace_id = ?1)"},
      {"study_days_off", "workspace_id = ?1"},
      {"ink_layers", "page_id IN (SELECT id FROM pages WHERE workspace_id = ?1 AND page_type = 'pdf')"},
      {"ink_strokes",
       "layer_id IN (SELECT l.id FROM ink_layers l JOIN pages p ON p.id = l.page_id WHERE p.workspace_id = ?1 AND "
       "p.page_type = 'pdf')"},
      {"search_documents", "workspace_id = ?1"},
      {"pdf_annotations", "page_id IN (SELECT id FROM pages WHERE workspace_id = ?1)"},
      {"pdf_inserted_pages", "asset_id IN (SELECT id FROM assets WHERE workspace_id = ?1)"},
      {"pdf_versions", "page_id IN (SELECT id FROM pages WHERE workspace_id = ?1)"},
      {"task_document_files", "workspace_id = ?1"},
      {"task_document_links", "workspace_id = ?1"},
      {"user_templates", "workspace_id = ?1"},
      {"library_elements", "workspace_id = ?1"},
  }};
  return tables;
}

namespace {

// The views point into the static table list, so they stay valid for the life of the process.
const std::vector<std::string_view>& allowed_tables() {
  static const std::vector<std::string_view> names = [] {
    std::vector<std::string_view> out;
    for (const auto& t : catalog_tables()) out.push_back(t.table);
    return out;
  }();
  return names;
}

}  // namespace

// ---------------------------------------------------------------------------
// Writing

Result<TargetState> task_catalog_target_state(sqlite3* handle, std::string_view workspace_id, bool full) {
  // A workspace that is missing or marked deleted gets no catalog, whatever was asked for.
  auto live = db::query_one_sql<db::BoolColumn>(
      handle, "SELECT EXISTS(SELECT 1 FROM workspaces WHERE id = ?1 AND deleted_at IS NULL)", db::OneText{workspace_id});
  if (!live) return db::to_command_error(live.error());
  if (!live.value()) return TargetState::Skip;
  auto vault = read_vault_path(handle, workspace_id);
  if (!vault) return std::move(vault).error();
  std::error_code ec;
  // Without a file there is nothing to replace the pages in, so even a pages request becomes a
  // full write. That first file is made only once the workspace has an assignment; with none the
  // answer is Skip.
  if (!fs::exists(fs::path(vault.value()) / kCatalogFileName, ec)) {
    auto any = db::query_one_sql<db::BoolColumn>(
        handle, "SELECT EXISTS(SELECT 1 FROM study_assignments WHERE workspace_id = ?1)", db::OneText{workspace_id});
    if (!any) return db::to_command_error(any.error());
    return any.value() ? TargetState::Full : TargetState::Skip;
  }
  return full ? TargetState::Full : TargetState::Pages;
}

// The tables are read by separate queries, so they match each other only if the caller's handle
// already sits in a read transaction, as export_pass arranges. The result is one JSON array with
// an element per table.
Result<void> snapshot_workspace_catalog(sqlite3* handle, std::string_view workspace_id, const PendingEntry& taken) {
  auto vault = read_vault_path(handle, workspace_id);
  if (!vault) return std::move(vault).error();
  std::string out = "[";
  bool first = true;
  for (const CatalogTable& t : catalog_tables()) {
    auto table = commands::pdf_history::snapshot_table_rows(handle, t.table, t.filter, workspace_id);
    if (!table) return db::to_command_error(table.error());
    if (!first) out += ',';
    first = false;
    out += json::to_compact_string(table.value());
  }
  out += ']';
  // The mark is cleared only after the file has been written; an error returns before that and
  // leaves the workspace pending.
  QV_TRY(write_file_atomically(fs::path(vault.value()) / kCatalogFileName, out));
  clear_after_full_write(workspace_id, taken);
  return ok();
}

namespace {

// A quick pass over a well-formed catalog: each element's byte span and
// table name, without building a tree. Anything unusual answers none, and
// the full reader then gives the precise fault.
struct Skim {
  std::string_view text;
  // Moves only forward. A failed step does not restore it, so after a false answer the whole skim
  // has to be given up.
  std::size_t at = 0;

  void ws() {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\n' || text[at] == '\r' || text[at] == '\t')) ++at;
  }
  bool eat(char c) {
    ws();
    if (at < text.size() && text[at] == c) {
      ++at;
      return true;
    }
    return false;
  }
  static bool hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
  // A string; `plain` tells whether it had no escapes.
  bool string(bool& plain) {
    ws();
    if (at >= text.size() || text[at] != '"') return false;
    plain = true;
    // An accepted escape leaves `at` on its last character, and the step of this loop then moves
    // past it.
    for (++at; at < text.size(); ++at) {
      // Runs of ordinary bytes are passed over at once.
      while (at < text.size() && static_cast<unsigned char>(text[at]) >= 0x20 && text[at] != '"' && text[at] != '\\') ++at;
      if (at >= text.size()) return false;
      unsigned char c = static_cast<unsigned char>(text[at]);
      if (c == '"') {
        ++at;
        return true;
      }
      // JSON does not allow raw control bytes inside a string.
      if (c < 0x20) return false;
      if (c == '\\') {
        plain = false;
        if (++at >= text.size()) return false;
        char e = text[at];
        if (e == 'u') {
          for (int k = 0; k < 4; ++k)
            if (++at >= text.size() || !hex(text[at])) return false;
        } else if (std::string_view("\"\\/bfnrt").find(e) == std::string_view::npos) {
          return false;
        }
      }
    }
    return false;
  }
  bool digits() {
    std::size_t from = at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
    return at > from;
  }
  // The caller has checked that a character is there. After a leading zero no further digit is
  // taken: for `012` this stops at the 1, and the caller then fails because neither a comma nor a
  // closing bracket follows.
  bool number() {
    if (text[at] == '-') ++at;
    if (at < text.size() && text[at] == '0') ++at;
    else if (!digits()) return false;
    if (at < text.size() && text[at] == '.') {
      ++at;
      if (!digits()) return false;
    }
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
      ++at;
      if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
      if (!digits()) return false;
    }
    return true;
  }
  // Steps over one value of any kind. The depth limit bounds the recursion; skim_catalog starts at
  // 2, since the outer array and the element's object are already open around the value.
  bool value(int depth) {
    ws();
    if (at >= text.size() || depth > 127) return false;
    char c = text[at];
    bool plain;
    if (c == '"') return string(plain);
    if (c == '{' || c == '[') {
      ++at;
      const char close = c == '{' ? '}' : ']';
      if (eat(close)) return true;
      do {
        // After a comma another member or item is required, so a trailing comma as in `[1,]` is
        // refused.
        if (c == '{' && !(string(plain) && eat(':'))) return false;
        if (!value(depth + 1)) return false;
      } while (eat(','));
      return eat(close);
    }
    for (std::string_view word : {"true", "false", "null"})
      if (text.substr(at, word.size()) == word) {
        at += word.size();
        return true;
      }
    return (c == '-' || (c >= '0' && c <= '9')) && number();
  }
};

// A half-open byte range into the catalog text plus the table name; it is meaningful only together
// with the very text it was taken from.
struct SkimmedElement {
  std::size_t begin = 0, end = 0;
  std::string table;
};

std::optional<std::vector<SkimmedElement>> skim_catalog(std::string_view text) {
  // The skim itself looks only at ASCII syntax, and the spans are later copied unchanged into the
  // new file, so the encoding has to be checked up front.
  if (!json::is_valid_utf8(text)) return std::nullopt;
  Skim k{text};
  std::vector<SkimmedElement> out;
  if (!k.eat('[')) return std::nullopt;
  if (!k.eat(']')) {
    do {
      k.ws();
      SkimmedElement element;
      // Taken after the white space, so the span starts exactly at the opening brace.
      element.begin = k.at;
      if (!k.eat('{')) return std::nullopt;
      bool found = false;
      if (!k.eat('}')) {
        do {
          bool plain;
          k.ws();
          std::size_t key_at = k.at;
          // A key with escapes might spell `table` only once decoded, so it is left to the full
          // reader.
          if (!k.string(plain) || !plain || !k.eat(':')) return std::nullopt;
          std::string_view key = text.substr(key_at + 1, k.at - key_at - 1);
          // The slice runs from after the opening quote through the colon. For `"rows":` it is
          // `rows":`, and cutting at the last quote leaves `rows`, also when white space stands
          // before the colon.
          key = key.substr(0, key.rfind('"'));
          k.ws();
          std::size_t value_at = k.at;
          if (key == "table") {
            if (found || !k.string(plain) || !plain) return std::nullopt;
            // Here `at` is just past the closing quote: for `"pages"` starting at 10 it is 17, and
            // 17 - 10 - 2 gives the five characters of the name.
            element.table = std::string(text.substr(value_at + 1, k.at - value_at - 2));
            found = true;
          } else if (!k.value(2)) {
            return std::nullopt;
          }
        } while (k.eat(','));
        if (!k.eat('}')) return std::nullopt;
      }
      if (!found) return std::nullopt;
      element.end = k.at;
      out.push_back(std::move(element));
    } while (k.eat(','));
    if (!k.eat(']')) return std::nullopt;
  }
  k.ws();
  if (k.at != text.size()) return std::nullopt;
  return out;
}

// The precise fault of a catalog the quick pass did not take.
Result<std::vector<SkimmedElement>> read_catalog_elements(const std::string& body) {
  // An empty answer from the skim is not yet an error: a catalog with an escaped key, for example,
  // can still pass the full reader below.
  if (auto quick = skim_catalog(body)) return std::move(*quick);
  json::Document doc = json::parse_document(body, json::Input::Bytes);
  if (!doc.root || doc.fault) {
    std::string detail = doc.fault ? json::Error{*doc.fault, json::position_at(body, doc.fault_at)}.text() : "empty";
    return invalid_key("error.task_catalog.read", detail);
  }
  if (!doc.root->is_array()) return invalid_key("error.task_catalog.read", "expected a sequence");
  std::vector<SkimmedElement> out;
  for (const json::Value& item : doc.root->items) {
    // The full reader yields the same kind of byte spans as the skim, so the caller need not know
    // which of the two ran.
    auto name = json::read<TableName>(doc, item);
    if (!name) return invalid_key("error.task_catalog.read_table", name.error().text());
    out.push_back({item.begin, item.end, std::move(name).value().table});
  }
  return out;
}

}  // namespace

// Despite its name this rewrites the file: the `pages` element is replaced with fresh rows and the
// others keep their bytes. `[{A}, {pages}, {B}]` becomes `[{A},{new pages},{B}]`.
Result<void> read_task_catalog(sqlite3* handle, std::string_view workspace_id, const PendingEntry& taken) {
  auto vault = read_vault_path(handle, workspace_id);
  if (!vault) return std::move(vault).error();
  const fs::path file = fs::path(vault.value()) / kCatalogFileName;
  auto text = read_file(file);
  if (!text) return std::move(text).error();
  if (!text.value()) return ok();  // stays pending
  const std::string& body = *text.value();

  auto elements = read_catalog_elements(body);
  if (!elements) return std::move(elements).error();
  // Exactly one `pages` element is required. With none or several there is no single place for the
  // new rows, so the file is left untouched and the entry stays pending.
  std::optional<std::size_t> pages_at;
  for (std::size_t i = 0; i < elements.value().size(); ++i) {
    if (elements.value()[i].table == "pages") {
      if (pages_at) return CommandError::invalid(translate("error.task_catalog.duplicate_pages"));
      pages_at = i;
    }
  }
  if (!pages_at) return CommandError::invalid(translate("error.task_catalog.no_pages"));

  auto pages = commands::pdf_history::snapshot_table_rows(handle, "pages", "workspace_id = ?1", workspace_id);
  if (!pages) return db::to_command_error(pages.error());
  std::string out = "[";
  out.reserve(body.size() + 64);
  for (std::size_t i = 0; i < elements.value().size(); ++i) {
    if (i) out += ',';
    const SkimmedElement& item = elements.value()[i];
    if (i == *pages_at) out += json::to_compact_string(pages.value());
    else out.append(body, item.begin, item.end - item.begin);
  }
  out += ']';
  QV_TRY(write_file_atomically(file, out));
  clear_after_pages_refresh(workspace_id, taken);
  return ok();
}

namespace {

// One pending workspace on `handle`: decided, then written or cleared.
Result<void> write_one(sqlite3* decide_on, sqlite3* read_from, std::string_view id, const PendingEntry& entry) {
  auto state = task_catalog_target_state(decide_on, id, entry.full);
  if (!state) return std::move(state).error();
  if (state.value() == TargetState::Skip) {
    // Nothing is to be written, so both flags are dropped, unless a newer mark has changed their
    // stamps since the entry was read.
    clear_after_full_write(id, entry);
    return ok();
  }
  bool full = state.value() == TargetState::Full;
  // Stamped before the data is read: a mark made after this point differs from `taken` and
  // outlives the clearing.
  PendingEntry taken = mark_quietly(id, full);
  return full ? snapshot_workspace_catalog(read_from, id, taken) : read_task_catalog(read_from, id, taken);
}

}  // namespace

// Writes everything pending on the caller's thread and handle, without waiting for a deadline. The
// first error ends the loop, and the workspaces not reached stay pending.
Result<void> flush_task_catalog(sqlite3* handle) {
  std::lock_guard write_lock(catalog_write_lock());
  for (const auto& [id, _] : pending_catalog_entries()) {
    // Looked up again because the entry may have been cleared since the copy was made.
    auto entry = pending_catalog_entry(id);
    if (!entry) continue;
    QV_TRY(write_one(handle, handle, id, *entry));
  }
  return ok();
}

Result<void> write_catalog_clean_exit(sqlite3* handle, bool clean) {
  return db::write_global_setting(handle, "__task_catalog_clean_exit", clean ? "true" : "false");
}

Result<void> check_catalog_clean_exit(sqlite3* handle) {
  auto value = db::read_global_setting(handle, "__task_catalog_clean_exit");
  if (!value) return std::move(value).error();
  // A missing setting counts like "false": the last run may have ended with marks that existed
  // only in memory, so every live workspace is marked for a full write.
  if (value.value() != std::optional<std::string>("true")) {
    auto stmt = db::prepare(handle, "SELECT id FROM workspaces WHERE deleted_at IS NULL");
    if (!stmt) return db::to_command_error(stmt.error());
    auto rows = db::db_query_rows(stmt.value(), db::NoParams{});
    if (!rows) return db::to_command_error(rows.error());
    std::vector<std::string> ids;
    for (;;) {
      auto row = rows.value().next();
      if (!row) return db::to_command_error(row.error());
      if (!row.value()) break;
      auto id = db::row_text(*row.value(), 0);
      if (!id) return db::to_command_error(id.error());
      ids.push_back(std::move(id).value());
    }
    // Marked only after the whole list has been read, so an error on the way leaves no workspace
    // marked.
    for (const auto& id : ids) mark_catalog_changed(id);
  }
  // Set to false for the running session. Unless write_catalog_clean_exit later records true, the
  // next start marks all workspaces again.
  return write_catalog_clean_exit(handle, false);
}

// ---------------------------------------------------------------------------
// Restore

namespace {

// Owns its rows, so it can be inserted a second time after its first transaction was rolled back.
struct RestoreItem {
  fs::path file;
  std::string workspace_id;
  std::vector<StoredTable> tables;
};

// Checks the catalog text against the database schema and the known table names, then requires a
// single workspace row with an id and a vault path. Nothing is written to the database here.
Result<RestoreItem> prepare_restore(sqlite3* handle, const fs::path& folder, const fs::path& file, const std::string& text) {
  auto checked = commands::pdf_history::check_stored_table_schema(handle, text, allowed_tables());
  if (!checked) return std::move(checked).error();
  RestoreItem item{file, {}, std::move(checked).value()};
  StoredTable* workspaces = nullptr;
  for (auto& t : item.tables)
    if (t.table == "workspaces") workspaces = &t;
  if (!workspaces) return CommandError::invalid(translate("error.task_catalog.no_workspace"));
  if (workspaces->rows.size() != 1) return CommandError::invalid(translate("error.task_catalog.one_workspace"));
  auto column = [&](std::string_view name) -> std::optional<std::size_t> {
    for (std::size_t i = 0; i < workspaces->columns.size(); ++i)
      if (workspaces->columns[i] == name) return i;
    return std::nullopt;
  };
  auto vault_column = column("vault_path");
  if (!vault_column) return CommandError::invalid(translate("error.task_catalog.no_vault_path"));
  auto id_column = column("id");
  if (!id_column) return CommandError::invalid(translate("error.task_catalog.no_workspace_id"));
  auto& row = workspaces->rows.front();
  // Alternative 3 of a stored cell is the text one, which the std::get below depends on.
  if (row[*id_column].index() != 3) return CommandError::invalid(translate("error.task_catalog.invalid_workspace_id"));
  item.workspace_id = std::get<3>(row[*id_column]);
  // The stored path gives way to the folder in which the catalog was found, so a vault that has
  // been moved is restored with its present location.
  row[*vault_column] = json::to_valid_utf8(folder.string());
  return item;
}

// The reminders that a catalog without a reminder table had in `remind_at`.
constexpr std::string_view kRebuildAssignmentReminders =
    "INSERT INTO study_reminders (id, assignment_id, event_id, offset_minutes, offset_unit, remind_at, created_at) "
    "SELECT 'reminder-a-' || id, id, NULL, "
    "CASE WHEN relative THEN (due_at - remind_at) / 60000 END, "
    "CASE WHEN relative THEN CASE WHEN (due_at - remind_at) % 3600000 = 0 THEN 'hours' ELSE 'minutes' END END, "
    "CASE WHEN relative THEN NULL ELSE remind_at END, updated_at "
    "FROM (SELECT a.id, a.remind_at, a.due_at, a.updated_at, "
    "a.due_at IS NOT NULL AND a.remind_at <= a.due_at AND (a.due_at - a.remind_at) % 60000 = 0 AS relative "
    "FROM study_assignments a WHERE a.remind_at IS NOT NULL AND a.workspace_id = ?1 "
    "AND NOT EXISTS (SELECT 1 FROM study_reminders r WHERE r.assignment_id = a.id))";
// Times are in milliseconds. A reminder 7200000 before the start becomes offset 120 with the unit
// 'hours'; one 5400000 before becomes 90 with 'minutes', so the offset itself is in minutes either
// way. Without a start time, with a reminder after the start, or with a gap that is not whole
// minutes, the absolute time is kept instead.
constexpr std::string_view kRebuildEventReminders =
    "INSERT INTO study_reminders (id, assignment_id, event_id, offset_minutes, offset_unit, remind_at, created_at) "
    "SELECT 'reminder-e-' || id, NULL, id, "
    "CASE WHEN relative THEN (starts_at - remind_at) / 60000 END, "
    "CASE WHEN relative THEN CASE WHEN (starts_at - remind_at) % 3600000 = 0 THEN 'hours' ELSE 'minutes' END END, "
    "CASE WHEN relative THEN NULL ELSE remind_at END, updated_at "
    "FROM (SELECT e.id, e.remind_at, e.starts_at, e.updated_at, "
    "e.starts_at IS NOT NULL AND e.remind_at <= e.starts_at AND (e.starts_at - e.remind_at) % 60000 = 0 AS relative "
    "FROM study_events e WHERE e.remind_at IS NOT NULL AND e.workspace_id = ?1 "
    "AND NOT EXISTS (SELECT 1 FROM study_reminders r WHERE r.event_id = e.id))";

// ForeignKey is kept apart from the errors because it can resolve itself once another workspace
// has been restored.
enum class Outcome { Committed, ForeignKey };

// Puts one workspace into the database in a transaction of its own, so a failure leaves none of
// its rows behind.
Result<Outcome> insert_catalog(sqlite3* handle, const RestoreItem& item) {
  if (auto b = db::run_statement(handle, "BEGIN IMMEDIATE"); !b) return db::to_command_error(b.error());
  auto fail = [&](CommandError e) -> Result<Outcome> {
    db::run_statement(handle, "ROLLBACK");
    return e;
  };
  // Moves the foreign key checks to COMMIT, so tables may be inserted in any order. SQLite
  // switches this off again when the transaction ends, so it has to be set inside each one.
  if (auto d = db::run_statement(handle, "PRAGMA defer_foreign_keys = ON"); !d) return fail(db::to_command_error(d.error()));
  bool has_reminders = false;
  for (const StoredTable& t : item.tables) {
    // The presence of the table decides, not its rows: a catalog with an empty reminder table gets
    // no rebuilt reminders.
    if (t.table == "study_reminders") has_reminders = true;
    if (auto done = commands::pdf_history::insert_stored_table_rows(handle, t); !done)
      return fail(db::to_command_error(done.error()));
  }
  if (!has_reminders) {
    for (auto sql : {kRebuildAssignmentReminders, kRebuildEventReminders})
      if (auto done = db::execute_sql(handle, sql, db::OneText{item.workspace_id}); !done)
        return fail(db::to_command_error(done.error()));
  }
  auto committed = db::run_statement(handle, "COMMIT");
  if (!committed) {
    const bool foreign_key = committed.error().code == SQLITE_CONSTRAINT_FOREIGNKEY;
    // A COMMIT refused for a foreign key leaves the transaction open, so it has to be rolled back
    // before the handle can begin another.
    db::run_statement(handle, "ROLLBACK");
    if (foreign_key) return Outcome::ForeignKey;
    return db::to_command_error(committed.error());
  }
  return Outcome::Committed;
}

}  // namespace

// Runs only on a database without any workspace row; rows marked deleted count as well.
// `failed_file` may be null and is set only for an error that belongs to one catalog. Workspaces
// committed before an error stay in the database.
Result<void> restore_task_catalog(sqlite3* handle, const fs::path& vaults, fs::path* failed_file) {
  auto count = db::query_one_sql<db::IntColumn>(handle, "SELECT COUNT(*) FROM workspaces", db::NoParams{});
  if (!count) return db::to_command_error(count.error());
  if (count.value() != 0) return ok();

  std::error_code ec;
  fs::directory_iterator it(vaults, ec);
  if (ec) return CommandError::io(ec.message());
  std::vector<RestoreItem> retry;
  auto failed = [&](const fs::path& file, CommandError error) -> Result<void> {
    if (failed_file) *failed_file = file;
    return error;
  };
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return CommandError::io(ec.message());
    auto status = it->symlink_status(ec);
    if (ec) return CommandError::io(ec.message());
    if (!fs::is_directory(status)) continue;  // links to folders too
    fs::path folder = fs::canonical(it->path(), ec);
    if (ec) return CommandError::io(ec.message());
    const fs::path file = folder / kCatalogFileName;
    if (!fs::exists(fs::symlink_status(file, ec))) continue;
    auto text = read_file(file);
    if (!text) return failed(file, std::move(text).error());
    // The file can vanish between the check above and the read; that is treated like a folder
    // without a catalog.
    if (!text.value()) continue;
    auto item = prepare_restore(handle, folder, file, *text.value());
    if (!item) return failed(file, std::move(item).error());
    auto outcome = insert_catalog(handle, item.value());
    if (!outcome) return failed(file, std::move(outcome).error());
    if (outcome.value() == Outcome::ForeignKey) {
      // It may name rows of a workspace that comes later in the listing.
      retry.push_back(std::move(item).value());
      continue;
    }
    // The restored rows may differ from the file, in the vault path or in rebuilt reminders, so
    // the catalog is due for a full write.
    mark_catalog_changed(item.value().workspace_id);
  }
  // By now every other catalog has been inserted. Each item gets one more attempt, and a second
  // foreign key failure ends the restore.
  for (const RestoreItem& item : retry) {
    auto outcome = insert_catalog(handle, item);
    if (!outcome) return failed(item.file, std::move(outcome).error());
    if (outcome.value() == Outcome::ForeignKey)
      return failed(item.file, CommandError::database("FOREIGN KEY constraint failed"));
    mark_catalog_changed(item.workspace_id);
  }
  return ok();
}

// ---------------------------------------------------------------------------
// The writer thread

namespace {

// Owns a connection that is kept from pass to pass. close() resets the handle, which makes the
// next pass open a new one.
struct Reader {
  sqlite3* handle = nullptr;
  ~Reader() { close(); }
  void close() {
    if (handle) sqlite3_close_v2(handle);
    handle = nullptr;
  }
};

Result<void> open_reader(Reader& reader, const fs::path& path) {
  sqlite3* handle = nullptr;
  // NOMUTEX means that the connection must not be used by two threads at once; each Reader stays
  // with the thread that runs the pass.
  int rc = sqlite3_open_v2(path.c_str(), &handle, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    // SQLite usually returns a handle even when opening fails; it carries the message and still
    // has to be closed.
    std::string message = handle ? sqlite3_errmsg(handle) : sqlite3_errstr(rc);
    if (handle) sqlite3_close_v2(handle);
    return CommandError::database(message);
  }
  sqlite3_busy_timeout(handle, 5000);
  reader.handle = handle;
  return ok();
}

// Works with two connections: the shared one, under the database lock, decides what to write, and
// the reader supplies the rows after that lock is released. Commands are therefore held up only
// for the short deciding part and not while the file is written.
Result<void> export_pass(db::Database& database, Reader& reader) {
  if (!reader.handle) QV_TRY(open_reader(reader, database.path));
  std::vector<std::string> ids;
  for (const auto& [id, _] : pending_catalog_entries()) ids.push_back(id);
  for (const std::string& id : ids) {
    // Taken anew for each workspace, so waiting commands get a turn in between.
    auto locked = db::lock_database(database);
    if (!locked) return std::move(locked).error();
    std::optional<db::DatabaseGuard> guard(std::move(locked).value());
    auto entry = pending_catalog_entry(id);
    if (!entry) continue;
    auto state = task_catalog_target_state((*guard)->get(), id, entry->full);
    if (!state) return std::move(state).error();
    if (state.value() == TargetState::Skip) {
      clear_after_full_write(id, *entry);
      continue;
    }
    std::unique_lock write_lock(catalog_write_lock());
    // A deferred transaction has no snapshot until its first read, hence the query that follows.
    if (auto b = db::run_statement(reader.handle, "BEGIN DEFERRED"); !b) return db::to_command_error(b.error());
    // The first read fixes the reader's snapshot while commands are held off.
    auto fixed = db::query_one_sql<db::IntColumn>(reader.handle, "SELECT COUNT(*) FROM workspaces", db::NoParams{});
    if (!fixed) {
      db::run_statement(reader.handle, "ROLLBACK");
      return db::to_command_error(fixed.error());
    }
    const bool full = state.value() == TargetState::Full;
    // The place of this line matters: the snapshot is already fixed and the database lock is still
    // held. Changes made under that lock afterwards are not in the snapshot, and their marks get
    // newer stamps, so the entry stays pending for them.
    PendingEntry taken = mark_quietly(id, full);
    guard.reset();
    auto written = full ? snapshot_workspace_catalog(reader.handle, id, taken) : read_task_catalog(reader.handle, id, taken);
    // Ends the read transaction after success as well as failure; a snapshot left open would make
    // the next BEGIN fail.
    if (!sqlite3_get_autocommit(reader.handle)) db::run_statement(reader.handle, "ROLLBACK");
    if (!written) return written;
  }
  return ok();
}

}  // namespace

// A single pass on the caller's thread with a connection of its own; it neither waits for nor
// changes the deadline.
Result<void> run_export_pass(db::Database& database) {
  Reader reader;
  return export_pass(database, reader);
}

namespace {

void export_worker(platform::shell::AppHandle app) {
  // Linux limits thread names to 15 characters; this one has 14.
  pthread_setname_np(pthread_self(), "catalog-export");
  Schedule& s = schedule();
  Reader reader;
  for (;;) {
    {
      std::unique_lock lock(s.mutex);
      for (;;) {
        // Worked out again after each wake-up, because a new mark may have moved the deadline
        // further away while the thread slept.
        auto start = pass_start_time(s.timing);
        if (!start) {
          s.wake.wait(lock);
          continue;
        }
        if (Clock::now() >= *start) break;
        s.wake.wait_until(lock, *start);
      }
      note_pass_start(s.timing, Clock::now());
    }
    auto database = app->states.get<db::Database>();
    if (!database) continue;
    // Runs without the schedule mutex, so commands can go on marking changes during a long pass.
    auto done = export_pass(*database, reader);
    if (!done) {
      diagnostics::log_backend_warning("cannot persist the task catalog: " + fmt_command_error(done.error()));
      // The next pass starts with a new connection instead of one that may be the cause of the
      // failure.
      reader.close();
      std::lock_guard lock(s.mutex);
      note_pass_failure(s.timing, Clock::now());
    }
  }
}

}  // namespace

// Starts the worker at most once per process; later calls return at once.
void start_task_catalog_export(const platform::shell::AppHandle& app) {
  Schedule& s = schedule();
  {
    std::lock_guard lock(s.mutex);
    if (s.exists) return;
    s.exists = true;
  }
  try {
    std::thread(export_worker, app).detach();
  } catch (const std::system_error& e) {
    diagnostics::log_backend_warning(std::string("cannot start the task catalog export: ") + e.what());
    return;
  }
  // Marks made before `exists` was set, such as those from check_catalog_clean_exit, armed no
  // deadline, so it is armed here for them.
  if (!pending_catalog_entries().empty()) schedule_catalog_export();
}

}  // namespace quorvane_lib::vault::task_catalog
