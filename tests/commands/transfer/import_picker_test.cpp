// The page import picker's request, as the desktop's chooser receives it.
#include <gtest/gtest.h>

#include "core/i18n.h"
#include "test_support/picker_call.h"

using namespace quorvane_lib;
namespace dialogs = quorvane_lib::platform::dialogs;

TEST(PageImportPicker, SeveralFilesThreeFiltersInTheInterfaceLanguage) {
  // Each row gives the expected title and the first two filter names in one language. The third
  // filter name, "Markdown", is the same in both, so it is no column.
  for (auto [language, title, both, page] :
       {std::tuple{UiLanguage::English, "Import pages", "Quorvane page or Markdown", "Quorvane page"},
        std::tuple{UiLanguage::French, "Importer des pages", "Page Quorvane ou Markdown", "Page Quorvane"}}) {
    // The language must be set before the request is made, because the title and the filter names
    // are expected in it.
    set_ui_language(language);
    auto [request, answer] =
        qvtest::pick_through_router("pick_page_import_files", {"/home/u/b.md", "/home/u/a.quorvane", "/home/u/c.md"});
    // The answer is JSON text that keeps the chooser's own order: b, a, c goes in and comes back
    // unsorted.
    EXPECT_EQ(answer, R"(["/home/u/b.md","/home/u/a.quorvane","/home/u/c.md"])");
    EXPECT_EQ(request.kind, dialogs::PickerKind::Open);
    EXPECT_TRUE(request.multiple);
    EXPECT_EQ(request.title, title);
    EXPECT_FALSE(request.folder);
    // ASSERT, since filters 0 to 2 are indexed below.
    ASSERT_EQ(request.filters.size(), 3u);
    EXPECT_EQ(request.filters[0].name, both);
    EXPECT_EQ(request.filters[0].patterns, (std::vector<std::string>{"*.quorvane", "*.md", "*.markdown"}));
    EXPECT_EQ(request.filters[1].name, page);
    EXPECT_EQ(request.filters[1].patterns, std::vector<std::string>{"*.quorvane"});
    EXPECT_EQ(request.filters[2].name, "Markdown");
    EXPECT_EQ(request.filters[2].patterns, (std::vector<std::string>{"*.md", "*.markdown"}));
  }
  // The language outlives the test, so English is put back for whatever runs next.
  set_ui_language(UiLanguage::English);
}
