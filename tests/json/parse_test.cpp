/*
 * Pins down what the JSON parser accepts and the exact wording and position of its complaints,
 * then does the same for the Base64 codec. The syntax tables go through one helper that turns a
 * parse result into a string, so success and failure are compared alike. Further tests move a
 * special character along a long string, push nesting to its limit, and look into the parsed value
 * for member order and number forms. The Base64 test ends with round trips over growing inputs.
 */
#include <gtest/gtest.h>

#include <string>

#include "json/json.h"

namespace json = quorvane_lib::json;

namespace {

// Folds a result into "ok" or the full error text, so a table needs one expected string per row.
// The options name just the input form, which leaves the nesting limit at its default.
std::string outcome(std::string_view text, json::Input input = json::Input::Text) {
  auto v = json::parse(text, {input});
  return v ? "ok" : v.error().text();
}

}  // namespace

TEST(Parse, SyntaxFaultsAndTheirPositions) {
  struct Case {
    std::string input;
    std::string expected;
  };
  // Wording depends on what the parser was waiting for: "[1" ends inside a list, but "[1," ends
  // where a value is due, and an object cut off after a comma also says "a value". In the huge
  // exponent, column 14 is its tenth digit, so the fault comes before the remaining digits are
  // read. Too small a number, 1e-400, is accepted, while 1e400 is out of range. A low surrogate on
  // its own gets the same message as a high one followed by a wrong escape.
  std::vector<Case> cases = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"[", "EOF while parsing a list at line 1 column 1"},
      {"[ ", "EOF while parsing a list at line 1 column 2"},
      {"[1", "EOF while parsing a list at line 1 column 2"},
      {"[1,", "EOF while parsing a value at line 1 column 3"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"[]a", "trailing characters at line 1 column 3"},
      {"{", "EOF while parsing an object at line 1 column 1"},
      {"{1", "key must be a string at line 1 column 2"},
      {"{\"a\"", "EOF while parsing an object at line 1 column 4"},
      {"{\"a\" 1", "expected `:` at line 1 column 6"},
      {"{\"a\":", "EOF while parsing a value at line 1 column 5"},
      {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
      {"{\"a\":1 1", "expected `,` or `}` at line 1 column 8"},
      {"{\"a\":1,", "EOF while parsing a value at line 1 column 7"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"{\"a\":1,2}", "key must be a string at line 1 column 8"},
      {"nul", "EOF while parsing a value at line 1 column 3"},
      {"nulla", "trailing characters at line 1 column 5"},
      {"truz", "expected ident at line 1 column 4"},
      {"+", "expected value at line 1 column 1"},
      {"-", "EOF while parsing a value at line 1 column 1"},
      {"00", "invalid number at line 1 column 2"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"1.a", "invalid number at line 1 column 3"},
      {"1e", "EOF while parsing a value at line 1 column 2"},
      {"1e+", "EOF while parsing a value at line 1 column 3"},
      {"1a", "trailing characters at line 1 column 2"},
      {"100e777777777777777777777777777", "number out of range at line 1 column 14"},
      {"1e400", "number out of range at line 1 column 5"},
      {"1e-400", "ok"},
      {"\"", "EOF while parsing a string at line 1 column 1"},
      {"\"lol", "EOF while parsing a string at line 1 column 4"},
      {"\"\\x\"", "invalid escape at line 1 column 3"},
      {"\"\\u12G4\"", "invalid escape at line 1 column 7"},
      {"\"\\u12\"", "EOF while parsing a string at line 1 column 6"},
      {"\"\\uD83C\\uFFFF\"", "lone leading surrogate in hex escape at line 1 column 13"},
      {"\"\\uDC00\"", "lone leading surrogate in hex escape at line 1 column 7"},
      {"\"\\uD800x\"", "unexpected end of hex escape at line 1 column 8"},
      {"\"\\uD83D\\uDE00\"", "ok"},
      {"\"\n\"", "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
      {"\"\x1F\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 2"},
      {"[1,\n 2,\n ]", "trailing comma at line 3 column 2"},
  };
  for (const Case& c : cases) EXPECT_EQ(outcome(c.input), c.expected) << "input: " << c.input;
}

// The test of a string's bytes comes at its closing quote: in the first text \xFF is byte 7 and
// the quote is byte 8, hence column 8. Keys are tested as values are. The last line shows that the
// text form takes the same bad byte without complaint.
TEST(Parse, ByteFormTestsEveryStringForUtf8) {
  EXPECT_EQ(outcome("{\"a\":\"\xFF\"}", json::Input::Bytes), "invalid unicode code point at line 1 column 8");
  EXPECT_EQ(outcome("{\"\xC3\":1}", json::Input::Bytes), "invalid unicode code point at line 1 column 4");
  EXPECT_EQ(outcome("\"caf\xC3\xA9\"", json::Input::Bytes), "ok");
  EXPECT_EQ(outcome("{\"a\":\"\xFF\"}", json::Input::Text), "ok");
}

