#include "commands/content/search.h"

#include <algorithm>
#include <unordered_map>
#include <variant>

#include "commands/content/audio_segments.h"
#include "db/open.h"
#include "db/statement.h"
#include "json/utf8.h"
#include "json/write.h"
#include "router/args.h"
#include "vault/unicode.h"

namespace quorvane_lib::commands::content {

namespace {

// Lower-cased UTF-8 length of one character; full mappings may grow it
// (U+0130 becomes "i" and a combining dot).
std::size_t lowered_length(char32_t c) {
  if (c < 0x80) return 1;
  std::string one;
  vault::append_utf8(one, c);
  return vault::to_lower(one).size();
}

}  // namespace

std::string build_excerpt(std::string_view text, std::string_view query) {
  std::u32string chars = vault::decode_utf8(text);
  std::size_t start = 0;
  std::string lowered_text = vault::to_lower(text);
  std::string lowered_query = vault::to_lower(query);
  std::size_t hit = lowered_text.find(lowered_query);
  if (hit != std::string::npos) {
    // The match offset in the lower-cased copy, mapped back to a character
    // of the text itself: lower-casing can change lengths.
    std::size_t bytes = 0;
    std::size_t index = 0;
    while (index < chars.size()) {
      std::size_t len = lowered_length(chars[index]);
      if (bytes + len > hit) break;
      bytes += len;
      ++index;
    }
    start = index < kExcerptLead ? 0 : index - kExcerptLead;
  }
  std::size_t end = std::min(chars.size(), start + kExcerptLength);
  if (start >= end) return {};
  return vault::encode_utf8(std::u32string_view(chars).substr(start, end - start));
}

namespace {

// Search documents of the other kinds (four key ranges around "audio_segment",
// "page" and "pdf", so that the key index finds them), pages matched by
// title with their indexed bodies, and pages matched only by an indexed
// body. Each body is scanned once.
constexpr std::string_view kDocumentsAndPages = R"sql(
SELECT kind, entity_id, workspace_id, title,
       COALESCE((SELECT body FROM search_documents WHERE rowid = doc), ''), updated_at FROM (
SELECT * FROM (
  SELECT d.entity_type AS kind, d.entity_id AS entity_id, d.workspace_id AS workspace_id, d.title AS title,
         d.rowid AS doc, d.updated_at AS updated_at, 0 AS half, d.rowid AS rid
    FROM search_documents d
   WHERE d.entity_type < 'audio_segment' AND (d.title LIKE ?1 OR d.body LIKE ?1) AND (?2 IS NULL OR d.workspace_id = ?2)
  UNION ALL
  SELECT d.entity_type, d.entity_id, d.workspace_id, d.title, d.rowid, d.updated_at, 0, d.rowid
    FROM search_documents d
   WHERE d.entity_type > 'audio_segment' AND d.entity_type < 'page'
     AND (d.title LIKE ?1 OR d.body LIKE ?1) AND (?2 IS NULL OR d.workspace_id = ?2)
  UNION ALL
  SELECT d.entity_type, d.entity_id, d.workspace_id, d.title, d.rowid, d.updated_at, 0, d.rowid
    FROM search_documents d
   WHERE d.entity_type > 'page' AND d.entity_type < 'pdf'
     AND (d.title LIKE ?1 OR d.body LIKE ?1) AND (?2 IS NULL OR d.workspace_id = ?2)
  UNION ALL
  SELECT d.entity_type, d.entity_id, d.workspace_id, d.title, d.rowid, d.updated_at, 0, d.rowid
    FROM search_documents d
   WHERE d.entity_type > 'pdf' AND (d.title LIKE ?1 OR d.body LIKE ?1) AND (?2 IS NULL OR d.workspace_id = ?2)
  UNION ALL
  SELECT COALESCE(d.entity_type, CASE WHEN p.page_type = 'pdf' THEN 'pdf' ELSE 'page' END),
         p.id, p.workspace_id, p.title, d.rowid,
         MAX(p.updated_at, COALESCE(d.updated_at, 0)), 1, p.rowid
    FROM pages p
    LEFT JOIN search_documents d ON d.entity_id = p.id AND d.entity_type IN ('page', 'pdf')
   WHERE p.deleted_at IS NULL AND p.title LIKE ?1 AND (?2 IS NULL OR p.workspace_id = ?2)
  UNION ALL
  SELECT d.entity_type, p.id, p.workspace_id, p.title, d.rowid, MAX(p.updated_at, d.updated_at), 1, p.rowid
    FROM search_documents d
   CROSS JOIN pages p ON p.id = d.entity_id
   WHERE +d.entity_type IN ('page', 'pdf') AND d.body LIKE ?1
     AND p.deleted_at IS NULL AND NOT (p.title LIKE ?1) AND (?2 IS NULL OR p.workspace_id = ?2)
)
ORDER BY updated_at DESC, half, rid
LIMIT 60
)
ORDER BY updated_at DESC, half, rid
)sql";

constexpr std::string_view kAssignments = R"sql(
SELECT 'assignment', id, workspace_id, title, COALESCE(description, ''), updated_at
  FROM study_assignments
 WHERE (title LIKE ?1 OR description LIKE ?1)
   AND (?2 IS NULL OR workspace_id = ?2)
 ORDER BY rowid
 LIMIT 20
)sql";

