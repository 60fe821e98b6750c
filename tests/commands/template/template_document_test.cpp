/*
 * Checks the template document's text form in both directions: reading with error positions, and
 * writing in one fixed compact form. Most cases go through a helper that reads a text and writes
 * it back, so one string comparison covers the defaults, the member order and the refusals. The
 * reader judges shape alone: a different format name or a version of 0 is read and written back.
 * The last test covers how deep values may nest.
 */
#include "commands/template/document.h"

#include <gtest/gtest.h>

#include <string>

namespace tpl = quorvane_lib::commands::templates;

namespace {

// Members that were left out are still written, as null or an empty list, so several shorter
// inputs below come out as this one text.
constexpr const char* kSmallest = R"({"format":"quorvane.template","version":1,"name":null,"databases":[],"pages":[]})";

// The text written back, or the reader's error text.
std::string round(std::string_view text) {
  // Errors come back as text with a prefix, so a case can expect a document or a refusal in the
  // same field.
  auto read = tpl::deserialize_template_document(text);
  if (!read) return "error: " + read.error().text();
  return tpl::encode_template(*read).value();
}

// The members are put straight after "title":"P", so they must begin with a comma or be empty.
std::string page(std::string_view members) {
  return std::string(R"({"format":"quorvane.template","version":1,"pages":[{"title":"P")") + std::string(members) + "}]}";
}

}  // namespace

TEST(TemplateDocument, ReadsAndWritesTheStoredForm) {
  struct Case {
    std::string text;
    std::string written;  // or "error: ..." with the position
  };
  const std::string empty_page =
      R"({"key":null,"title":"P","pageType":"markdown","paperStyle":null,"icon":null,"layout":null,"headingNumbering":null,"blocks":[],"ink":null,"children":[]})";
  const std::string with_page = R"({"format":"quorvane.template","version":1,"name":null,"databases":[],"pages":[)";
  // Columns count from 1 and point at the byte where the reader stopped. In the "databases":null
  // case the member's comma is at 42, its name ends at 53 and null fills 55 to 58, so 58 is
  // reported. For the repeated title, 71 is the closing quote of the second name, before its value
  // is read. A bad byte within a string is found once the string is complete: the byte is at 51,
  // and the closing quote at 52 is named.
  const Case cases[] = {
      {R"({"format":"quorvane.template","version":1})", kSmallest},
      {" \t\r\n{\"version\":1,\"format\":\"quorvane.template\",\"name\":null} \t\r\n", kSmallest},
      {R"({"format":"Quorvane.template","version":0})",
       R"({"format":"Quorvane.template","version":0,"name":null,"databases":[],"pages":[]})"},
      {R"({"format":"quorvane.template","version":1,"databases":null})",
       "error: invalid type: null, expected a sequence at line 1 column 58"},
      {R"({"format":"quorvane.template","version":1,"pages":[{"title":"a","title":"b"}]})",
       "error: duplicate field `title` at line 1 column 71"},
      {R"(["quorvane.template"])", "error: invalid length 1, expected struct Template with 5 elements at line 1 column 21"},
      {R"({"format":"quorvane.template","version":1} x)", "error: trailing characters at line 1 column 44"},
      {R"({"format":"quorvane.template","version":1}{})", "error: trailing characters at line 1 column 43"},
      {R"({"format":"quorvane.template"})", "error: missing field `version` at line 1 column 30"},
      {R"({"format":"quorvane.template","version":4294967296})",
       "error: invalid value: integer `4294967296`, expected u32 at line 1 column 50"},
      {"{\"format\":\"quorvane.template\",\"version\":1,\"name\":\"\xff\"}",
       "error: invalid unicode code point at line 1 column 52"},
      {R"(["quorvane.template",1,null,[],[],[]])", "error: trailing characters at line 1 column 35"},
      // Unknown members at every level are skipped, whatever they hold.
      {R"({"x":{"y":[1,{"z":null}]},"format":"quorvane.template","version":1,"pages":[{"title":"P","w":"\u0000"}]})",
       with_page + empty_page + "]}"},
      {page(R"(,"pageType":null)"), "error: invalid type: null, expected a string at line 1 column 79"},
      // A free-form map keeps the last of a repeated key and is written sorted.
      {R"({"format":"quorvane.template","version":1,"databases":[{"key":"d","name":"D","properties":[{"key":"p","name":"P","propertyType":"text"}],"rows":[{"values":{"z":"1","a":"2","z":"3"}}]}]})",
       R"({"format":"quorvane.template","version":1,"name":null,"databases":[{"key":"d","name":"D","viewType":"table","properties":[{"key":"p","name":"P","propertyType":"text","config":"{}"}],"rows":[{"key":null,"title":"","values":{"a":"2","z":"3"}}]}],"pages":[]})"},
  };
  for (const auto& c : cases) EXPECT_EQ(round(c.text), c.written) << c.text;
}

