// A template applied with the lock held for its rows alone against the same
// template applied wholly under the lock: the same rows, the same page files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "commands/template/engine.h"
#include "db/open.h"
#include "db/statement.h"
#include "test_support/temp_dir.h"
#include "vault/ink_store.h"
#include "vault/page_io.h"
#include "vault/paths.h"

namespace tpl = quorvane_lib::commands::templates;
namespace db = quorvane_lib::db;
namespace vault = quorvane_lib::vault;
namespace fs = std::filesystem;

namespace {

// The list is copied into a vector because the encoder takes a container of floats, not an
// initializer list.
std::string points(std::initializer_list<float> values) {
  std::vector<float> v(values);
  return vault::encode_ink_points(v);
}

// The arguments follow the field order of FileBlock, since the braces fill it by position. Leaving
// out the parent puts the block at the top level of its page.
vault::FileBlock block(std::string id, std::string type, std::string content, std::string attributes,
                       std::optional<std::string> parent = std::nullopt) {
  return {std::move(id), std::move(type), std::move(content), std::move(attributes), std::move(parent)};
}

// Collections with references between them, a folder holding text pages
// with nested blocks, a mention, an embedded collection, a picture carried as
// a data address, wiki links, numbering, a layout and ink anchored to a
// block, strokes out of their drawing order.
tpl::Template sample_template() {
  tpl::Template t;
  t.format = "quorvane.template";
  t.version = 1;
  tpl::TemplateDatabase reading;
  // Keys hold within the document: "db1" is what the relation config below and the database block
  // of Week 1 use to name this collection.
  reading.key = "db1";
  reading.name = "Reading list";
  reading.viewType = "board";
  // The three configs take different ways: odd spacing in a plain text property, a relation to the
  // database it belongs to, and a rollup naming both of the other properties by key.
  reading.properties = {{"p1", "Title", "text", "{ \"x\": 1 }"},
                        {"p2", "Related", "relation", R"({"collectionId":"db1","z":true})"},
                        {"p3", "Count", "rollup", R"({"targetPropertyId":"p1","relationPropertyId":"p2"})"}};
  // r1 points to r2, which stands later in the list, and to itself, so row references can be
  // resolved only once the keys of all rows are known. The second row has no key, so nothing can
  // refer to it.
  reading.rows = {{"r1", "One", {{"p1", "a"}, {"p2", R"(["r2","r1"])"}}},
                  {std::nullopt, "Two", {{"p1", "b"}}},
                  {"r2", "Three", {}}};
  t.databases.push_back(reading);

  tpl::TemplatePage week1;
  week1.key = "a";
  week1.title = "Week 1";
  week1.paperStyle = "grid";
  week1.headingNumbering = "outline";
  // The mention names page "b", which comes after this one, and [[Week 2]] is likewise a forward
  // link, while [[Nowhere]] matches no title. Nesting is two deep: b6 sits under b2, which sits
  // under b1. The attributes of b6 are not JSON and still have to be carried.
  week1.blocks = {block("b1", "heading", "Intro", R"({"level":1})"),
                  block("b2", "paragraph", "See [[Week 2]] and **bold**, then [[Nowhere]]", "{}", "b1"),
                  block("b3", "mention", "", R"({"pageId":"b","workspaceId":"old"})"),
                  block("b4", "database", "", R"({"view":"board","collectionId":"db1"})"),
                  block("b5", "image", "", R"({"url":"data:image/png;base64,iVBORw0KGgo="})"),
                  block("b6", "list_item", "Point", "not json", "b2")};
  vault::PageInk ink;
  ink.paperStyle = "grid";
  ink.width = 800;
  ink.height = 600;
  vault::PageInkStroke late;
  late.tool = "pen";
  late.color = 255;
  late.width = 2.5;
  late.zIndex = 2;
  late.points = points({1, 2, 0.5f, 0, 0, 3, 4, 0.5f, 0, 0});
  late.anchorBlockId = "b2";
  late.anchorX = 1.5;
  late.anchorY = -2;
  // A copy of the first stroke, so both share their points and width. Only the anchor block is
  // cleared below; anchorX and anchorY stay set.
  vault::PageInkStroke early = late;
  early.zIndex = 1;
  early.tool = "highlighter";
  early.anchorBlockId.reset();
  // The stroke with zIndex 2 comes before the one with zIndex 1, so list order and drawing order
  // disagree.
  ink.strokes = {late, early};
  week1.ink = ink;

  tpl::TemplatePage week2;
  week2.key = "b";
  week2.title = "Week 2";
  week2.layout = vault::PageLayout{"paginated", "a5", "landscape", 12};
  // The id b1 is used in Week 1 too. Block ids are unique just within their page, so a map shared
  // by all pages would mix the two up.
  week2.blocks = {block("b1", "paragraph", "Back to [[Week 1]]", "{}")};
  tpl::TemplatePage empty;
  // Neither key nor blocks: the smallest page, which still has to get a row and a file.
  empty.title = "Blank";

  tpl::TemplatePage course;
  course.key = "folder";
  course.title = "Course";
  course.pageType = "folder";
  course.icon = "📚";
  // One folder with three text pages, which gives the four pages and three files counted by the
  // tests.
  course.children = {week1, week2, empty};
  t.pages = {course};
  return t;
}

// A database in a temporary folder, with one subfolder for each workspace as its vault. Members
// are destroyed in reverse order, so the database is let go before the folder that holds its file.
struct Store {
  qvtest::TempDir dir;
  std::shared_ptr<db::Database> database;

