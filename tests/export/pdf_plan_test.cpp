// The paper geometry and the page plan of the paged PDF export.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "export/pdf/plan.h"

namespace {

namespace pdf = quorvane_lib::export_::pdf;
namespace scene = quorvane_lib::export_::scene;
using pdf::PageSlice;

// Portrait paper with the margin in millimetres. Leaving out the gap gives an empty optional,
// which is not the same as a gap of 0.
scene::PaperOptions paper(scene::PaperSize size, float margin, std::optional<float> gap = std::nullopt) {
  return {size, scene::Orientation::Portrait, margin, gap};
}

TEST(PdfPlan, FlowingGeometry) {
  auto g = pdf::paged_pdf_layout(paper(scene::PaperSize::A4, 20), 800);
  ASSERT_TRUE(g);
  // 20 mm is 20 x 72 / 25.4 = 56.693 points. The scale is the printable width over the scene
  // width, (595.28 - 113.386) / 800 = 0.60237. The slice height is the printable height turned
  // back into scene units, (841.89 - 113.386) / 0.60237 = 1209.4.
  EXPECT_FLOAT_EQ(g->margin, 56.692917f);
  EXPECT_FLOAT_EQ(g->scale, 0.60236776f);
  EXPECT_NEAR(g->slice_height, 1209.401f, 0.001f);
  EXPECT_FLOAT_EQ(g->page_width, 595.28f);
  EXPECT_FLOAT_EQ(g->page_height, 841.89f);
  // A negative margin is raised to 0 instead of being refused.
  EXPECT_EQ(pdf::paged_pdf_layout(paper(scene::PaperSize::A4, -5), 800)->margin, 0.0f);
  auto landscape = pdf::paged_pdf_layout({scene::PaperSize::Letter, scene::Orientation::Landscape, 0, {}}, 792);
  EXPECT_EQ(landscape->page_width, 792.0f);
  EXPECT_EQ(landscape->scale, 1.0f);
}

TEST(PdfPlan, FlowingRefusals) {
  // A5 is 148 mm wide, so margins of 74 mm use up its nominal width and are still accepted, while
  // 75 mm asks for 150 and is refused.
  struct Case {
    scene::PaperSize size;
    float margin;
    float width;
    const char* message;  // none: accepted
  } cases[] = {
      {scene::PaperSize::A5, 74, 800, nullptr},
      {scene::PaperSize::A5, 75, 800, "the margins leave no printable area on this paper size"},
      {scene::PaperSize::A4, 10, 0, "the page has no width to export"},
      {scene::PaperSize::A4, 10, std::numeric_limits<float>::infinity(), "the page has no width to export"},
      // The margin is looked at before the width.
      {scene::PaperSize::A5, 75, 0, "the margins leave no printable area on this paper size"},
  };
  for (const Case& c : cases) {
    auto g = pdf::paged_pdf_layout(paper(c.size, c.margin), c.width);
    if (!c.message) {
      EXPECT_TRUE(g) << c.margin;
      continue;
    }
    // The error may be read just on a refused result, so this assertion has to come before the
    // message check.
    ASSERT_FALSE(g) << c.margin;
    EXPECT_EQ(g.error().message(), c.message);
  }
  EXPECT_EQ(pdf::sheet_pdf_layout(paper(scene::PaperSize::A4, 0, 0), 0).error().message(),
            "the page has no width to export");
}

TEST(PdfPlan, SheetGapCheck) {
  struct Case {
    float gap;
    const char* message;
  } cases[] = {{-1, "invalid sheet gap: -1"},
               {std::numeric_limits<float>::infinity(), "invalid sheet gap: inf"},
               {std::nanf(""), "invalid sheet gap: nan"},
               {-0.25f, "invalid sheet gap: -0.25"},
               {0, nullptr},
               {-0.0f, nullptr},
               {24, nullptr}};
  for (const Case& c : cases) {
    // The result here is the refusal itself: a value means the gap is bad, and an empty optional
    // means it is fine. That is the reverse of the layout calls. Negative zero passes, since it is
    // not below 0.
    auto refused = pdf::check_sheet_gap(paper(scene::PaperSize::A4, 0, c.gap));
    if (c.message) {
      ASSERT_TRUE(refused) << c.gap;
      EXPECT_EQ(refused->message(), c.message);
    } else {
      EXPECT_FALSE(refused) << c.gap;
    }
  }
  EXPECT_FALSE(pdf::check_sheet_gap(paper(scene::PaperSize::A4, 0)));
}

TEST(PdfPlan, FlowingPlan) {
  // A page ends at the last break that lies past half a slice and still fits, otherwise at the
  // full slice. In the worked plan half of 1209.401 is 604.7, so 600 is too early and 1100 is
  // taken. From 1100 a break at 2300 would fit, but the forced one at 2000 wins. A remainder up to
  // half a unit over the slice stays on the same page, as 100.5 does with a slice of 100.
  struct Case {
    const char* name;
    std::vector<float> breaks, forced;
    float height, slice;
    std::vector<PageSlice> want;
  } cases[] = {
      {"worked plan", {600, 1100, 1500, 2300}, {2000}, 3000, 1209.401f, {{0, 1100}, {1100, 2000}, {2000, 3000}}},
      {"out of order", {2300, 1500, 600, 1100}, {2000}, 3000, 1209.401f, {{0, 1100}, {1100, 2000}, {2000, 3000}}},
      {"height 0", {}, {}, 0, 100, {{0, 0}}},
      {"fits", {}, {}, 100.5f, 100, {{0, 100.5f}}},
      {"overhang under half a unit", {}, {}, 100.4f, 100, {{0, 100.4f}}},
      {"hard cut", {}, {}, 250, 100, {{0, 100}, {100, 200}, {200, 250}}},
      {"break at half is not taken", {50}, {}, 150, 100, {{0, 100}, {100, 150}}},
      {"break in the lower half", {50.5f}, {}, 150, 100, {{0, 50.5f}, {50.5f, 150}}},
      {"forced at top + 0.5 ignored", {}, {0.5f}, 50, 100, {{0, 50}}},
      {"forced at top + 0.6", {}, {0.6f}, 50, 100, {{0, 0.6f}, {0.6f, 50}}},
      {"forced at the height ignored", {}, {50}, 50, 100, {{0, 50}}},
      {"not a number never qualifies", {std::nanf("")}, {std::nanf("")}, 150, 100, {{0, 100}, {100, 150}}},
  };
  for (const Case& c : cases) {
    auto plan = pdf::plan_pdf_pages(c.breaks, c.forced, c.height, c.slice);
    ASSERT_TRUE(plan) << c.name;
    EXPECT_EQ(*plan, c.want) << c.name;
  }
}

TEST(PdfPlan, Sheets) {
  auto g = pdf::sheet_pdf_layout(paper(scene::PaperSize::A4, 0, 24), 794);
  ASSERT_TRUE(g);
  EXPECT_NEAR(g->slice_height, 1122.9348f, 0.001f);
  for (int sheets = 1; sheets <= 3; ++sheets) {
    // Gaps lie between sheets and not after the last one, so three sheets have two gaps.
    float height = sheets * g->slice_height + (sheets - 1) * 24.0f;
    auto plan = pdf::plan_pdf_sheets(height, g->slice_height, 24);
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->size(), static_cast<std::size_t>(sheets));
    if (sheets >= 2) {
      // The second sheet starts after one slice and one gap, 1122.9348 + 24, and ends one slice
      // later.
      EXPECT_NEAR((*plan)[1].top, 1146.9348f, 0.001f);
      EXPECT_NEAR((*plan)[1].bottom, 2269.8696f, 0.001f);
    }
  }
  auto abutting = pdf::plan_pdf_sheets(200, 100, 0);
  EXPECT_EQ(*abutting, (std::vector<PageSlice>{{0, 100}, {100, 200}}));
  // An empty scene still gets one page.
  EXPECT_EQ(pdf::plan_pdf_sheets(0, 100, 0)->size(), 1u);
}

