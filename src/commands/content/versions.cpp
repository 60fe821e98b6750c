/*
 * Keeps a bounded history of each page as rendered Markdown and brings an old entry back on
 * request. Saving renders the stored page, skips the insert when the newest entry has the same
 * text, and prunes after inserting. Restoring parses an entry back into blocks and passes them
 * through the ordinary content save under a revision check. The router functions read their
 * arguments first, then do the database work inside page::with_connection and answer with JSON.
 */
#include "commands/content/content_save.h"
#include "commands/page/locked.h"
#include "core/ids.h"
#include "db/statement.h"
#include "json/write.h"
#include "router/args.h"
#include "vault/page_io.h"

namespace quorvane_lib::commands::content {

namespace {

// The list query has its own LIMIT 50; raising this value alone would keep versions that the list
// never shows.
constexpr std::int64_t kKeptVersions = 50;

}  // namespace

Result<void> save_page_version(sqlite3* conn, std::string_view page_id) {
  auto rendered = vault::render_page_markdown(conn, page_id);
  if (!rendered) return std::move(rendered).error();
  if (!*rendered) return ok();
  // Title and revision come from a second read, so the page must not change between the render and
  // this query, or the entry would mix two states.
  auto page = db::prepare(conn, "SELECT title, revision FROM pages WHERE id = ?1");
  if (!page) return db::to_command_error(page.error());
  auto row = db::db_query_tuple<db::TextColumn, db::IntColumn>(page.value(), db::OneText{page_id});
  if (!row) return db::to_command_error(row.error());
  auto& [title, revision] = row.value();
  // The rowid settles ties between versions created in the same millisecond. The prune and the
  // list use the same order, so all three agree on which entry is newest.
  auto newest = db::query_one_sql<db::TextColumn>(
      conn, "SELECT markdown FROM page_versions WHERE page_id = ?1 ORDER BY created_at DESC, rowid DESC LIMIT 1",
      db::OneText{page_id});
  // Markdown alone is compared, and with the newest entry alone: a new revision with equal text
  // adds nothing, while texts A, B, A give three entries.
  if (newest && *newest == **rendered) return ok();
  // Having no row means this is the page's first version; any other error stops the save.
  if (!newest && !db::is_no_row(newest.error())) return db::to_command_error(newest.error());
  db::SqlParams insert{new_id(), std::string(page_id), title, **rendered, revision, now_millis()};
  QV_TRY_DB(db::execute_sql(conn,
                            "INSERT INTO page_versions (id, page_id, title, markdown, revision, created_at) "
                            "VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
                            db::ParamList{insert}));
  // Runs after the insert, so the new entry counts: with 50 stored, the insert makes 51 and the
  // last in this order is deleted.
  db::SqlParams prune{std::string(page_id), kKeptVersions};
  QV_TRY_DB(db::execute_sql(conn,
                            "DELETE FROM page_versions WHERE page_id = ?1 AND rowid NOT IN (SELECT rowid FROM "
                            "page_versions WHERE page_id = ?1 ORDER BY created_at DESC, rowid DESC LIMIT ?2)",
                            db::ParamList{prune}));
  return ok();
}

Result<ContentSnapshot> restore_page_version_body(sqlite3* conn, std::string_view version_id,
                                                  std::int64_t expected_revision) {
  auto stmt = db::prepare(conn, "SELECT page_id, markdown FROM page_versions WHERE id = ?1");
  if (!stmt) return db::to_command_error(stmt.error());
  auto row = db::db_query_two_texts(stmt.value(), version_id);
  if (!row) return db::to_command_error(row.error());
  auto& [page_id, markdown] = row.value();
  // The page id comes from the version row, so the caller's revision is checked against the page
  // that owns the version, before any parsing.
  QV_TRY(check_page_revision(conn, page_id, expected_revision));
  auto content = vault::read_markdown_page(conn, page_id, markdown);
  if (!content) return std::move(content).error();
  // Only the blocks come back: title, settings and ink stay as they are now.
  QV_TRY(save_page_content(conn, page_id, content->blocks, true, std::nullopt, expected_revision));
  return build_content_snapshot(conn, page_id, std::nullopt);
}

router::Answer list_page_versions(router::Call& call) {
  auto page_id = router::read_arg<std::string>(call, "pageId");
  if (!page_id) return std::move(page_id).error();
  auto database = page::database_of(call);
  if (!database) return std::move(database).error();
  return page::json_answer(page::with_connection(**database, [&](sqlite3* conn) -> Result<std::string> {
    auto stmt = db::prepare(conn,
                            "SELECT id, page_id, title, revision, created_at FROM page_versions WHERE page_id = ?1 "
                            "ORDER BY created_at DESC, rowid DESC LIMIT 50");
    if (!stmt) return db::to_command_error(stmt.error());
    auto rows = db::db_query_rows(stmt.value(), db::OneText{*page_id});
    if (!rows) return db::to_command_error(rows.error());
    auto versions = db::collect_rows(
        rows.value(), db::read_columns<db::TextColumn, db::TextColumn, db::TextColumn, db::IntColumn, db::IntColumn>);
    if (!versions) return db::to_command_error(versions.error());
    std::string out = "[";
    for (const auto& [id, page, title, revision, created] : versions.value()) {
      // The text starts as "[", so a length above 1 means an object is already there; no versions
      // gives "[]".
      if (out.size() > 1) out += ",";
      out += "{\"id\":";
      json::append_string(out, id);
      out += ",\"pageId\":";
      json::append_string(out, page);
      out += ",\"title\":";
      json::append_string(out, title);
      out += ",\"revision\":" + std::to_string(revision) + ",\"createdAt\":" + std::to_string(created) + "}";
    }
    return out + "]";
  }));
}

router::Answer restore_page_version(router::Call& call) {
  auto version_id = router::read_arg<std::string>(call, "versionId");
  if (!version_id) return std::move(version_id).error();
  auto expected = router::read_arg<std::int64_t>(call, "expectedRevision");
  if (!expected) return std::move(expected).error();
  auto database = page::database_of(call);
  if (!database) return std::move(database).error();
  return page::json_answer(page::with_connection(**database, [&](sqlite3* conn) -> Result<std::string> {
    auto snapshot = restore_page_version_body(conn, *version_id, *expected);
    if (!snapshot) return std::move(snapshot).error();
    return snapshot_to_json(*snapshot);
  }));
}

}  // namespace quorvane_lib::commands::content
