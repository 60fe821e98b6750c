// The content stream and graphics states of the annotated PDF export.
#include <gtest/gtest.h>

#include <qpdf/QPDFObjectHandle.hh>

#include <cmath>
#include <limits>

#include "export/scene/annotated/annotated_pdf.h"
#include "export/scene/annotated/content.h"

namespace {

namespace scene = quorvane_lib::export_::scene;
namespace ann = quorvane_lib::export_::scene::annotated;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST(AnnotatedContent, Colours) {
  struct Case {
    float channel;
    const char* text;
  } cases[] = {{127.6f, "0.502"}, {300, "1"}, {-5, "0"}, {kNaN, "0"}, {64, "0.251"}, {255, "1"}};
  for (const Case& c : cases) {
    std::string line;
    ann::pdf_fill_colour(line, {c.channel, c.channel, c.channel, 1});
    std::string want = std::string(c.text) + " " + c.text + " " + c.text + " rg\n";
    EXPECT_EQ(line, want) << c.channel;
  }
  std::string stroke;
  // The alpha of 0.5 does not show up in the operator; PDF sets opacity through a graphics state.
  ann::pdf_stroke_colour(stroke, {255, 0, 127.6f, 0.5f});
  EXPECT_EQ(stroke, "1 0 0.502 RG\n");
}

// States are shared by blend mode and by opacity in thousandths: 0.5 and 0.5004 both give 500 and
// reuse one name, 0.5006 gives 501 and gets the next. Every call still writes its gs operator,
// even when the state is unchanged.
TEST(AnnotatedContent, GraphicsStates) {
  auto states = QPDFObjectHandle::newDictionary();
  ann::GraphicsStateTable table;
  std::string content;
  ann::pdf_path_graphics_state(content, states, table, scene::Blend::Normal, 0.5f);
  ann::pdf_path_graphics_state(content, states, table, scene::Blend::Normal, 0.5004f);
  ann::pdf_path_graphics_state(content, states, table, scene::Blend::Normal, 0.5006f);
  ann::pdf_path_graphics_state(content, states, table, scene::Blend::Multiply, 1);
  EXPECT_EQ(content, "/QuorvaneInk0 gs\n/QuorvaneInk0 gs\n/QuorvaneInk1 gs\n/QuorvaneInk2 gs\n");
  // The lower-case key is the opacity for fills and the upper-case one for strokes; both get the
  // same value.
  EXPECT_EQ(states.getKey("/QuorvaneInk0").getKey("/ca").getNumericValue(), 0.5);
  EXPECT_EQ(states.getKey("/QuorvaneInk0").getKey("/CA").getNumericValue(), 0.5);
  EXPECT_EQ(states.getKey("/QuorvaneInk0").getKey("/BM").getName(), "/Normal");
  EXPECT_EQ(states.getKey("/QuorvaneInk0").getKey("/Type").getName(), "/ExtGState");
  EXPECT_EQ(states.getKey("/QuorvaneInk2").getKey("/BM").getName(), "/Multiply");
  EXPECT_EQ(states.getKey("/QuorvaneInk2").getKey("/ca").getNumericValue(), 1.0);

  // A name the page already has is skipped.
  auto taken = QPDFObjectHandle::newDictionary();
  taken.replaceKey("/QuorvaneInk0", QPDFObjectHandle::newDictionary());
  // This table knows nothing of the name already taken, so the page's own dictionary has to be
  // asked too. Overwriting that entry would change how existing page content is drawn.
  ann::GraphicsStateTable fresh;
  std::string line;
  ann::pdf_path_graphics_state(line, taken, fresh, scene::Blend::Screen, 1);
  EXPECT_EQ(line, "/QuorvaneInk1 gs\n");
  EXPECT_EQ(taken.getKey("/QuorvaneInk1").getKey("/BM").getName(), "/Screen");
}

// The key is the opacity times 1000, rounded: 0.0005 gives 0.5 and rounds up to 1. Negative values
// and NaN end at 0 and infinity at the largest 32-bit number, since converting them to an integer
// directly would be undefined.
TEST(AnnotatedContent, AlphaKeySaturates) {
  EXPECT_EQ(ann::alpha_key(0.5f), 500u);
  EXPECT_EQ(ann::alpha_key(0.0005f), 1u);
  EXPECT_EQ(ann::alpha_key(-1), 0u);
  EXPECT_EQ(ann::alpha_key(kNaN), 0u);
  EXPECT_EQ(ann::alpha_key(std::numeric_limits<float>::infinity()), 4294967295u);
}

// Starts with an empty dictionary and table each time, so the numbering in every expected text
// begins at 0.
std::string item_text(const scene::SceneItem& item) {
  auto states = QPDFObjectHandle::newDictionary();
  ann::GraphicsStateTable table;
  quorvane_lib::export_::fonts::ShapePlanCache shaping;
  std::string content;
  ann::emit_annotated_item(content, states, table, shaping, item);
  return content;
}

TEST(AnnotatedContent, Items) {
  scene::ScenePath path;
  path.points = {0, 0, 10, 0, 10, 10};
  path.fill = {255, 0, 0, 1};
  path.opacity = 1;
  EXPECT_EQ(item_text(path), "/QuorvaneInk0 gs\n1 0 0 rg\n0 0 m\n10 0 l\n10 10 l\nh\nf\n");
  scene::ScenePath one = path;
  // One point encloses no area. The item writes nothing at all, not even its graphics state.
  one.points = {1, 2};
  EXPECT_EQ(item_text(one), "");
  scene::ScenePath infinite = path;
  // One coordinate that is not finite drops the whole path, as it has no valid form in a PDF.
  infinite.points[3] = std::numeric_limits<float>::infinity();
  EXPECT_EQ(item_text(infinite), "");
  scene::ScenePath clear = path;
  clear.opacity = 0;
  EXPECT_EQ(item_text(clear), "");

  // Fill and outline are two separate paths. The outline is moved inwards by half its width so
  // that it stays within the rectangle: with width 4 it runs from 2 to 98 and from 2 to 48.
  scene::SceneRect rect{0, 0, 100, 50, 0, scene::SceneColor{0, 0, 255, 1}, scene::SceneColor{0, 0, 0, 1}, 4};
  EXPECT_EQ(item_text(rect),
            "/QuorvaneInk0 gs\n0 0 1 rg\n0 0 m\n100 0 l\n100 50 l\n0 50 l\nh\nf\n"
            "/QuorvaneInk0 gs\n0 0 0 RG\n4 w\n2 2 m\n98 2 l\n98 48 l\n2 48 l\nh\nS\n");
  // Moving a 4 wide outline inwards leaves 3 - 4 = -1 of the width, so no path follows. The state,
  // colour and width are already written by then and remain.
  scene::SceneRect narrow{0, 0, 3, 50, 0, std::nullopt, scene::SceneColor{0, 0, 0, 1}, 4};
  EXPECT_EQ(item_text(narrow), "/QuorvaneInk0 gs\n0 0 0 RG\n4 w\n");

  scene::SceneLine line{1, 2, 3, 4, {0, 0, 0, 0.5f}, 2};
  EXPECT_EQ(item_text(line), "/QuorvaneInk0 gs\n0 0 0 RG\n2 w\n1 2 m\n3 4 l S\n");

  scene::SceneText text;
  // Blank text still writes its state and colour but no shapes, whereas a size of 0 writes
  // nothing.
  text.text = "   ";
  text.size = 12;
  text.color = {0, 0, 0, 1};
  EXPECT_EQ(item_text(text), "/QuorvaneInk0 gs\n0 0 0 rg\n");
  text.size = 0;
  EXPECT_EQ(item_text(text), "");
  text.size = 12;
  text.text = "Hi";
  // Text ends in a fill operator, as the glyphs are drawn as filled outlines. The exact shapes
  // depend on the font, so only the end is compared.
  std::string drawn = item_text(text);
  EXPECT_EQ(drawn.substr(drawn.size() - 2), "f\n");
  EXPECT_EQ(item_text(scene::SceneImage{0, 0, 10, 10, "AAAA"}), "");
}

// The scene has its origin at the top left with y pointing down, a PDF page at the bottom left
// with y pointing up. A point maps to (a*x + c*y + e, b*x + d*y + f): without rotation (0, 0) goes
// to (0, 842), the top left corner. At 90 and 270 degrees the scene's width and height are swapped
// against the page box; at 90, (842, 0) lands on (0, 842).
TEST(AnnotatedContent, Matrices) {
  ann::PageBox box{0, 0, 595, 842};
  struct Case {
    int rotation;
    float width, height;
    ann::PageMatrix want;
  } cases[] = {{0, 595, 842, {1, 0, 0, -1, 0, 842}},
               {90, 842, 595, {0, 1, 1, 0, 0, 0}},
               {180, 595, 842, {-1, 0, 0, 1, 595, 0}},
               {270, 842, 595, {0, -1, -1, 0, 595, 842}}};
  for (const Case& c : cases) {
    ann::PageMatrix m = ann::scene_to_page_matrix(box, c.rotation, c.width, c.height);
    EXPECT_EQ((std::array{m.a, m.b, m.c, m.d, m.e, m.f}),
              (std::array{c.want.a, c.want.b, c.want.c, c.want.d, c.want.e, c.want.f}))
        << c.rotation;
  }
}

}  // namespace