  Store() {
    auto opened = std::move(db::open_database(dir.path() / "quorvane.db")).value();
    database = db::make_database_state(std::move(opened), dir.path() / "vaults");
  }
  // The folder is made first and its path stored as vault_path, so page files of this workspace
  // land under dir/id. The id is joined into the SQL as it is, so it must not contain a quote.
  std::string workspace(const std::string& id) {
    fs::create_directories(dir.path() / id);
    run("INSERT INTO workspaces (id, name, vault_path, created_at, updated_at) VALUES ('" + id + "', '" + id + "', '" +
        (dir.path() / id).string() + "', 0, 0)");
    return id;
  }
  // Takes the lock itself, so the tests call it outside the scopes in which they hold a guard. A
  // failed ASSERT leaves just this function; the calling test goes on.
  void run(const std::string& sql) {
    auto guard = db::lock_database(*database);
    ASSERT_TRUE(db::execute_batch((*guard)->get(), sql)) << sql;
  }

  // The workspace's rows with every id replaced by its place among them and
  // the times left out, so that two applications compare equal.
  std::string dump(const std::string& workspace) {
    auto guard = db::lock_database(*database);
    sqlite3* c = (*guard)->get();
    // These subqueries are pasted into the conditions below, because tables such as blocks and
    // ink_layers carry no workspace_id and are reached through their page or collection.
    const std::string pages = "(SELECT id FROM pages WHERE workspace_id = '" + workspace + "')";
    const std::string collections = "(SELECT id FROM collections WHERE workspace_id = '" + workspace + "')";
    struct Query {
      std::string table, columns, where;
    };
    const std::vector<Query> queries = {
        {"collections", "id, name, view_type", "workspace_id = '" + workspace + "'"},
        {"collection_properties", "id, collection_id, name, property_type, config, sort_order",
         "collection_id IN " + collections},
        {"collection_rows", "id, collection_id, title, sort_order", "collection_id IN " + collections},
        {"collection_values", "row_id, property_id, value",
         "row_id IN (SELECT id FROM collection_rows WHERE collection_id IN " + collections + ")"},
        {"pages",
         "id, parent_id, title, page_type, file_path, paper_style, icon, sort_order, layout_mode, paper_size, "
         "orientation, margin_mm, heading_numbering, revision, deleted_at",
         "workspace_id = '" + workspace + "'"},
        {"blocks", "id, page_id, parent_block_id, block_type, content, attributes, sort_order", "page_id IN " + pages},
        {"ink_layers", "id, page_id, pdf_page_index, paper_style, width, height, revision", "page_id IN " + pages},
        {"ink_strokes",
         "layer_id, tool, color, width, hex(points), point_count, bbox_min_x, bbox_min_y, bbox_max_x, bbox_max_y, "
         "z_index, anchor_block_id, anchor_x, anchor_y, pen, ribbon, audio_anchor, pen_model, pen_sharpness, "
         "pen_pressure",
         "layer_id IN (SELECT id FROM ink_layers WHERE page_id IN " + pages + ")"},
        {"page_links", "source_page_id, target_page_id", "source_page_id IN " + pages},
        {"search_documents", "entity_type, entity_id, title, body", "workspace_id = '" + workspace + "'"},
    };
    std::vector<std::string> lines;
    std::map<std::string, std::string> ids;
    for (const auto& q : queries) {
      sqlite3_stmt* stmt = nullptr;
      // Rowid order makes the order of insertion part of the comparison: both ways of applying a
      // template must insert the rows of a table in the same order, or the numbers given to the
      // ids would differ.
      EXPECT_EQ(sqlite3_prepare_v2(c, ("SELECT " + q.columns + " FROM " + q.table + " WHERE " + q.where +
                                       " ORDER BY rowid").c_str(),
                                   -1, &stmt, nullptr),
                SQLITE_OK)
          << sqlite3_errmsg(c);
      while (sqlite3_step(stmt) == SQLITE_ROW) {
        std::string line = q.table + ":";
        for (int k = 0; k < sqlite3_column_count(stmt); ++k) {
          const auto* text = sqlite3_column_text(stmt, k);
          // A null column is written as NULL, which keeps it apart from an empty string.
          std::string value = text ? reinterpret_cast<const char*>(text) : "NULL";
          // Only tables whose column list begins with "id," give out numbers, and an id keeps the
          // first one it gets. For the sample the collection becomes #0, its three properties #1
          // to #3 and its three rows #4 to #6; the pages follow from #7.
          if (k == 0 && q.columns.starts_with("id,")) ids.emplace(value, "#" + std::to_string(ids.size()));
          line += " | " + value;
        }
        lines.push_back(line);
      }
      sqlite3_finalize(stmt);
    }
    std::string out;
    // Replacing waits until the queries are done, since a line can name an id that is numbered
    // later, as a collection property's row could mention a later one in its config.
    for (auto line : lines) {
      // The search runs over the whole line, so ids inside JSON attributes, configs and file paths
      // are replaced as well as those in columns of their own.
      for (const auto& [id, place] : ids)
        for (std::size_t at; (at = line.find(id)) != std::string::npos;) line.replace(at, id.size(), place);
      // Just the quoted form is replaced. Replacing the bare name would also change ordinary text:
      // for the workspace "w" it would hit the w in any word.
      const std::string quoted = "\"" + workspace + "\"";
      for (std::size_t at; (at = line.find(quoted)) != std::string::npos;) line.replace(at, quoted.size(), "\"WS\"");
      out += line + "\n";
    }
    return out;
  }

