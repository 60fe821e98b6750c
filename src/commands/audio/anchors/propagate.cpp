#include "commands/audio/anchors/propagate.h"

#include <string>
#include <utility>
#include <vector>

#include "commands/audio/anchors/anchors.h"
#include "commands/audio/anchors/documents.h"
#include "commands/audio/anchors/registry.h"
#include "commands/audio/anchors/stroke_anchors.h"
#include "commands/content/content_save.h"
#include "commands/content/page_links.h"
#include "core/atomic_file.h"
#include "core/ids.h"
#include "db/statement.h"
#include "vault/ink_store.h"
#include "vault/page_io.h"
#include "vault/task_catalog.h"
#include "vault/unicode.h"

namespace quorvane_lib::commands::audio::anchors {

namespace {

// Two text columns of every row of the query.
Result<std::vector<std::pair<std::string, std::string>>> text_pairs(sqlite3* conn, const std::string& sql) {
  auto stmt = db::prepare(conn, sql);
  if (!stmt) return db::to_command_error(stmt.error());
  auto rows = db::db_query_rows(stmt.value(), db::NoParams{});
  if (!rows) return db::to_command_error(rows.error());
  auto all = db::collect_rows(rows.value(), [](const db::Row& r) -> db::DbResult<std::pair<std::string, std::string>> {
    auto first = db::row_text(r, 0);
    if (!first) return std::move(first).error();
    auto second = db::row_text(r, 1);
    if (!second) return std::move(second).error();
    return std::pair{std::move(first).value(), std::move(second).value()};
  });
  if (!all) return db::to_command_error(all.error());
  return std::move(all).value();
}

struct TextPage {
  std::string id;
  bool has_file = false;
};

// Every text page (trashed ones too), with whether it names a file; no page
// changes its own file path before its turn comes.
Result<std::vector<TextPage>> list_text_pages(sqlite3* conn) {
  auto stmt = db::prepare(conn, "SELECT id, page_type, file_path IS NOT NULL FROM pages");
  if (!stmt) return db::to_command_error(stmt.error());
  auto rows = db::db_query_rows(stmt.value(), db::NoParams{});
  if (!rows) return db::to_command_error(rows.error());
  auto all = db::collect_rows(rows.value(), db::read_columns<db::TextColumn, db::TextColumn, db::BoolColumn>);
  if (!all) return db::to_command_error(all.error());
  std::vector<TextPage> pages;
  for (auto& [id, type, has_file] : *all)
    if (type == vault::text_page_type) pages.push_back(TextPage{std::move(id), has_file});
  return pages;
}

// The anchors of the strokes of the page's own layer, in z order; a stroke
// without one gives none. Only the anchor column is read: the points and
// the rest of the row play no part in spreading a recording.
Result<std::vector<std::optional<vault::AudioAnchor>>> own_layer_stroke_anchors(
    sqlite3* conn, std::string_view page_id, std::optional<db::Statement>& slot) {
  auto stmt = vault::PageReadStatements::ready(
      conn, slot,
      "SELECT audio_anchor FROM ink_strokes WHERE layer_id = (SELECT id FROM ink_layers WHERE page_id = ?1 "
      "AND pdf_page_index IS NULL ORDER BY created_at, rowid LIMIT 1) ORDER BY z_index, created_at, rowid");
  if (!stmt) return std::move(stmt).error();
  auto rows = db::db_query_rows(**stmt, db::OneText{page_id});
  if (!rows) return db::to_command_error(rows.error());
  return db::to_command_result(
      db::collect_rows(rows.value(), [](const db::Row& r) -> db::DbResult<std::optional<vault::AudioAnchor>> {
        auto text = db::row_opt_text(r, 0);
        if (!text) return std::move(text).error();
        return vault::parse_audio_anchor_column(*text);
      }));
}

struct PageReads {
  vault::PageReadStatements pages;
  std::optional<db::Statement> stroke_anchors;
};

struct PageAnchors {
  std::vector<vault::ContentBlock> blocks;
  std::vector<vault::AudioAnchor> strokes;  // of the page's ink, in its order
  // The file's ink while the database layer holds no stroke: a rewrite of
  // the page file takes its ink from the database, so it goes there first.
  std::optional<vault::PageInk> file_ink;
};

// The page's blocks, from its file while the database holds none, and the
// anchors of its ink: the database layer's strokes, or the file's while
// that layer holds none. A page without a file has only what the database
// holds: one such page must not stop the recording from reaching all the
// others.
Result<PageAnchors> load_page_for_anchors(sqlite3* conn, const TextPage& page, PageReads& reads) {
  PageAnchors out;
  std::optional<vault::PageInk> file_ink;
  if (page.has_file) {
    auto content = vault::load_page_content(conn, page.id, reads.pages);
    if (!content) return std::move(content).error();
    out.blocks = std::move(content->blocks);
    file_ink = std::move(content->ink);
  } else {
    auto blocks = vault::load_page_blocks(conn, page.id, reads.pages);
    if (!blocks) return std::move(blocks).error();
    out.blocks = std::move(blocks).value();
  }
  auto stored = own_layer_stroke_anchors(conn, page.id, reads.stroke_anchors);
  if (!stored) return std::move(stored).error();
  if (!stored->empty()) {
    for (auto& anchor : *stored)
      if (anchor) out.strokes.push_back(std::move(*anchor));
  } else if (file_ink && !file_ink->strokes.empty()) {
    for (const auto& stroke : file_ink->strokes)
      if (stroke.audioAnchor) out.strokes.push_back(*stroke.audioAnchor);
    out.file_ink = std::move(file_ink);
  }
  return out;
}

Result<void> refresh_page_anchors(sqlite3* conn, const TextPage& page, PageReads& reads) {
  const std::string_view page_id = page.id;
  auto content = load_page_for_anchors(conn, page, reads);
  if (!content) return std::move(content).error();
  bool changed = false;
  for (auto& block : content->blocks) {
    // Read from the store: without the key there is nothing to resolve.
    if (block.attributes.find("audioAnchor") == std::string::npos) continue;
    std::vector<vault::ContentBlock> one{block};
    QV_TRY(resolve_block_audio_anchor(conn, one, StoredAnchors::AlreadyRead));
    if (one.front().attributes == block.attributes) continue;
    block = std::move(one.front());
    changed = true;
  }
  bool strokes_changed = false;
  for (const auto& stored : content->strokes) {
    vault::AudioAnchor anchor = stored;
    QV_TRY(fill_anchor_from_recording(conn, anchor));
    if (!(anchor == stored)) strokes_changed = true;
  }
  changed = changed || strokes_changed;
  if (!changed) return ok();
  if (content->file_ink) {
    // Seeding resolves each stroke's anchor on the way in.
    QV_TRY(vault::add_ink_strokes(conn, page_id, *content->file_ink, resolve_audio_anchor));
  } else if (strokes_changed) {
    // The page's own layer already holds these strokes: only their anchors
    // are written.
    QV_TRY(refresh_stroke_audio_anchors(conn, page_id));
  }
  QV_TRY(import_recording_into_page_vault(conn, page_id, vault::collect_block_recording_urls(content->blocks)));
  QV_TRY(content::replace_page_blocks(conn, page_id, content->blocks, now_millis()));
  return content::index_page_links(conn, page_id, content->blocks);
}

struct DocumentStore {
  std::string_view table;
  std::string_view column;
};

Result<void> refresh_documents(sqlite3* conn, DocumentStore store, EmbeddedRecordings& seen) {
  auto all = text_pairs(conn, "SELECT id, " + std::string(store.column) + " FROM " + std::string(store.table));
  if (!all) return std::move(all).error();
  const std::string update_sql = "UPDATE " + std::string(store.table) + " SET " + std::string(store.column) +
                                 " = ?2 WHERE id = ?1";
  for (const auto& [id, text] : *all) {
    if (text.find("audioAnchor") == std::string::npos || !vault::trim_start(text).starts_with("{")) continue;
    auto resolved = resolve_audio_anchors_in_document(conn, text, seen);
    if (!resolved) return std::move(resolved).error();
    if (*resolved == text) continue;
    QV_TRY_DB(db::execute_sql(conn, update_sql, db::TwoTexts{id, *resolved}));
  }
  return ok();
}

// Steps after the registry: text pages, every anchored stroke, the stored
// documents, then the catalog marks.
Result<void> spread_recording(sqlite3* conn) {
  auto pages = list_text_pages(conn);
  if (!pages) return std::move(pages).error();
  PageReads reads;
  for (const auto& page : *pages) QV_TRY(refresh_page_anchors(conn, page, reads));
  QV_TRY(refresh_stroke_audio_anchors(conn, std::nullopt));
  auto workspaces = list_workspace_ids(conn, std::nullopt);
  if (!workspaces) return std::move(workspaces).error();
  EmbeddedRecordings seen;
  QV_TRY(refresh_documents(conn, {"user_templates", "template"}, seen));
  QV_TRY(refresh_documents(conn, {"library_elements", "content"}, seen));
  for (const auto& workspace : *workspaces) vault::task_catalog::mark_catalog_changed(workspace);
  return ok();
}

}  // namespace

Result<void> propagate_recording_url(sqlite3* conn, std::string_view recording_id, std::string_view url,
                                     std::uint64_t duration_ms) {
  RecordingRegistry::instance().store(recording_id, {std::string(url), duration_ms});
  // One commit for the many single writes. The savepoint is released even
  // after a failure: what was written before it stays, as it would have
  // statement by statement.
  RecordingPresenceScope presence;
  // The pages rewritten share their folders: one sync each, at the end.
  DeferredFolderSyncs folder_syncs;
  QV_TRY_DB(db::run_statement(conn, "SAVEPOINT propagate_recording"));
  auto spread = spread_recording(conn);
  auto released = db::run_statement(conn, "RELEASE propagate_recording");
  if (!spread) return spread;
  if (!released) return db::to_command_error(released.error());
  return ok();
}

}  // namespace quorvane_lib::commands::audio::anchors
