/*
 * Checks the JSON forms of the page records, the validation of layout, heading numbering and ink,
 * and the conversions from database columns and blocks. Reading is strict about types and reports
 * faults with exact texts and positions, while writing has a fixed field order and number format,
 * so both are compared as whole strings. Reading and validating are separate steps: a record may
 * read well and still hold values that the validators refuse.
 */
#include <gtest/gtest.h>

#include "core/i18n.h"
#include "vault/layout_io.h"
#include "vault/records_json.h"

namespace qv = quorvane_lib::vault;
namespace json = quorvane_lib::json;

namespace {

// Reads text as the record type T and gives "ok" or the error text, so that cases for different
// types fit in one table.
template <class T>
std::string fault(std::string_view text) {
  auto r = qv::read_stored_bytes<T>(text);
  return r ? std::string("ok") : r.error().text();
}

// Base64 of zero bytes, the size of one stroke point. The 160 bits need 27 digits, and one "="
// fills the last group of four.
const std::string pts = "AAAAAAAAAAAAAAAAAAAAAAAAAAA=";  // 20 bytes

}  // namespace

// Records may also be written as arrays in field order. Optional fields at the end can then be
// left out, so ["r",5] is a full AudioAnchor, while ["r"] lacks its offset. Numbers are not
// converted: 4.0 is no u32, and -1 is no u64.
TEST(PageRecords, StoredReadFaults) {
  // The column is the number of characters read when the fault is noticed. 256 ends at column 28
  // and is reported there, and a missing field is noticed at the closing brace. A map in place of
  // a string is reported before its brace is taken, so at 47 and not 48. Empty input gives column
  // 0.
  struct Case {
    std::string got;
    std::string want;
  } cases[] = {
      {fault<qv::PageInkStroke>(R"({"tool":"pen","penModel":256,"color":1,"width":1,"zIndex":0,"points":""})"),
       "invalid value: integer `256`, expected u8 at line 1 column 28"},
      {fault<qv::FileBlock>(R"({"id":"a","type":"p","content":"","attributes":{}})"),
       "invalid type: map, expected a string at line 1 column 47"},
      {fault<qv::FileBlock>(R"({"id":"a","id":"b","type":"p","content":"","attributes":"{}"})"),
       "duplicate field `id` at line 1 column 14"},
      {fault<qv::FileBlock>(R"(["a","p","",""])"),
       "invalid length 4, expected struct FileBlock with 5 elements at line 1 column 15"},
      {fault<qv::AudioAnchor>(R"({"recordingId":"r","offsetMs":-1})"),
       "invalid value: integer `-1`, expected u64 at line 1 column 32"},
      {fault<qv::AudioAnchor>(R"({"recordingId":"r","offsetMs":1.5})"),
       "invalid type: floating point `1.5`, expected u64 at line 1 column 33"},
      {fault<qv::AudioAnchor>(R"(["r"])"), "invalid length 1, expected struct AudioAnchor with 3 elements at line 1 column 5"},
      {fault<qv::AudioAnchor>(R"(["r",5])"), "ok"},
      {fault<qv::PageInkStroke>(R"({"tool":"pen","color":1,"width":1,"zIndex":0,"points":"QQ"})"),
       "Invalid padding at line 1 column 58"},
      {fault<qv::PageInkStroke>(R"({"tool":"pen","color":1,"width":1})"), "missing field `zIndex` at line 1 column 34"},
      {fault<qv::Manifest>(
           R"({"format":"quorvane.page","version":4,"pageId":"p","title":"t","pageType":"markdown","paperStyle":"blank","layout":{"mode":"a","paperSize":"b","orientation":"c","marginMm":20},"headingNumbering":null})"),
       "invalid type: null, expected a string at line 1 column 199"},
      {fault<qv::ManifestVersion>(R"({"format":"quorvane.page","version":4.0})"),
       "invalid type: floating point `4.0`, expected u32 at line 1 column 39"},
      {fault<qv::InkFile>(R"({"layers":[null]})"), "invalid type: null, expected struct PageInk at line 1 column 15"},
      {fault<qv::InkFile>(R"({"layers":[]} x)"), "trailing characters at line 1 column 15"},
      {fault<qv::InkFile>(""), "EOF while parsing a value at line 1 column 0"},
  };
  for (auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(PageRecords, WrittenForms) {
  qv::PageInkStroke bare;
  bare.tool = "pen";
  bare.color = -1;
  bare.width = 2;
  bare.points = std::string(20, '\0');
  // Optional fields that are unset are left out altogether, and a whole floating-point value keeps
  // its ".0", unlike the integer colour.
  EXPECT_EQ(json::to_compact_string(bare),
            R"({"tool":"pen","color":-1,"width":2.0,"zIndex":0,"points":")" + pts + R"("})");
  qv::PageInkStroke full = bare;
  full.audioAnchor = qv::AudioAnchor{"r", 5, std::nullopt};
  full.pen = "fountain";
  full.penModel = 2;
  full.penSharpness = 25;
  full.penPressure = 50;
  full.ribbon = "hidden";
  full.anchorBlockId = "b";
  // These two values are large and small enough to be written with an exponent, as 1e16 and 1e-6.
  full.anchorX = 1e16;
  full.anchorY = 0.000001;
  EXPECT_EQ(json::to_compact_string(full),
            R"({"audioAnchor":{"recordingId":"r","offsetMs":5},"tool":"pen","pen":"fountain","penModel":2,)"
            R"("penSharpness":25,"penPressure":50,"ribbon":"hidden","color":-1,"width":2.0,"zIndex":0,"points":")" +
                pts + R"(","anchorBlockId":"b","anchorX":1e16,"anchorY":1e-6})");
  // Every optional field of the stroke is set, apart from the anchor's last one, so a field lost
  // in either direction breaks the equality.
  auto back = qv::read_stored_text<qv::PageInkStroke>(json::to_compact_string(full));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, full);

  qv::FileBlock fb{"a", "paragraph", "x", "{}", std::nullopt};
  // Unlike a stroke, a block record writes its absent parent as null instead of leaving the field
  // out.
  EXPECT_EQ(json::to_compact_string(fb), R"({"id":"a","type":"paragraph","content":"x","attributes":"{}","parentBlockId":null})");
  // An unknown field is skipped together with its nested value, and a missing parentBlockId reads
  // as no parent.
  auto extra = qv::read_stored_text<qv::FileBlock>(R"({"id":"a","extra":[1,{}],"type":"paragraph","content":"x","attributes":"{}"})");
  ASSERT_TRUE(extra);
  EXPECT_EQ(*extra, fb);

  // A whole number is accepted for the margin but is written back as 20.0, so the text is not kept
  // character for character.
  auto layout = qv::read_stored_text<qv::PageLayout>(R"({"mode":"continuous","paperSize":"a4","orientation":"portrait","marginMm":20})");
  ASSERT_TRUE(layout);
  EXPECT_EQ(json::to_compact_string(*layout),
            R"({"mode":"continuous","paperSize":"a4","orientation":"portrait","marginMm":20.0})");
  // The two sizes lie on either side of the switch to exponents: 0.00001 is still written out,
  // 1e-6 is not.
  qv::PageInk ink{std::nullopt, "blank", 0.00001, 1e-6, {}};
  EXPECT_EQ(json::to_compact_string(ink), R"({"pdfPageIndex":null,"paperStyle":"blank","width":0.00001,"height":1e-6,"strokes":[]})");
  qv::AudioAnchor anchor{"r", 0, "u"};
  // Built as a JSON value, the anchor has its keys in alphabetical order; written directly as a
  // record, it puts recordingId first.
  EXPECT_EQ(qv::json_value_to_string(qv::audio_anchor_to_json(anchor)), R"({"offsetMs":0,"recordingId":"r","url":"u"})");
}