  // Each text page's file against the file its stored rows encode to.
  void expect_page_files_as_stored(const std::string& workspace) {
    // The guard is held throughout, so rows and files are compared with no other holder of the
    // lock writing in between.
    auto guard = db::lock_database(*database);
    sqlite3* c = (*guard)->get();
    auto ids = db::query_rows_sql(c, "SELECT id FROM pages WHERE workspace_id = ?1 AND page_type = 'markdown'",
                                  db::OneText{workspace}, [](const db::Row& r) { return db::row_text(r, 0); });
    ASSERT_TRUE(ids);
    // Without this check a workspace that got no pages at all would pass, as the loop would have
    // nothing to compare.
    ASSERT_FALSE(ids->empty());
    for (const auto& id : *ids) {
      auto path = vault::resolve_page_file_path(c, id);
      ASSERT_TRUE(path);
      std::ifstream in(*path, std::ios::binary);
      ASSERT_TRUE(in) << *path;
      std::stringstream bytes;
      bytes << in.rdbuf();
      auto encoded = vault::encode_page_file(c, id);
      ASSERT_TRUE(encoded);
      // Compared as a bool so that a mismatch reports the page id rather than printing two binary
      // files.
      EXPECT_TRUE(bytes.str() == *encoded) << "page file of " << id << " differs from its rows";
    }
  }

  // Counts regular files at any depth. Folders are left out, so an empty folder remaining after a
  // removal does not count as something left behind.
  std::size_t files_in(const std::string& workspace) {
    std::size_t n = 0;
    for (const auto& entry : fs::recursive_directory_iterator(dir.path() / workspace))
      if (entry.is_regular_file()) ++n;
    return n;
  }
};

}  // namespace

