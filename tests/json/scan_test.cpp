// The one-pass reader against the tree reader: whatever it reads must be
// what the tree reads, and whatever the tree refuses it must leave alone.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "json/json.h"
#include "json/sample_records.h"

namespace json = quorvane_lib::json;
using namespace sample;

namespace {

struct Grades {
  std::map<std::string, std::uint32_t> points;
  std::vector<std::optional<bool>> flags;
  bool operator==(const Grades&) const = default;
};
inline auto json_mapping(json::tag<Grades>) {
  return json::record<Grades>("Grades", json::field("points", &Grades::points),
                              json::field("flags", &Grades::flags, json::defaulted));
}

struct Raw {
  json::Value raw;
  bool operator==(const Raw&) const = default;
};
inline auto json_mapping(json::tag<Raw>) { return json::record<Raw>("Raw", json::field("raw", &Raw::raw)); }

// "" when the one-pass read agrees with the tree; `taken` tells whether it
// read the text itself.
template <class T>
std::string compare(std::string_view text, json::Input input, bool& taken) {
  auto tree = json::read_document_through_tree<T>(text, {input});
  auto scanned = json::scan_document<T>(text, {input});
  taken = scanned.has_value();
  if (!tree && scanned) return "read what the tree refuses: " + tree.error().text();
  if (tree && scanned && !(*tree == *scanned)) return "read another record than the tree";
  return "";
}

struct Case {
  std::string text;
  std::function<std::string(std::string_view, json::Input, bool&)> compare;
  bool taken;  // read in one pass (else left to the tree)
  json::Input input = json::Input::Bytes;
};

void run_table(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    bool taken = false;
    EXPECT_EQ(c.compare(c.text, c.input, taken), "") << "input: " << c.text;
    EXPECT_EQ(taken, c.taken) << "input: " << c.text;
  }
}

const auto block = compare<FileBlock>;
const auto ink = compare<InkFile>;
const auto grades = compare<Grades>;
const auto raw = compare<Raw>;

std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

}  // namespace

TEST(ScanDocument, ReadsWhatTheTreeReads) {
  run_table({
      {R"({"id":"a","type":"p","content":"c","attributes":"{}"})", block, true},
      {" \n{ \"id\" : \"a\" ,\t\"type\":\"p\",\r\n\"content\":\"c\",\"attributes\":\"{}\",\"parentBlockId\":null } \n",
       block, true},
      {R"({"parentBlockId":"b","attributes":"{}","content":"c","type":"p","id":"a"})", block, true},
      // escapes, in values and keys, and text beyond ASCII
      {R"({"id":"a\"b\\c\/d\n\t\u00e9\ud83d\ude00","type":"p","content":"unité","attributes":"{}"})", block, true},
      {R"({"\u0069d":"a","type":"p","content":"c","attributes":"{}"})", block, true},
      {"{\"id\":\"" + std::string(100, 'x') + "\u00e9" + std::string(40, 'y') +
           "\",\"type\":\"p\",\"content\":\"\",\"attributes\":\"\"}",
       block, true},
      // unknown keys of any shape are passed over, bad bytes and all
      {R"({"x":[1,{"y":[true,null,-2.5e3]}],"id":"a","type":"p","content":"c","attributes":"{}"})", block, true},
      {"{\"x\":\"\xFF\",\"z\":\"\\udc00\",\"w\":1e999,\"id\":\"a\",\"type\":\"p\",\"content\":\"c\",\"attributes\":\"\"}",
       block, true},
      {R"({"deep":)" + nested(500) + R"(,"layers":[]})", ink, true},
      // records, numbers, base64, nested records and optional ones
      {R"({"layers":[{"tool":"pen","penPressure":255,"zIndex":-7,"points":"AAE=","audioAnchor":null},)"
       R"({"tool":"t","zIndex":0,"points":"","audioAnchor":{"recordingId":"r","offsetMs":12}}]})",
       ink, true},
      // maps keep the last of a repeated key; defaults stay
      {R"({"points":{"b":1,"a":2,"b":3}})", grades, true},
      {R"({"points":{},"flags":[true,null,false]})", grades, true},
      // raw values with the nesting limit counted from the record
      {R"({"raw":)" + nested(126) + "}", raw, true},
      {R"({"raw":{"a":[1,2.5,"x",null,{"b":false}]}})", raw, true},
      // text form trusts its bytes
      {"{\"id\":\"\xFF\",\"type\":\"p\",\"content\":\"c\",\"attributes\":\"{}\"}", block, true, json::Input::Text},
      // the array form is read through the tree, within the pass
      {R"(["a","p","c","{}",null])", block, true},
      {R"({"layers":[{"tool":"t","zIndex":1,"points":"","audioAnchor":["r",1]}]})", ink, true},
  });
}

