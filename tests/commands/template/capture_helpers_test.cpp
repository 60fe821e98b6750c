/*
 * Checks the small steps that turn captured content into template members: writing the kind,
 * looking up keys for ids, dropping audio blocks and rewriting property configs. The id-to-key
 * tables are filled by hand, so a wrong key or a missed lookup shows in plain text. Property
 * mapping takes a property's own key from the properties table and rewrites the ids inside
 * relation and rollup configs through the two tables.
 */
#include "commands/template/capture_helpers.h"

#include <gtest/gtest.h>

#include "commands/user_template/key_maps.h"

namespace tpl = quorvane_lib::commands::templates;
namespace ut = quorvane_lib::commands::user_template;
using quorvane_lib::vault::ContentBlock;

TEST(TemplateCaptureHelpers, KindMembersTakeACommaOnlyAfterAnotherMember) {
  // The helper appends to an object that is still open, so the closing brace is added by the
  // caller. A comma goes first just when a member is already there: none after "{", one after the
  // "id" member.
  std::string first = "{";
  tpl::template_kind_field_to_json(first, "kind", tpl::TemplateKind::Subtree);
  EXPECT_EQ(first + "}", R"({"kind":"subtree"})");
  std::string later = R"({"id":"a")";
  tpl::template_kind_field_to_json(later, "kind", tpl::TemplateKind::Database);
  EXPECT_EQ(later + "}", R"({"id":"a","kind":"database"})");
  std::string page = "{";
  tpl::template_kind_field_to_json(page, "k", tpl::TemplateKind::Page);
  EXPECT_EQ(page, R"({"k":"page")");
}

TEST(TemplateCaptureHelpers, LookupsKeepListOrderAndDropUnknownIds) {
  // r3 is asked for twice and comes out twice, while x has no entry, so four ids give three rows.
  ut::IdKeyMap rows = {{"r1", "row1"}, {"r2", "row2"}, {"r3", "row3"}};
  EXPECT_EQ(ut::collect_template_lookups({"r3", "x", "r1", "r3"}, rows),
            (std::vector<std::string>{"row3", "row1", "row3"}));
  EXPECT_TRUE(ut::collect_template_lookups({"r1", "r2"}, {}).empty());
  EXPECT_TRUE(ut::collect_template_lookups({}, rows).empty());
}

TEST(TemplateCaptureHelpers, AudioBlocksAreDroppedInPlace) {
  auto block = [](std::string id, std::string type) {
    ContentBlock b;
    b.id = std::move(id);
    b.blockType = std::move(type);
    return b;
  };
  // Audio stands first, between kept blocks and last, so removal at both ends and in the middle is
  // covered.
  std::vector<ContentBlock> blocks = {block("a", "audio"), block("b", "paragraph"), block("c", "audio"),
                                      block("d", "heading"), block("e", "audio")};
  tpl::drop_audio_blocks(blocks);
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[0].id, "b");
  EXPECT_EQ(blocks[1].id, "d");
}

TEST(TemplateCaptureHelpers, PropertiesAreNamedByKeysWithTheirConfigsRewritten) {
  ut::TemplateKeyMaps maps;
  maps.databases = {{"c1", "database1"}};
  maps.properties = {{"p1", "property1"}, {"p2", "property2"}, {"p3", "property3"}};
  std::vector<ut::CapturedProperty> properties = {
      {"p1", "Link", "relation", R"({"collectionId":"c1","z":[1, 2]})"},
      {"p2", "Sum", "rollup", R"({"targetPropertyId":"p1","relationPropertyId":"p3","fn":"sum"})"},
      {"p3", "Note", "text", R"({ "a" : 1 })"},
  };
  // A relation's collectionId is looked up among the databases, a rollup's two ids among the
  // properties. A rewritten config comes out compact with sorted keys, while the text property
  // keeps its config byte for byte, spaces included.
  auto mapped = ut::map_template_keys(properties, maps);
  ASSERT_EQ(mapped.size(), 3u);
  EXPECT_EQ(mapped[0], (tpl::TemplateProperty{"property1", "Link", "relation", R"({"collectionId":"database1","z":[1,2]})"}));
  EXPECT_EQ(mapped[1], (tpl::TemplateProperty{"property2", "Sum", "rollup",
                                              R"({"fn":"sum","relationPropertyId":"property3","targetPropertyId":"property1"})"}));
  EXPECT_EQ(mapped[2], (tpl::TemplateProperty{"property3", "Note", "text", R"({ "a" : 1 })"}));
}

TEST(RemapPropertyConfigIds, Cases) {
  ut::TemplateKeyMaps maps;
  maps.databases = {{"c1", "database1"}};
  maps.properties = {{"p1", "property1"}};
  struct Case {
    const char* type;
    const char* config;
    const char* expected;
  };
  // An id that has no entry or is not a string loses its member and the rest stays: "gone" leaves
  // just b, with x now before y. For a relation or rollup, text that is not a JSON object becomes
  // {}. The text and formula configs pass through untouched, even where one holds p1.
  const Case cases[] = {
      {"rollup", R"({"relationPropertyId":"p1","targetPropertyId":"p1"})",
       R"({"relationPropertyId":"property1","targetPropertyId":"property1"})"},
      {"rollup", "not json", "{}"},
      {"relation", "[1]", "{}"},
      {"text", "not json", "not json"},
      {"formula", R"({"expr":"p1"})", R"({"expr":"p1"})"},
      {"relation", R"({"collectionId":"gone","b":{"y":1,"x":2}})", R"({"b":{"x":2,"y":1}})"},
      {"relation", R"({"collectionId":5})", "{}"},
      {"rollup", R"({"targetPropertyId":"p9","relationPropertyId":null})", "{}"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ut::remap_property_config_ids({"p", "P", c.type, c.config}, maps), c.expected) << c.type << " " << c.config;
}