TEST(TemplateShortLock, WritesWhatTheWholeApplicationUnderTheLockWrites) {
  Store s;
  const tpl::Template t = sample_template();
  // Both workspaces live in one database and take the same document, so any difference between the
  // dumps comes from the way it was applied.
  s.workspace("long");
  s.workspace("short");
  {
    // The guard ends with this scope, because the call under test below is handed the database and
    // not a locked connection.
    auto guard = db::lock_database(*s.database);
    ASSERT_TRUE(tpl::parse_template((*guard)->get(), t, "long", std::nullopt));
  }
  // The document is one the short path takes whole.
  ASSERT_TRUE(tpl::prepare_template(t, "short", std::nullopt, s.dir.path() / "short"));
  auto made = tpl::instantiate_template_with_short_lock(*s.database, t, "short", std::nullopt);
  ASSERT_TRUE(made) << made.error().text;
  // The folder and its three children. A parent is listed before its children, so the folder is at
  // 0 and Week 1 at 1.
  ASSERT_EQ(made->pages.size(), 4u);
  ASSERT_EQ(made->collections.size(), 1u);
  EXPECT_EQ(made->pages[1].title, "Week 1");
  EXPECT_EQ(made->pages[1].parentId, made->pages[0].id);

  const std::string expected = s.dump("long");
  // Equal dumps prove little if both lack these rows, so the links and strokes are first shown to
  // be there.
  EXPECT_NE(expected.find("page_links:"), std::string::npos);
  EXPECT_NE(expected.find("ink_strokes:"), std::string::npos);
  EXPECT_EQ(s.dump("short"), expected);
  s.expect_page_files_as_stored("long");
  s.expect_page_files_as_stored("short");
  // Week 1, Week 2 and Blank have a file each; the folder has none.
  EXPECT_EQ(s.files_in("short"), 3u);
}

TEST(TemplateShortLock, FaultsAndMovesGoTheLongWayWithNothingLeft) {
  Store s;
  s.workspace("w");
  // A fault is answered as the long way answers it.
  tpl::Template t = sample_template();
  // The second block of Week 1 had b1 as its parent and now names an id that no block of the page
  // has.
  t.pages[0].children[0].blocks[1].parentBlockId = "missing";
  auto refused = tpl::instantiate_template_with_short_lock(*s.database, t, "w", std::nullopt);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text, "the template refers to “missing”, which it does not contain");
  EXPECT_EQ(tpl::instantiate_template_with_short_lock(*s.database, sample_template(), "nowhere", std::nullopt)
                .error()
                .text,
            "unknown workspace: nowhere");
  auto parent = tpl::instantiate_template_with_short_lock(*s.database, sample_template(), "w", "no-such-folder");
  ASSERT_FALSE(parent);
  EXPECT_EQ(parent.error().text, "the pages of a template go into a folder of the same workspace");
  // One check after three refusals: a bad reference, an unknown workspace and an unknown parent
  // folder must each leave no rows and no files.
  EXPECT_EQ(s.dump("w"), "");
  EXPECT_EQ(s.files_in("w"), 0u);

  // Files written for a vault the workspace no longer has are removed, and
  // the rows and files go where the workspace is now.
  s.workspace("elsewhere");
  // Prepared for the workspace "w" but with another workspace's folder as its vault, which is what
  // a caller holds when the vault path changes between preparing and committing.
  auto prepared = tpl::prepare_template(sample_template(), "w", std::nullopt, s.dir.path() / "elsewhere");
  ASSERT_TRUE(prepared);
  ASSERT_TRUE(tpl::write_prepared_page_files(*prepared));
  EXPECT_EQ(s.files_in("elsewhere"), 3u);
  {
    auto guard = db::lock_database(*s.database);
    // The commit is also given the document itself, so that it can apply it afresh when the
    // prepared paths no longer fit.
    ASSERT_TRUE(tpl::commit_prepared_template((*guard)->get(), *prepared, sample_template()));
  }
  EXPECT_EQ(s.files_in("elsewhere"), 0u);
  EXPECT_EQ(s.files_in("w"), 3u);
  s.expect_page_files_as_stored("w");

  // A failure while the rows are written rolls back and removes the files.
  s.workspace("w2");
  prepared = tpl::prepare_template(sample_template(), "w2", std::nullopt, s.dir.path() / "w2");
  ASSERT_TRUE(prepared);
  ASSERT_TRUE(tpl::write_prepared_page_files(*prepared));
  // The trigger makes any insert into blocks fail, so the commit breaks inside its transaction
  // with the page files already on disk. It holds for the whole database, which is why this part
  // comes last.
  s.run("CREATE TRIGGER no_blocks BEFORE INSERT ON blocks BEGIN SELECT RAISE(ABORT, 'no blocks today'); END");
  {
    auto guard = db::lock_database(*s.database);
    auto failed = tpl::commit_prepared_template((*guard)->get(), *prepared, sample_template());
    ASSERT_FALSE(failed);
    EXPECT_NE(failed.error().text.find("no blocks today"), std::string::npos) << failed.error().text;
  }
  EXPECT_EQ(s.dump("w2"), "");
  EXPECT_EQ(s.files_in("w2"), 0u);
}
