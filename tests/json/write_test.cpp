/*
 * Pins the exact text the JSON writer produces for numbers, strings and records, in compact and
 * indented form. Tables pair a value with its expected bytes, so a change in spelling, key order
 * or spacing shows as a text difference. Two tests instead send written text back through a reader
 * and compare values. The tests share no mutable state and can run in any order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "json/json.h"
#include "json/sample_records.h"

namespace json = quorvane_lib::json;
using namespace sample;

namespace {
constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double not_a_number = std::numeric_limits<double>::quiet_NaN();
}  // namespace

TEST(Write, NumbersInTheirShortestForm) {
  struct Case {
    double value;
    std::string text;
  };
  // Whole values keep ".0", and -0.0 keeps its sign. The exponent form starts at 1e16 and at 1e-6:
  // 9999999999999998.0 and 0.00001 are still written out. JSON has no spelling for infinity or
  // NaN, so these become null.
  std::vector<Case> doubles = {
      {1.0, "1.0"},       {0.0, "0.0"},         {-0.0, "-0.0"},       {2.5, "2.5"},
      {100.0, "100.0"},   {0.1, "0.1"},         {1e16, "1e16"},       {9999999999999998.0, "9999999999999998.0"},
      {1e-5, "0.00001"},  {1e-6, "1e-6"},       {1.5e-7, "1.5e-7"},   {-2.5e20, "-2.5e20"},
      {1e300, "1e300"},   {123456.789, "123456.789"}, {5e-324, "5e-324"}, {not_a_number, "null"},
      {inf, "null"},      {-inf, "null"},
  };
  for (const Case& c : doubles) EXPECT_EQ(json::to_compact_string(c.value), c.text) << c.value;
  // Floats need their own shortest form: widened to double first, 0.1f would come out as
  // 0.10000000149011612.
  EXPECT_EQ(json::to_compact_string(0.1f), "0.1");
  EXPECT_EQ(json::to_compact_string(16777216.0f), "16777216.0");
  EXPECT_EQ(json::to_compact_string(1e-7f), "1e-7");
  EXPECT_EQ(json::to_compact_string(std::numeric_limits<float>::infinity()), "null");
  // The minimum is spelled as a subtraction because 9223372036854775808 does not fit a signed
  // 64-bit literal.
  EXPECT_EQ(json::to_compact_string(std::int64_t{-9223372036854775807 - 1}), "-9223372036854775808");
  EXPECT_EQ(json::to_compact_string(std::uint64_t{18446744073709551615u}), "18446744073709551615");
  EXPECT_EQ(json::to_compact_string(std::uint8_t{200}), "200");
  EXPECT_EQ(json::to_compact_string(std::vector<double>{1.0, inf, not_a_number, 0.5}), "[1.0,null,null,0.5]");
  EXPECT_EQ(json::to_compact_string(std::vector<float>{0.1f, -std::numeric_limits<float>::infinity()}),
            "[0.1,null]");
}

TEST(Write, ShortestFormsReadBackToTheSameValue) {
  // Exact equality, not a tolerance: one digit too few in the text would give a neighbouring
  // double. The last two values are the smallest normal and the largest finite double.
  for (double x : {0.1, 1.0 / 3, 1e16, 1e-6, 1.5e-7, 123456789.125, 2.2250738585072014e-308, 1.7976931348623157e308}) {
    auto v = json::parse(json::to_compact_string(x));
    ASSERT_TRUE(v);
    EXPECT_EQ(v->as_double(), x);
  }
}

TEST(Write, RecordsInFieldOrderCompact) {
  struct Case {
    std::string got;
    std::string expected;
  };
  Grade g;
  g.value = 15;
  g.weight = 0.1f;
  g.marks = {1.0, inf};
  g.range = {0, 20};
  // Inserted b first but expected a first: map entries are written in key order.
  g.values = {{"b", "2"}, {"a", "1"}};
  // The two empty optionals differ in the output: updatedAt is written as null, while the
  // audioDestination key is left out.
  SearchHit without{"t", std::nullopt, std::nullopt};
  SearchHit with{"t", 5, AudioDestination{"p", 7}};
  // Stroke points go out as base64, so the single byte 0x41 becomes "QQ==". A byte that is not
  // UTF-8 is replaced by U+FFFD, the bytes EF BF BD.
  std::vector<Case> cases = {
      {json::to_compact_string(PageLayout{"flow", "a4", "portrait", 20}),
       R"({"mode":"flow","paperSize":"a4","orientation":"portrait","marginMm":20.0})"},
      {json::to_compact_string(FileBlock{"b1", "p", "say \"hi\"\n\x01", "{}", std::nullopt}),
       R"({"id":"b1","type":"p","content":"say \"hi\"\n\u0001","attributes":"{}","parentBlockId":null})"},
      {json::to_compact_string(without), R"({"title":"t","updatedAt":null})"},
      {json::to_compact_string(with), R"({"title":"t","updatedAt":5,"audioDestination":{"pageId":"p","offsetMs":7}})"},
      {json::to_compact_string(g),
       R"({"value":15.0,"weight":0.1,"marks":[1.0,null],"range":[0.0,20.0],"values":{"a":"1","b":"2"}})"},
      {json::to_compact_string(OpenTaskDocumentResult{Opened{}}), R"({"status":"opened"})"},
      {json::to_compact_string(OpenTaskDocumentResult{NeedsConfirmation{"f.pdf", "tok"}}),
       R"({"status":"needsConfirmation","fileName":"f.pdf","token":"tok"})"},
      {json::to_compact_string(DataFolderChoice{"/d", DataFolderAction::Open, "Drive"}),
       R"({"path":"/d","action":"open","cloud":"Drive"})"},
      {json::to_compact_string(Stroke{"pen", 3, -1, {0x41}, std::nullopt}),
       R"({"tool":"pen","penPressure":3,"zIndex":-1,"points":"QQ==","audioAnchor":null})"},
      {json::to_compact_string(std::string("bad \xFF byte")), "\"bad \xEF\xBF\xBD byte\""},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.expected);
}

TEST(Write, StringsEscapeWhereverTheCharacterFallsInALongRun) {
  struct Case {
    std::string in;
    std::string out;
  };
  const std::vector<Case> cases = {
      {"\"", "\\\""},     {"\\", "\\\\"},       {"\x01", "\\u0001"},       {"\x1f", "\\u001f"},
      {"\n", "\\n"},       {"\xC3\xA9", "\xC3\xA9"}, {"\xFF", "\xEF\xBF\xBD"}, {" ~\x7f", " ~\x7f"},
  };
  for (const Case& c : cases) {
    // Slides the character through offsets 0 to 24 with 24 plain letters around it, so a writer
    // that copies or scans several bytes at a time is tested at each position within a block.
    for (std::size_t at = 0; at <= 24; ++at) {
      const std::string before(at, 'a'), after(24 - at, 'b');
      EXPECT_EQ(json::to_compact_string(before + c.in + after), "\"" + before + c.out + after + "\"") << at;
    }
  }
}

TEST(Write, IndentedFormForPageFiles) {
  std::vector<FileBlock> blocks = {{"b1", "p", "x", "{}", std::nullopt}};
  EXPECT_EQ(json::to_indented_string(blocks),
            "[\n"
            "  {\n"
            "    \"id\": \"b1\",\n"
            "    \"type\": \"p\",\n"
            "    \"content\": \"x\",\n"
            "    \"attributes\": \"{}\",\n"
            "    \"parentBlockId\": null\n"
            "  }\n"
            "]");
  InkFile empty;
  // An empty array stays on one line, with no break between its brackets.
  EXPECT_EQ(json::to_indented_string(empty), "{\n  \"layers\": []\n}");
}

TEST(Write, RecordsReadBackFromWhatTheyWrite) {
  Stroke s{"pen", std::nullopt, 4, {0, 1, 2, 255}, AudioAnchor{"r", 1500, std::nullopt}};
  auto back = json::read_document<Stroke>(json::to_indented_string(s), {json::Input::Bytes});
  ASSERT_TRUE(back) << back.error().text();
  EXPECT_EQ(*back, s);
}