TEST(ScanDocument, LeavesEveryFaultToTheTree) {
  run_table({
      {"", block, false},
      {R"({"id":"a","type":"p","content":"c"})", block, false},
      {R"({"id":"a","id":"b","type":"p","content":"c","attributes":"{}"})", block, false},
      {R"({"id":"a","type":"p","content":"c","attributes":"{}",})", block, false},
      {R"({"id":"a","type":"p","content":"c","attributes":"{}"} x)", block, false},
      {R"({"id":"a","type":"p","content":"c","attributes":"{}")", block, false},
      {R"({"id":"a","type":"p","content":"c","attributes":{}})", block, false},
      {"{\"id\":\"\xFF\",\"type\":\"p\",\"content\":\"c\",\"attributes\":\"{}\"}", block, false},
      {"{\"\xFF\":1,\"id\":\"a\",\"type\":\"p\",\"content\":\"c\",\"attributes\":\"{}\"}", block, false},
      {"{\"id\":\"a\nb\",\"type\":\"p\",\"content\":\"c\",\"attributes\":\"{}\"}", block, false},
      {R"({"id":"\ud800","type":"p","content":"c","attributes":"{}"})", block, false},
      {R"({"id":"\x","type":"p","content":"c","attributes":"{}"})", block, false},
      {R"({"x":[1,}],"id":"a","type":"p","content":"c","attributes":"{}"})", block, false},
      {R"({"layers":[{"tool":"t","zIndex":2.5,"points":""}]})", ink, false},
      {R"({"layers":[{"tool":"t","zIndex":1e999,"points":""}]})", ink, false},
      {R"({"layers":[{"tool":"t","penPressure":256,"zIndex":1,"points":""}]})", ink, false},
      {R"({"layers":[{"tool":"t","zIndex":1,"points":"QQ"}]})", ink, false},
      {R"({"layers":[{"tool":"t","zIndex":1,"points":"","audioAnchor":["r"]}]})", ink, false},
      {R"({"layers":[{"tool":"t","zIndex":01,"points":""}]})", ink, false},
      {R"({"points":{"a":-1}})", grades, false},
      {R"({"points":{"a":1},"flags":[nul]})", grades, false},
      {R"({"raw":)" + nested(127) + "}", raw, false},
      {R"({"deep":)" + std::string(500, '[') + "}", ink, false},
  });
}

// Every byte of a few documents changed in turn, and every prefix: the two
// readers never disagree.
TEST(ScanDocument, AgreesWithTheTreeOnDamagedText) {
  const std::vector<std::pair<std::string, decltype(block)>> seeds = {
      {R"({"id":"a\u00e9","type":"p","content":"x\ny","attributes":"{}","parentBlockId":null,"q":[1,{"r":2}]})",
       block},
      {R"({"layers":[{"tool":"pen","penPressure":3,"zIndex":-1,"points":"AAE=","audioAnchor":{"recordingId":"r","offsetMs":1}}]})",
       ink},
      {R"({"points":{"b":1,"a":2},"flags":[true,null]})", grades},
      {R"({"raw":{"a":[1,2.5,"x",null,{"b":false}]}})", raw},
  };
  const std::string replacements = std::string("\"\\{}[],:0-.e nul\x01\xC3\xFF", 19);
  for (const auto& [seed, read] : seeds) {
    for (std::size_t k = 0; k <= seed.size(); ++k) {
      bool taken = false;
      ASSERT_EQ(read(seed.substr(0, k), json::Input::Bytes, taken), "") << "prefix of " << k << ": " << seed;
      if (k == seed.size()) break;
      for (char r : replacements) {
        std::string text = seed;
        text[k] = r;
        ASSERT_EQ(read(text, json::Input::Bytes, taken), "") << "input: " << text;
      }
    }
  }
}
