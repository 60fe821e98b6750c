/*
 * Checks how pages and collections are turned into templates, in which ids are replaced by keys
 * such as "database1" or "row3". The key maps are the shared state: capturing collections fills
 * them, and remapping relation values or block attributes looks ids up in them, so an id without a
 * key is dropped or emptied. The collection tests fill a real database through Store and compare
 * the whole capture as compact JSON, which pins key numbers and output order together. The page
 * test works on single blocks with maps filled by hand and pictures in a temporary vault.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "commands/user_template/collection_capture.h"
#include "commands/user_template/page_capture.h"
#include "commands/user_template/store.h"
#include "db/open.h"
#include "db/statement.h"
#include "json/json.h"
#include "test_support/temp_dir.h"

namespace ut = quorvane_lib::commands::user_template;
namespace tpl = quorvane_lib::commands::templates;
namespace db = quorvane_lib::db;
namespace vault = quorvane_lib::vault;
namespace json = quorvane_lib::json;

namespace {

// A fresh database for each test. Members are destroyed in reverse order, so the connection closes
// before the temporary folder that holds its file is removed.
struct Store {
  qvtest::TempDir dir;
  db::OpenedDatabase opened;
  sqlite3* conn = nullptr;

  Store() {
    opened = std::move(db::open_database(dir.path() / "quorvane.db")).value();
    // Borrowed from opened, which keeps ownership; valid as long as the Store lives.
    conn = opened.connection.get();
    // The second workspace lets a test place a collection outside "w" and relate to it.
    run("INSERT INTO workspaces (id, name, vault_path, created_at, updated_at) VALUES ('w', 'W', '/v', 0, 0), "
        "('w2', 'W2', '/v2', 0, 0)");
  }
  // ASSERT_TRUE needs a function that returns void and leaves only this helper, so after a
  // reported failure the calling test goes on. The helpers below paste ids and texts into SQL
  // literals, so these must not contain a single quote.
  void run(const std::string& sql) { ASSERT_TRUE(db::execute_batch(conn, sql)) << sql; }
  // Names are made from ids by a one-letter prefix, here N, with P for properties and T for rows.
  // Collection "A" therefore shows up as "NA" in the expected JSON.
  void collection(const std::string& id, const std::string& workspace = "w") {
    run("INSERT INTO collections (id, workspace_id, name, view_type, created_at, updated_at) VALUES ('" + id +
        "', '" + workspace + "', 'N" + id + "', 'list', 0, 0)");
  }
  void property(const std::string& collection, const std::string& id, const std::string& type,
                const std::string& config, int order) {
    run("INSERT INTO collection_properties (id, collection_id, name, property_type, config, sort_order) VALUES ('" + id +
        "', '" + collection + "', 'P" + id + "', '" + type + "', '" + config + "', " + std::to_string(order) + ")");
  }
  void row(const std::string& collection, const std::string& id, int order) {
    run("INSERT INTO collection_rows (id, collection_id, title, sort_order, created_at, updated_at) VALUES ('" + id +
        "', '" + collection + "', 'T" + id + "', " + std::to_string(order) + ", 0, 0)");
  }
  void value(const std::string& row, const std::string& property, const std::string& text) {
    run("INSERT INTO collection_values (row_id, property_id, value) VALUES ('" + row + "', '" + property + "', '" +
        text + "')");
  }
  // New maps for each call, so the keys start at 1 whatever was captured before. A failure comes
  // back as text beginning with "error: ", which lets tests compare one string in either case.
  std::string capture(const std::vector<std::string>& ids) {
    ut::TemplateKeyMaps maps = ut::new_id_remap_maps();
    auto databases = ut::capture_template_databases(conn, ids, maps);
    if (!databases) return "error: " + databases.error().message();
    return json::to_compact_string(*databases);
  }
};

std::string relation(const std::string& target) { return R"({"collectionId":")" + target + R"("})"; }

}  // namespace

TEST(TemplateKeys, NumbersRunPerMapAndAnIdKeepsItsKey) {
  ut::TemplateKeyMaps maps = ut::new_id_remap_maps();
  EXPECT_EQ(ut::template_key_for(maps.pages, "page", "x"), "page1");
  EXPECT_EQ(ut::template_key_for(maps.pages, "page", "y"), "page2");
  EXPECT_EQ(ut::template_key_for(maps.pages, "page", "x"), "page1");
  // The same id gets "row1" although it is "page1" in the other map: each map counts for itself.
  EXPECT_EQ(ut::template_key_for(maps.rows, "row", "x"), "row1");
  // Fills page3 to page10, so that "z" must become page11. This catches numbering that goes wrong
  // once a key has two digits.
  for (int i = 3; i <= 10; ++i) ut::template_key_for(maps.pages, "page", "p" + std::to_string(i));
  EXPECT_EQ(ut::template_key_for(maps.pages, "page", "z"), "page11");
}

TEST(TemplateKeys, RelationValuesBecomeRowKeys) {
  // The list's own order is kept and unknown ids fall out: r2, gone, r1 gives row2, row1. A single
  // item that is not a text empties the whole list, as ["r1",2] shows, and so does anything that
  // is not a JSON array.
  ut::IdKeyMap rows = {{"r1", "row1"}, {"r2", "row2"}};
  const std::pair<const char*, const char*> cases[] = {
      {R"(["r2","gone","r1"])", R"(["row2","row1"])"},
      {R"( [ "r1" ] )", R"(["row1"])"},
      {"[]", "[]"},
      {R"(["gone"])", "[]"},
      {R"(["r1",2])", "[]"},
      {R"({"r1":1})", "[]"},
      {"r1", "[]"},
      {"", "[]"},
  };
  for (const auto& [value, keys] : cases) EXPECT_EQ(ut::remap_relation_value(value, rows), keys) << value;
}

TEST(TemplateNames, TrimmedOfWhiteSpaceOrRefused) {
  // A null second member marks a name that must be refused. Trimming covers Unicode white space
  // such as U+00A0 and U+3000, but U+200B does not count as such and stays. The space inside
  // "Weekly plan" is never touched.
  const std::pair<const char*, const char*> cases[] = {
      {"  Weekly plan  ", "Weekly plan"},
      {"\u00a0\u00a0Weekly plan\u00a0", "Weekly plan"},
      {"\t\r\n\v\f x \u3000\u2028\u0085", "x"},
      {"\u200bx\u200b", "\u200bx\u200b"},  // not White_Space
      {"   ", nullptr},
      {"\u00a0\u00a0", nullptr},
      {"", nullptr},
  };
  for (const auto& [name, kept] : cases) {
    auto checked = ut::check_template_name(name);
    if (kept) {
      ASSERT_TRUE(checked) << name;
      EXPECT_EQ(*checked, kept);
    } else {
      ASSERT_FALSE(checked) << name;
      EXPECT_EQ(checked.error().message(), "a template needs a name");
    }
  }
}

TEST(CollectionCapture, RelationsAreFollowedDepthFirstInPropertyOrder) {
  Store s;
  for (auto id : {"A", "B", "C", "D"}) s.collection(id);
  s.property("A", "a1", "text", "{}", 0);
  // a3 is inserted before a2 but has the higher sort order, so a walk in insertion order would
  // reach C before B and fail.
  s.property("A", "a3", "relation", relation("C"), 2);
  s.property("A", "a2", "relation", relation("B"), 1);
  s.property("B", "b1", "relation", relation("D"), 0);
  s.property("C", "c1", "relation", relation("A"), 0);
  // A takes database1 and property1 to property3. Its first relation, a2, leads to B (database2),
  // and B's relation is followed to D (database3) before the walk returns to a3 and C (database4).
  // C points back to A, which already has a key, so it gets database1 and the walk ends.
  EXPECT_EQ(s.capture({"A"}),
            R"([{"key":"database1","name":"NA","viewType":"list","properties":[)"
            R"({"key":"property1","name":"Pa1","propertyType":"text","config":"{}"},)"
            R"({"key":"property2","name":"Pa2","propertyType":"relation","config":"{\"collectionId\":\"database2\"}"},)"
            R"({"key":"property3","name":"Pa3","propertyType":"relation","config":"{\"collectionId\":\"database4\"}"}],"rows":[]},)"
            R"({"key":"database2","name":"NB","viewType":"list","properties":[)"
            R"({"key":"property4","name":"Pb1","propertyType":"relation","config":"{\"collectionId\":\"database3\"}"}],"rows":[]},)"
            R"({"key":"database3","name":"ND","viewType":"list","properties":[],"rows":[]},)"
            R"({"key":"database4","name":"NC","viewType":"list","properties":[)"
            R"({"key":"property5","name":"Pc1","propertyType":"relation","config":"{\"collectionId\":\"database1\"}"}],"rows":[]}])");
}

TEST(CollectionCapture, WalkCases) {
  struct Case {
    // The setup is a list of properties separated by "|", each written owner:type:config. Their
    // ids are the owner's letter in lower case plus the position in the whole list, so in
    // "A…|A…|B…" they are a0, a1 and b2.
    const char* name;
    std::string setup;
    std::vector<std::string> ids;
    std::string expected;  // the captured names and configs, compact
  };
  // Shortens a capture to key=name(property:config;) so that each case fits on a line; rows and
  // property names are left out.
  auto summary = [](const std::string& captured) {
    auto value = json::parse(captured);
    std::string out;
    for (const auto& d : value->items) {
      out += d.find("key")->string() + "=" + d.find("name")->string() + "(";
      for (const auto& p : d.find("properties")->items)
        out += p.find("key")->string() + ":" + p.find("config")->string() + ";";
      out += ")";
    }
    return out;
  };
  // A target that cannot be found loses its collectionId, while the other settings stay. Broken
  // JSON becomes {} for a relation or rollup but is kept as it stands for a text property. In the
  // rollup case b2 is property3 of B, a collection reached only through the relation a0. The
  // unknown id "gone" uses up no number, and the repeated "A" is captured once.
  const Case cases[] = {
      {"itself", "A:relation:" + relation("A"), {"A"}, R"(database1=NA(property1:{"collectionId":"database1"};))"},
      {"each other", "A:relation:" + relation("B") + "|B:relation:" + relation("A"), {"A"},
       R"(database1=NA(property1:{"collectionId":"database2"};)database2=NB(property2:{"collectionId":"database1"};))"},
      {"missing target", R"(A:relation:{"collectionId":"gone","limit":1})", {"A"}, R"(database1=NA(property1:{"limit":1};))"},
      {"not a text", R"(A:relation:{"collectionId":5})", {"A"}, R"(database1=NA(property1:{};))"},
      {"not json", "A:relation:nope|A:rollup:[1]|A:text:nope", {"A"},
       "database1=NA(property1:{};property2:{};property3:nope;)"},
      {"rollup", R"(A:relation:{"collectionId":"B"}|A:rollup:{"z":1,"targetPropertyId":"b2","relationPropertyId":"a0"}|B:number:{})",
       {"A"},
       R"(database1=NA(property1:{"collectionId":"database2"};property2:{"relationPropertyId":"property1","targetPropertyId":"property3","z":1};)database2=NB(property3:{};))"},
      {"rollup to nothing", R"(A:rollup:{"targetPropertyId":"elsewhere"})", {"A"}, "database1=NA(property1:{};)"},
      {"missing first id", "A:text:{}", {"gone", "A", "A"}, "database1=NA(property1:{};)"},
      {"other workspace", "A:relation:" + relation("W"), {"A"},
       R"(database1=NA(property1:{"collectionId":"database2"};)database2=NW())"},
  };
  for (const auto& c : cases) {
    // A new database for each case. B and W exist in all of them, so their absence from an
    // expected text shows that only collections reached by the walk are captured.
    Store s;
    s.collection("A");
    s.collection("B");
    s.collection("W", "w2");
    int n = 0;
    std::string rest = c.setup;
    while (!rest.empty()) {
      auto bar = rest.find('|');
      // Without a further "|", bar is npos and substr takes the whole rest, which makes this the
      // last round.
      std::string item = rest.substr(0, bar);
      rest = bar == std::string::npos ? "" : rest.substr(bar + 1);
      // Only the first two colons separate fields; the config after them is JSON with colons of
      // its own.
      auto c1 = item.find(':'), c2 = item.find(':', c1 + 1);
      std::string owner = item.substr(0, c1);
      // Adding 32 turns an ASCII capital into its small letter, so the owner must start with a
      // capital from A to Z.
      s.property(owner, std::string(1, static_cast<char>(owner[0] + 32)) + std::to_string(n), item.substr(c1 + 1, c2 - c1 - 1),
                 item.substr(c2 + 1), n);
      ++n;
    }
    EXPECT_EQ(summary(s.capture(c.ids)), c.expected) << c.name;
  }
}

TEST(CollectionCapture, RowsAndValuesUseKeysThatRunOnAcrossCollections) {
  Store s;
  s.collection("A");
  s.collection("B");
  s.collection("X");
  s.property("A", "pa", "text", "{}", 0);
  s.property("A", "rel", "relation", relation("B"), 1);
  s.property("B", "pb", "text", "{}", 0);
  s.property("X", "px", "text", "{}", 0);
  // Inserted before a1 but sorted after it, so a1 must become row1 and a2 row2. B's rows go on
  // with row3 and row4.
  s.row("A", "a2", 1);
  s.row("A", "a1", 0);
  s.row("B", "b1", 0);
  s.row("B", "b2", 1);
  s.row("X", "x1", 0);
  s.value("a1", "pa", "hello");
  // x1 belongs to X, which no relation reaches, so it has no key and falls out: the list becomes
  // row4, row3. The keys of B's rows must be known before this value of A can be rewritten.
  s.value("a1", "rel", R"(["b2","x1","b1"])");
  s.value("a2", "rel", "not a list");
  // An empty value is still a value: b1 keeps "property3":"", whereas a row without a stored value
  // has no entry at all.
  s.value("b1", "pb", "");
  // A value of another collection's property, and one of a deleted property.
  s.value("b2", "px", "elsewhere");
  // The next value names a property that does not exist; with foreign keys enforced such an insert
  // could be refused.
  s.run("PRAGMA foreign_keys = OFF");
  s.value("b2", "deleted", "gone");
  // Both values of b2 must vanish, since neither belongs to a property of B; row4 ends with empty
  // values.
  EXPECT_EQ(s.capture({"A"}),
            R"([{"key":"database1","name":"NA","viewType":"list","properties":[)"
            R"({"key":"property1","name":"Ppa","propertyType":"text","config":"{}"},)"
            R"({"key":"property2","name":"Prel","propertyType":"relation","config":"{\"collectionId\":\"database2\"}"}],)"
            R"("rows":[{"key":"row1","title":"Ta1","values":{"property1":"hello","property2":"[\"row4\",\"row3\"]"}},)"
            R"({"key":"row2","title":"Ta2","values":{"property2":"[]"}}]},)"
            R"({"key":"database2","name":"NB","viewType":"list","properties":[)"
            R"({"key":"property3","name":"Ppb","propertyType":"text","config":"{}"}],)"
            R"("rows":[{"key":"row3","title":"Tb1","values":{"property3":""}},{"key":"row4","title":"Tb2","values":{}}]}])");
}

TEST(PageCapture, BlockAttributesFollowTheRules) {
  qvtest::TempDir dir;
  auto root = dir.path() / "vault";
  std::filesystem::create_directories(root / "blobs");
  std::filesystem::create_directories(dir.path() / "outside");
  // The length is given because the bytes contain NULs, at which a string built from the bare
  // literal would stop.
  const std::string png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
  std::ofstream(root / "blobs" / "p q.png", std::ios::binary) << png;
  std::ofstream(dir.path() / "outside" / "x.png", std::ios::binary) << png;
  // Has a picture's extension but not a picture's content, so the capture must look at the bytes
  // and not only at the name.
  std::ofstream(root / "blobs" / "text.png", std::ios::binary) << "not a picture";
  std::filesystem::create_symlink(dir.path() / "outside" / "x.png", root / "blobs" / "out.png");
  const vault::CanonicalVault pictures(root);
  ut::TemplateKeyMaps maps;
  // Filled by hand, as the block capture only looks keys up: P becomes page2, while an id missing
  // from the map becomes an empty text and gets no new key.
  maps.pages = {{"P", "page2"}};
  maps.databases = {{"C", "database1"}};
  // The 16 picture bytes in base64: 24 characters, the last two of them padding.
  const std::string data = "data:image/png;base64,iVBORw0KGgoAAAANSUhEUg==";
  struct Case {
    const char* type;
    std::string attributes;
    std::string expected;
  };
  // Attributes that need no change keep their exact text, spaces included. Those that do change
  // are written anew in compact form with sorted keys, down to nested objects: {"b":1,"a":2}
  // becomes {"a":2,"b":1}. A rewritten mention or database also loses its workspaceId, but a
  // pageId that is a number leaves the whole text alone.
  const Case cases[] = {
      {"image", R"({"url":"https://x.test/a.png", "w" : 1})", R"({"url":"https://x.test/a.png", "w" : 1})"},
      {"image", R"({"url":"//x.test/a.png"})", R"({"url":"//x.test/a.png"})"},
      {"image", R"({"url":")" + data + R"("})", R"({"url":")" + data + R"("})"},
      {"image", R"({"w":{"b":1,"a":2},"url":"blobs/p%20q.png"})", R"({"url":")" + data + R"(","w":{"a":2,"b":1}})"},
      {"image", R"({"url":"blobs/missing.png","alt":"a"})", R"({"alt":"a","url":""})"},
      {"image", R"({"url":"blobs/out.png"})", R"({"url":""})"},
      {"image", R"({"url":"../outside/x.png"})", R"({"url":""})"},
      {"image", R"({"url":"blobs/text.png"})", R"({"url":""})"},
      {"image", R"({"url":"blobs/p q.txt"})", R"({"url":""})"},
      {"paragraph", R"({"url":"blobs/p%20q.png"})", R"({"url":"blobs/p%20q.png"})"},
      {"mention", R"({"workspaceId":"w","pageId":"P","x":1})", R"({"pageId":"page2","x":1})"},
      {"mention", R"({"pageId":"elsewhere","workspaceId":"w"})", R"({"pageId":""})"},
      {"mention", R"({"pageId":5, "workspaceId":"w"})", R"({"pageId":5, "workspaceId":"w"})"},
      {"mention", "not json", "not json"},
      {"database", R"({"collectionId":"C","workspaceId":"w"})", R"({"collectionId":"database1"})"},
      {"database", R"({"collectionId":"gone"})", R"({"collectionId":""})"},
      {"database", R"({"view":"x"})", R"({"view":"x"})"},
      {"paragraph", R"({ "pageId" : "P" })", R"({ "pageId" : "P" })"},
  };
  for (const auto& c : cases) {
    vault::ContentBlock block;
    block.blockType = c.type;
    block.attributes = c.attributes;
    // Success is expected in every case: a picture that cannot be embedded empties its url and
    // does not fail the capture.
    ASSERT_TRUE(ut::capture_block_attributes(block, maps, pictures));
    EXPECT_EQ(block.attributes, c.expected) << c.type << " " << c.attributes;
  }
}
