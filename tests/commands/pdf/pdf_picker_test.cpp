// The PDF picker's request, as the desktop's chooser receives it.
#include <gtest/gtest.h>

#include "core/i18n.h"
#include "test_support/picker_call.h"

using namespace quorvane_lib;
namespace dialogs = quorvane_lib::platform::dialogs;

// Runs pick_pdf_files once per interface language and checks both ends: the JSON array handed back
// to the caller and the request given to the chooser.
TEST(PdfPicker, OneFilterForPdfFilesInTheInterfaceLanguage) {
  for (auto [language, title, filter] : {std::tuple{UiLanguage::English, "Choose PDFs", "PDF document"},
                                         std::tuple{UiLanguage::French, "Choisir des PDF", "Document PDF"}}) {
    set_ui_language(language);
    auto [request, answer] = qvtest::pick_through_router("pick_pdf_files", {"/home/u/notes.pdf"});
    EXPECT_EQ(answer, R"(["/home/u/notes.pdf"])");
    EXPECT_EQ(request.kind, dialogs::PickerKind::Open);
    EXPECT_TRUE(request.multiple);
    EXPECT_EQ(request.title, title);
    // Stops the test here if the count is wrong, because the next lines index filters[0].
    ASSERT_EQ(request.filters.size(), 1u);
    EXPECT_EQ(request.filters[0].name, filter);
    EXPECT_EQ(request.filters[0].patterns, std::vector<std::string>{"*.pdf"});
  }
  // The language outlives the test, so later ones would otherwise start in French.
  set_ui_language(UiLanguage::English);
}
