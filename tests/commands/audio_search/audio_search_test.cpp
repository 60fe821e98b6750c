// The normalised text of transcript search, the reading of transcripts from
// block attributes, and what a reindex changes.
#include "commands/audio_search/audio_search.h"

#include <gtest/gtest.h>

#include "db/open.h"
#include "db/statement.h"
#include "test_support/temp_dir.h"

namespace as = quorvane_lib::commands::audio_search;
namespace db = quorvane_lib::db;

// Letters and numbers are lower-cased one at a time; each run of anything else becomes one space,
// and none remains at the ends. A text of signs alone, such as "_%", therefore becomes empty. The
// byte \xff is not valid UTF-8 and separates like a sign; its literal is split because "\xffb"
// would be read as one escape.
TEST(NormalizeSearchText, EachCharacterAloneLettersAndNumbersKept) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"ΟΔΟΣ", "οδοσ"},  // no final-sigma rule
      {"l'été  à 10h", "l été à 10h"},
      {"½", "½"},
      {"東京", "東京"},
      {"Ⅻ", "ⅻ"},
      {"_%", ""},
      {"  BONJOUR, tout\tle\n monde… ", "bonjour tout le monde"},
      {"İx", "i x"},  // the full mapping: i, then a combining dot, no letter
      {"a\xff" "b", "a b"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(as::normalize_search_text(c.in), c.want) << c.in;
}

TEST(IndexedTranscriptSegments, OnlyWholeVersionOneTranscripts) {
  // Neither segment depends on its own endMs: the first has none, and the second has one that lies
  // before its start.
  const std::string good =
      R"({"transcription":{"version":1,"segments":[{"text":"Un","startMs":5,"words":[{"text":"Un","startMs":6,"endMs":7}]},)"
      R"({"text":"Deux","startMs":9,"endMs":1,"words":[]}]}})";
  auto segments = as::indexed_transcript_segments(good);
  ASSERT_EQ(segments.size(), 2u);
  EXPECT_EQ(segments[0].text, "Un");
  EXPECT_EQ(segments[0].words.at(0).startMs, 6u);
  EXPECT_EQ(segments[1].startMs, 9u);
  // A single unreadable part empties the whole result, even after a good segment: a missing words
  // list, a word without endMs, a negative or fractional time, or invalid UTF-8. The version must
  // be the number 1, not the text "1".
  for (const char* none : {
           "", "not json", "[]", "{}", R"({"transcription":null})",
           R"({"transcription":{"version":2,"segments":[{"text":"a","startMs":1,"words":[]}]}})",
           R"({"transcription":{"version":"1","segments":[]}})",
           R"({"transcription":{"version":1,"segments":[{"text":"a","startMs":-1,"words":[]}]}})",
           R"({"transcription":{"version":1,"segments":[{"text":"a","startMs":1.5,"words":[]}]}})",
           R"({"transcription":{"version":1,"segments":[{"text":"a","startMs":1,"words":[]},{"text":"b","startMs":1}]}})",
           R"({"transcription":{"version":1,"segments":[{"text":"a","startMs":1,"words":[{"text":"a","startMs":1}]}]}})",
           "{\"transcription\":{\"version\":1,\"segments\":[{\"text\":\"\xff\",\"startMs\":1,\"words\":[]}]}}",
       })
    EXPECT_TRUE(as::indexed_transcript_segments(none).empty()) << none;
}

TEST(SegmentOffset, TheWordTheMatchBeginsIn) {
  // The dash normalises to nothing, so it must not break a match between its neighbours.
  as::IndexedSegment s{"Bonjour, tout le monde.", 1000,
                       {{"Bonjour,", 1200, 1500}, {"—", 1500, 1550}, {"tout", 1600, 1800}, {"le", 1800, 1900},
                        {"monde.", 1900, 2300}}};
  struct Case {
    const char* query;
    std::uint64_t want;
  } cases[] = {{"bonjour", 1200}, {"jour tout", 1200}, {"le monde", 1800}, {"onde", 1900}, {"absent", 1000}};
  // "jour tout" starts inside "Bonjour," and gives that word's 1200, although the match runs on
  // into the next word. A query that is not found gives the segment's start, 1000.
  for (const auto& c : cases) EXPECT_EQ(as::segment_offset_ms(s, c.query), c.want) << c.query;
  // Without words there is no finer time than the segment's own start.
  as::IndexedSegment no_words{"Bonjour", 42, {}};
  EXPECT_EQ(as::segment_offset_ms(no_words, "bonjour"), 42u);
}

