#include "commands/content/search.h"

#include <algorithm>
#include <functional>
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

// Statement 1: search documents of the other kinds, and live pages matched
// by title or by an indexed "page"/"pdf" body. The pages and the documents
// are each read once, in table order, and only the best 60 are kept while
// reading: newest first, then documents of other kinds before pages, then
// by rowid. Two documents of one page keep the order they came in before
// (by kind when the title matched, else by document rowid). A row that
// cannot enter the 60 costs no match and no copy.
constexpr std::size_t kDocumentsAndPagesCut = 60;

constexpr std::string_view kLivePages = R"sql(
SELECT id, rowid, updated_at, page_type = 'pdf', title LIKE ?1
  FROM pages
 WHERE deleted_at IS NULL AND (?2 IS NULL OR workspace_id = ?2)
)sql";
// Transcript segments have a search of their own.
constexpr std::string_view kAllDocuments =
    "SELECT entity_type, entity_id, workspace_id, rowid, updated_at, title, body FROM search_documents "
    "WHERE entity_type <> 'audio_segment'";
constexpr std::string_view kPageByRowid = "SELECT id, workspace_id, title FROM pages WHERE rowid = ?1";
constexpr std::string_view kDocumentByRowid =
    "SELECT entity_type, entity_id, workspace_id, title, body FROM search_documents WHERE rowid = ?1";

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

std::string_view column_view(sqlite3_stmt* stmt, int index) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, index));
  return text ? std::string_view(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt, index)))
              : std::string_view();
}

// The LIKE operator's own matching, which stops at a NUL as here.
bool like(const std::string& pattern, sqlite3_stmt* stmt, int index) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, index));
  return text && sqlite3_strlike(pattern.c_str(), text, 0) == 0;
}

// Runs `sql` and hands each row's statement to `each`, for reads that take
// their columns in place.
template <class P, class F>
db::DbResult<void> each_row(sqlite3* handle, std::string_view sql, const P& params, F&& each) {
  auto stmt = db::prepare(handle, sql);
  if (!stmt) return std::move(stmt).error();
  auto rows = db::db_query_rows(stmt.value(), params);
  if (!rows) return std::move(rows).error();
  for (;;) {
    auto next = rows.value().next();
    if (!next) return std::move(next).error();
    if (!next.value()) return {};
    each(next.value()->stmt);
  }
}

struct LivePage {
  std::int64_t rowid = 0;
  std::int64_t updated_at = 0;
  bool pdf = false;
  bool title_matches = false;
  bool has_document = false;
};

struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

// A candidate of statement 1: its place in the order and where its texts are.
struct Ranked {
  std::int64_t updated_at = 0;
  int half = 0;          // 0: a document of another kind, 1: a page
  std::int64_t rid = 0;  // the document's rowid, or the page's
  std::int64_t tie = 0;  // between documents of one page
  std::string kind;      // of a page
  std::optional<std::int64_t> document;
};

bool ranks_before(const Ranked& a, const Ranked& b) {
  if (a.updated_at != b.updated_at) return a.updated_at > b.updated_at;
  if (a.half != b.half) return a.half < b.half;
  if (a.rid != b.rid) return a.rid < b.rid;
  return a.tie < b.tie;
}

// The best `cut` candidates offered; the worst kept one is at the front.
class BestHits {
 public:
  explicit BestHits(std::size_t cut) : cut_(cut) {}
  bool could_enter(const Ranked& r) const { return kept_.size() < cut_ || ranks_before(r, kept_.front()); }
  void offer(Ranked r) {
    if (!could_enter(r)) return;
    if (kept_.size() == cut_) {
      std::pop_heap(kept_.begin(), kept_.end(), ranks_before);
      kept_.pop_back();
    }
    kept_.push_back(std::move(r));
    std::push_heap(kept_.begin(), kept_.end(), ranks_before);
  }
  // Best first.
  std::vector<Ranked> take() {
    std::sort_heap(kept_.begin(), kept_.end(), ranks_before);
    return std::move(kept_);
  }

 private:
  std::size_t cut_;
  std::vector<Ranked> kept_;
};