// Every stored value in insertion order, and the rows of the workspace; the
// row texts are joined here (one pass over the values instead of one
// sorted subquery per row) and matched with the engine's own LIKE.
constexpr std::string_view kAllValues = "SELECT row_id, value FROM collection_values ORDER BY rowid";
constexpr std::string_view kWorkspaceRows = R"sql(
SELECT r.id, c.workspace_id, r.title, r.updated_at
  FROM collection_rows r
  JOIN collections c ON c.id = r.collection_id
 WHERE (?2 IS NULL OR c.workspace_id = ?2)
 ORDER BY r.rowid
)sql";
// For a query that cannot span the " · " between two values (no blank, no
// wildcard), a row matches exactly when its title or one of its values does,
// so only those rows need their text.
constexpr std::string_view kCandidateRows = R"sql(
SELECT r.id, c.workspace_id, r.title, r.updated_at
  FROM collection_rows r
  JOIN collections c ON c.id = r.collection_id
 WHERE (?2 IS NULL OR c.workspace_id = ?2)
   AND (r.title LIKE ?1 OR EXISTS (SELECT 1 FROM collection_values v WHERE v.row_id = r.id AND v.value LIKE ?1))
 ORDER BY r.rowid
)sql";
constexpr std::string_view kRowValues = "SELECT value FROM collection_values WHERE row_id = ?1 ORDER BY rowid";

constexpr std::string_view kAnnotations = R"sql(
SELECT 'annotation', a.page_id, p.workspace_id, p.title, COALESCE(a.content, ''), a.updated_at
  FROM pdf_annotations a
  JOIN pages p ON p.id = a.page_id
 WHERE a.content LIKE ?1
   AND p.deleted_at IS NULL
   AND (?2 IS NULL OR p.workspace_id = ?2)
 ORDER BY a.rowid
 LIMIT 20
)sql";

// The kind and the ids are read strictly; the title and the body are user
// text, read leniently.
db::DbResult<SearchHit> read_hit(const db::Row& row) {
  SearchHit hit;
  std::string* texts[] = {&hit.entity_type, &hit.entity_id, &hit.workspace_id, &hit.title, &hit.excerpt};
  for (int i = 0; i < 5; ++i) {
    auto t = i < 3 ? db::row_text(row, i) : db::row_user_text(row, i);
    if (!t) return std::move(t).error();
    *texts[i] = std::move(t).value();
  }
  auto at = db::row_int(row, 5);
  if (!at) return std::move(at).error();
  hit.updated_at = at.value();
  return hit;
}

// Appends the rows of one statement; `excerpt` turns the body column into
// the excerpt.
db::DbResult<void> append_hits(sqlite3* handle, std::string_view sql, const db::SqlParams& params,
                               std::string_view query, bool excerpt, std::vector<SearchHit>& hits) {
  auto stmt = db::prepare(handle, sql);
  if (!stmt) return std::move(stmt).error();
  auto rows = db::db_query_rows(stmt.value(), db::ParamList{params});
  if (!rows) return std::move(rows).error();
  auto found = db::collect_rows(rows.value(), read_hit);
  if (!found) return std::move(found).error();
  for (auto& hit : found.value()) {
    if (excerpt) hit.excerpt = build_excerpt(hit.excerpt, query);
    hits.push_back(std::move(hit));
  }
  return {};
}

