// A collection read whole: rollups over related rows of any collection,
// values and computed maps per row, and the missing-collection error.
#include <gtest/gtest.h>

#include <string>

#include "commands/collection/collection.h"
#include "db/open.h"
#include "test_support/temp_dir.h"

namespace qc = quorvane_lib::commands::collection;
namespace qdb = quorvane_lib::db;

namespace {

// Holds a new database with one workspace and two collections: "c", which the tests load, and
// "other" for related rows. The directory is declared before the database, so it is destroyed
// after it and the connection closes first.
struct Fixture {
  qvtest::TempDir dir;
  qdb::OpenedDatabase db;
  Fixture() {
    auto opened = qdb::open_database(dir.path() / "quorvane.db");
    EXPECT_TRUE(opened);
    db = std::move(opened).value();
    run("INSERT INTO workspaces (id, name, vault_path, created_at, updated_at) VALUES ('w', 'W', '/v', 1, 1);"
        "INSERT INTO collections (id, workspace_id, name, created_at, updated_at) VALUES ('c', 'w', 'C', 1, 1),"
        " ('other', 'w', 'O', 1, 1);");
  }
  sqlite3* handle() { return db.connection.get(); }
  // sqlite3_exec runs all statements in the text. A failed ASSERT_EQ returns from this helper
  // only, so the calling test goes on with the failure recorded.
  void run(const std::string& sql) {
    char* err = nullptr;
    ASSERT_EQ(sqlite3_exec(handle(), sql.c_str(), nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "");
  }
  // The INSERT names no columns, so the values must follow the order of the table's columns. The
  // texts go between single quotes as they are; a caller passes none that contains one.
  void property(const std::string& id, const std::string& name, const std::string& type, const std::string& config,
                int order, const std::string& collection = "c") {
    run("INSERT INTO collection_properties VALUES ('" + id + "', '" + collection + "', '" + name + "', '" + type +
        "', '" + config + "', " + std::to_string(order) + ")");
  }
  void row(const std::string& id, int order, const std::string& collection = "c") {
    run("INSERT INTO collection_rows VALUES ('" + id + "', '" + collection + "', '" + id + "', " +
        std::to_string(order) + ", 1, 1)");
  }
  void value(const std::string& row, const std::string& property, const std::string& text) {
    run("INSERT INTO collection_values VALUES ('" + row + "', '" + property + "', '" + text + "')");
  }
};

// The raw string ends with the opening quote of the aggregation value, and the tail adds the
// closing quote and brace.
std::string rollup_config(const std::string& aggregation) {
  return R"({"relationPropertyId":"rel","targetPropertyId":"n","aggregation":")" + aggregation + "\"}";
}

TEST(LoadCollection, RollupsAggregateRelatedNumbers) {
  Fixture f;
  // Related rows live in another collection; one is listed twice, one is
  // deleted, one holds a decimal comma.
  f.property("n", "N", "number", "{}", 0, "other");
  // Only "1" and "2.5" count as numbers; "abc" and "12,5" are passed over, not read as 0 or 12.
  for (auto [id, v] : {std::pair{"r1", "1"}, {"r2", "2.5"}, {"r3", "abc"}, {"r4", "12,5"}}) {
    f.row(id, 0, "other");
    f.value(id, "n", v);
  }
  f.property("rel", "Rel", "relation", "{}", 0);
  // "Sum" and "total" are not known aggregations, since names are matched by case, and both fall
  // back to the sum.
  const char* aggregations[] = {"sum", "count", "average", "min", "max", "Sum", "total"};
  int order = 1;
  for (auto a : aggregations) f.property(std::string("agg_") + a, a, "rollup", rollup_config(a), order++);
  // A rollup whose config names no relation still gets an entry, "0".
  f.property("plain", "Plain", "rollup", "{}", order++);
  f.row("main", 0);
  f.value("main", "rel", R"(["r1","r2","r3","r4","gone"])");
  f.row("twice", 1);
  // A repeated id is not merged: r1 adds its 1 twice, giving sum 2 and count 2.
  f.value("twice", "rel", R"(["r1","r1"])");
  f.row("bad", 2);
  f.value("bad", "rel", "not json");

  auto data = qc::load_collection(f.handle(), "c");
  ASSERT_TRUE(data) << data.error().message();
  ASSERT_EQ(data.value().rows.size(), 3u);
  const auto& main = data.value().rows[0].computed;
  EXPECT_EQ(main.at("agg_sum"), "3.5");
  // Counts the usable numbers, not the five listed ids. The average divides by the same 2: 3.5 / 2
  // = 1.75.
  EXPECT_EQ(main.at("agg_count"), "2");
  EXPECT_EQ(main.at("agg_average"), "1.75");
  EXPECT_EQ(main.at("agg_min"), "1");
  EXPECT_EQ(main.at("agg_max"), "2.5");
  EXPECT_EQ(main.at("agg_Sum"), "3.5");
  EXPECT_EQ(main.at("agg_total"), "3.5");
  EXPECT_EQ(main.at("plain"), "0");
  const auto& twice = data.value().rows[1].computed;
  EXPECT_EQ(twice.at("agg_sum"), "2");
  EXPECT_EQ(twice.at("agg_count"), "2");
  // A relation value that is not JSON acts like an empty relation, so even min and max give "0"
  // and the load does not fail.
  for (const auto& [id, text] : data.value().rows[2].computed) EXPECT_EQ(text, "0") << id;
  // The stored text comes back untouched, with the id of the deleted row still in it.
  EXPECT_EQ(data.value().rows[0].values.at("rel"), R"(["r1","r2","r3","r4","gone"])");
}

TEST(LoadCollection, FormulasSeeRollupResults) {
  Fixture f;
  f.property("n", "N", "number", "{}", 0, "other");
  f.row("r1", 0, "other");
  f.value("r1", "n", "4");
  f.property("rel", "Rel", "relation", "{}", 0);
  f.property("sum", "Sum", "rollup", R"({"relationPropertyId":"rel","targetPropertyId":"n"})", 1);
  // The formula refers to the rollup by its property name, Sum, while the computed map is keyed by
  // property id. Rollups have to be worked out first: 4 * 2 gives "8".
  f.property("twice", "Twice", "formula", R"({"expression":"Sum * 2"})", 2);
  f.property("empty", "Empty", "formula", "{}", 3);
  f.row("a", 0);
  f.value("a", "rel", R"(["r1"])");
  auto data = qc::load_collection(f.handle(), "c");
  ASSERT_TRUE(data);
  // Compares the whole map, which also shows that a formula without an expression gets no entry,
  // unlike a rollup without a config.
  EXPECT_EQ(data.value().rows[0].computed, (std::map<std::string, std::string>{{"sum", "4"}, {"twice", "8"}}));
}

TEST(LoadCollection, MissingCollectionIsADatabaseError) {
  Fixture f;
  auto data = qc::load_collection(f.handle(), "nope");
  ASSERT_FALSE(data);
  EXPECT_EQ(data.error().kind, quorvane_lib::CommandError::Kind::Database);
}

TEST(PropertyConfig, OneJsonValueThenBlanks) {
  EXPECT_TRUE(qc::check_property_config("{}"));
  EXPECT_TRUE(qc::check_property_config("[1, 2] \n"));
  EXPECT_TRUE(qc::check_property_config("\"x\""));
  // These are an unclosed object, no value at all, two forms of text after a complete value, and a
  // broken literal.
  for (const char* bad : {"{", "", "{} x", "{}{}", "nul"}) {
    auto checked = qc::check_property_config(bad);
    ASSERT_FALSE(checked) << bad;
    // rfind with start position 0 can match only at the beginning, so this tests the prefix and
    // leaves the parser's own wording open.
    EXPECT_EQ(checked.error().message().rfind("invalid property config: ", 0), 0u) << checked.error().message();
  }
}

}  // namespace
