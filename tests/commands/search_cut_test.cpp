// The pages and documents of a search keep the same 60 hits, in the same
// order, as one merged statement sorted and cut by the database: a
// generated notebook with many equal times, trashed pages, pages with two
// documents and documents without a page, for wildcard and word queries.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "commands/content/search.h"
#include "db/open.h"
#include "db/statement.h"
#include "test_support/temp_dir.h"

namespace content = quorvane_lib::commands::content;
namespace db = quorvane_lib::db;

namespace {

// The merged statement, sorted and cut by the engine: the reference.
constexpr const char* kMerged = R"sql(
SELECT kind, entity_id, workspace_id, title, COALESCE((SELECT body FROM search_documents WHERE rowid = doc), ''),
       updated_at FROM (
  SELECT d.entity_type AS kind, d.entity_id AS entity_id, d.workspace_id AS workspace_id, d.title AS title,
         d.rowid AS doc, d.updated_at AS updated_at, 0 AS half, d.rowid AS rid
    FROM search_documents d
   WHERE d.entity_type NOT IN ('audio_segment', 'page', 'pdf') AND (d.title LIKE ?1 OR d.body LIKE ?1)
     AND (?2 IS NULL OR d.workspace_id = ?2)
  UNION ALL
  SELECT COALESCE(d.entity_type, CASE WHEN p.page_type = 'pdf' THEN 'pdf' ELSE 'page' END),
         p.id, p.workspace_id, p.title, d.rowid, MAX(p.updated_at, COALESCE(d.updated_at, 0)), 1, p.rowid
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
)sql";

// Fills a database with generated pages and search documents, then runs each query twice: through
// global_search and through the merged statement above. Both hit lists are written out by
// write_hits and compared as strings, so order and content are checked together. The small range
// of times makes ties common, which puts the tie-breaking at the cut under test.
struct Notebook {
  qvtest::TempDir dir;
  db::OpenedDatabase opened;
  sqlite3* conn = nullptr;

  Notebook() {
    opened = std::move(db::open_database(dir.path() / "quorvane.db")).value();
    conn = opened.connection.get();
    run("INSERT INTO workspaces (id, name, vault_path, created_at, updated_at) VALUES ('w1', 'A', '/a', 1, 1), "
        "('w2', 'B', '/b', 1, 1)");
    // The fixed seed repeats the same numbers on each run. Taking the remainder, rather than a
    // standard distribution, keeps them independent of the library in use.
    std::mt19937 rng(11);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    // Some words contain _ and %, which LIKE treats as wildcards, and ohm comes in two cases,
    // which LIKE does not tell apart.
    const char* words[] = {"ohm", "volt", "Ohm", "cell", "a_c", "50%", "notes", "exam"};
    auto text = [&] { return std::string(words[pick(8)]) + " " + words[pick(8)]; };
    const char* types[] = {"markdown", "pdf", "folder", "canvas"};
    for (int i = 0; i < 400; ++i) {
      std::string id = "p" + std::to_string(i);
      // Times run from 0 to 19, so 400 pages share each value about twenty times over. Roughly a
      // third of the pages go to w2.
      db::SqlParams page{id, pick(3) ? "w1" : "w2", text(), types[pick(4)], pick(20)};
      // About one page in eight gets a deletion time and must stay out of the hits.
      if (pick(8) == 0) page.push_back(5);
      else page.push_back(nullptr);
      exec("INSERT INTO pages (id, workspace_id, title, page_type, created_at, updated_at, deleted_at) "
           "VALUES (?1, ?2, ?3, ?4, 1, ?5, ?6)",
           page);
      // Each kind is left out a third of the time, so a page ends up with no, one or two
      // documents.
      for (const char* kind : {"page", "pdf"}) {
        if (pick(3) == 0) continue;
        // The document is filed under w1 even when its page is in w2, and has a title of its own;
        // a hit must take both from the page.
        exec("INSERT INTO search_documents VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
             {kind, id, "w1", text(), text() + " " + text(), pick(20)});
      }
    }
    // Ids starting with d match no page. So the "page" documents here, like the audio segments,
    // must never appear.
    const char* kinds[] = {"note", "audio_segment", "a", "zeta", "page"};
    for (int i = 0; i < 150; ++i)
      exec("INSERT INTO search_documents VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
           {kinds[pick(5)], "d" + std::to_string(i), pick(2) ? "w1" : "w2", text(), text(), pick(20)});
  }
  // ASSERT_TRUE returns from the function it stands in, which must return void, so it lives in
  // helpers and not in the constructor.
  void run(const std::string& sql) { ASSERT_TRUE(db::execute_batch(conn, sql)); }
  void exec(const std::string& sql, const db::SqlParams& params) {
    ASSERT_TRUE(db::execute_sql(conn, sql, db::ParamList{params}));
  }

  // Runs the reference statement. Its third branch leaves out pages whose title matches, since the
  // second has already listed them. Equal times are ordered by branch group, then by rowid, which
  // makes the 60 rows definite.
  std::string merged(const std::string& query, const std::optional<std::string>& workspace) {
    // Wildcards in the query stay active: "50%" finds 50 followed by anything. An absent workspace
    // is bound as NULL, which switches the ?2 filter off.
    db::SqlParams params{"%" + query + "%", workspace};
    auto stmt = db::prepare(conn, kMerged);
    auto rows = db::db_query_rows(stmt.value(), db::ParamList{params});
    auto hits = db::collect_rows(rows.value(), [&](const db::Row& row) -> db::DbResult<content::SearchHit> {
      auto cells = db::read_columns<db::TextColumn, db::TextColumn, db::TextColumn, db::TextColumn, db::TextColumn,
                                    db::IntColumn>(row);
      if (!cells) return std::move(cells).error();
      auto& [kind, id, workspace_id, title, body, at] = cells.value();
      // The excerpt is built by content::build_excerpt itself, so this checks which body was used,
      // not the wording of the cut.
      return content::SearchHit{kind, id, workspace_id, title, content::build_excerpt(body, query), at, {}};
    });
    std::string out;
    content::write_hits(out, hits.value());
    return out;
  }
};

TEST(SearchCut, SameHitsAsTheMergedStatement) {
  Notebook book;
  // "%" and "_" match any text that is not empty, "o_m" finds ohm, "zzz" finds nothing, and "exam
  // notes" needs both words side by side.
  for (const char* query : {"%", "o", "_", "ohm", "o_m", "50%", "zzz", "exam notes"}) {
    // The w2 pass shows whether filtering goes by the page's workspace, as the pages' documents
    // all say w1.
    for (const std::optional<std::string>& workspace : {std::optional<std::string>(), std::optional<std::string>("w2")}) {
      SCOPED_TRACE(std::string(query) + " in " + workspace.value_or("every workspace"));
      auto hits = content::global_search(book.conn, query, workspace);
      ASSERT_TRUE(hits);
      std::string out;
      content::write_hits(out, hits.value());
      EXPECT_EQ(out, book.merged(query, workspace));
    }
  }
}

}  // namespace