namespace {

// A database with two pages of one workspace, each with an audio block. conn is borrowed from
// opened, which is declared after dir and so is destroyed before it.
struct Index {
  qvtest::TempDir dir;
  db::OpenedDatabase opened;
  sqlite3* conn = nullptr;

  // Pages carry the time 10 and blocks the time 20. The index rows show the later of the two,
  // hence the @20 in the tests.
  Index() {
    opened = std::move(db::open_database(dir.path() / "quorvane.db")).value();
    conn = opened.connection.get();
    EXPECT_TRUE(db::execute_batch(conn,
        "INSERT INTO workspaces (id, name, vault_path, created_at, updated_at) VALUES ('w', 'W', '/v', 0, 0);"
        "INSERT INTO pages (id, workspace_id, title, created_at, updated_at) VALUES ('p', 'w', 'P', 0, 10),"
        "  ('q', 'w', 'Q', 0, 10);"));
    block("a", "p", {"Un", "Deux", "Trois"});
    block("b", "q", {"Autre"});
  }
  // Each segment starts at its own index in milliseconds and has no words, so "Deux" in second
  // place has the offset 1. The texts are inserted without escaping and must not contain quotes or
  // backslashes.
  static std::string transcript(const std::vector<std::string>& texts, int version = 1) {
    std::string s = "{\"transcription\":{\"version\":" + std::to_string(version) + ",\"segments\":[";
    for (std::size_t i = 0; i < texts.size(); ++i)
      s += (i ? "," : "") + std::string("{\"text\":\"") + texts[i] + "\",\"startMs\":" + std::to_string(i) +
           ",\"words\":[]}";
    return s + "]}}";
  }
  // Inserts a block or, if the id exists, replaces its attributes alone. The block's time stays
  // 20, so a later reindex sees a change of text and not of time.
  void block(const std::string& id, const std::string& page, const std::vector<std::string>& texts) {
    EXPECT_TRUE(db::execute_sql(conn,
        "INSERT INTO blocks (id, page_id, block_type, attributes, created_at, updated_at) VALUES (?1, ?2, 'audio', ?3, 0, 20) "
        "ON CONFLICT (id) DO UPDATE SET attributes = excluded.attributes",
        db::ParamList{db::SqlParams{id, page, transcript(texts)}}));
  }
  void set(const std::string& id, const std::string& attributes) {
    EXPECT_TRUE(db::execute_sql(conn, "UPDATE blocks SET attributes = ?2 WHERE id = ?1", db::TwoTexts{id, attributes}));
  }
  // Lists the index rows as id=body@time, ordered by id, where the id is a JSON array of page,
  // block and segment number. coalesce is needed because group_concat over no rows gives NULL.
  std::string rows() {
    auto stmt = db::prepare(conn, "SELECT coalesce(group_concat(entity_id || '=' || body || '@' || updated_at, ' '), '') "
                                  "FROM (SELECT * FROM search_documents WHERE entity_type = 'audio_segment' "
                                  "ORDER BY entity_id)");
    return db::db_query_one<db::TextColumn>(stmt.value(), db::NoParams{}).value();
  }
  // sqlite3_total_changes counts every row inserted, updated or deleted on the connection, so the
  // difference shows what the reindex really wrote. EXPECT is used because ASSERT cannot return
  // from a function with a result.
  int changes_of(const std::optional<std::string>& page) {
    const int before = sqlite3_total_changes(conn);
    EXPECT_TRUE(as::reindex_audio_segments(conn, page));
    return sqlite3_total_changes(conn) - before;
  }
};

}  // namespace