TEST(Parse, StringsEndWhereverTheCharacterFallsInALongRun) {
  struct Case {
    std::string in;       // inside the quotes, between two runs of letters
    std::string decoded;  // what is read in its place
    bool fault = false;   // a control character, refused
  };
  // 0x7f is accepted as it stands, because the refused control characters end at 0x1F.
  const std::vector<Case> cases = {
      {"\\\"", "\""},          {"\\\\", "\\"},        {"\\u00e9", "\xC3\xA9"},
      {"\xC3\xA9", "\xC3\xA9"}, {"\x7f", "\x7f"},          {"\x01", "", true},
      {"\n", "", true},
  };
  for (const Case& c : cases) {
    // The letters before and after add up to 24, so the length stays fixed while the character
    // moves. Offsets 0 to 24 cover each place in an 8-byte or 16-byte block, plus both ends of the
    // run.
    for (std::size_t at = 0; at <= 24; ++at) {
      const std::string before(at, 'a'), after(24 - at, 'b');
      auto v = json::parse("\"" + before + c.in + after + "\"");
      if (c.fault) {
        ASSERT_FALSE(v) << at;
        EXPECT_EQ(v.error().message, "control character (\\u0000-\\u001F) found while parsing a string") << at;
      } else {
        // The streamed text is evaluated only when the assertion fails, so error() is not called
        // on a good result.
        ASSERT_TRUE(v) << at << ": " << v.error().text();
        EXPECT_EQ(v->string(), before + c.decoded + after) << at;
      }
    }
  }
  // A string left open after a long run ends at the text's end.
  EXPECT_EQ(outcome("\"" + std::string(37, 'x')), "EOF while parsing a string at line 1 column 38");
}

// The column does not depend on where the bad byte stands, since it is reported at the closing
// quote: one opening quote, 24 letters, the bad byte and the closing quote make 27.
TEST(Parse, ByteFormFindsInvalidUtf8AfterALongAsciiRun) {
  for (std::size_t at = 0; at <= 24; ++at) {
    const std::string before(at, 'a'), after(24 - at, 'b');
    EXPECT_EQ(outcome("\"" + before + "\xFF" + after + "\"", json::Input::Bytes),
              "invalid unicode code point at line 1 column 27")
        << at;
    // These three bytes are one valid character, U+2028, and must pass wherever they are split
    // across blocks.
    EXPECT_EQ(outcome("\"" + before + "\xE2\x80\xA8" + after + "\"", json::Input::Bytes), "ok") << at;
  }
}

// The default limit allows 127 open containers, and the 128th opening bracket is the one refused.
TEST(Parse, NestingLimit) {
  auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  EXPECT_EQ(outcome(nested(127)), "ok");
  EXPECT_EQ(outcome(nested(128)), "recursion limit exceeded at line 1 column 128");
  // The object uses up one level, so 127 arrays inside it make 128. Five bytes come before the
  // arrays, which puts the failing bracket at column 5 + 127 = 132.
  EXPECT_EQ(outcome("{\"a\":" + nested(127) + "}"), "recursion limit exceeded at line 1 column 132");
  EXPECT_EQ(json::parse(nested(300), {json::Input::Text, 1000})->depth(), 300u);
  // Far deeper input is refused, never followed down the stack.
  EXPECT_EQ(outcome(std::string(100000, '[')), "recursion limit exceeded at line 1 column 128");
  // Reading into a document records no fault for 100000 closed levels, unlike the parse above,
  // which stops at the limit.
  auto doc = json::parse_document(std::string(100000, '[') + std::string(100000, ']'), json::Input::Text);
  EXPECT_FALSE(doc.fault.has_value());
  // The second brace stands where a key is due, so the syntax fault at column 2 comes before depth
  // can matter.
  auto deep = json::read_document<json::Value>(std::string(100000, '{'));
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error().text(), "key must be a string at line 1 column 2");
}