TEST(PdfPlan, PageCap) {
  const char* cap = "the export would have more than 10000 pages";
  // Exactly 10,000 pages are accepted and one more is refused, for both planners. An infinite
  // height gives the same error, so the planning must end without reaching the bottom.
  EXPECT_EQ(pdf::plan_pdf_pages({}, {}, 10000.0f * 100, 100)->size(), 10000u);
  EXPECT_EQ(pdf::plan_pdf_pages({}, {}, 10001.0f * 100, 100).error().message(), cap);
  EXPECT_EQ(pdf::plan_pdf_sheets(10000.0f * 100, 100, 0)->size(), 10000u);
  EXPECT_EQ(pdf::plan_pdf_sheets(10001.0f * 100, 100, 0).error().message(), cap);
  float inf = std::numeric_limits<float>::infinity();
  EXPECT_EQ(pdf::plan_pdf_pages({}, {}, inf, 100).error().message(), cap);
  EXPECT_EQ(pdf::plan_pdf_sheets(inf, 100, 0).error().message(), cap);
  // A slice height lost next to the scene height cannot move the plan on.
  EXPECT_EQ(pdf::plan_pdf_pages({}, {}, 3e38f, 1e-30f).error().message(), cap);
  EXPECT_EQ(pdf::plan_pdf_sheets(3e38f, 1e-30f, 0).error().message(), cap);
}

TEST(PdfPlan, Assignment) {
  // The rectangle spans 100 to 150. Both ends count as touching, so an item whose edge lies
  // exactly on a cut belongs to the pages on both sides of it.
  scene::SceneRect rect{0, 100, 10, 50};
  EXPECT_TRUE(pdf::item_meets_slice(rect, {150, 300}));  // touching its top
  EXPECT_TRUE(pdf::item_meets_slice(rect, {0, 100}));
  EXPECT_FALSE(pdf::item_meets_slice(rect, {150.01f, 300}));
  // A single point is no path and has no vertical extent, so it meets no slice, even one that
  // contains its height.
  scene::ScenePath one_point;
  one_point.points = {1, 2};
  EXPECT_FALSE(pdf::item_meets_slice(one_point, {0, 1000}));
}

}  // namespace