TEST(TemplateDocument, TheExampleReadsToItsCompactForm) {
  const std::string golden =
      R"({"format":"quorvane.template","version":1,"name":null,)"
      R"("databases":[{"key":"tasks","name":"Tasks","viewType":"board",)"
      R"("properties":[{"key":"status","name":"Status","propertyType":"select","config":"{}"},)"
      R"({"key":"blocked","name":"Blocked","propertyType":"relation","config":"{\"collectionId\":\"tasks\"}"}],)"
      R"("rows":[{"key":"r1","title":"Draft","values":{}},)"
      R"({"key":"r2","title":"Review","values":{"blocked":"[\"r1\"]"}}]}],)"
      R"("pages":[{"key":null,"title":"Plan","pageType":"markdown","paperStyle":null,"icon":null,"layout":null,)"
      R"("headingNumbering":null,"blocks":[],"ink":null,"children":[]}]})";
  std::string broken = golden;
  // The white space goes in right after each piece, which is between two tokens, so the document
  // read must be the same. A break inside a string would change or spoil it.
  for (auto at : {std::string(R"("name":null,)"), std::string(R"("properties":)"), std::string(R"("pages":)")}) {
    auto pos = broken.find(at);
    broken.insert(pos + at.size(), "\n   ");
  }
  EXPECT_EQ(round(broken), golden);
}

TEST(TemplateDocument, WritingWhatWasReadIsStable) {
  const std::string text = page(
      R"(,"key":"k","paperStyle":"grid","icon":"📓","layout":{"mode":"paged","paperSize":"a5","orientation":"landscape","marginMm":12.5},)"
      R"("headingNumbering":"outline","blocks":[{"id":"b1","type":"paragraph","content":"x","attributes":"{\"a\":1}","parentBlockId":null},)"
      R"({"id":"b2","type":"todo","content":"y","attributes":"{}","parentBlockId":"b1"}],)"
      R"("ink":{"pdfPageIndex":null,"paperStyle":"blank","width":800.0,"height":600.5,"strokes":[)"
      R"({"tool":"pen","color":255,"width":2.0,"zIndex":0,"points":"AACAPwAAAEAAAAA/AAAAAAAAAAA=","anchorBlockId":"b2","anchorX":1.5,"anchorY":0.1},)"
      R"({"audioAnchor":{"recordingId":"r","offsetMs":5},"tool":"highlighter","pen":"fountain","penModel":2,"color":1,"width":1e-7,"zIndex":3,"points":""}]},)"
      R"("children":[{"title":"C","pageType":"folder"}])");
  // The input leaves out some members and orders those of the second stroke differently, so it is
  // not expected to come back as it was. The first pass brings it to the written form, and the
  // second must change nothing more.
  std::string once = round(text);
  ASSERT_FALSE(once.starts_with("error")) << once;
  EXPECT_EQ(round(once), once);
  // A very small width keeps its exponent form instead of being spelled out in decimals or rounded
  // to zero.
  EXPECT_NE(once.find(R"("width":1e-7)"), std::string::npos) << once;
  EXPECT_EQ(once.find("penSharpness"), std::string::npos) << once;  // absent stroke members stay out
}

TEST(TemplateDocument, StringsEscapeOnlyWhatJsonRequires) {
  tpl::Template document{"quorvane.template", 1, std::nullopt, {}, {}};
  tpl::TemplatePage p;
  // The literal is split after \x01 because a hex escape takes all the hex digits that follow, and
  // the e would become part of it.
  p.title = "a\"b\\c\td\x01" "e\u2028f\b\f\n\r";
  document.pages.push_back(p);
  std::string text = tpl::encode_template(document).value();
  EXPECT_NE(text.find("\"title\":\"a\\\"b\\\\c\\td\\u0001e\u2028f\\b\\f\\n\\r\""), std::string::npos) << text;
  auto back = tpl::deserialize_template_document(text);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, document);
}

TEST(TemplateDocument, NestingStopsAtTheReadersLimit) {
  // 62 page objects, each in the `children` of the one before: the last
  // `children` array is level 126.
  auto nested = [](const std::string& innermost) {
    std::string text = R"({"format":"quorvane.template","version":1,"pages":[)";
    // The outer object is level 1 and its pages array level 2. Each turn adds an object and an
    // array, so 62 turns reach 2 + 62 * 2 = 126.
    for (int i = 0; i < 62; ++i) text += R"({"title":"t","children":[)";
    text += innermost;
    for (int i = 0; i < 62; ++i) text += "]}";
    return text + "]}";
  };
  // Level 127 is read: a page in array form inside the last `children`.
  EXPECT_FALSE(round(nested(R"([null,"t"])")).starts_with("error")) << round(nested(R"([null,"t"])")).substr(0, 200);
  // Its `blocks` array would be level 128.
  std::string deep = nested(R"([null,"t","markdown",null,null,null,null,[]])");
  // The match begins at "null,", which is five characters long, so the bracket lies 5 past it. One
  // more turns the offset, counted from 0, into a column counted from 1.
  std::string bracket = std::to_string(deep.find(R"(null,[]])") + 6);
  EXPECT_EQ(round(deep), "error: recursion limit exceeded at line 1 column " + bracket);
  // A skipped member may nest as deep as it likes.
  std::string skipped = R"({"format":"quorvane.template","version":1,"x":)" + std::string(1000000, '[') +
                        std::string(1000000, ']') + "}";
  // A million levels would exhaust the stack of a reader that calls itself once for each level, so
  // a skipped value has to be passed over without recursion.
  EXPECT_EQ(round(skipped), kSmallest);
}