db::DbResult<void> append_documents_and_pages(sqlite3* handle, const db::SqlParams& params,
                                              const std::optional<std::string>& workspace_id,
                                              std::string_view query, std::vector<SearchHit>& hits) {
  const std::string& pattern = std::get<std::string>(params[0].value);
  std::unordered_map<std::string, LivePage, TextHash, std::equal_to<>> pages;
  auto live = each_row(handle, kLivePages, db::ParamList{params}, [&](sqlite3_stmt* raw) {
    LivePage page;
    page.rowid = sqlite3_column_int64(raw, 1);
    page.updated_at = sqlite3_column_int64(raw, 2);
    page.pdf = sqlite3_column_int(raw, 3) != 0;
    page.title_matches = sqlite3_column_int(raw, 4) != 0;
    pages.emplace(column_view(raw, 0), page);
  });
  if (!live) return live;

  BestHits best(kDocumentsAndPagesCut);
  auto documents = each_row(handle, kAllDocuments, db::NoParams{}, [&](sqlite3_stmt* raw) {
    std::string_view kind = column_view(raw, 0);
    if (kind == "audio_segment") return;
    Ranked r;
    r.document = sqlite3_column_int64(raw, 3);
    std::int64_t updated_at = sqlite3_column_int64(raw, 4);
    if (kind == "page" || kind == "pdf") {
      auto found = pages.find(column_view(raw, 1));
      if (found == pages.end()) return;  // trashed, of another workspace, or no page
      LivePage& page = found->second;
      page.has_document = true;
      r.updated_at = std::max(page.updated_at, updated_at);
      r.half = 1;
      r.rid = page.rowid;
      r.tie = page.title_matches ? (kind == "pdf") : *r.document;
      if (!best.could_enter(r)) return;
      if (!page.title_matches && !like(pattern, raw, 6)) return;
      r.kind = std::string(kind);
    } else {
      if (workspace_id && column_view(raw, 2) != *workspace_id) return;
      r.updated_at = updated_at;
      r.rid = *r.document;
      if (!best.could_enter(r)) return;
      if (!like(pattern, raw, 5) && !like(pattern, raw, 6)) return;
    }
    best.offer(std::move(r));
  });
  if (!documents) return documents;
  for (const auto& [id, page] : pages) {
    if (page.has_document || !page.title_matches) continue;
    Ranked r;
    r.updated_at = page.updated_at;
    r.half = 1;
    r.rid = page.rowid;
    r.kind = page.pdf ? "pdf" : "page";
    best.offer(std::move(r));
  }

  auto page_row = db::prepare(handle, kPageByRowid);
  if (!page_row) return std::move(page_row).error();
  auto document_row = db::prepare(handle, kDocumentByRowid);
  if (!document_row) return std::move(document_row).error();
  for (Ranked& r : best.take()) {
    SearchHit hit;
    hit.updated_at = r.updated_at;
    std::string body;
    if (r.document) {
      db::SqlParams at{*r.document};
      auto read = db::db_query_row(document_row.value(), db::ParamList{at}, [&](const db::Row& row) -> db::DbResult<void> {
        std::string* texts[] = {&hit.entity_type, &hit.entity_id, &hit.workspace_id, &hit.title, &body};
        for (int i = 0; i < 5; ++i) {
          auto t = i < 3 ? db::row_text(row, i) : db::row_user_text(row, i);
          if (!t) return std::move(t).error();
          *texts[i] = std::move(t).value();
        }
        return {};
      });
      if (!read) return std::move(read).error();
    }
    if (r.half == 1) {
      db::SqlParams at{r.rid};
      auto read = db::db_query_row(page_row.value(), db::ParamList{at}, [&](const db::Row& row) -> db::DbResult<void> {
        std::string* texts[] = {&hit.entity_id, &hit.workspace_id, &hit.title};
        for (int i = 0; i < 3; ++i) {
          auto t = i < 2 ? db::row_text(row, i) : db::row_user_text(row, i);
          if (!t) return std::move(t).error();
          *texts[i] = std::move(t).value();
        }
        return {};
      });
      if (!read) return std::move(read).error();
      hit.entity_type = std::move(r.kind);
    }
    hit.excerpt = build_excerpt(body, query);
    hits.push_back(std::move(hit));
  }
  return {};
}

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

// Every row's text: its values joined in one pass over all of them.
db::DbResult<std::unordered_map<std::string, std::string>> all_row_texts(sqlite3* handle) {
  std::unordered_map<std::string, std::string> texts;
  std::string row_id;
  auto read = each_row(handle, kAllValues, db::NoParams{}, [&](sqlite3_stmt* raw) {
    row_id.clear();
    append_column(row_id, raw, 0);
    auto [it, fresh] = texts.try_emplace(row_id);
    if (!fresh) it->second.append(" \u00b7 ");
    append_column(it->second, raw, 1);
  });
  if (!read) return std::move(read).error();
  return texts;
}

// At most 20 rows whose title or joined values match the pattern. A row
// whose title matches needs its text only for the excerpt, so every value
// is read in one pass only once a title does not decide; until then each
// row reads its own.
db::DbResult<void> append_collection_rows(sqlite3* handle, const db::SqlParams& params, std::string_view trimmed,
                                          std::string_view query, std::vector<SearchHit>& hits) {
  const std::string& pattern = std::get<std::string>(params[0].value);
  const bool within_one_value = trimmed.find_first_of("%_ ") == std::string_view::npos;
  std::optional<std::unordered_map<std::string, std::string>> texts;
  auto row_values = db::prepare(handle, kRowValues);
  if (!row_values) return std::move(row_values).error();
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
    // Same matching as the LIKE operator, which stops at a NUL as here.
    const bool title_matches = sqlite3_strlike(pattern.c_str(), title.value().c_str(), 0) == 0;
    if (!within_one_value && !title_matches && !texts) {
      auto all = all_row_texts(handle);
      if (!all) return std::move(all).error();
      texts = std::move(all).value();
    }
    joined.clear();
    if (texts) {
      if (auto found = texts->find(id.value()); found != texts->end()) joined = found->second;
    } else {
      auto values = db::db_query_rows(row_values.value(), db::OneText{id.value()});
      if (!values) return std::move(values).error();
      for (bool first = true;; first = false) {
        auto value = values.value().next();
        if (!value) return std::move(value).error();
        if (!value.value()) break;
        if (!first) joined.append(" \u00b7 ");
        append_column(joined, value.value()->stmt, 0);
      }
    }
    if (!title_matches && sqlite3_strlike(pattern.c_str(), joined.c_str(), 0) != 0) continue;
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
  QV_TRY_DB(append_documents_and_pages(handle, params, workspace_id, query, hits));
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