TEST(ReindexAudioSegments, FollowsTheBlocksAndRewritesNothingUnchanged) {
  Index ix;
  // Three segments of block a and one of block b.
  EXPECT_EQ(ix.changes_of(std::nullopt), 4);
  const std::string all = R"(["p","a",0]=un@20 ["p","a",1]=deux@20 ["p","a",2]=trois@20 ["q","b",0]=autre@20)";
  EXPECT_EQ(ix.rows(), all);
  // Unchanged rows must not be written again, neither by a full reindex nor by one limited to a
  // page.
  EXPECT_EQ(ix.changes_of(std::nullopt), 0);
  EXPECT_EQ(ix.changes_of(std::string("p")), 0);

  // The last segment removed: its row goes, the others stay untouched.
  ix.block("a", "p", {"Un", "Deux"});
  // One deletion only: the rows of "Un" and "Deux" still match and are not rewritten.
  EXPECT_EQ(ix.changes_of(std::string("p")), 1);
  EXPECT_EQ(ix.rows(), R"(["p","a",0]=un@20 ["p","a",1]=deux@20 ["q","b",0]=autre@20)");

  // One page's reindex leaves the other page's rows alone.
  ix.set("b", "{}");
  // The row of block b is already out of date, but it belongs to page q and waits for that page's
  // reindex.
  EXPECT_EQ(ix.changes_of(std::string("p")), 0);
  EXPECT_EQ(ix.changes_of(std::string("q")), 1);

  // A segment that cannot be read keeps the rows with their old body.
  ix.set("a", R"({"transcription":{"version":1,"segments":[{"text":"Neu","startMs":0,"words":[]},{"text":"x"}]}})");
  // The second segment lacks its start and words, so "Neu" is not taken over and "deux" is not
  // removed. This differs from block b above, whose attributes held no transcript at all and whose
  // row was deleted.
  EXPECT_EQ(ix.changes_of(std::nullopt), 0);
  EXPECT_EQ(ix.rows(), R"(["p","a",0]=un@20 ["p","a",1]=deux@20)");

  // Version 2: every row of the block goes.
  ix.set("a", Index::transcript({"Un", "Deux"}, 2));
  EXPECT_EQ(ix.changes_of(std::nullopt), 2);
  EXPECT_EQ(ix.rows(), "");

  // A changed page time rewrites the rows; a trashed page loses them.
  ix.block("a", "p", {"Un"});
  EXPECT_TRUE(db::execute_batch(ix.conn, "UPDATE pages SET updated_at = 30 WHERE id = 'p'"));
  // The page's time of 30 is now later than the block's 20, so the row is written with 30.
  EXPECT_EQ(ix.changes_of(std::nullopt), 1);
  EXPECT_EQ(ix.rows(), R"(["p","a",0]=un@30)");
  EXPECT_TRUE(db::execute_batch(ix.conn, "UPDATE pages SET deleted_at = 1 WHERE id = 'p'"));
  // The block and its transcript still exist; the page's deleted_at alone takes the row out of the
  // index.
  EXPECT_EQ(ix.changes_of(std::string("p")), 1);
  EXPECT_EQ(ix.rows(), "");
}

TEST(SearchAudioSegments, ReadsTheCurrentTranscriptAgain) {
  Index ix;
  ASSERT_TRUE(as::reindex_audio_segments(ix.conn, std::nullopt));
  // The query is normalised like the indexed text, so upper case finds "Deux". The excerpt shows
  // the transcript's own spelling, and the offset is the segment's start, 1.
  auto hits = as::search_audio_segments(ix.conn, "DEUX", std::nullopt);
  ASSERT_TRUE(hits);
  ASSERT_EQ(hits->size(), 1u);
  EXPECT_EQ(hits->at(0).excerpt, "Deux");
  EXPECT_EQ(hits->at(0).audio_destination->offset_ms, 1u);
  // The transcript changed after the reindex: the stale row gives no hit.
  ix.block("a", "p", {"Un", "Autre chose", "Trois"});
  // No reindex has run since the change, so the index still holds "deux". The hit is dropped
  // because the current block no longer contains it.
  EXPECT_TRUE(as::search_audio_segments(ix.conn, "deux", std::nullopt)->empty());
  // This query normalises to an empty text, which must find nothing instead of matching every row.
  EXPECT_TRUE(as::search_audio_segments(ix.conn, "_%", std::nullopt)->empty());
  // The last argument limits the search to a workspace; an id that does not exist gives an empty
  // result, not an error.
  EXPECT_EQ(as::search_audio_segments(ix.conn, "un", std::string("w"))->size(), 1u);
  EXPECT_TRUE(as::search_audio_segments(ix.conn, "un", std::string("other"))->empty());
}

