// The direction of a text from its first strong character, which lays out
// the exported text items and marks right-to-left paragraphs in Word.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "export/scene/direction.h"

namespace {

namespace scene = quorvane_lib::export_::scene;
using scene::TextDirection;

// A table of short texts goes through first_strong_direction and right_to_left_text, and each row
// checks both answers against one expected direction. The first gives an optional that is empty
// when nothing strong is found, and the second reduces that to a yes or no. The rows put one
// script ahead of another, or digits, marks and bad bytes ahead of a letter.
TEST(TextDirection, TheFirstStrongCharacterDecides) {
  constexpr auto rtl = TextDirection::RightToLeft;
  constexpr auto ltr = TextDirection::LeftToRight;
  struct Case {
    const char* name;
    std::string text;
    // nullopt means that the text has no strong character, which is a different answer from left
    // to right.
    std::optional<TextDirection> want;
  };
  const Case cases[] = {
      {"Hebrew", "שלום עולם", rtl},
      {"Arabic", "مرحبا بالعالم", rtl},
      {"Arabic presentation forms", "\uFEFB\uFE8E", rtl},
      {"Hebrew presentation forms", "\uFB2A\uFB4F", rtl},
      {"Syriac", "ܫܠܡܐ", rtl},
      {"Thaana", "ދިވެހި", rtl},
      {"Latin", "Photosynthesis", ltr},
      {"Greek", "Φωτοσύνθεση", ltr},
      {"Han", "光合作用", ltr},
      {"Latin first, Hebrew after", "Chapter שלום", ltr},
      {"Hebrew first, Latin after", "שלום chapter", rtl},
      {"digits and punctuation before Hebrew", "1. (12) — שלום", rtl},
      {"digits and punctuation before Latin", "2024: «Notes»", ltr},
      {"Arabic-Indic digits before Latin", "١٢٣ abc", ltr},
      {"Hebrew points alone", "\u05B0\u05B4", std::nullopt},
      {"Hebrew maqaf, a strong punctuation mark", "\u05BE abc", rtl},
      {"Arabic question mark", "\u061F abc", rtl},
      {"Arabic comma, a neutral one", "\u060C abc", ltr},
      {"right-to-left mark", "\u200F123 abc", rtl},
      {"left-to-right mark", "\u200E123 שלום", ltr},
      {"modifier letter that counts as neutral", "\u02C6שלום", rtl},
      {"bytes that are not UTF-8 before Hebrew", "\xFF\xC3 שלום", rtl},
      {"emoji and spaces", " 💡  ", std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(scene::first_strong_direction(c.text), c.want) << c.name;
    // An empty optional never equals rtl, so text without a direction must come back as not
    // right-to-left.
    EXPECT_EQ(scene::right_to_left_text(c.text), c.want == rtl) << c.name;
  }
}

}  // namespace
