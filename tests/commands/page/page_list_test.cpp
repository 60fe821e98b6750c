// The list_pages answer as a caller reads it: every page of the workspace
// that is not in the trash, folders first, then by sort order, title bytes
// and insertion, each with the values it was stored with. A generated
// workspace with many equal sort keys, titles that differ past ASCII or sort
// otherwise escaped, trashed pages and a second workspace, and the same with
// one damaged title.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "commands/page/page_list.h"
#include "db/open.h"
#include "db/statement.h"
#include "json/parse.h"
#include "test_support/temp_dir.h"

namespace page = quorvane_lib::commands::page;
namespace db = quorvane_lib::db;
namespace json = quorvane_lib::json;

namespace {

// A page as the test stored it.
struct Stored {
  std::string id, workspace;
  std::optional<std::string> parent;
  std::string title, type;
  std::optional<std::string> file, icon;
  std::int64_t sort = 0;
  bool favorite = false;
  std::int64_t created = 0, updated = 0;
  bool trashed = false;
  std::string size;
  double margin = 0;
  std::string numbering;
  int inserted = 0;
};

struct Notebook {
  qvtest::TempDir dir;
  db::OpenedDatabase opened;
  sqlite3* conn = nullptr;
  std::vector<Stored> pages;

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
    const std::optional<std::string> icons[] = {std::nullopt, "📘", "x"};
    const char* sizes[] = {"a4", "a5", "letter"};
    const char* margins[] = {"20", "12.5", "5", "49.75"};
    const char* numbering[] = {"none", "decimal", "outline"};
    for (int i = 0; i < 300; ++i) {
      Stored p;
      p.id = "p" + std::to_string(1000 - i);  // ids and insertion disagree
      if (i > 10 && pick(2)) p.parent = "p" + std::to_string(1000 - pick(10));
      p.title = titles[pick(13)];
      p.type = types[pick(4)];
      if (p.type != "folder") p.file = p.id + ".qvpage";
      p.icon = icons[pick(3)];
      p.sort = pick(4) - 1;
      p.favorite = pick(2) != 0;
      p.created = pick(3);
      p.updated = 1765000000000 + pick(5);
      p.trashed = pick(8) == 0;
      p.size = sizes[pick(3)];
      const std::string margin = margins[pick(4)];
      p.margin = std::stod(margin);
      p.numbering = numbering[pick(3)];
      p.workspace = pick(6) ? "w1" : "w2";
      p.inserted = i;
      run("INSERT INTO pages (id, workspace_id, parent_id, title, page_type, file_path, paper_style, icon, "
          "sort_order, is_favorite, created_at, updated_at, deleted_at, paper_size, margin_mm, heading_numbering) "
          "VALUES ('" + p.id + "', '" + p.workspace + "', " + text_or_null(p.parent) + ", " + quoted(p.title) +
          ", '" + p.type + "', " + text_or_null(p.file) + ", 'grid', " + text_or_null(p.icon) + ", " +
          std::to_string(p.sort) + ", " + (p.favorite ? "1" : "0") + ", " + std::to_string(p.created) + ", " +
          std::to_string(p.updated) + ", " + (p.trashed ? "7" : "NULL") + ", '" + p.size + "', " + margin + ", '" +
          p.numbering + "')");
      pages.push_back(p);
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
  static std::string text_or_null(const std::optional<std::string>& text) { return text ? quoted(*text) : "NULL"; }

  void run(const std::string& sql) {
    char* error = nullptr;
    ASSERT_EQ(sqlite3_exec(conn, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "") << sql;
  }

  // The k-th listed page of w1 that has a file, in insertion order.
  Stored& listed_with_file(int k) {
    for (Stored& p : pages)
      if (p.workspace == "w1" && !p.trashed && p.file && k-- == 0) return p;
    throw std::out_of_range("too few pages");
  }

  // The pages a caller should get, in the order it should get them.
  std::vector<Stored> expected(const std::string& workspace) const {
    std::vector<Stored> out;
    for (const Stored& p : pages)
      if (p.workspace == workspace && !p.trashed) out.push_back(p);
    // Titles compare as bytes (char_traits<char> compares as unsigned char).
    std::stable_sort(out.begin(), out.end(), [](const Stored& a, const Stored& b) {
      if ((a.type == "folder") != (b.type == "folder")) return a.type == "folder";
      if (a.sort != b.sort) return a.sort < b.sort;
      return a.title < b.title;
    });
    return out;
  }
};

std::optional<std::string> text_or_null(const json::Value* v) {
  if (!v || v->is_null()) return std::nullopt;
  return v->string();
}

// The answer, read as the interface reads it, against the stored pages; the
// titles a caller sees are given apart where the stored one is damaged.
void expect_listed(const std::string& answer, const std::vector<Stored>& pages, const std::string& where) {
  auto parsed = json::parse(answer);
  ASSERT_TRUE(parsed) << where << ": " << answer.substr(0, 200);
  const json::Value& list = parsed.value();
  ASSERT_TRUE(list.is_array()) << where;
  ASSERT_EQ(list.items.size(), pages.size()) << where;
  for (std::size_t i = 0; i < pages.size(); ++i) {
    const Stored& p = pages[i];
    const json::Value& got = list.items[i];
    const std::string at = where + " #" + std::to_string(i) + " " + p.id;
    auto text = [&](std::string_view key) { return got.find(key) ? got.find(key)->string() : "<missing>"; };
    auto number = [&](std::string_view key) { return got.find(key) ? got.find(key)->as_i64() : std::nullopt; };
    EXPECT_EQ(text("id"), p.id) << at;
    EXPECT_EQ(text("workspaceId"), p.workspace) << at;
    EXPECT_EQ(text_or_null(got.find("parentId")), p.parent) << at;
    EXPECT_EQ(text("title"), p.title) << at;
    EXPECT_EQ(text("pageType"), p.type) << at;
    EXPECT_EQ(text_or_null(got.find("filePath")), p.file) << at;
    EXPECT_EQ(text("paperStyle"), "grid") << at;
    EXPECT_EQ(text_or_null(got.find("icon")), p.icon) << at;
    EXPECT_EQ(number("sortOrder"), p.sort) << at;
    ASSERT_TRUE(got.find("isFavorite") && got.find("isFavorite")->is_bool()) << at;
    EXPECT_EQ(got.find("isFavorite")->boolean, p.favorite) << at;
    EXPECT_EQ(number("createdAt"), p.created) << at;
    EXPECT_EQ(number("updatedAt"), p.updated) << at;
    const json::Value* layout = got.find("layout");
    ASSERT_TRUE(layout && layout->is_object()) << at;
    EXPECT_EQ(layout->find("mode") ? layout->find("mode")->string() : "", "continuous") << at;
    EXPECT_EQ(layout->find("paperSize") ? layout->find("paperSize")->string() : "", p.size) << at;
    EXPECT_EQ(layout->find("orientation") ? layout->find("orientation")->string() : "", "portrait") << at;
    EXPECT_EQ(layout->find("marginMm") ? layout->find("marginMm")->as_double() : std::nullopt, p.margin) << at;
    EXPECT_EQ(text("headingNumbering"), p.numbering) << at;
    EXPECT_EQ(got.members.size(), 14u) << at;
  }
}

TEST(PageList, IsEveryLivePageOfTheWorkspaceInOrderWithItsValues) {
  Notebook n;
  for (const std::string ws : {"w1", "w2"}) {
    auto listed = page::list_pages_body(n.conn, ws);
    ASSERT_TRUE(listed) << ws;
    expect_listed(*listed, n.expected(ws), ws);
  }
  EXPECT_EQ(*page::list_pages_body(n.conn, "none"), "[]");
}

TEST(PageList, ADamagedTitleKeepsTheOrderAndTheRestOfTheList) {
  Notebook n;
  // Stored bytes that are no UTF-8: they sort as stored and read as U+FFFD.
  Stored& title = n.listed_with_file(0);
  Stored& icon = n.listed_with_file(1);
  n.run("UPDATE pages SET title = CAST(X'61FFFE' AS TEXT) WHERE id = '" + title.id + "'");
  n.run("UPDATE pages SET icon = CAST(X'C0' AS TEXT) WHERE id = '" + icon.id + "'");
  title.title = "a\xFF\xFE";
  std::vector<Stored> w1 = n.expected("w1");
  for (Stored& p : w1) {
    if (p.id == title.id) p.title = "a\xEF\xBF\xBD\xEF\xBF\xBD";
    if (p.id == icon.id) p.icon = "\xEF\xBF\xBD";
  }
  auto listed = page::list_pages_body(n.conn, "w1");
  ASSERT_TRUE(listed);
  expect_listed(*listed, w1, "w1");
  auto other = page::list_pages_body(n.conn, "w2");
  ASSERT_TRUE(other);
  expect_listed(*other, n.expected("w2"), "w2");
}

TEST(PageList, ADamagedIdFailsAsTheRecordReaderFails) {
  Notebook n;
  n.run("UPDATE pages SET file_path = CAST(X'FF' AS TEXT) WHERE id = '" + n.listed_with_file(2).id + "'");
  auto listed = page::list_pages_body(n.conn, "w1");
  ASSERT_FALSE(listed);
  EXPECT_EQ(listed.error().kind, quorvane_lib::CommandError::Kind::Database);
}

}  // namespace