TEST(PageRecords, LayoutAndNumberingChecks) {
  quorvane_lib::set_ui_language(quorvane_lib::UiLanguage::English);
  auto msg = [](quorvane_lib::Result<void> r) { return r ? std::string("ok") : r.error().text; };
  auto layout = qv::default_page_layout();
  EXPECT_EQ(msg(qv::validate_page_layout(layout)), "ok");
  layout.marginMm = 4.99;
  // The margin appears in its shortest form, so 60 has no ".0" here, unlike in the stored JSON.
  EXPECT_EQ(msg(qv::validate_page_layout(layout)), "the margin must be between 5 and 50 mm, got 4.99");
  layout.marginMm = 60;
  EXPECT_EQ(msg(qv::validate_page_layout(layout)), "the margin must be between 5 and 50 mm, got 60");
  // The upper bound itself is allowed.
  layout.marginMm = 50;
  EXPECT_EQ(msg(qv::validate_page_layout(layout)), "ok");
  layout.mode = "grid";
  layout.paperSize = "A3";
  // The paper size was changed as well, but only the mode is named: the first fault found ends the
  // check.
  EXPECT_EQ(msg(qv::validate_page_layout(layout)), "unknown layout mode: grid");
  EXPECT_EQ(msg(qv::parse_heading_numbering("Decimal")), "unknown heading numbering: Decimal");
  EXPECT_EQ(msg(qv::parse_heading_numbering("none")), "ok");
}

