/*
 * Checks the decisions behind the main window without opening one: how a saved size is applied,
 * which manifest entry is used, and what script a pinch sends to the page. Each function under
 * test returns a value that is compared directly, so no display is needed.
 */
#include "commands/window/main_window.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "commands/window/webview_ops.h"

namespace {

using quorvane_lib::commands::window::main_window_config;
using quorvane_lib::commands::window::pinch_script;
using quorvane_lib::commands::window::plan_saved_window_size;
using quorvane_lib::commands::window::SavedSize;

TEST(MainWindow, SavedSizePlan) {
  struct Case {
    const char* what;
    std::optional<SavedSize> saved;
    bool float_on, tiling, window;
    bool rules;
    std::optional<SavedSize> direct;
  };
  const SavedSize s{1200, 700};
  // The rules start when floating is on and a window exists. The size is set directly when there
  // is a saved size and a window, unless floating is on under a tiling compositor.
  const std::vector<Case> cases = {
      {"float on, no tiling compositor: set directly", s, true, false, true, true, s},
      {"float on under a tiling compositor: the rules size it", s, true, true, true, true, std::nullopt},
      {"float off under a tiling compositor: set directly", s, false, true, true, false, s},
      {"float off, no tiling compositor", s, false, false, true, false, s},
      {"no saved size", std::nullopt, false, false, true, false, std::nullopt},
      {"no window", s, false, false, false, false, std::nullopt},
  };
  for (const Case& c : cases) {
    auto plan = plan_saved_window_size(c.saved, c.float_on, c.tiling, c.window);
    EXPECT_EQ(plan.start_window_rules, c.rules) << c.what;
    EXPECT_EQ(plan.direct_size, c.direct) << c.what;
    // rules_size is left open when the rules do not start.
    if (c.rules) {
      EXPECT_EQ(plan.rules_size, c.saved) << c.what;
    }
  }
}

TEST(MainWindow, FirstMainEntryMadeVisibleAndNothingElse) {
  quorvane_lib::manifest::AppManifest manifest;
  quorvane_lib::manifest::WindowConfig first;
  first.label = "main";
  first.title = "first";
  first.visible = false;
  first.focus = false;
  // A copy with the same label, so only the title tells which entry was taken.
  quorvane_lib::manifest::WindowConfig second = first;
  second.title = "second";
  manifest.windows = {first, second};
  auto config = main_window_config(manifest);
  ASSERT_TRUE(config);
  EXPECT_EQ(config->title, "first");
  EXPECT_TRUE(config->visible);
  // Only visible is forced to true; focus keeps the manifest's false.
  EXPECT_FALSE(config->focus);
  EXPECT_FALSE(main_window_config(quorvane_lib::manifest::AppManifest{}));
}

TEST(MainWindow, PinchScriptNumbersComeFromTheJsonWriter) {
  EXPECT_EQ(pinch_script("begin", 1, 10.5, 0),
            "window.dispatchEvent(new CustomEvent('quorvane-pinch', { detail: { phase: 'begin', scale: 1.0, x: 10.5, "
            "y: 0.0 } }))");
  EXPECT_EQ(pinch_script("update", 1e-7, 1e16, -2.25),
            "window.dispatchEvent(new CustomEvent('quorvane-pinch', { detail: { phase: 'update', scale: 1e-7, x: 1e16, "
            "y: -2.25 } }))");
  // A number the writer cannot write stays valid script.
  EXPECT_NE(pinch_script("update", 0.0 / 0.0, 0, 0).find("scale: null"), std::string::npos);
}

}  // namespace
