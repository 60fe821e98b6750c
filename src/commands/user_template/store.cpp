/*
 * Keeps a user's templates as database rows and turns them back into content on request. A save
 * captures a page tree or a collection into a template document, encodes it, checks that the text
 * can be read back and inserts it in one statement. Rename and instantiation both start by loading
 * the stored text and parsing it, so a document that does not parse stops them before anything is
 * written. The calls given a raw connection do their work on it directly, while the one given the
 * database object takes the lock itself and parses outside it.
 */
#include "commands/user_template/store.h"

#include <utility>

#include "commands/audio/anchors/documents.h"
#include "commands/template/document.h"
#include "commands/template/engine.h"
#include "commands/user_template/collection_capture.h"
#include "commands/user_template/page_capture.h"
#include "core/i18n.h"
#include "core/ids.h"
#include "db/statement.h"
#include "json/write.h"
#include "vault/task_catalog.h"
#include "vault/unicode.h"

namespace quorvane_lib::commands::user_template {

namespace {

namespace tpl = templates;

// The column order is the contract with read_info_row, which reads by position. The text stops
// after the table name so that callers can append their own WHERE or ORDER BY.
constexpr std::string_view kInfoQuery =
    "SELECT id, workspace_id, name, kind, created_at, updated_at FROM user_templates";

CommandError invalid(std::string_view key, Placeholders values = {}) {
  return CommandError::invalid(translate(key, values));
}

// Text that matches neither branch reads as Page without an error. A further kind therefore needs
// its own branch here, or rows saved with it would come back as Page.
tpl::TemplateKind kind_from_text(std::string_view text) {
  if (text == "subtree") return tpl::TemplateKind::Subtree;
  if (text == "database") return tpl::TemplateKind::Database;
  return tpl::TemplateKind::Page;
}

// Positions 0 to 5 follow kInfoQuery, so a column added or moved there must be changed here too.
// The first column that fails to read ends the row with its error.
db::DbResult<UserTemplateInfo> read_info_row(const db::Row& row) {
  UserTemplateInfo info;
  auto id = db::row_text(row, 0);
  if (!id) return std::move(id).error();
  auto workspace = db::row_text(row, 1);
  if (!workspace) return std::move(workspace).error();
  auto name = db::row_user_text(row, 2);
  if (!name) return std::move(name).error();
  auto kind = db::row_user_text(row, 3);
  if (!kind) return std::move(kind).error();
  auto created = db::row_int(row, 4);
  if (!created) return std::move(created).error();
  auto updated = db::row_int(row, 5);
  if (!updated) return std::move(updated).error();
  return UserTemplateInfo{std::move(id).value(), std::move(workspace).value(), std::move(name).value(),
                          kind_from_text(*kind), *created, *updated};
}

// Leaves the object open: each caller adds its own last members and the closing brace.
void write_info_members(std::string& out, const UserTemplateInfo& info) {
  out += "{\"id\":";
  json::append_string(out, info.id);
  out += ",\"workspaceId\":";
  json::append_string(out, info.workspace_id);
  out += ",\"name\":";
  json::append_string(out, info.name);
  tpl::template_kind_field_to_json(out, "kind", info.kind);
  out += ",\"createdAt\":" + std::to_string(info.created_at);
  out += ",\"updatedAt\":" + std::to_string(info.updated_at);
}

// What a save takes: the source workspace, the kind and the document's parts.
struct CapturedSource {
  std::string workspace_id;
  tpl::TemplateKind kind = tpl::TemplateKind::Database;
  std::vector<tpl::TemplateDatabase> databases;
  // Stays empty for a collection. A page save puts exactly one entry here, the root, and the pages
  // below it travel inside that root.
  std::vector<tpl::TemplatePage> pages;
};

// The workspace lookup doubles as the existence check: no row becomes the unknown collection error
// naming the id, and other failures stay database errors. The key maps are made fresh for this
// capture, so no keys carry over from an earlier save.
Result<CapturedSource> capture_collection_source(sqlite3* conn, const std::string& collection_id) {
  auto workspace = db::query_one_sql<db::TextColumn>(conn, "SELECT workspace_id FROM collections WHERE id = ?1",
                                                     db::OneText{collection_id});
  if (!workspace) {
    if (db::is_no_row(workspace.error())) return invalid("error.unknown.collection", {{"value", collection_id}});
    return db::to_command_error(workspace.error());
  }
  TemplateKeyMaps maps = new_id_remap_maps();
  auto databases = capture_template_databases(conn, {collection_id}, maps);
  if (!databases) return std::move(databases).error();
  return CapturedSource{std::move(workspace).value(), tpl::TemplateKind::Database, std::move(databases).value(), {}};
}

}  // namespace

std::string user_template_info_to_json(const UserTemplateInfo& info) {
  std::string out;
  write_info_members(out, info);
  return out + "}";
}

// With two recordings left out, the object ends in ,"skippedRecordings":2} after the shared
// members.
std::string saved_user_template_to_json(const UserTemplateInfo& info, std::uint64_t skipped_recordings) {
  std::string out;
  write_info_members(out, info);
  return out + ",\"skippedRecordings\":" + std::to_string(skipped_recordings) + "}";
}

// Returns its own copy, so the result does not depend on how long the caller's text lives.
Result<std::string> check_template_name(std::string_view name) {
  std::string_view trimmed = vault::trim(name);
  if (trimmed.empty()) return invalid("error.template.empty_name");
  return std::string(trimmed);
}

Result<UserTemplateInfo> load_user_template_info(sqlite3* conn, std::string_view id) {
  auto query = db::prepare(conn, std::string(kInfoQuery) + " WHERE id = ?1");
  if (!query) return db::to_command_error(query.error());
  auto info = db::db_query_row(query.value(), db::OneText{id}, read_info_row);
  if (!info) {
    if (db::is_no_row(info.error())) return invalid("error.template.unknown_user", {{"id", id}});
    return db::to_command_error(info.error());
  }
  return std::move(info).value();
}

// The info is loaded first, so an unknown id is reported there with its own message and the second
// query normally finds its row.
Result<StoredUserTemplate> load_user_template_text(sqlite3* conn, std::string_view id) {
  auto info = load_user_template_info(conn, id);
  if (!info) return std::move(info).error();
  // The raw bytes: a document holding invalid UTF-8 is damaged, which the
  // reader tells with its position.
  auto query = db::prepare(conn, "SELECT template FROM user_templates WHERE id = ?1");
  if (!query) return db::to_command_error(query.error());
  auto text = db::db_query_row(query.value(), db::OneText{id}, [](const db::Row& row) { return db::row_raw_text(row, 0); });
  if (!text) return db::to_command_error(text.error());
  return StoredUserTemplate{std::move(info).value(), std::move(text).value()};
}

Result<tpl::Template> read_user_template_document(const StoredUserTemplate& stored) {
  auto document = tpl::deserialize_template_document(stored.text);
  if (!document)
    return invalid("error.template.damaged", {{"name", stored.info.name}, {"detail", document.error().text()}});
  return std::move(document).value();
}

Result<tpl::Template> load_user_template_document(sqlite3* conn, std::string_view id) {
  auto stored = load_user_template_text(conn, id);
  if (!stored) return std::move(stored).error();
  return read_user_template_document(*stored);
}

// Names differing only in ASCII case, such as "Plan" and "plan", compare equal and fall back to
// creation time. Two rows made in the same millisecond are then ordered by rowid, which keeps the
// listing stable.
Result<std::vector<UserTemplateInfo>> list_user_template_rows(sqlite3* conn) {
  auto rows = db::query_rows_sql(conn, std::string(kInfoQuery) + " ORDER BY name COLLATE NOCASE, created_at, rowid",
                                 db::NoParams{}, read_info_row);
  if (!rows) return db::to_command_error(rows.error());
  return std::move(rows).value();
}

Result<SavedUserTemplate> save_user_template(sqlite3* conn, const std::optional<std::string>& page_id,
                                             const std::optional<std::string>& collection_id, std::string_view name) {
  // Exactly one source must be given: both set and both absent make the two sides equal, and
  // either case is refused.
  if (page_id.has_value() == collection_id.has_value()) return invalid("error.template.source");
  std::uint64_t skipped = 0;
  // The pages the count reads are the ones the capture takes: read once.
  std::optional<LoadedPageTree> loaded;
  // The page is read before the name is checked, so a missing page is reported ahead of an empty
  // name. A collection is looked up only after the name check, so there the empty name comes
  // first.
  if (page_id) {
    auto read = load_page_tree(conn, *page_id);
    if (!read) return std::move(read).error();
    // Counted before the tree is moved away, since the capture below consumes it.
    skipped = count_skipped_recordings(*read);
    loaded = std::move(read).value();
  }
  auto trimmed = check_template_name(name);
  if (!trimmed) return std::move(trimmed).error();

  CapturedSource source;
  if (page_id) {
    // A page in the trash passes the load and the count above and is refused only here, after the
    // name check.
    auto page = capture_page_source(conn, std::move(*loaded));
    if (!page) return std::move(page).error();
    source.workspace_id = std::move(page->workspace_id);
    source.kind = page->kind;
    source.databases = std::move(page->databases);
    source.pages.push_back(std::move(page->root));
  } else {
    auto collection = capture_collection_source(conn, *collection_id);
    if (!collection) return std::move(collection).error();
    source = std::move(collection).value();
  }

  // Databases and pages are moved out of the source here; only its workspace id and kind may be
  // used from now on.
  tpl::Template document{"quorvane.template", 1, *trimmed, std::move(source.databases), std::move(source.pages)};
  std::int64_t now = now_millis();
  std::string id = new_id();
  vault::task_catalog::mark_catalog_changed(source.workspace_id);
  auto encoded = tpl::encode_template(document);
  if (!encoded) return std::move(encoded).error();
  // What cannot be read back would fail every later rename and
  // instantiation as damaged, so it is not stored. The anchor pass only
  // replaces strings, so its text reads back whenever this one does.
  if (auto back = tpl::deserialize_template_document(*encoded); !back)
    return tpl::template_encode_error(back.error().text());
  auto text = audio::anchors::resolve_audio_anchors_in_owned_document(conn, std::move(encoded).value());
  if (!text) return std::move(text).error();

  // The creation and update times start equal. The info keeps its own strings because the
  // parameters below receive copies of them.
  UserTemplateInfo info{id, source.workspace_id, *trimmed, source.kind, now, now};
  // Not a braced list, whose elements are copied: the document with them.
  db::SqlParams params;
  params.reserve(6);
  params.emplace_back(id);
  params.emplace_back(source.workspace_id);
  params.emplace_back(*trimmed);
  params.emplace_back(tpl::template_kind_text(source.kind));
  // The document text is moved, as it can be large and nothing reads it afterwards.
  params.emplace_back(std::move(text).value());
  params.emplace_back(now);
  // Seven columns are filled from six parameters: ?6, the current time, serves both created_at and
  // updated_at.
  QV_TRY_DB(db::execute_sql(conn,
                            "INSERT INTO user_templates (id, workspace_id, name, kind, template, created_at, "
                            "updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?6)",
                            db::ParamList{params}));
  return SavedUserTemplate{std::move(info), skipped};
}

// The name lives both in the column and inside the document, so a rename has to parse and encode
// the document again. One UPDATE writes both, which keeps them from disagreeing, and a damaged
// document fails before it.
Result<UserTemplateInfo> rename_user_template_row(sqlite3* conn, std::string_view id, std::string_view name) {
  auto trimmed = check_template_name(name);
  if (!trimmed) return std::move(trimmed).error();
  auto document = load_user_template_document(conn, id);
  if (!document) return std::move(document).error();
  document->name = *trimmed;
  auto info = load_user_template_info(conn, id);
  if (!info) return std::move(info).error();
  std::int64_t now = now_millis();
  vault::task_catalog::mark_catalog_changed(info->workspace_id);
  auto text = tpl::encode_template(*document);
  if (!text) return std::move(text).error();
  db::SqlParams params;
  params.reserve(4);
  // The order of the parameters gives their numbers: id is ?1, name ?2, document ?3 and time ?4,
  // although ?1 appears last in the statement.
  params.emplace_back(id);
  params.emplace_back(*trimmed);
  params.emplace_back(std::move(text).value());
  params.emplace_back(now);
  QV_TRY_DB(db::execute_sql(conn, "UPDATE user_templates SET name = ?2, template = ?3, updated_at = ?4 WHERE id = ?1",
                            db::ParamList{params}));
  // Brings the info loaded before the UPDATE in line with the row, which saves reading it again;
  // created_at is unchanged.
  info->name = std::move(trimmed).value();
  info->updated_at = now;
  return std::move(info).value();
}

// The row is loaded first for two reasons: an unknown id becomes an error instead of a DELETE that
// matches nothing, and the workspace id needed for the catalog mark is gone once the row is
// deleted.
Result<void> delete_user_template_row(sqlite3* conn, std::string_view id) {
  auto info = load_user_template_info(conn, id);
  if (!info) return std::move(info).error();
  vault::task_catalog::mark_catalog_changed(info->workspace_id);
  QV_TRY_DB(db::execute_sql(conn, "DELETE FROM user_templates WHERE id = ?1", db::OneText{id}));
  return ok();
}

Result<std::string> instantiate_user_template_json(sqlite3* conn, std::string_view id, std::string_view workspace_id,
                                                   const std::optional<std::string>& parent_id) {
  auto document = load_user_template_document(conn, id);
  if (!document) return std::move(document).error();
  return tpl::instantiate_template_json(conn, *document, workspace_id, parent_id);
}

Result<std::string> instantiate_user_template_json(db::Database& database, std::string_view id,
                                                   std::string_view workspace_id,
                                                   const std::optional<std::string>& parent_id) {
  // The guard lives only inside this lambda, so the lock is released as soon as the row has been
  // copied out. Parsing then holds up no other user of the database, and a rename or delete made
  // meanwhile does not alter this instance.
  auto stored = [&]() -> Result<StoredUserTemplate> {
    auto guard = db::lock_database(database);
    if (!guard) return std::move(guard).error();
    return load_user_template_text((*guard)->get(), id);
  }();
  if (!stored) return std::move(stored).error();
  auto document = read_user_template_document(*stored);
  if (!document) return std::move(document).error();
  // The text is no longer needed once parsed. Swapping with an empty temporary frees its buffer
  // before the instantiation starts, where clear() could keep the capacity.
  std::string().swap(stored->text);
  // Called with no lock held, because it takes the lock itself for its writes.
  auto instance = tpl::instantiate_template_with_short_lock(database, *document, workspace_id, parent_id);
  if (!instance) return std::move(instance).error();
  return tpl::template_instance_result_to_json(*instance);
}

}  // namespace quorvane_lib::commands::user_template