TEST(PageRecords, InkChecks) {
  quorvane_lib::set_ui_language(quorvane_lib::UiLanguage::English);
  auto msg = [](quorvane_lib::Result<void> r) { return r ? std::string("ok") : r.error().text; };
  qv::PageInkStroke s;
  s.tool = "pen";
  s.width = 1;
  s.points = std::string(20, 'x');
  // Each case gets a fresh copy of the valid stroke and changes it there, so no fault carries over
  // from one case to the next.
  auto with = [&](auto change) {
    qv::PageInk ink{std::nullopt, "blank", 10, 10, {s}};
    change(ink.strokes[0]);
    return msg(qv::validate_page_ink(ink));
  };
  EXPECT_EQ(with([](auto&) {}), "ok");
  EXPECT_EQ(with([](auto& x) { x.points = std::string(30, 'x'); }), "stroke points must hold 20 bytes per point, got 30");
  // Zero is a multiple of 20, so a test of the remainder alone would let an empty stroke through;
  // it is refused all the same.
  EXPECT_EQ(with([](auto& x) { x.points.clear(); }), "stroke points must hold 20 bytes per point, got 0");
  EXPECT_EQ(with([](auto& x) { x.penModel = 3; x.pen = "brush"; }), "unknown pen model: 3");
  EXPECT_EQ(with([](auto& x) { x.penSharpness = 25; }), "unknown pen setting: 25");
  EXPECT_EQ(with([](auto& x) { x.tool = "marker"; x.ribbon = "hidden"; }), "unknown ribbon state: hidden");
  EXPECT_EQ(with([](auto& x) { x.width = 0; }), "stroke width must be positive");
  // With no strokes, only the page's own fields can be at fault.
  qv::PageInk grid{std::nullopt, "Grid", 1, 1, {}};
  EXPECT_EQ(msg(qv::validate_page_ink(grid)), "unknown paper style: Grid");
}

TEST(PageRecords, EditorBlocksAndLayoutColumns) {
  // Parses first and then reads the record from the parsed value. That value no longer knows its
  // place in the text, so these errors carry no line or column.
  auto input = [](std::string_view text) -> std::string {
    auto v = json::parse(text);
    if (!v) return v.error().text();
    auto r = json::read<qv::ContentBlockInput>(*v);
    return r ? "ok" : r.error().text();
  };
  EXPECT_EQ(input(R"({"blockType":"p","content":"","sortOrder":2.0})"),
            "invalid type: floating point `2.0`, expected i64");
  // Null stands for an absent id or absent attributes, and a negative sort order is accepted.
  EXPECT_EQ(input(R"({"id":null,"attributes":null,"blockType":"p","content":"","sortOrder":-5})"), "ok");
  EXPECT_EQ(input(R"(["a",null,"p","",null])"), "invalid length 5, expected struct ContentBlockInput with 6 elements");

  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &raw), SQLITE_OK);
  quorvane_lib::db::Connection conn(raw);
  // Constants take the place of a table row. The leading 'x' is an unrelated column, so the layout
  // is read from index 1, and the integer 20 must arrive as the floating-point margin 20.0.
  auto stmt = quorvane_lib::db::prepare(conn.get(), "SELECT 'x', 'paginated', 'a5', 'landscape', 20");
  ASSERT_TRUE(stmt);
  auto layout = quorvane_lib::db::db_query_row(*stmt, quorvane_lib::db::NoParams{}, [](const quorvane_lib::db::Row& row) {
    return qv::read_page_layout_columns(row, 1);
  });
  ASSERT_TRUE(layout);
  EXPECT_EQ(*layout, (qv::PageLayout{"paginated", "a5", "landscape", 20.0}));
}

TEST(PageRecords, FileRecordsTakenOrCopiedFromBlocks) {
  std::vector<qv::ContentBlock> blocks(2);
  blocks[0].id = "a";
  blocks[0].blockType = "image";
  // The attributes are far too long for a string's inline storage, so this is the kind of block
  // where taking the text saves a real copy.
  blocks[0].attributes = "{\"url\":\"data:image/png;base64," + std::string(4096, 'A') + "\"}";
  blocks[1].id = "b";
  blocks[1].parentBlockId = "a";
  blocks[1].blockType = "paragraph";
  blocks[1].content = "text";
  blocks[1].attributes = "{}";
  // The copy must be made first: it leaves the blocks intact and then serves as the expected value
  // for the call that takes them.
  const auto copied = qv::blocks_to_file_records(blocks);
  ASSERT_EQ(copied.size(), 2u);
  EXPECT_EQ(copied[1], (qv::FileBlock{"b", "paragraph", "text", "{}", std::string("a")}));
  EXPECT_EQ(qv::blocks_to_file_records(std::move(blocks)), copied);
  // Taking the blocks leaves the caller's list empty rather than full of blocks whose strings have
  // been moved away.
  EXPECT_TRUE(blocks.empty());
}
