// The stored records of repeat rules, transcripts and ink library elements,
// read back by the one set of record rules with exact texts.
#include <gtest/gtest.h>

#include "commands/audio_search/transcript_records.h"
#include "commands/library_element/ink_content.h"
#include "commands/recurrence/recurrence.h"

namespace {

namespace rec = quorvane_lib::commands::recurrence;
namespace search = quorvane_lib::commands::audio_search;
namespace lib = quorvane_lib::commands::library_element;

// Feeds JSON texts to the readers of repeat rules, transcript words and segments, and ink content.
// Here each result becomes a string, "ok" or the error text, so that readers with different result
// types fit one table and a wrongly accepted text shows up as a mismatch. The other tests look at
// the values read: defaults, unknown keys and very deep nesting.
template <class R>
std::string text_of(const R& read) {
  return read ? std::string("ok") : read.error().text();
}

// The column counts from 1 and points at the last character read when the fault is noticed: the
// final digit of 256 at 37, the closing quote of the second "freq" at 18, the closing brace at 24
// when endMs is missing. An interval of null is refused although a missing one is allowed.
TEST(StoredRecords, FaultTexts) {
  struct Case {
    std::string got;
    std::string want;
  } cases[] = {
      {text_of(rec::read_recurrence(R"({"freq":"weekly","interval":null})")),
       "invalid type: null, expected u32 at line 1 column 32"},
      {text_of(rec::read_recurrence("[]")), "invalid length 0, expected struct Recurrence with 5 elements at line 1 column 2"},
      {text_of(rec::read_recurrence(R"({"freq":"daily","weekdays":[7,255,256]})")),
       "invalid value: integer `256`, expected u8 at line 1 column 37"},
      {text_of(rec::read_recurrence(R"({"freq":"daily","weekdays":[1.0]})")),
       "invalid type: floating point `1.0`, expected u8 at line 1 column 31"},
      {text_of(rec::read_recurrence(R"({"freq":"daily","until":1.5})")),
       "invalid type: floating point `1.5`, expected i64 at line 1 column 27"},
      {text_of(rec::read_recurrence(R"({"freq":"a","freq":"b"})")), "duplicate field `freq` at line 1 column 18"},
      {text_of(rec::read_recurrence(R"({"freq":"a","except":5})")),
       "invalid type: integer `5`, expected a sequence at line 1 column 22"},
      {text_of(rec::read_recurrence(R"("weekly")")),
       "invalid type: string \"weekly\", expected struct Recurrence at line 1 column 8"},
      {text_of(rec::read_recurrence(R"({"freq":"a"} x)")), "trailing characters at line 1 column 14"},
      {text_of(search::read_transcript_word(R"({"text":"a","startMs":1})")), "missing field `endMs` at line 1 column 24"},
      {text_of(search::read_transcript_segment(R"(["a"])")),
       "invalid length 1, expected struct Segment with 3 elements at line 1 column 5"},
      {text_of(search::read_transcript_segment(R"({"text":"a","startMs":-1})")),
       "invalid value: integer `-1`, expected u64 at line 1 column 24"},
      {text_of(lib::read_ink_content("[]")), "invalid length 0, expected struct InkContent with 1 element at line 1 column 2"},
      {text_of(lib::read_ink_content(R"({"strokes":[{"tool":"pen","color":1,"width":2}]})")),
       "missing field `points` at line 1 column 46"},
      {text_of(lib::read_ink_content(R"({"strokes":[{"tool":"pen","tool":"x"}]})")),
       "duplicate field `tool` at line 1 column 32"},
  };
  for (auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(StoredRecords, DefaultsAndKeptKeys) {
  const rec::Recurrence weekly{"weekly", 1, {}, std::nullopt, {}};
  // A record may be an object or an array of its fields in order, where trailing fields with
  // defaults can be left out. A null until equals none, and the unknown key tz is ignored.
  for (const char* text : {R"({"freq":"weekly"})", R"(["weekly"])", R"({"freq":"weekly","until":null,"tz":"UTC"})"}) {
    auto read = rec::read_recurrence(text);
    ASSERT_TRUE(read) << text << " " << read.error().text();
    EXPECT_EQ(*read, weekly) << text;
  }
  // Reading checks the number type, not the meaning: weekdays 7 and 255 fit u8 and are kept,
  // although validation would refuse them.
  auto full = rec::read_recurrence(R"({"freq":"daily","interval":2,"weekdays":[7,255],"until":-3,"except":[-1]})");
  ASSERT_TRUE(full) << full.error().text();
  EXPECT_EQ(*full, (rec::Recurrence{"daily", 2, {7, 255}, -3, {-1}}));

  // endMs is no field of a segment, so it is skipped here, whereas a word requires it.
  auto segment = search::read_transcript_segment(R"({"text":"hi","startMs":5,"endMs":9})");
  ASSERT_TRUE(segment) << segment.error().text();
  EXPECT_EQ(*segment, (search::Segment{"hi", 5, {}}));
  auto words = search::read_transcript_segment(R"({"text":"hi","startMs":5,"words":[{"text":"hi","startMs":5,"endMs":9}]})");
  ASSERT_TRUE(words) << words.error().text();
  EXPECT_EQ(words->words, (std::vector<search::Word>{{"hi", 5, 9}}));

  // In the second text the outer array is the record and the inner one its empty strokes field.
  for (const char* text : {R"({"strokes":[]})", "[[]]"}) {
    auto read = lib::read_ink_content(text);
    ASSERT_TRUE(read) << text << " " << read.error().text();
    EXPECT_TRUE(read->strokes.empty());
  }
  // Unlike the other records, a stroke keeps the keys it does not know, in extras.
  auto kept = lib::read_ink_content(
      R"({"strokes":[{"zeta":1,"tool":"pen","color":-1,"width":2.5,"points":[1,2,0.5,0,0],"audioAnchor":{"recordingId":"r"}}]})");
  ASSERT_TRUE(kept) << kept.error().text();
  ASSERT_EQ(kept->strokes.size(), 1u);
  const auto& stroke = kept->strokes[0];
  EXPECT_EQ(stroke.tool, "pen");
  EXPECT_EQ(stroke.color, -1);
  EXPECT_EQ(stroke.points, (std::vector<float>{1, 2, 0.5, 0, 0}));
  std::vector<std::string> extras;
  for (const auto& [key, value] : stroke.extras) extras.push_back(key);
  // The keys come out in alphabetical order, not in the order of the text, where zeta was first.
  EXPECT_EQ(extras, (std::vector<std::string>{"audioAnchor", "zeta"}));
}

// A reader that called itself once per level would exhaust the stack at this depth, so skipping
// has to work without such recursion.
TEST(StoredRecords, AMillionNestedArraysUnderAnUnknownKeyAreSkipped) {
  const std::string deep = std::string(1000000, '[') + std::string(1000000, ']');
  // The strokes field follows the deep value, so the skip must end exactly behind its last
  // bracket.
  auto ink = lib::read_ink_content(R"({"x":)" + deep + R"(,"strokes":[]})");
  ASSERT_TRUE(ink) << ink.error().text();
  auto rule = rec::read_recurrence(R"({"freq":"daily","tz":)" + deep + "}");
  ASSERT_TRUE(rule) << rule.error().text();
  auto unclosed = rec::read_recurrence(R"({"freq":"daily","tz":)" + std::string(1000000, '['));
  ASSERT_FALSE(unclosed);
  // The 21 characters before the brackets plus 1,000,000 brackets give the column.
  EXPECT_EQ(unclosed.error().text(), "EOF while parsing a list at line 1 column 1000021");
}

}  // namespace
