// The tags of tasks and events: read per workspace in name order, replaced
// inside the caller's transaction.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/study/planner_db.h"
#include "commands/study/tags/tags.h"
#include "core/i18n.h"
#include "db/statement.h"
#include "db/transaction.h"
#include "json/json.h"
#include "vault/task_catalog.h"

namespace {

namespace db = quorvane_lib::db;
namespace json = quorvane_lib::json;
namespace catalog = quorvane_lib::vault::task_catalog;
namespace tags = quorvane_lib::commands::study::tags;
using quorvane_lib::commands::study::shared::StudyTag;

// Workspaces w1 and w2; events x and y and task k of w1; tags a, b, Z of w1
// and w of w2.
struct Tagged : qvtest::planner::PlannerDb {
  Tagged() {
    // The links of x are stored with tb before ta, and one leads to tw of the other workspace.
    // Loading therefore has to sort by name and leave out the foreign tag.
    exec("INSERT INTO workspaces (id, name, vault_path, created_at, updated_at) VALUES ('w2', 'Two', '/v2', 0, 0);"
         "INSERT INTO study_events (id, workspace_id, title, event_type, starts_at, created_at, updated_at) VALUES "
         "('x', 'w1', 'X', 'exam', 0, 0, 0), ('y', 'w1', 'Y', 'exam', 0, 0, 0);"
         "INSERT INTO study_tags (id, workspace_id, name, color, created_at, updated_at) VALUES "
         "('ta', 'w1', 'a', 1, 0, 0), ('tb', 'w1', 'b', -2, 0, 0), ('tz', 'w1', 'Z', 0, 0, 0), "
         "('tw', 'w2', 'w', 0, 0, 0);"
         "INSERT INTO study_event_tags (event_id, tag_id) VALUES ('x', 'tb'), ('x', 'ta'), ('x', 'tw');"
         "INSERT INTO study_assignments (id, workspace_id, title, created_at, updated_at) VALUES ('k', 'w1', 'K', 0, 0);");
    catalog::clear_pending_catalog_entries();
  }
  std::int64_t integer(const std::string& sql) {
    return db::query_one_sql<db::IntColumn>(conn, sql, db::NoParams{}).value();
  }
};

// Joins the names with a semicolon after each, so one comparison covers both their order and their
// number.
std::string names(const std::vector<StudyTag>& list) {
  std::string out;
  for (const StudyTag& t : list) out += t.name + ";";
  return out;
}

TEST(ItemTags, LoadedAndReplaced) {
  Tagged p;
  auto loaded = tags::load_item_tags(p.conn, tags::TagLinkTable::Events, "w1");
  ASSERT_TRUE(loaded);
  // ta comes before tb despite the stored order, and tw is missing because it belongs to w2. y has
  // no tags and gets no key at all rather than an empty list.
  EXPECT_EQ(json::to_compact_string(*loaded),
            R"({"x":[{"id":"ta","workspaceId":"w1","name":"a","color":1},{"id":"tb","workspaceId":"w1","name":"b","color":-2}]})");

  // The repeated ta makes one link, so three remain of four ids. The result is in name order and
  // not in the order asked for, with capital Z ahead of the small letters.
  auto replaced = tags::replace_item_tags(p.conn, tags::TagLinkTable::Events, "y", "w1", {"ta", "tz", "ta", "tb"});
  ASSERT_TRUE(replaced);
  EXPECT_EQ(names(*replaced), "Z;a;b;");
  EXPECT_EQ(p.integer("SELECT count(*) FROM study_event_tags WHERE event_id = 'y'"), 3);

  // A tag of another workspace stops the replacement; the caller's
  // transaction keeps the old links, and the catalog was marked first.
  catalog::clear_pending_catalog_entries();
  // tb is valid, tw belongs to w2 and nope does not exist; the message names tw, the first one
  // refused. The error returned from the callback makes in_transaction roll back, so y still has
  // its three links.
  auto refused = db::in_transaction(p.conn, [&] {
    return tags::replace_item_tags(p.conn, tags::TagLinkTable::Events, "y", "w1", {"tb", "tw", "nope"});
  });
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "unknown tag in this workspace: tw");
  EXPECT_EQ(p.integer("SELECT count(*) FROM study_event_tags WHERE event_id = 'y'"), 3);
  // The rollback does not take the mark back, since pending entries are held outside the database.
  EXPECT_TRUE(catalog::pending_catalog_entry("w1").has_value());

  // Tasks keep theirs in their own link table.
  EXPECT_EQ(names(tags::replace_item_tags(p.conn, tags::TagLinkTable::Assignments, "k", "w1", {"tz"}).value()), "Z;");
  EXPECT_EQ(json::to_compact_string(tags::load_item_tags(p.conn, tags::TagLinkTable::Assignments, "w1").value()),
            R"({"k":[{"id":"tz","workspaceId":"w1","name":"Z","color":0}]})");

  // An empty list is a valid request that clears the event. The link to tw goes too, although
  // loading had not listed it.
  auto cleared = tags::replace_item_tags(p.conn, tags::TagLinkTable::Events, "x", "w1", {});
  ASSERT_TRUE(cleared);
  EXPECT_TRUE(cleared->empty());
  EXPECT_EQ(p.integer("SELECT count(*) FROM study_event_tags WHERE event_id = 'x'"), 0);
}

TEST(ItemTags, RefusalInFrench) {
  Tagged p;
  quorvane_lib::set_ui_language(quorvane_lib::UiLanguage::French);
  // The message is copied out before English is set again, so later tests in this process find the
  // usual language.
  std::string text = tags::replace_item_tags(p.conn, tags::TagLinkTable::Events, "y", "w1", {"tw"}).error().message();
  quorvane_lib::set_ui_language(quorvane_lib::UiLanguage::English);
  EXPECT_EQ(text, "étiquette inconnue dans cet espace de travail\u00a0: tw");
}

}  // namespace