// The single pass answers as the tree does, for every text: whole
// attributes, each of their prefixes, and each with one byte changed.
TEST(ScanTranscript, AgreesWithTheTreeReading) {
  const std::string base =
      "{\"url\":\"blobs/x.wav\",\"n\":[1,-2,0,true,false,null,{}],\"transcription\":{\"language\":\"fr\","
      "\"segments\":[{\"endMs\":9,\"startMs\":1,\"text\":\"Bonjour \\u00e9t\\u00E9 \\\"\\/\\\\\\b\\f\\n\\r\\t\","
      "\"words\":[{\"endMs\":5,\"startMs\":1,\"text\":\"Bon\"},{\"text\":\"jour\",\"startMs\":5,\"endMs\":9}]},"
      "{\"startMs\":10,\"text\":\"été\",\"words\":[],\"text\":\"deux\"}],\"version\":1},\"z\":\"\xc3\xa9\"}";
  // Edges where two readers could easily differ: other spellings of a number, 2^64 + 1, which
  // would wrap to 1, a number too large for a double, a lone surrogate, repeated keys with good
  // and bad values in either order, and deep nesting.
  std::vector<std::string> texts = {
      base,
      "", " ", "null", "[]", "{}", "{\"transcription\":null}", "{\"transcription\":[]}",
      "{\"transcription\":{\"version\":1,\"segments\":[]}}",
      "{\"transcription\":{\"version\":1,\"segments\":{}}}",
      "{\"transcription\":{\"version\":1,\"segments\":[1,{\"text\":\"a\",\"startMs\":0,\"words\":[]}]}}",
      "{\"transcription\":{\"version\":-0,\"segments\":[]}}",
      "{\"transcription\":{\"version\":1.0,\"segments\":[]}}",
      "{\"transcription\":{\"version\":1e0,\"segments\":[]}}",
      "{\"transcription\":{\"version\":18446744073709551617,\"segments\":[]}}",
      "{\"transcription\":{\"version\":1,\"segments\":[{\"text\":\"a\",\"startMs\":1e400,\"words\":[]}]}}",
      "{\"transcription\":{\"version\":1,\"segments\":[{\"text\":\"\\ud83d\\ude00\",\"startMs\":0,\"words\":[]}]}}",
      "{\"transcription\":{\"version\":1,\"segments\":[{\"text\":\"\\ud83d\",\"startMs\":0,\"words\":[]}]}}",
      "{\"transcription\":{\"version\":2},\"transcription\":{\"version\":1,\"segments\":[]}}",
      "{\"transcription\":{\"version\":1,\"segments\":[]},\"transcription\":5}",
      "{\"transcription\":{\"segments\":[{\"text\":\"a\",\"startMs\":0,\"words\":[]}],\"version\":1,\"version\":\"1\"}}",
      std::string(150, '[') + std::string(150, ']'),
      "{\"a\":" + std::string(120, '[') + std::string(120, ']') + ",\"transcription\":{\"version\":1,\"segments\":[]}}",
  };
  std::vector<std::string> all = texts;
  // Runs up to and including the full size, so both the empty and the complete text are among the
  // prefixes.
  for (std::size_t i = 0; i <= base.size(); ++i) all.push_back(base.substr(0, i));
  // Mostly characters with a meaning in JSON, plus a control character and a byte that is never
  // valid in UTF-8.
  const char swaps[] = {'"', '\\', ',', ':', '}', ']', '1', '-', 'x', '\x01', '\xff', ' '};
  // Goes byte by byte, so it also breaks the two-byte letters in the middle.
  for (std::size_t i = 0; i < base.size(); ++i)
    for (char c : swaps) {
      std::string changed = base;
      changed[i] = c;
      all.push_back(changed);
    }
  std::size_t with_segments = 0;
  for (const auto& text : all) {
    for (bool words : {false, true}) {
      auto fast = as::scan_transcript(text, words);
      // The tree reading is the reference. ASSERT stops at the first difference, because the loop
      // covers thousands of texts.
      ASSERT_EQ(fast, as::scan_transcript_by_tree(text, words)) << text;
      if (!fast.segments.empty()) ++with_segments;
    }
  }
  EXPECT_GT(with_segments, 100u);  // the changed texts are not all refused
  auto read = as::scan_transcript(base, true);
  ASSERT_EQ(read.segments.size(), 2u);
  EXPECT_EQ(read.segments[0].text, "Bonjour été \"/\\\b\f\n\r\t");
  // Of the two "text" members in the second segment, the later one counts.
  EXPECT_EQ(read.segments[1].text, "deux");
  EXPECT_EQ(read.segments[0].words.size(), 2u);
}