// Member "c" is 2^64, one more than an unsigned 64-bit integer holds. It stays an integer, in the
// Big form, with its digits kept as a string. Member "d" is the largest value that still fits.
TEST(Parse, KeepsMembersInOrderWithDuplicatesAndTellsNumberLexemes) {
  auto v = json::parse(R"({"b":1,"a":-2,"b":3.0,"c":18446744073709551616,"d":18446744073709551615,"e":"\u00e9"})");
  ASSERT_TRUE(v);
  ASSERT_EQ(v->members.size(), 6u);
  EXPECT_EQ(v->members[0].key, "b");
  EXPECT_EQ(v->members[2].key, "b");
  EXPECT_EQ(v->count("b"), 2u);
  // With a duplicate key, find gives the first member, 1, and not the later 3.0.
  EXPECT_EQ(v->find("b")->as_i64(), 1);
  EXPECT_EQ(v->find("a")->as_i64(), -2);
  EXPECT_EQ(v->members[2].value.kind, json::Kind::Float);
  EXPECT_EQ(v->find("c")->kind, json::Kind::Integer);
  EXPECT_EQ(v->find("c")->form, json::IntegerForm::Big);
  EXPECT_EQ(v->find("c")->string(), "18446744073709551616");
  EXPECT_EQ(v->find("d")->as_u64(), 18446744073709551615u);
  // A value above the signed range yields no result here instead of wrapping to a negative number.
  EXPECT_FALSE(v->find("d")->as_i64().has_value());
  EXPECT_EQ(v->find("e")->string(), "\xC3\xA9");
  // Depth counts containers, so an object holding just scalars has depth 1.
  EXPECT_EQ(v->depth(), 1u);
  // Writing keeps the order, both "b" members and the form 3.0, but the escaped letter comes back
  // as plain UTF-8.
  EXPECT_EQ(json::to_string(*v), R"({"b":1,"a":-2,"b":3.0,"c":18446744073709551616,"d":18446744073709551615,"e":"é"})");
}

TEST(Base64, StrictDecoding) {
  struct Case {
    std::string text;
    std::string expected;  // hex bytes, or the error
  };
  // Unused low bits must be zero. In "QR==" the R stands for 17, 0b010001, but one byte needs just
  // its top two bits, so the remaining 0001 is refused. A bad symbol is reported ahead of a bad
  // length: "QQ===" names the '=' at offset 2, while "QUJDQ", with five good symbols, gets the
  // length error. The '-' and '_' of the URL alphabet are refused, and so is white space.
  std::vector<Case> cases = {
      {"", ""},
      {"QQ==", "41"},
      {"QUI=", "4142"},
      {"QUJD", "414243"},
      {"AAE=", "0001"},
      {"QR==", "Invalid last symbol 0x52 ('R') at offset 1, decoded as 0b00010001."},
      {"QUJ=", "Invalid last symbol 0x4a ('J') at offset 2, decoded as 0b00001001."},
      {"QQ", "Invalid padding"},
      {"QQ=", "Invalid padding"},
      {"QUI", "Invalid padding"},
      {"Q", "Invalid input length: 1"},
      {"QUJDQ", "Invalid input length: 5"},
      {"Q===", "Invalid symbol 61, offset 1."},
      {"QQ=A", "Invalid symbol 61, offset 2."},
      {"QQ===", "Invalid symbol 61, offset 2."},
      {"=QQQ", "Invalid symbol 61, offset 0."},
      {"QQ==QUJD", "Invalid symbol 61, offset 2."},
      {"Q-==", "Invalid symbol 45, offset 1."},
      {"QU_D", "Invalid symbol 95, offset 2."},
      {"QU JD", "Invalid symbol 32, offset 2."},
      {"QUJD\n", "Invalid symbol 10, offset 4."},
  };
  for (const Case& c : cases) {
    auto r = json::base64_decode(c.text);
    std::string got;
    if (r) {
      static const char* hex = "0123456789abcdef";
      for (std::uint8_t b : *r) {
        // High half first, so byte 0x41 becomes "41" as in the table.
        got.push_back(hex[b >> 4]);
        got.push_back(hex[b & 15]);
      }
    } else {
      got = r.error();
    }
    EXPECT_EQ(got, c.expected) << "text: " << c.text;
  }
  // The length is given because the data starts with a zero byte, where a view made from the bare
  // literal would end.
  EXPECT_EQ(json::base64_encode(std::string_view("\x00\x01\xFF", 3)), "AAH/");
  // The test vectors of RFC 4648, and every length up to a few groups
  // through the strict decoder.
  const std::vector<std::pair<std::string, std::string>> vectors = {
      {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},        {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [bytes, text] : vectors) EXPECT_EQ(json::base64_encode(bytes), text) << bytes;
  std::string bytes;
  for (int n = 0; n < 40; ++n) {
    auto text = json::base64_encode(bytes);
    // Each started group of three bytes takes four characters: 4 bytes give (4 + 2) / 3 * 4 = 8.
    EXPECT_EQ(text.size(), (bytes.size() + 2) / 3 * 4);
    std::vector<std::uint8_t> as_vector(bytes.begin(), bytes.end());
    EXPECT_EQ(json::base64_encode(as_vector), text);
    // The prefix shows that appending leaves what the string already holds in place.
    std::string appended = "data:";
    json::append_base64(appended, bytes);
    EXPECT_EQ(appended, "data:" + text);
    auto back = json::base64_decode(text);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(std::string(back->begin(), back->end()), bytes);
    // Grows the input by one byte, so the passes cover lengths 0 to 39. The cast keeps the low
    // eight bits: 251 first, then 288 becomes 32, which mixes bytes above and below 127.
    bytes.push_back(static_cast<char>(n * 37 + 251));
  }
  EXPECT_EQ(json::base64_encode(std::string_view("AB")), "QUI=");
}
