// Reading the export records from command arguments (the texts of refused
// scenes are checked through render_export_svg in the command tests).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "export/scene/scene.h"

namespace {

namespace json = quorvane_lib::json;
namespace scene = quorvane_lib::export_::scene;

// Pins how JSON argument texts become the export records, and the exact messages of those refused.
// Each test goes through one reader, which parses the text and then converts it with the export
// argument options. A second helper turns the outcome into a string: the message on refusal, the
// word "read" on success. A text accepted by mistake therefore shows up as a plain mismatch of
// strings.
template <class T>
quorvane_lib::Result<T, json::Error> read(std::string_view text) {
  auto doc = json::parse(text);
  EXPECT_TRUE(doc) << text;
  return json::read<T>(*doc, json::export_argument_options());
}

template <class T>
std::string refusal(std::string_view text) {
  auto r = read<T>(text);
  return r ? "read" : r.error().message;
}

TEST(ExportScene, ItemsOfEveryKind) {
  // 1e39 lies beyond the largest float, about 3.4e38, so it must be read as infinity with its sign
  // kept, not refused. The line item is an array with its kind first, and the image gives its kind
  // after another member, so member order must not matter. The five path numbers are an odd count
  // and still have to be read.
  auto s = read<scene::ExportScene>(R"({"title":"T","width":12,"height":1e39,"background":null,"breaks":[0.1],
    "blocks":[{"id":"b","top":0,"bottom":1.005}],"items":[
      {"kind":"text","id":"x","x":1,"y":2,"text":"a","font":{"mono":null},"weight":700,"italic":true,"size":-1e39,
       "color":[1,2,3,0.5],"underline":true,"strike":false,"link":"https://a"},
      {"kind":"rect","x":0,"y":0,"w":1,"h":1,"radius":0,"fill":[1,1,1,1],"stroke":null,"strokeWidth":0},
      ["line",0,1,2,3,[0,0,0,1],0.5],
      {"kind":"path","points":[0,0,1,1,2],"fill":[0,0,0,1],"opacity":1,"blend":"screen","smooth":true,"ink":true},
      {"ink":false,"kind":"image","x":0,"y":0,"w":5,"h":5,"png":"AA=="}]})");
  ASSERT_TRUE(s) << s.error().message;
  EXPECT_EQ(s->width, 12.0f);
  EXPECT_EQ(s->height, std::numeric_limits<float>::infinity());
  EXPECT_FALSE(s->background);
  // The text has "breaks" but nothing for this field, which then comes out empty instead of being
  // refused.
  EXPECT_TRUE(s->page_breaks.empty());
  EXPECT_EQ(s->breaks, std::vector<float>{0.1f});
  EXPECT_EQ(s->blocks[0].bottom, 1.005f);
  ASSERT_EQ(s->items.size(), 5u);
  const auto& t = std::get<scene::SceneText>(s->items[0]);
  EXPECT_EQ(t.font, scene::FontFamily::Mono);
  EXPECT_EQ(t.weight, 700);
  EXPECT_EQ(t.size, -std::numeric_limits<float>::infinity());
  EXPECT_EQ(t.link, std::optional<std::string>("https://a"));
  EXPECT_EQ(std::get<scene::SceneRect>(s->items[1]).stroke, std::nullopt);
  EXPECT_EQ(std::get<scene::SceneLine>(s->items[2]).width, 0.5f);
  EXPECT_EQ(std::get<scene::ScenePath>(s->items[3]).blend, scene::Blend::Screen);
  EXPECT_EQ(std::get<scene::SceneImage>(s->items[4]).png, "AA==");
}

TEST(ExportScene, PaperOptions) {
  auto gap = read<scene::PaperOptions>(R"({"size":"letter","orientation":"landscape","marginMm":20,"sheetGap":32})");
  ASSERT_TRUE(gap);
  EXPECT_EQ(gap->size, scene::PaperSize::Letter);
  EXPECT_EQ(gap->orientation, scene::Orientation::Landscape);
  EXPECT_EQ(gap->sheet_gap, std::optional<float>(32));
  // A null gap and a missing one must read the same, as no value.
  for (const char* none : {R"({"size":"a4","orientation":"portrait","marginMm":0,"sheetGap":null})",
                           R"({"size":"a4","orientation":"portrait","marginMm":0})"}) {
    auto p = read<scene::PaperOptions>(none);
    ASSERT_TRUE(p);
    EXPECT_FALSE(p->sheet_gap);
  }
  EXPECT_EQ(refusal<scene::PaperOptions>(R"({"size":"a6","orientation":"portrait","marginMm":0})"),
            "unknown variant `a6`, expected one of `a3`, `a4`, `a5`, `letter`, `legal`");
  EXPECT_EQ(refusal<scene::PaperOptions>(R"({"size":"a4","orientation":"up","marginMm":0})"),
            "unknown variant `up`, expected `portrait` or `landscape`");
  // An array is taken by position, so two elements for four fields are refused by count.
  EXPECT_EQ(refusal<scene::PaperOptions>(R"(["a4","portrait"])"),
            "invalid length 2, expected struct PaperOptions with 4 elements");
}

TEST(ExportScene, AnnotatedPages) {
  auto pages = read<std::vector<scene::AnnotatedPage>>(
      R"([{"pageIndex":4294967295,"width":10,"height":20,
           "paths":[{"kind":"path","points":[0,0,1,1],"fill":[0,0,0,1],"opacity":1,"blend":"normal","smooth":false,"ink":true}]}])");
  ASSERT_TRUE(pages) << pages.error().message;
  EXPECT_EQ((*pages)[0].page_index, 4294967295u);
  EXPECT_TRUE((*pages)[0].items.empty());
  EXPECT_EQ((*pages)[0].paths.size(), 1u);
  EXPECT_EQ(refusal<std::vector<scene::AnnotatedPage>>(R"([{"pageIndex":-1,"width":1,"height":1,"paths":[]}])"),
            "invalid value: integer `-1`, expected u32");
  // 1.0 is refused although it is whole: the decimal point makes it a floating point number.
  EXPECT_EQ(refusal<std::vector<scene::AnnotatedPage>>(R"([{"pageIndex":1.0,"width":1,"height":1,"paths":[]}])"),
            "invalid type: floating point `1.0`, expected u32");
  // Unlike the items, which may be left out as above, the paths are required.
  EXPECT_EQ(refusal<std::vector<scene::AnnotatedPage>>(R"([{"pageIndex":1,"width":1,"height":1}])"),
            "missing field `paths`");
}

TEST(ExportScene, FontRequests) {
  auto positional = read<scene::FontRequest>(R"(["mono",700,true])");
  ASSERT_TRUE(positional);
  EXPECT_EQ(positional->family, scene::FontFamily::Mono);
  // A family is a string, as in the array above, or a map with one key, as in {"mono":null} of the
  // text item. Null is neither, and an empty map has no key to name the family.
  EXPECT_EQ(refusal<scene::FontRequest>(R"({"family":null,"weight":1,"italic":true})"),
            "invalid type: unit value, expected string or map");
  EXPECT_EQ(refusal<scene::FontRequest>(R"({"family":{},"weight":1,"italic":true})"),
            "invalid value: map, expected map with a single key");
  EXPECT_EQ(refusal<scene::FontRequest>(R"(5)"), "invalid type: integer `5`, expected struct FontRequest");
}

}  // namespace
