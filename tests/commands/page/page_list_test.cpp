// The list_pages answer is, byte for byte, the page records read in the
// engine's own order (folders first, sort order, title bytes, insertion),
// each written as get_page writes it: a generated workspace with many equal
// sort keys, titles that differ past ASCII or sort otherwise escaped, trashed pages and a second
// workspace, and the same with one damaged title.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "commands/page/page_list.h"
#include "commands/page/page_record.h"
#include "db/open.h"
#include "db/statement.h"
#include "test_support/temp_dir.h"

namespace page = quorvane_lib::commands::page;
namespace db = quorvane_lib::db;

namespace {

struct Notebook {
  qvtest::TempDir dir;
  db::OpenedDatabase opened;
  sqlite3* conn = nullptr;

  Notebook() {
    opened = std::move(db::open_database(dir.path() / "quorvane.db")).value();
    conn = opened.connection.get();
    run("INSERT INTO workspaces (id, name, vault_path, created_at, updated_at) VALUES ('w1', 'A', '/a', 1, 1), "
        "('w2', 'B', '/b', 1, 1)");
    std::mt19937 rng(5);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    // "a\"", "a!" and "a#" sort otherwise once escaped.
    const char* titles[] = {"a", "ab", "B", "é", "z", "a\"b\\c", "tab\there", "", "Zoë", "a", "a\"", "a#", "a!"};
    const char* types[] = {"folder", "markdown", "pdf", "canvas"};
    const char* icons[] = {"NULL", "'📘'", "'x'"};
    const char* sizes[] = {"a4", "a5", "letter"};
    const char* margins[] = {"20", "12.5", "5", "49.75"};
    const char* numbering[] = {"none", "decimal", "outline"};
    for (int i = 0; i < 300; ++i) {
      const std::string id = "p" + std::to_string(1000 - i);  // ids and insertion disagree
      const std::string parent = i > 10 && pick(2) ? "'p" + std::to_string(1000 - pick(10)) + "'" : "NULL";
      const std::string type = types[pick(4)];
      run("INSERT INTO pages (id, workspace_id, parent_id, title, page_type, file_path, paper_style, icon, "
          "sort_order, is_favorite, created_at, updated_at, deleted_at, paper_size, margin_mm, heading_numbering) "
          "VALUES ('" + id + "', '" + (pick(6) ? "w1" : "w2") + "', " + parent + ", " + quoted(titles[pick(13)]) +
          ", '" + type + "', " + (type == "folder" ? "NULL" : "'" + id + ".qvpage'") + ", 'grid', " +
          icons[pick(3)] + ", " + std::to_string(pick(4) - 1) + ", " + std::to_string(pick(2)) + ", " +
          std::to_string(pick(3)) + ", " + std::to_string(1765000000000 + pick(5)) + ", " +
          (pick(8) ? "NULL" : "7") + ", '" + sizes[pick(3)] + "', " + margins[pick(4)] + ", '" +
          numbering[pick(3)] + "')");
    }
  }

  static std::string quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
      if (c == '\'') out += '\'';
      out += c;
    }
    return out + "'";
  }

  void run(const std::string& sql) {
    char* error = nullptr;
    ASSERT_EQ(sqlite3_exec(conn, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "") << sql;
  }

  // The rowid of the k-th listed page of w1 that has a file, in insertion order.
  std::string listed_rowid(int k) {
    auto stmt = db::prepare(conn, "SELECT rowid FROM pages WHERE workspace_id = 'w1' AND deleted_at IS NULL AND "
                                  "file_path IS NOT NULL ORDER BY rowid LIMIT 1 OFFSET ?1");
    db::SqlParams offset{k};
    return std::to_string(db::db_query_one<db::IntColumn>(stmt.value(), db::ParamList{offset}).value());
  }

  // The reference: the records in the engine's order, written one by one.
  std::string expected(const std::string& workspace) {
    auto stmt = db::prepare(conn, "SELECT " + std::string(page::page_columns) +
                                      " FROM pages WHERE workspace_id = ?1 AND deleted_at IS NULL "
                                      "ORDER BY page_type = 'folder' DESC, sort_order, title, rowid");
    auto rows = db::db_query_map(stmt.value(), db::OneText{workspace}, page::read_page_row);
    std::string out = "[";
    for (bool first = true;; first = false) {
      auto record = rows->next();
      if (!record || !record.value()) break;
      if (!first) out += ",";
      out += page::page_to_json(*record.value());
    }
    return out + "]";
  }
};

TEST(PageList, IsEveryRecordInTheEnginesOrder) {
  Notebook n;
  for (const std::string ws : {"w1", "w2", "none"}) {
    auto listed = page::list_pages_body(n.conn, ws);
    ASSERT_TRUE(listed) << ws;
    EXPECT_EQ(*listed, n.expected(ws)) << ws;
  }
  EXPECT_EQ(*page::list_pages_body(n.conn, "none"), "[]");
}

TEST(PageList, ADamagedTitleKeepsTheOrderAndTheRestOfTheList) {
  Notebook n;
  n.run("UPDATE pages SET title = CAST(X'61FFFE' AS TEXT) WHERE rowid = " + n.listed_rowid(0));
  n.run("UPDATE pages SET icon = CAST(X'C0' AS TEXT) WHERE rowid = " + n.listed_rowid(1));
  for (const std::string ws : {"w1", "w2"}) {
    auto listed = page::list_pages_body(n.conn, ws);
    ASSERT_TRUE(listed) << ws;
    EXPECT_EQ(*listed, n.expected(ws)) << ws;
  }
  auto listed = page::list_pages_body(n.conn, "w1").value();
  EXPECT_NE(listed.find("\"title\":\"a\xEF\xBF\xBD\xEF\xBF\xBD\""), std::string::npos);
}

TEST(PageList, ADamagedIdFailsAsTheRecordReaderFails) {
  Notebook n;
  n.run("UPDATE pages SET file_path = CAST(X'FF' AS TEXT) WHERE rowid = " + n.listed_rowid(2));
  auto listed = page::list_pages_body(n.conn, "w1");
  ASSERT_FALSE(listed);
  EXPECT_EQ(listed.error().kind, quorvane_lib::CommandError::Kind::Database);
}

}  // namespace