// Appends a column's bytes as stored: row texts are matched as the LIKE
// operator matches them, and made valid UTF-8 only for their excerpt.
void append_column(std::string& out, sqlite3_stmt* stmt, int index) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, index));
  if (text) out.append(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt, index)));
}

// At most 20 rows whose title or joined values match the pattern.
db::DbResult<void> append_collection_rows(sqlite3* handle, const db::SqlParams& params, std::string_view trimmed,
                                          std::string_view query, std::vector<SearchHit>& hits) {
  const std::string& pattern = std::get<std::string>(params[0].value);
  const bool within_one_value = trimmed.find_first_of("%_ ") == std::string_view::npos;
  std::unordered_map<std::string, std::string> texts;
  std::optional<db::Statement> row_values;
  if (within_one_value) {
    auto stmt = db::prepare(handle, kRowValues);
    if (!stmt) return std::move(stmt).error();
    row_values = std::move(stmt).value();
  } else {
    auto stmt = db::prepare(handle, kAllValues);
    if (!stmt) return std::move(stmt).error();
    auto rows = db::db_query_rows(stmt.value(), db::NoParams{});
    if (!rows) return std::move(rows).error();
    std::string row_id;
    for (;;) {
      auto next = rows.value().next();
      if (!next) return std::move(next).error();
      if (!next.value()) break;
      sqlite3_stmt* raw = next.value()->stmt;
      row_id.clear();
      append_column(row_id, raw, 0);
      auto [it, fresh] = texts.try_emplace(row_id);
      if (!fresh) it->second.append(" \u00b7 ");
      append_column(it->second, raw, 1);
    }
  }
  auto stmt = db::prepare(handle, within_one_value ? kCandidateRows : kWorkspaceRows);
  if (!stmt) return std::move(stmt).error();
  auto rows = db::db_query_rows(stmt.value(), db::ParamList{params});
  if (!rows) return std::move(rows).error();
  std::string joined;
  for (std::size_t taken = 0; taken < 20;) {
    auto next = rows.value().next();
    if (!next) return std::move(next).error();
    if (!next.value()) break;
    const db::Row& row = *next.value();
    auto id = db::row_text(row, 0);
    if (!id) return std::move(id).error();
    auto title = db::row_user_text(row, 2);
    if (!title) return std::move(title).error();
    joined.clear();
    if (row_values) {
      auto values = db::db_query_rows(*row_values, db::OneText{id.value()});
      if (!values) return std::move(values).error();
      for (bool first = true;; first = false) {
        auto value = values.value().next();
        if (!value) return std::move(value).error();
        if (!value.value()) break;
        if (!first) joined.append(" \u00b7 ");
        append_column(joined, value.value()->stmt, 0);
      }
    } else if (auto found = texts.find(id.value()); found != texts.end()) {
      joined = found->second;
    }
    // Same matching as the LIKE operator, which stops at a NUL as here.
    if (sqlite3_strlike(pattern.c_str(), title.value().c_str(), 0) != 0 &&
        sqlite3_strlike(pattern.c_str(), joined.c_str(), 0) != 0)
      continue;
    auto workspace = db::row_text(row, 1);
    if (!workspace) return std::move(workspace).error();
    auto at = db::row_int(row, 3);
    if (!at) return std::move(at).error();
    SearchHit hit;
    hit.entity_type = "collection_row";
    hit.entity_id = std::move(id).value();
    hit.workspace_id = std::move(workspace).value();
    hit.title = std::move(title).value();
    hit.excerpt = build_excerpt(json::to_valid_utf8(joined), query);
    hit.updated_at = at.value();
    hits.push_back(std::move(hit));
    ++taken;
  }
  return {};
}

}  // namespace

Result<std::vector<SearchHit>> global_search(sqlite3* handle, std::string_view query,
                                             const std::optional<std::string>& workspace_id) {
  std::string_view trimmed = vault::trim(query);
  if (trimmed.empty()) return std::vector<SearchHit>{};
  std::string pattern = "%";
  pattern.append(trimmed).append("%");
  QV_TRY(reindex_audio_segments(handle, std::nullopt));

  // The pattern and the workspace are bound, never spliced into the SQL.
  db::SqlParams params{pattern, workspace_id};
  std::vector<SearchHit> hits;
  QV_TRY_DB(append_hits(handle, kDocumentsAndPages, params, query, true, hits));
  QV_TRY_DB(append_hits(handle, kAssignments, params, query, false, hits));
  QV_TRY_DB(append_collection_rows(handle, params, trimmed, query, hits));
  QV_TRY_DB(append_hits(handle, kAnnotations, params, query, true, hits));
  auto audio = search_audio_segments(handle, query, workspace_id);
  if (!audio) return audio.error();
  for (auto& hit : audio.value()) hits.push_back(std::move(hit));

  std::stable_sort(hits.begin(), hits.end(),
                   [](const SearchHit& a, const SearchHit& b) { return a.updated_at > b.updated_at; });
  if (hits.size() > 80) hits.resize(80);
  return hits;
}

