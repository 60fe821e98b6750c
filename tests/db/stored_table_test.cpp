/*
 * Takes table rows out of an in-memory SQLite database, through StoredTable values and their JSON
 * text, and puts them back. A snapshot reads rows and the encoder writes them as text; on the way
 * back the schema check turns that text into tables the live schema can hold, and the insert
 * writes them row by row. The tests follow both directions and check that storage classes survive,
 * that damaged text is refused, and how much stays in the database when a row fails. Each test has
 * its own database, so no rows pass between them.
 */
#include "db/stored_table.h"

#include <gtest/gtest.h>

#include <cstdio>

using namespace quorvane_lib;
using namespace quorvane_lib::commands::pdf_history;

namespace {

// Owns one private database for the length of a test. Column n has no declared type, so SQLite
// converts nothing and keeps the storage class each value arrives with. The reference from child
// to parent matters only in tests that switch foreign_keys on.
struct Memory {
  sqlite3* h = nullptr;
  Memory() {
    sqlite3_open(":memory:", &h);
    sqlite3_exec(h,
                 "CREATE TABLE parent (id TEXT PRIMARY KEY, n);"
                 "CREATE TABLE child (id TEXT, parent_id TEXT REFERENCES parent(id), extra TEXT DEFAULT 'dflt');",
                 nullptr, nullptr, nullptr);
  }
  ~Memory() { sqlite3_close(h); }
  // Flattens a result to one string: columns joined by a bar, rows ended by a semicolon, so (1,
  // NULL) and (2, x) give "1|NULL;2|x;". Errors are not reported; a failed query gives only the
  // rows read before it.
  std::string rows(const std::string& sql) {
    std::string out;
    sqlite3_exec(
        h, sql.c_str(),
        [](void* o, int n, char** v, char**) {
          auto* s = static_cast<std::string*>(o);
          for (int i = 0; i < n; ++i) *s += (i ? "|" : "") + std::string(v[i] ? v[i] : "NULL");
          *s += ";";
          // Any other value would make sqlite3_exec stop after this row.
          return 0;
        },
        &out, nullptr);
    return out;
  }
};

// Parent stands before child, the order in which rows can go in while foreign keys are enforced.
const std::vector<std::string_view> kAllowed = {"parent", "child"};

TEST(StoredTable, SnapshotKeepsStorageClassesInItsJsonForm) {
  Memory m;
  // One row per storage class: 3 and 3.0 must stay apart as integer and real, the empty blob must
  // not turn into NULL, and the last value is the smallest 64-bit integer.
  sqlite3_exec(m.h,
               "INSERT INTO parent VALUES ('a', 3), ('b', 3.0), ('c', x''), ('d', NULL), ('e', -9223372036854775808)",
               nullptr, nullptr, nullptr);
  auto snap = snapshot_table_rows(m.h, "parent", "id <> ?1 ORDER BY id", "z");
  ASSERT_TRUE(snap);
  EXPECT_EQ(encode_stored_tables({snap.value()}),
            R"([{"table":"parent","columns":["id","n"],"rows":[["a",3],["b",3.0],["c",{"blob":""}],["d",null],["e",-9223372036854775808]]}])");
  auto two = snapshot_table_rows_with_params(m.h, "parent", "id = ?1", {"a"});
  ASSERT_FALSE(two);
  EXPECT_EQ(two.error().kind, db::DbError::Kind::ParameterCount);
}

TEST(StoredTable, CheckDropsUnknownColumnsOrdersTablesAndRestores) {
  Memory m;
  sqlite3_exec(m.h, "PRAGMA foreign_keys = ON", nullptr, nullptr, nullptr);
  // Child comes first here, so inserting in stored order would break the foreign key. The third
  // column is not in the schema and its name would end a quoted SQL identifier; its cell is no
  // valid base64, which does no harm because the column is dropped. The number is one above the
  // largest 64-bit integer.
  std::string stored =
      R"([{"table":"child","columns":["id","parent_id","title\") --"],"rows":[["c1","p1",{"blob":"not base64!"}]]},)"
      R"({"table":"parent","columns":["id","n"],"rows":[["p1",9223372036854775808],["p2",{"blob":""}]]}])";
  auto checked = check_stored_table_schema(m.h, stored, kAllowed);
  ASSERT_TRUE(checked) << checked.error().text;
  ASSERT_EQ(checked->size(), 2u);
  EXPECT_EQ((*checked)[0].table, "parent");
  EXPECT_EQ((*checked)[1].columns, (std::vector<std::string>{"id", "parent_id"}));
  for (const auto& t : *checked) ASSERT_TRUE(insert_stored_table_rows(m.h, t));
  // The oversized number came back as a real. Its text form 9.22337203685478e+18 has 20
  // characters, which is what length() counts for a number.
  EXPECT_EQ(m.rows("SELECT id, typeof(n), length(n) FROM parent ORDER BY id"), "p1|real|20;p2|blob|0;");
  // The stored table had no extra column, so the insert leaves it out and SQLite fills in the
  // default.
  EXPECT_EQ(m.rows("SELECT * FROM child"), "c1|p1|dflt;");
}

