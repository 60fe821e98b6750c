/*
 * Checks the page-tree helpers one by one: content streams of blank pages, error texts, the insert
 * position in a /Kids array, reading a rectangle, and opening a file whose tree is damaged.
 * Streams and error texts are compared character by character, so a change in number format or
 * wording shows up here. Objects for the array and rectangle tests come from an empty in-memory
 * document.
 */
#include "pdf/page_tree.h"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>

#include "pdf/document.h"

namespace pdf = quorvane_lib::pdf;

// Ruled lines stand 28 apart: a height of 60 gives 28 and 56. Dots and grid lines stand 24 apart
// and leave out the far edge, so a 24 × 24 dotted page has no dot but still its fill operator, and
// a 48 × 48 grid has one line each way. Style names are case-sensitive; "Grid" gives the plain
// white page.
TEST(BlankPageContent, GoldenStreams) {
  struct Case {
    const char* style;
    float width, height;
    const char* want;
  } cases[] = {
      {"lined", 100, 60,
       "q\n1 1 1 rg\n0 0 100.00 60.00 re f\n0.820 0.820 0.820 RG\n0.40 w\n0 28.00 m 100.00 28.00 l\n"
       "0 56.00 m 100.00 56.00 l\nS\nQ\n"},
      {"dotted", 24, 24, "q\n1 1 1 rg\n0 0 24.00 24.00 re f\n0.820 0.820 0.820 rg\nf\nQ\n"},
      {"dotted", 49, 30,
       "q\n1 1 1 rg\n0 0 49.00 30.00 re f\n0.820 0.820 0.820 rg\n24.00 24.00 0.70 0.70 re\n48.00 24.00 0.70 0.70 re\nf\nQ\n"},
      {"grid", 48, 48,
       "q\n1 1 1 rg\n0 0 48.00 48.00 re f\n0.820 0.820 0.820 RG\n0.40 w\n24.00 0 m 24.00 48.00 l\n"
       "0 24.00 m 48.00 24.00 l\nS\nQ\n"},
      {"blank", 10.5, 20.25, "q\n1 1 1 rg\n0 0 10.50 20.25 re f\nQ\n"},
      {"Grid", 48, 48, "q\n1 1 1 rg\n0 0 48.00 48.00 re f\nQ\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(pdf::blank_page_content(c.style, c.width, c.height), c.want) << c.style;
}

TEST(BlankPageContent, AbsurdSizesStillEnd) {
  // A page of an outside file can claim any size; the pattern stops at the
  // largest page PDF allows.
  const float infinity = std::numeric_limits<float>::infinity();
  for (const char* style : {"dotted", "grid", "lined"}) {
    std::string content = pdf::blank_page_content(style, 1e30f, infinity);
    // Dots are the largest case: at PDF's limit of 14400 units a side, about 600 × 600 dots of
    // some 31 bytes come to roughly 11 MB. Without a cap, steps of 24 would not reach an infinite
    // height.
    EXPECT_LT(content.size(), 30'000'000u) << style;
  }
}

TEST(PageTreeErrors, TheTextsUsersRead) {
  EXPECT_EQ(pdf::wrong_type_error("Reference", "Integer").text,
            "object has wrong type; expected type Reference but found type Integer");
  EXPECT_EQ(pdf::missing_key_error("Count").text, "missing required dictionary key \"Count\"");
  EXPECT_EQ(pdf::syntax_error("page move index is out of range").text,
            "syntax error in content stream: page move index is out of range");
}

TEST(KidsInsertPosition, FirstReferenceOrTheEnd) {
  QPDF document;
  document.emptyPDF();
  auto a = document.makeIndirectObject(QPDFObjectHandle::newDictionary());
  auto b = document.makeIndirectObject(QPDFObjectHandle::newDictionary());
  auto kids = QPDFObjectHandle::newArray();
  kids.appendItem(QPDFObjectHandle::newInteger(7));  // not a reference: skipped but counted
  kids.appendItem(a);
  kids.appendItem(a);
  // The array is [7, a, a]. The first match is at 1; the flag asks for the place behind it, 2, not
  // behind the second match. An object that is absent gives the array's length, 3.
  EXPECT_EQ(pdf::kids_insert_position(a.getObjGen(), false, kids), 1u);
  EXPECT_EQ(pdf::kids_insert_position(a.getObjGen(), true, kids), 2u);
  EXPECT_EQ(pdf::kids_insert_position(b.getObjGen(), true, kids), 3u);
}

TEST(ReadPdfRect, NumbersOnly) {
  QPDF document;
  document.emptyPDF();
  auto parse = [](const char* text) { return QPDFObjectHandle::parse(text); };
  // The first four numbers are taken in file order, without sorting the corners, and the fifth is
  // ignored. Too few items, a non-number among the four or another object type give no rectangle.
  EXPECT_EQ(pdf::read_pdf_rect(document, parse("[612 792 0 0.5 9]")), (pdf::PdfRect{612, 792, 0, 0.5f}));
  EXPECT_EQ(pdf::read_pdf_rect(document, parse("[0 0 612]")), std::nullopt);
  EXPECT_EQ(pdf::read_pdf_rect(document, parse("[0 0 /A4 842]")), std::nullopt);
  EXPECT_EQ(pdf::read_pdf_rect(document, parse("<< /A 1 >>")), std::nullopt);
}

TEST(OpenPdfBytes, DamagedTreeFailsAtOpen) {
  // A page tree that loops is found while the pages are enumerated.
  std::string loop =
      "%PDF-1.7\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
      "2 0 obj\n<< /Type /Pages /Kids [2 0 R] /Count 1 >>\nendobj\n"
      "trailer\n<< /Root 1 0 R /Size 3 >>\n%%EOF\n";
  // The text has no cross-reference table, so qpdf has to recover the objects by scanning before
  // it can meet the loop.
  auto opened = pdf::open_pdf_bytes(std::make_shared<std::string>(loop));
  ASSERT_FALSE(opened);
  EXPECT_NE(opened.error().text.find("Loop detected"), std::string::npos) << opened.error().text;
}