Result<std::vector<Backlink>> read_backlinks(sqlite3* handle, std::string_view page_id) {
  auto stmt = db::prepare(handle,
                          "SELECT p.id, p.title, p.workspace_id FROM page_links l "
                          "JOIN pages p ON p.id = l.source_page_id "
                          "WHERE l.target_page_id = ?1 AND p.deleted_at IS NULL "
                          "ORDER BY p.updated_at DESC, p.rowid");
  if (!stmt) return db::to_command_error(stmt.error());
  auto rows = db::db_query_rows(stmt.value(), db::OneText{page_id});
  if (!rows) return db::to_command_error(rows.error());
  auto links = db::collect_rows(rows.value(), [](const db::Row& row) -> db::DbResult<Backlink> {
    Backlink link;
    std::string* texts[] = {&link.page_id, &link.title, &link.workspace_id};
    for (int i = 0; i < 3; ++i) {
      auto t = i == 1 ? db::row_user_text(row, i) : db::row_text(row, i);
      if (!t) return std::move(t).error();
      *texts[i] = std::move(t).value();
    }
    return link;
  });
  if (!links) return db::to_command_error(links.error());
  return std::move(links).value();
}

void write_hits(std::string& out, const std::vector<SearchHit>& hits) {
  json::Writer w(out);
  w.begin_array();
  for (const auto& hit : hits) {
    w.begin_object();
    w.key("entityType"); w.string(hit.entity_type);
    w.key("entityId"); w.string(hit.entity_id);
    w.key("workspaceId"); w.string(hit.workspace_id);
    w.key("title"); w.string(hit.title);
    w.key("excerpt"); w.string(hit.excerpt);
    w.key("updatedAt"); w.i64(hit.updated_at);
    if (hit.audio_destination) {
      w.key("audioDestination");
      w.begin_object();
      w.key("pageId"); w.string(hit.audio_destination->page_id);
      w.key("audioBlockId"); w.string(hit.audio_destination->audio_block_id);
      w.key("offsetMs"); w.u64(hit.audio_destination->offset_ms);
      w.end_object();
    }
    w.end_object();
  }
  w.end_array();
}

router::Answer search_everything(router::Call& call) {
  auto query = router::read_arg<std::string>(call, "query");
  if (!query) return std::move(query).error();
  auto workspace_id = router::read_optional_arg<std::string>(call, "workspaceId");
  if (!workspace_id) return std::move(workspace_id).error();
  // A blank query answers at once, without the database.
  if (vault::trim(query.value()).empty()) return router::Answer::json("[]");
  auto state = call.state<db::Database>("database");
  if (!state) return std::move(state).error();
  auto guard = db::lock_database(*state.value());
  if (!guard) return guard.error();
  auto hits = global_search((*guard.value()).get(), query.value(), workspace_id.value());
  if (!hits) return hits.error();
  std::string out;
  write_hits(out, hits.value());
  return router::Answer::json(std::move(out));
}

router::Answer list_backlinks(router::Call& call) {
  auto page_id = router::read_arg<std::string>(call, "pageId");
  if (!page_id) return std::move(page_id).error();
  auto state = call.state<db::Database>("database");
  if (!state) return std::move(state).error();
  auto guard = db::lock_database(*state.value());
  if (!guard) return guard.error();
  auto links = read_backlinks((*guard.value()).get(), page_id.value());
  if (!links) return links.error();
  std::string out;
  json::Writer writer(out);
  writer.begin_array();
  for (const auto& link : links.value()) {
    writer.begin_object();
    writer.key("pageId"); writer.string(link.page_id);
    writer.key("title"); writer.string(link.title);
    writer.key("workspaceId"); writer.string(link.workspace_id);
    writer.end_object();
  }
  writer.end_array();
  return router::Answer::json(std::move(out));
}

}  // namespace quorvane_lib::commands::content