TEST(StoredTable, DamagedListsAreRefused) {
  Memory m;
  // In order: a table outside the allowed list, a row with fewer cells than columns, base64
  // without its padding, a repeated key, and an object where the list should be.
  const char* damaged[] = {
      R"([{"table":"sqlite_master","columns":[],"rows":[]}])",
      R"([{"table":"parent","columns":["id","n"],"rows":[["p1"]]}])",
      R"([{"table":"parent","columns":["id","n"],"rows":[["p1",{"blob":"QQ"}]]}])",
      R"([{"table":"parent","columns":["id"],"rows":[],"table":"child"}])",
      R"({"table":"parent"})",
  };
  for (const char* text : damaged) {
    auto r = check_stored_table_schema(m.h, text, kAllowed);
    ASSERT_FALSE(r) << text;
    EXPECT_EQ(r.error().text, "this version is damaged and cannot be restored") << text;
  }
  EXPECT_TRUE(check_stored_table_schema(m.h, "[]", kAllowed).value().empty());
  EXPECT_FALSE(check_stored_table_schema(m.h, R"([{"table":"parent","columns":[],"rows":[]}])", {}));
}

TEST(StoredTable, ManyRowsGoBackInOrderWithTheirStorageClasses) {
  Memory m;
  StoredTable table{"parent", {"id", "n"}, {}};
  std::string expected;
  for (int i = 0; i < 150; ++i) {
    char id[8];
    std::snprintf(id, sizeof id, "r%03d", i);
    StoredCell n;
    switch (i % 5) {
      case 0: n = std::int64_t{i}; break;
      case 1: n = i + 0.5; break;
      case 2: n = std::string("t") + id; break;
      // The zero byte would cut the value short if it were handled as a C string, and 255 is never
      // valid in UTF-8 text.
      case 3: n = json::Blob{{std::uint8_t(i), 0, 255}}; break;
      default: n = std::monostate{};
    }
    table.rows.push_back({std::string(id), n});
  }
  ASSERT_TRUE(insert_stored_table_rows(m.h, table));
  // Ordering by rowid gives the rows in the order they were inserted, so the comparison also
  // proves that order.
  auto back = snapshot_table_rows(m.h, "parent", "id <> ?1 ORDER BY rowid", "");
  ASSERT_TRUE(back);
  EXPECT_EQ(back.value(), table);
}

TEST(StoredTable, AFailingRowLeavesTheRowsBeforeItAndItsOwnFailure) {
  Memory m;
  sqlite3_exec(m.h,
               "PRAGMA foreign_keys = ON; INSERT INTO parent VALUES ('p', 0);"
               "CREATE TABLE item (id TEXT PRIMARY KEY, parent_id TEXT REFERENCES parent(id), n CHECK (n >= 0));",
               nullptr, nullptr, nullptr);
  StoredTable items{"item", {"id", "parent_id", "n"}, {}};
  // Row 70 names a parent that does not exist and row 80 breaks the CHECK. SQLite tests foreign
  // keys at the end of a statement, so one statement holding both rows could report the CHECK
  // instead of the earlier failure.
  for (int i = 0; i < 100; ++i)
    items.rows.push_back({"i" + std::to_string(i), std::string(i == 70 ? "gone" : "p"), std::int64_t{i == 80 ? -1 : i}});
  auto refused = insert_stored_table_rows(m.h, items);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().message.find("FOREIGN KEY"), std::string::npos) << refused.error().message;
  // Rows i0 to i69 remain. The cast makes max() compare numbers; as text "9" would beat "69".
  EXPECT_EQ(m.rows("SELECT count(*), max(CAST(substr(id, 2) AS INTEGER)) FROM item"), "70|69;");

  StoredTable parents{"parent", {"id", "n"}, {}};
  for (int i = 0; i < 100; ++i) parents.rows.push_back({"q" + std::to_string(i), std::int64_t{i}});
  // Row 90 now has one cell for two columns, so q0 to q89 go in and the count below is 90.
  parents.rows[90].pop_back();
  auto short_row = insert_stored_table_rows(m.h, parents);
  ASSERT_FALSE(short_row);
  EXPECT_EQ(short_row.error().kind, db::DbError::Kind::ParameterCount);
  EXPECT_EQ(m.rows("SELECT count(*) FROM parent WHERE id LIKE 'q%'"), "90;");
}

}  // namespace
