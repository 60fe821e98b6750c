/*
 * Derives from a page's blocks what is kept beside them: the page file, the links to other pages
 * and the search document. index_page_links writes the file, renders the blocks to Markdown and
 * passes that text with its link titles to index_page_text, which replaces the link rows and
 * updates the search document. refresh_page_file_and_index enters the same path from stored
 * content, for callers that have only a page id.
 */
#include "commands/content/page_links.h"

#include "commands/content/audio_hooks.h"
#include "commands/content/audio_segments.h"
#include "commands/content/search_documents.h"
#include "core/ids.h"
#include "db/statement.h"
#include "vault/ink_store.h"
#include "vault/markdown.h"
#include "vault/page_io.h"
#include "vault/task_catalog.h"
#include "vault/unicode.h"

namespace quorvane_lib::commands::content {

// "[[ Plan ]] and [[Plan]]" gives the one title "Plan", and "[[]]" gives none. An opening without
// a close ends the scan. The first "]]" closes a link, so "[[a [[b]]" gives "a [[b".
std::set<std::string> collect_link_titles(std::string_view body) {
  std::set<std::string> titles;
  std::size_t at = 0;
  for (;;) {
    auto open = body.find("[[", at);
    if (open == std::string_view::npos) break;
    auto close = body.find("]]", open + 2);
    if (close == std::string_view::npos) break;
    auto title = vault::trim(body.substr(open + 2, close - open - 2));
    if (!title.empty()) titles.emplace(title);
    at = close + 2;
  }
  return titles;
}

Result<void> index_page_links(sqlite3* conn, std::string_view page_id, const std::vector<vault::ContentBlock>& blocks) {
  QV_TRY(vault::write_page_file(conn, page_id, blocks));
  QV_TRY(reindex_audio_segments(conn, std::string(page_id)));
  auto names = vault::load_collection_names(conn, blocks);
  if (!names) return std::move(names).error();
  // The links are collected from this same text, so the search document and the link rows describe
  // one state of the page.
  std::string body = vault::write_page_markdown(blocks, *names);
  return index_page_text(conn, page_id, body, collect_link_titles(body));
}

Result<void> index_page_text(sqlite3* conn, std::string_view page_id, std::string_view body,
                             const std::set<std::string>& titles) {
  auto page = db::prepare(conn, "SELECT workspace_id, title, updated_at FROM pages WHERE id = ?1");
  if (!page) return db::to_command_error(page.error());
  // A page that does not exist ends here with an error, before its link rows are touched.
  auto row = db::db_query_tuple<db::TextColumn, db::TextColumn, db::IntColumn>(page.value(), db::OneText{page_id});
  if (!row) return db::to_command_error(row.error());
  auto& [workspace_id, title, updated_at] = row.value();

  // Runs even without titles, so removing the last link from a page clears its rows.
  QV_TRY_DB(db::execute_sql(conn, "DELETE FROM page_links WHERE source_page_id = ?1", db::OneText{page_id}));
  if (!titles.empty()) {
    // Looks for an exact title among the undeleted pages of the same workspace. When several share
    // it, one is taken, in no stated order.
    auto find = db::prepare(conn,
                            "SELECT id FROM pages WHERE workspace_id = ?1 AND title = ?2 AND deleted_at IS NULL LIMIT 1");
    if (!find) return db::to_command_error(find.error());
    auto insert = db::prepare(conn,
                              "INSERT OR IGNORE INTO page_links (source_page_id, target_page_id, created_at) "
                              "VALUES (?1, ?2, ?3)");
    if (!insert) return db::to_command_error(insert.error());
    for (const auto& link : titles) {
      auto target = db::db_query_one<db::TextColumn>(find.value(), db::TwoTexts{workspace_id, link});
      if (!target) {
        // A title without a page is skipped and leaves no row; the link can appear only when this
        // page is indexed again after such a page exists.
        if (db::is_no_row(target.error())) continue;
        return db::to_command_error(target.error());
      }
      db::SqlParams p{std::string(page_id), target.value(), now_millis()};
      QV_TRY_DB(db::db_execute(insert.value(), db::ParamList{p}));
    }
  }
  vault::task_catalog::mark_catalog_changed(workspace_id);
  return upsert_page_search_document(conn, page_id, workspace_id, title, body, updated_at);
}

// A page that is missing or is not a text page counts as done, so a rewrite queued before the page
// went away raises no error.
Result<void> refresh_page_file_and_index(sqlite3* conn, std::string_view page_id) {
  auto header = vault::query_page_header(conn, page_id);
  if (!header) return std::move(header).error();
  if (!*header || (*header)->pageType != vault::text_page_type) return ok();
  auto content = vault::load_page_content(conn, page_id);
  if (!content) return std::move(content).error();
  // Content read from the file: the rewrite takes its ink from the database,
  // which must hold the file's strokes first. A layer that already holds
  // strokes is left as it is.
  if (content->ink && !content->ink->strokes.empty())
    QV_TRY(vault::add_ink_strokes(conn, page_id, *content->ink, resolve_audio_anchor));
  // Must follow the ink step, since writing the file first would lose strokes that only the file
  // held.
  return index_page_links(conn, page_id, content->blocks);
}

}  // namespace quorvane_lib::commands::content
