/*
 * Checks how JSON becomes typed records along two routes. An argument is parsed into a value first
 * and then read, so its errors carry no position; a stored document is read straight from its
 * text, so its errors name a line and column. Small wrappers reduce either route to "ok" or an
 * error text, and tables of inputs run through them. The other tests look at the records
 * themselves: optional and defaulted fields, tagged cases, nesting limits, stored cells and extra
 * keys. The record types and their mappings come from the sample header.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "json/json.h"
#include "json/sample_records.h"

namespace json = quorvane_lib::json;
using namespace sample;

namespace {

// Reads `text` as command arguments do: parsed first, then read with keys
// in ascending order and no position.
template <class T>
std::string as_argument_with(std::string_view text, json::ReadOptions options) {
  // A syntax fault returns early with the prefix "parse: ", so a row that expects a reading error
  // cannot pass because its input was malformed.
  auto v = json::parse(text);
  if (!v) return "parse: " + v.error().text();
  auto r = json::read<T>(*v, options);
  return r ? "ok" : r.error().text();
}

// Fixes the options to the ones for command arguments. The table's one row with export options
// calls the function above through a lambda, since those options change how a found null is
// worded.
template <class T>
std::string as_argument(std::string_view text) {
  return as_argument_with<T>(text, json::argument_options());
}

// Reads `text` as a stored document in byte form (or in text form).
template <class T>
std::string as_document_in(std::string_view text, json::Input input) {
  // The type is read directly from the text, with no separate parse step, so syntax faults and
  // type faults compete and the earlier one in the text is reported.
  auto r = json::read_document<T>(text, {input});
  return r ? "ok" : r.error().text();
}

// Byte form is the usual choice for stored documents, so kept strings are tested for UTF-8. Rows
// that need the text form go through the function above.
template <class T>
std::string as_document(std::string_view text) {
  return as_document_in<T>(text, json::Input::Bytes);
}

// One table row. The reader is a std::function so that wrapper instantiations for different record
// types, and lambdas, can sit in the same table.
struct Case {
  // A plain C string, so an input ends at its first zero byte and cannot contain one.
  const char* input;
  std::function<std::string(std::string_view)> read;
  // The complete text is compared, position included, so a change in wording breaks the row.
  std::string expected;
};

// Uses EXPECT and not ASSERT, so a failing row does not hide the rows after it. The input is
// printed because the rows carry no names.
void run_table(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    EXPECT_EQ(c.read(c.input), c.expected) << "input: " << c.input;
  }
}

}  // namespace

// An argument's fields are visited in ascending key order, whatever order the text has. In
// {"type":5,"id":true} the complaint is therefore about the boolean in "id", not the 5 in "type".
// Missing fields are looked for in the order of the mapping: {"content":"c"} lacks three required
// fields, and "id", the first one mapped, is named.
TEST(ReadArguments, GoldenErrorTexts) {
  // Numbers must match in form as well as range: 540.0 is refused for an integer, though 12 is
  // accepted for a double. Array forms need one element per field unless trailing fields are
  // defaulted: AudioAnchor takes two of three, while FileBlock refuses four of five although its
  // last field is optional. In a tagged array the tag is not counted, so four elements are
  // reported as length 3. The untagged cell gives one message for each failure, even when the
  // cause is bad Base64 padding.
  run_table({
      // fields
      {R"({"id":"a","type":"p","content":"c"})", as_argument<FileBlock>, "missing field `attributes`"},
      {R"({"content":"c"})", as_argument<FileBlock>, "missing field `id`"},
      {R"({"id":"a","id":"b"})", as_argument<FileBlock>, "duplicate field `id`"},
      {R"({"id":"a","type":"p","content":"c","attributes":"{}","extra":[1,{"x":2}]})", as_argument<FileBlock>, "ok"},
      {R"({"id":"a","type":"p","content":"c","attributes":"{}","parentBlockId":null})", as_argument<FileBlock>,
       "ok"},
      {R"({"id":"a","type":"p","content":"c","attributes":{}})", as_argument<FileBlock>,
       "invalid type: map, expected a string"},
      // ascending key order: `id` sorts before `type`
      {R"({"type":5,"id":true})", as_argument<FileBlock>, "invalid type: boolean `true`, expected a string"},
      {R"("x")", as_argument<PageLayout>, R"(invalid type: string "x", expected struct PageLayout)"},
      {R"(null)", as_argument<PageLayout>, "invalid type: null, expected struct PageLayout"},
      // numbers, each type
      {"300", as_argument<std::uint8_t>, "invalid value: integer `300`, expected u8"},
      {"-1", as_argument<std::uint8_t>, "invalid value: integer `-1`, expected u8"},
      {"255", as_argument<std::uint8_t>, "ok"},
      {"65536", as_argument<std::uint16_t>, "invalid value: integer `65536`, expected u16"},
      {"4294967296", as_argument<std::uint32_t>, "invalid value: integer `4294967296`, expected u32"},
      {"2147483648", as_argument<std::int32_t>, "invalid value: integer `2147483648`, expected i32"},
      {"-2147483649", as_argument<std::int32_t>, "invalid value: integer `-2147483649`, expected i32"},
      {"-1", as_argument<std::uint64_t>, "invalid value: integer `-1`, expected u64"},
      {"9223372036854775808", as_argument<std::int64_t>,
       "invalid value: integer `9223372036854775808`, expected i64"},
      {"18446744073709551616", as_argument<std::uint64_t>,
       "invalid value: integer `18446744073709551616`, expected u64"},
      {"1.5", as_argument<std::int64_t>, "invalid type: floating point `1.5`, expected i64"},
      {"540.0", as_argument<std::int64_t>, "invalid type: floating point `540.0`, expected i64"},
      {"4e0", as_argument<std::uint32_t>, "invalid type: floating point `4.0`, expected u32"},
      {"1e20", as_argument<std::uint64_t>, "invalid type: floating point `100000000000000000000.0`, expected u64"},
      {R"("5")", as_argument<std::uint32_t>, R"(invalid type: string "5", expected u32)"},
      {"true", as_argument<std::int32_t>, "invalid type: boolean `true`, expected i32"},
      {"null", as_argument<std::uint16_t>, "invalid type: null, expected u16"},
      {"[1]", as_argument<std::uint64_t>, "invalid type: sequence, expected u64"},
      {"{}", as_argument<double>, "invalid type: map, expected f64"},
      {R"("a\"b\\c\n")", as_argument<float>, R"(invalid type: string "a\"b\\c\n", expected f32)"},
      {"12", as_argument<double>, "ok"},
      {"false", as_argument<std::string>, "invalid type: boolean `false`, expected a string"},
      {"1", as_argument<bool>, "invalid type: integer `1`, expected a boolean"},
      {"{}", as_argument<std::vector<std::string>>, "invalid type: map, expected a sequence"},
      {"[]", as_argument<std::map<std::string, std::string>>, "invalid type: sequence, expected a map"},
      // null's found text for export records
      {"null", [](std::string_view t) { return as_argument_with<std::string>(t, json::export_argument_options()); },
       "invalid type: unit value, expected a string"},
      // value enumerations
      {R"("copy")", as_argument<DataFolderAction>, "unknown variant `copy`, expected one of `move`, `open`, `current`"},
      {R"("serif")", as_argument<FontFamily>, "unknown variant `serif`, expected `sans` or `mono`"},
      {R"("x")", as_argument<Lonely>, "unknown variant `x`, expected `only`"},
      {R"({"mono":null})", as_argument<FontFamily>, "ok"},
      {R"({"mono":null,"sans":null})", as_argument<FontFamily>, "invalid value: map, expected map with a single key"},
      {"3", as_argument<FontFamily>, "invalid type: integer `3`, expected string or map"},
      // array form
      {R"(["a","b","c","d"])", as_argument<FileBlock>, "invalid length 4, expected struct FileBlock with 5 elements"},
      {R"(["a",1])", as_argument<Word>, "invalid length 2, expected struct Word with 3 elements"},
      {R"([])", as_argument<InkFile>, "invalid length 0, expected struct InkFile with 1 element"},
      {R"(["a",1,2,3])", as_argument<Word>, "invalid length 4, expected fewer elements in array"},
      {R"(["a",1,2])", as_argument<Word>, "ok"},
      {R"(["r",5])", as_argument<AudioAnchor>, "ok"},
      {R"(["r"])", as_argument<AudioAnchor>, "invalid length 1, expected struct AudioAnchor with 3 elements"},
      {R"(["weekly"])", as_argument<Recurrence>, "ok"},
      {R"({"freq":"weekly","weekdays":[7,256]})", as_argument<Recurrence>,
       "invalid value: integer `256`, expected u8"},
      {R"({"freq":"weekly","interval":null})", as_argument<Recurrence>, "invalid type: null, expected u32"},
      // tuples
      {"[1]", as_argument<std::pair<double, double>>, "invalid length 1, expected a tuple of size 2"},
      {"3", as_argument<std::pair<double, double>>, "invalid type: integer `3`, expected a tuple of size 2"},
      {"[1,2,3]", as_argument<std::array<std::int64_t, 2>>, "invalid length 3, expected fewer elements in array"},
      {"[1,2,3]", as_argument<std::array<float, 4>>, "invalid length 3, expected an array of length 4"},
      {R"([1,"a"])", as_argument<std::tuple<double, std::string, bool>>, "invalid length 2, expected a tuple of size 3"},
      {R"([1,"a",true])", as_argument<std::tuple<double, std::string, bool>>, "ok"},
      {R"([1,2,true])", as_argument<std::tuple<double, std::string, bool>>,
       "invalid type: integer `2`, expected a string"},
      // internally tagged
      {R"({"status":"opened"})", as_argument<OpenTaskDocumentResult>, "ok"},
      {R"({"fileName":"a","status":"needsConfirmation"})", as_argument<OpenTaskDocumentResult>,
       "missing field `token`"},
      {R"({"status":"closed"})", as_argument<OpenTaskDocumentResult>,
       "unknown variant `closed`, expected `opened` or `needsConfirmation`"},
      {R"({"token":5})", as_argument<OpenTaskDocumentResult>, "missing field `status`"},
      {R"({"status":5})", as_argument<OpenTaskDocumentResult>, "invalid type: integer `5`, expected variant identifier"},
      {R"("opened")", as_argument<OpenTaskDocumentResult>,
       R"(invalid type: string "opened", expected internally tagged enum OpenTaskDocumentResult)"},
      {R"(["needsConfirmation","f","t","x"])", as_argument<OpenTaskDocumentResult>,
       "invalid length 3, expected 2 elements in sequence"},
      // extras: the four fields stay required and single
      {R"({"tool":"pen","color":1,"width":2,"extra":true})", as_argument<ElementStroke>, "missing field `points`"},
      {R"({"tool":"pen","tool":"pen","color":1,"width":2,"points":[]})", as_argument<ElementStroke>,
       "duplicate field `tool`"},
      {R"(["pen",1,2,[]])", as_argument<ElementStroke>, "invalid type: sequence, expected struct ElementStroke"},
      // untagged cell
      {"true", as_argument<json::StoredCell>, "data did not match any variant of untagged enum StoredCell"},
      {"[1]", as_argument<json::StoredCell>, "data did not match any variant of untagged enum StoredCell"},
      {R"({"blob":"QQ"})", as_argument<json::StoredCell>, "data did not match any variant of untagged enum StoredCell"},
      {R"({"text":"QQ=="})", as_argument<json::StoredCell>,
       "data did not match any variant of untagged enum StoredCell"},
      // Base64 fields
      {R"({"tool":"t","zIndex":1,"points":"QQ"})", as_argument<Stroke>, "Invalid padding"},
      {R"({"tool":"t","zIndex":1,"points":"QR=="})", as_argument<Stroke>,
       "Invalid last symbol 0x52 ('R') at offset 1, decoded as 0b00010001."},
      {R"({"tool":"t","zIndex":1,"points":null})", as_argument<Stroke>, "invalid type: null, expected a string"},
      {R"({"tool":"t","zIndex":1,"points":"","penPressure":300})", as_argument<Stroke>,
       "invalid value: integer `300`, expected u8"},
      {R"({"tool":"t","zIndex":1,"points":"","penPressure":50.0})", as_argument<Stroke>,
       "invalid type: floating point `50.0`, expected u8"},
      {R"({"tool":"t","zIndex":1,"points":"","audioAnchor":5})", as_argument<Stroke>,
       "invalid type: integer `5`, expected struct AudioAnchor"},
  });
}

// Three spellings of "no parent" must give equal records: the key left out, the key set to null,
// and a null in the array form. The unknown key "x" is passed over and does not affect equality.
TEST(ReadArguments, OptionalNullAndAbsentBothReadAsNone) {
  // The parse result is dereferenced without a check, so the literal must be valid JSON.
  auto absent = json::read<FileBlock>(*json::parse(R"({"id":"a","type":"p","content":"c","attributes":"{}"})"));
  auto null = json::read<FileBlock>(
      *json::parse(R"({"id":"a","type":"p","content":"c","attributes":"{}","parentBlockId":null,"x":1})"));
  // Both results are asserted before they are dereferenced below.
  ASSERT_TRUE(absent && null);
  EXPECT_EQ(*absent, *null);
  EXPECT_FALSE(absent->parent_block_id.has_value());
  // The array form has no keys, so the fifth place must be held by an explicit null; with four
  // elements the record would be refused.
  auto array = json::read<FileBlock>(*json::parse(R"(["a","p","c","{}",null])"));
  ASSERT_TRUE(array);
  EXPECT_EQ(*array, *absent);
}

// A field marked as defaulted may be missing altogether. This differs from null, which the table
// above shows to be refused for "interval".
TEST(ReadArguments, DefaultsFillAbsentFields) {
  auto r = json::read<Recurrence>(*json::parse(R"({"freq":"weekly"})"));
  ASSERT_TRUE(r);
  // The value 1 agrees with the member's initializer in Recurrence; a plain zeroed integer would
  // give 0.
  EXPECT_EQ(r->interval, 1u);
  EXPECT_TRUE(r->weekdays.empty());
}

// The tag need not come first in an object: here "token" precedes "status", and the case is still
// chosen correctly.
TEST(ReadArguments, TaggedCasesAndEnumsReadTheirValues) {
  auto t = json::read<OpenTaskDocumentResult>(*json::parse(R"({"token":"t","status":"needsConfirmation","fileName":"f"})"));
  ASSERT_TRUE(t);
  // std::get throws if the variant holds the other alternative, so this line checks the chosen
  // case as well as the token.
  EXPECT_EQ(std::get<NeedsConfirmation>(*t).token, "t");
  // A null "cloud" is accepted because that field is optional.
  auto c = json::read<DataFolderChoice>(*json::parse(R"({"path":"/p","action":"current","cloud":null})"));
  ASSERT_TRUE(c);
  // Current differs from the member's initial value, Move, so the check cannot pass on a field
  // that was left untouched.
  EXPECT_EQ(c->action, DataFolderAction::Current);
}

// For a scalar of the wrong type the position is the end of the value: in {"type":5 the 5 is byte
// 9. For a container it is the point before its bracket: in {"layers":{}} the inner brace is byte
// 11, yet column 10 is reported. A missing field is noticed at the closing brace, so {"id":"a"}
// gives column 10, its full length.
TEST(ReadDocument, GoldenErrorTextsWithPositions) {
  // Several rows have a counterpart in the argument table with a different answer. Surplus array
  // elements are "trailing characters" here, not a wrong length, because the reader stops after
  // the last field. An integer of 2^64 is described as floating point here, and as an integer
  // there. For tagged records an unknown tag is reported where the tag ends, column 16, but a bad
  // field is reported at the end of the object. Skipped members get a syntax check alone, so an
  // out-of-range number or a lone surrogate in them passes.
  run_table({
      {"", as_document<InkFile>, "EOF while parsing a value at line 1 column 0"},
      {"\xEF\xBB\xBF{}", as_document<InkFile>, "expected value at line 1 column 1"},
      {R"({"layers":[]} x)", as_document<InkFile>, "trailing characters at line 1 column 15"},
      {R"({"layers":[],})", as_document<InkFile>, "trailing comma at line 1 column 14"},
      {R"({})", as_document<InkFile>, "missing field `layers` at line 1 column 2"},
      {R"({"layers":[],"author":{"a":[1,2]}})", as_document<InkFile>, "ok"},
      {R"("x")", as_document<InkFile>, R"(invalid type: string "x", expected struct InkFile at line 1 column 3)"},
      {R"({"layers":{}})", as_document<InkFile>, "invalid type: map, expected a sequence at line 1 column 10"},
      {R"({"layers":[null]})", as_document<InkFile>, "invalid type: null, expected struct Stroke at line 1 column 15"},
      {R"({"id":"a"})", as_document<FileBlock>, "missing field `type` at line 1 column 10"},
      {R"({"id":"a","id":"b"})", as_document<FileBlock>, "duplicate field `id` at line 1 column 14"},
      // text order: the first failure as the text runs
      {R"({"type":5,"id":true})", as_document<FileBlock>,
       "invalid type: integer `5`, expected a string at line 1 column 9"},
      {"{\n  \"marginMm\": \"x\"\n}", as_document<PageLayout>,
       R"(invalid type: string "x", expected f64 at line 2 column 17)"},
      // a failure before a later syntax fault wins; a syntax fault before it wins
      {R"({"type":5,"id":)", as_document<FileBlock>, "invalid type: integer `5`, expected a string at line 1 column 9"},
      {R"({"x":[1,}, "type":5})", as_document<FileBlock>, "expected value at line 1 column 9"},
      {R"(["a","p","c","{}",null,1])", as_document<FileBlock>, "trailing characters at line 1 column 24"},
      {R"(["a",1,2,3])", as_document<Word>, "trailing characters at line 1 column 10"},
      {R"(["a",1,2,])", as_document<Word>, "trailing comma at line 1 column 10"},
      // the record's reader stops after its last element and judges what follows
      {R"(["a",1,2)", as_document<Word>, "EOF while parsing a list at line 1 column 8"},
      {R"(["a",1,2,)", as_document<Word>, "trailing characters at line 1 column 9"},
      {R"(["a",1,2 x])", as_document<Word>, "trailing characters at line 1 column 10"},
      {R"(["a",1,2,"b)", as_document<Word>, "trailing characters at line 1 column 10"},
      {R"([[1,2,3]])", as_document<std::vector<std::pair<double, double>>>,
       "trailing characters at line 1 column 7"},
      {R"(["a",1])", as_document<Word>, "invalid length 2, expected struct Word with 3 elements at line 1 column 7"},
      // integers beyond 64 bits count as floating point in stored text
      {R"(["a",18446744073709551616,2])", as_document<Word>,
       "invalid type: floating point `18446744073709552000.0`, expected u64 at line 1 column 25"},
      {R"(["a",18446744073709551615,2])", as_document<Word>, "ok"},
      // UTF-8 is tested only in kept strings, and only in byte form
      {"{\"id\":\"\xFF\"}", as_document<FileBlock>, "invalid unicode code point at line 1 column 9"},
      {"{\"zz\":\"\xFF\",\"id\":\"a\"}", as_document<FileBlock>, "missing field `type` at line 1 column 19"},
      {"{\"id\":\"\xFF\"}", [](std::string_view t) { return as_document_in<FileBlock>(t, json::Input::Text); },
       "missing field `type` at line 1 column 10"},
      {"{\"\xFF\":1}", as_document<FileBlock>, "invalid unicode code point at line 1 column 4"},
      // lone surrogates and number range only count in kept values
      {R"({"zz":"\udc00","id":"\ud800"})", as_document<FileBlock>,
       "unexpected end of hex escape at line 1 column 28"},
      {R"({"zz":1e999,"id":"a","type":1e999})", as_document<FileBlock>,
       "number out of range at line 1 column 33"},
      {R"({"tool":"t","zIndex":1,"points":"QQ"})", as_document<Stroke>, "Invalid padding at line 1 column 36"},
      {R"({"tool":"t","zIndex":2.5,"points":""})", as_document<Stroke>,
       "invalid type: floating point `2.5`, expected i64 at line 1 column 24"},
      {R"({"layers":[{"tool":"t","zIndex":1,"points":"","audioAnchor":["r"]}]})", as_document<InkFile>,
       "invalid length 1, expected struct AudioAnchor with 3 elements at line 1 column 65"},
      // paths and texts taken as written
      {"[]", as_document<Location>, "ok"},
      {R"(["/a"])", as_document<Location>, "ok"},
      {R"({"path":null})", as_document<Location>, "ok"},
      {R"({"path":5})", as_document<Location>, "invalid type: integer `5`, expected path string at line 1 column 9"},
      {R"({"table":"pages","rows":[[1,2],[3]]})", as_document<TableName>, "ok"},
      {"{\"table\":\"p\\u0061ges\"}", as_document<TableName>,
       R"(invalid type: string "pages", expected a borrowed string at line 1 column 21)"},
      // tagged contents are read after the whole object: positions at its end
      {R"({"status":"needsConfirmation","fileName":1,"token":"t"})", as_document<OpenTaskDocumentResult>,
       "invalid type: integer `1`, expected a string at line 1 column 55"},
      {R"({"status":"nope","fileName":1})", as_document<OpenTaskDocumentResult>,
       "unknown variant `nope`, expected `opened` or `needsConfirmation` at line 1 column 16"},
      {"[true]", as_document<std::vector<json::StoredCell>>,
       "data did not match any variant of untagged enum StoredCell at line 1 column 5"},
  });
}

// Contrasts values that are kept, which count towards the limit, with values under unknown keys,
// which do not.
TEST(ReadDocument, NestingLimitCountsOnlyTakenValues) {
  // Builds that many empty arrays, one inside the other: nested(2) is "[[]]".
  auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  // Raw values are taken whole: 127 levels in all pass, 128 fail.
  EXPECT_EQ(as_document<json::Value>(nested(127)), "ok");
  // The failing bracket is the 128th, and nothing stands before it, so depth and column agree.
  EXPECT_EQ(as_document<json::Value>(nested(128)), "recursion limit exceeded at line 1 column 128");
  // A skipped value may nest deeper; only its syntax is checked.
  EXPECT_EQ(as_document<InkFile>(R"({"deep":)" + nested(500) + R"(,"layers":[]})"), "ok");
  // The prefix takes 8 bytes and the brackets 500, so the brace at byte 509 is the first byte that
  // cannot start a value. The fault is one of syntax, not of depth.
  EXPECT_EQ(as_document<InkFile>(R"({"deep":)" + std::string(500, '[') + "}"),
            "expected value at line 1 column 509");
  // The record itself counts: the raw value starts at level 2.
  EXPECT_EQ(as_document<Attributes>(R"({"raw":)" + nested(126) + "}"), "ok");
  // The record is level 1, so the 127th bracket opens level 128. With 7 bytes before the brackets,
  // that is column 7 + 127 = 134.
  EXPECT_EQ(as_document<Attributes>(R"({"raw":)" + nested(127) + "}"),
            "recursion limit exceeded at line 1 column 134");
}

// Reads one row holding each kind of cell, writes it, and reads it again; the second reading must
// equal the first.
TEST(ReadDocument, StoredCellsRoundTrip) {
  // The last two numbers are 2^63 and 2^64 - 1. Both are too large for a signed 64-bit integer, so
  // they become doubles. The blob object also carries an unknown key, "x".
  auto t = json::read_document<StoredTable>(
      R"({"table":"t","columns":["a"],"rows":[[null,3,3.0,"s",{"blob":"AAE=","x":1},9223372036854775808,18446744073709551615]]})");
  ASSERT_TRUE(t) << t.error().text();
  const auto& row = t->rows.at(0);
  // Asserted, so the indexing below stays within the row.
  ASSERT_EQ(row.size(), 7u);
  EXPECT_TRUE(std::holds_alternative<std::monostate>(row[0]));
  // 3 and 3.0 are told apart by how they are written: the first gives an integer cell, the next a
  // double.
  EXPECT_EQ(std::get<std::int64_t>(row[1]), 3);
  EXPECT_EQ(std::get<double>(row[2]), 3.0);
  EXPECT_EQ(std::get<std::string>(row[3]), "s");
  // "AAE=" decodes to the two bytes 0 and 1.
  EXPECT_EQ(std::get<json::Blob>(row[4]).bytes, (std::vector<std::uint8_t>{0, 1}));
  EXPECT_EQ(std::get<double>(row[5]), 9223372036854775808.0);
  // A double cannot hold 2^64 - 1 exactly. The literal rounds to 2^64, just as the cell did, so
  // the two are equal.
  EXPECT_EQ(std::get<double>(row[6]), 18446744073709551615.0);
  // The double keeps its ".0", without which it would be read back as an integer. The blob's
  // unknown key is gone, and the two large numbers take the shorter exponent form.
  EXPECT_EQ(json::to_compact_string(row),
            R"([null,3,3.0,"s",{"blob":"AAE="},9.223372036854776e18,1.8446744073709552e19])");
  // The exponent forms are read as doubles again, so those cells keep both their kind and their
  // value.
  auto back = json::read_document<std::vector<json::StoredCell>>(json::to_compact_string(row));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, row);
}

// The unknown keys arrive around the named ones, with "zeta" first and "alpha" last. On writing,
// the named fields come first in mapping order, followed by the extras sorted by key.
TEST(ReadDocument, ExtrasAreKeptAndWrittenBackInKeyOrder) {
  // 1e39 is beyond the range of a float, whose largest finite value is about 3.4e38, yet reading
  // it is no error.
  auto s = json::read_document<ElementStroke>(
      R"({"zeta":1,"tool":"pen","color":-1,"width":2,"points":[0.1,1e39],"alpha":{"a":[1]}})");
  ASSERT_TRUE(s) << s.error().text();
  // The text has the integer 2, which a double field accepts; it is written back as 2.0.
  EXPECT_EQ(s->width, 2.0);
  // The oversized point comes out as null, since JSON has no way to write infinity. The other is
  // written as 0.1, in the short form for a float, without the extra digits that widening it to a
  // double would show.
  EXPECT_EQ(json::to_compact_string(*s),
            R"({"tool":"pen","color":-1,"width":2.0,"points":[0.1,null],"alpha":{"a":[1]},"zeta":1})");
}
