/*
 * Checks how an audio anchor (a recording id, an offset in milliseconds and an optional url) gets
 * its final url and an offset within the recording's length. The tests move from single anchors,
 * through copying recordings into a page's vault, to anchors held in ink strokes, JSON documents
 * and page files. Apart from the url check, each test builds a Notebook with a real database and
 * two vault folders, puts rows and files in place, calls the code and reads both back. What is
 * learned about a recording id outlives a Notebook, in a registry shared by the process, so each
 * test uses recording ids of its own.
 */
#include "commands/audio/anchors/anchors.h"

#include <gtest/gtest.h>

#include <fstream>

#include "commands/audio/anchors/documents.h"
#include "commands/audio/anchors/propagate.h"
#include "commands/audio/anchors/registry.h"
#include "commands/audio/anchors/stroke_anchors.h"
#include "commands/audio/recording.h"
#include "commands/content/audio_hooks.h"
#include "core/read_file.h"
#include "core/sha256.h"
#include "db/open.h"
#include "db/statement.h"
#include "json/base64.h"
#include "test_support/temp_dir.h"
#include "vault/ink_store.h"
#include "vault/page_io.h"

namespace anchors = quorvane_lib::commands::audio::anchors;
namespace audio = quorvane_lib::commands::audio;
namespace content = quorvane_lib::commands::content;
namespace db = quorvane_lib::db;
namespace vault = quorvane_lib::vault;
namespace fs = std::filesystem;

namespace {

// Two workspaces with a text page each; p1 in w1, p2 in w2.
struct Notebook {
  // Members are destroyed in reverse order, so the database held by opened goes before dir does.
  // conn is only borrowed from opened and must not be closed or used after it.
  qvtest::TempDir dir;
  db::OpenedDatabase opened;
  sqlite3* conn = nullptr;

  // The blobs folders are made first because place() opens files without creating any folder.
  // Failures are reported with EXPECT, since ASSERT contains a return that a constructor cannot
  // use. The third page, 'pdf', has no file path and belongs to w1.
  Notebook() {
    fs::create_directories(vault1() / "blobs");
    fs::create_directories(vault2() / "blobs");
    opened = std::move(db::open_database(dir.path() / "quorvane.db")).value();
    conn = opened.connection.get();
    EXPECT_TRUE(db::execute_batch(
        conn, "INSERT INTO workspaces (id, name, vault_path, created_at, updated_at) VALUES ('w1', 'One', '" +
                  vault1().string() + "', 0, 0), ('w2', 'Two', '" + vault2().string() +
                  "', 0, 0); INSERT INTO pages (id, workspace_id, title, page_type, file_path, created_at, updated_at) "
                  "VALUES ('p1', 'w1', 'A', 'markdown', 'a.quorvane', 0, 0), "
                  "('p2', 'w2', 'B', 'markdown', 'b.quorvane', 0, 0), ('pdf', 'w1', 'P', 'pdf', NULL, 0, 0);"));
  }
  fs::path vault1() const { return dir.path() / "v1"; }
  fs::path vault2() const { return dir.path() / "v2"; }
  // Writes bytes under a vault-relative name.
  void place(const fs::path& vault, const std::string& name, const std::string& bytes) {
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // bytes can be read by the next call. Binary mode keeps the bytes unchanged, which the hash
    // and size checks depend on.
    std::ofstream(vault / name, std::ios::binary) << bytes;
  }
  // Expects a query that yields one row and returns its first column as text.
  std::string text(const std::string& sql) {
    return db::query_one_sql<db::TextColumn>(conn, sql, db::NoParams{}).value();
  }
  std::int64_t count(const std::string& sql) { return db::query_one_sql<db::IntColumn>(conn, sql, db::NoParams{}).value(); }
  // Stores a stroke without points, since only its anchor matters here. An empty pdf_index puts it
  // on the page's own layer, a number on the layer of that PDF page. A failed ASSERT leaves only
  // this helper, not the test that called it.
  void stroke(const std::string& id, const std::string& page, const std::optional<std::int64_t>& pdf_index,
              const std::string& anchor) {
    // The layer id comes from the page alone, so a second stroke on the same page finds the layer
    // there and OR IGNORE keeps it. The pdf_index of the first call therefore holds for all later
    // strokes of that page.
    const std::string layer = "layer-" + page;
    db::SqlParams p{layer, page, pdf_index};
    ASSERT_TRUE(db::execute_sql(conn,
                                "INSERT OR IGNORE INTO ink_layers (id, page_id, pdf_page_index, created_at, updated_at) "
                                "VALUES (?1, ?2, ?3, 0, 0)",
                                db::ParamList{p}));
    db::SqlParams s{id, layer, anchor};
    ASSERT_TRUE(db::execute_sql(conn,
                                "INSERT INTO ink_strokes (id, layer_id, points, point_count, created_at, audio_anchor) "
                                "VALUES (?1, ?2, x'', 0, 0, ?3)",
                                db::ParamList{s}));
  }
};

std::string samples(std::size_t bytes, char fill) { return std::string(bytes, fill); }

// Turns a result into text, so that a comparison with "ok" prints the error message when a call
// fails.
std::string message(const quorvane_lib::Result<void>& r) { return r ? "ok" : r.error().message(); }

}  // namespace

// The accepted form is exactly blobs/, 64 hex digits of either case and a lower-case .wav. Several
// refused names miss it by one detail: a 'g' among 64 characters, a 65th digit, or a second slash
// standing in for a digit so that the total length still fits.
TEST(AnchorUrls, OnlyHashNamedRecordingsInBlobs) {
  const std::string hash(64, 'a');
  EXPECT_TRUE(anchors::is_recording_url("blobs/" + hash + ".wav"));
  EXPECT_TRUE(anchors::is_recording_url("blobs/" + std::string(64, 'F') + ".wav"));
  for (const std::string& no : {std::string("../../x"), std::string("/etc/passwd"), std::string("blobs/../../x.wav"),
                               "blobs/" + hash + ".WAV", "blobs/" + hash.substr(1) + "g.wav", "x/" + hash + ".wav",
                               "blobs/" + hash + "0.wav", "blobs//" + hash.substr(1) + ".wav"})
    EXPECT_FALSE(anchors::is_recording_url(no)) << no;
}

TEST(AnchorResolution, EmbeddedRecordingBecomesAnAssetOfThePage) {
  Notebook n;
  const std::string wav = audio::encode_recording_wav(samples(2, '\x07'));
  // 44 bytes of header and one sample of two bytes.
  ASSERT_EQ(wav.size(), 46u);
  // Two bytes of sound last less than a millisecond, which counts as 0, so the offset of 5000 is
  // expected to come back as 0.
  vault::AudioAnchor anchor{"emb-1", 5000, std::string(anchors::kEmbeddedRecordingPrefix) +
                                               quorvane_lib::json::base64_encode(wav)};
  ASSERT_EQ(message(anchors::resolve_audio_anchor(n.conn, "p2", anchor)), "ok");
  // The file name is the hash of the whole WAV file, header included, not of the samples alone.
  const std::string sha = quorvane_lib::sha256_hex(wav);
  EXPECT_EQ(anchor, (vault::AudioAnchor{"emb-1", 0, "blobs/" + sha + ".wav"}));
  // Page p2 belongs to w2, so the file has to appear in the second vault.
  EXPECT_EQ(quorvane_lib::read_whole_file(n.vault2() / "blobs" / (sha + ".wav")), wav);
  EXPECT_EQ(n.text("SELECT page_id || ' ' || mime_type FROM assets WHERE content_hash = '" + sha + "'"), "p2 audio/wav");

  // "AAA" fails while the base64 is decoded. The second case decodes well but has a wrong size in
  // its header: byte 4 is the low byte of the RIFF size, 46 - 8 = 38 or 0x26, and 0x27 claims one
  // byte more than there is.
  struct Case {
    std::string url;
    std::string want;
  } refused[] = {
      {std::string(anchors::kEmbeddedRecordingPrefix) + "AAA", "Invalid padding"},
      {std::string(anchors::kEmbeddedRecordingPrefix) +
           quorvane_lib::json::base64_encode(wav.substr(0, 4) + "\x27" + wav.substr(5)),
       "the recording ends in the middle of a sample"},
  };
  for (const auto& c : refused) {
    vault::AudioAnchor bad{"emb-2", 1, c.url};
    const std::string got = message(anchors::resolve_audio_anchor(n.conn, "p1", bad));
    EXPECT_NE(got.find(c.want), std::string::npos) << got;
  }
}

TEST(AnchorResolution, AudioBlockOfTheIdGivesUrlAndCapsTheOffset) {
  Notebook n;
  // No file of this name is placed in a vault: the block's attributes alone supply the url and the
  // duration.
  const std::string url = "blobs/" + std::string(64, 'c') + ".wav";
  ASSERT_TRUE(db::execute_sql(n.conn,
                              "INSERT INTO blocks (id, page_id, block_type, attributes, created_at, updated_at) "
                              "VALUES ('a', 'p1', 'audio', ?1, 0, 0)",
                              db::OneText{"{\"durationMs\":60000,\"recordingId\":\"blk-1\",\"url\":\"" + url + "\"}"}));
  // The block's values win over those of the anchor: its url replaces blobs/other.wav, and 90000
  // is cut to the duration of 60000.
  vault::AudioAnchor anchor{"blk-1", 90000, "blobs/other.wav"};
  ASSERT_EQ(message(anchors::fill_anchor_from_recording(n.conn, anchor)), "ok");
  EXPECT_EQ(anchor, (vault::AudioAnchor{"blk-1", 60000, url}));
  // Known from now on, whatever the stored rows say.
  ASSERT_TRUE(db::execute_batch(n.conn, "DELETE FROM blocks"));
  // The offset of 10 lies within the remembered 60000 and stays, while the url is still replaced
  // by the remembered one.
  vault::AudioAnchor later{"blk-1", 10, "blobs/elsewhere.wav"};
  ASSERT_EQ(message(anchors::fill_anchor_from_recording(n.conn, later)), "ok");
  EXPECT_EQ(later, (vault::AudioAnchor{"blk-1", 10, url}));
  // An id known nowhere keeps its fields.
  vault::AudioAnchor unknown{"blk-unknown", 90000, std::nullopt};
  // With no known duration there is nothing to cap against, so 90000 passes unchanged and the
  // missing url is no error.
  ASSERT_EQ(message(anchors::resolve_audio_anchor(n.conn, "p1", unknown)), "ok");
  EXPECT_EQ(unknown, (vault::AudioAnchor{"blk-unknown", 90000, std::nullopt}));
}

TEST(AnchorResolution, OtherAnchorsOfTheIdAreCheckedByTheirHeaderAndSize) {
  Notebook n;
  const std::string wav = audio::encode_recording_wav(samples(64, '\x01'));
  const std::string longer = "blobs/" + std::string(64, '1') + ".wav";
  const std::string whole = "blobs/" + std::string(64, '2') + ".wav";
  // The header announces 64 bytes of samples but the file holds two more, so this candidate has to
  // be passed over without failing the call.
  n.place(n.vault1(), longer, wav + "xx");
  n.place(n.vault1(), whole, wav);
  n.stroke("s1", "p1", std::nullopt, "{\"recordingId\":\"oth-1\",\"offsetMs\":5,\"url\":\"" + longer + "\"}");
  n.stroke("s2", "p1", std::nullopt, "{\"recordingId\":\"oth-1\",\"offsetMs\":5,\"url\":\"" + whole + "\"}");
  // The second stroke's file matches its header: 64 bytes at 32 bytes per millisecond give 2 ms,
  // which caps 90000 to 2. The offset of 5 in the strokes belongs to them and plays no part.
  vault::AudioAnchor anchor{"oth-1", 90000, std::nullopt};
  ASSERT_EQ(message(anchors::fill_anchor_from_recording(n.conn, anchor)), "ok");
  EXPECT_EQ(anchor, (vault::AudioAnchor{"oth-1", 2, whole}));

  const std::string tiny = "blobs/" + std::string(64, '3') + ".wav";
  // Ten bytes cannot hold the 44-byte header. Unlike a size that does not match, a file too short
  // for its header ends the call with an Io error.
  n.place(n.vault1(), tiny, "0123456789");
  n.stroke("s3", "p1", std::nullopt, "{\"recordingId\":\"oth-2\",\"offsetMs\":5,\"url\":\"" + tiny + "\"}");
  vault::AudioAnchor cut{"oth-2", 1, std::nullopt};
  auto failed = anchors::fill_anchor_from_recording(n.conn, cut);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, quorvane_lib::CommandError::Kind::Io);
}

TEST(AnchorResolution, RecordingsOfOtherVaultsAreCopiedOnceAndChecked) {
  Notebook n;
  const std::string wav = audio::encode_recording_wav(samples(320, '\x05'));
  const std::string sha = quorvane_lib::sha256_hex(wav);
  const std::string url = "blobs/" + sha + ".wav";
  // The recording lies only in the second vault, while page p1 keeps its files in the first.
  n.place(n.vault2(), url, wav);
  // The list names the same url twice, which must give one copy and one asset row, and two paths
  // that are not recording urls, which are skipped without an error.
  ASSERT_EQ(message(anchors::import_recording_into_page_vault(n.conn, "p1", {url, url, "../../x", "/etc/passwd"})),
            "ok");
  EXPECT_EQ(quorvane_lib::read_whole_file(n.vault1() / url), wav);
  EXPECT_EQ(n.count("SELECT count(*) FROM assets WHERE page_id = 'p1' AND content_hash = '" + sha + "'"), 1);
  // Already there: nothing more.
  ASSERT_EQ(message(anchors::import_recording_into_page_vault(n.conn, "p1", {url})), "ok");
  // Counts the assets of all pages, so a row added by the second import anywhere would show.
  EXPECT_EQ(n.count("SELECT count(*) FROM assets"), 1);

  // The same bytes under an upper-case name: the url form allows it, yet the import refuses the
  // file, although its WAV content is whole.
  std::string upper = sha;
  // The cast to unsigned char is needed because toupper is undefined for negative values of a
  // plain char.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  n.place(n.vault2(), "blobs/" + upper + ".wav", wav);
  EXPECT_EQ(message(anchors::import_recording_into_page_vault(n.conn, "p1", {"blobs/" + upper + ".wav"})),
            "the recording ends in the middle of a sample");
}

TEST(AnchorResolution, ARecordingFoundInOneVaultIsStillCopiedIntoAnotherDuringOnePass) {
  Notebook n;
  const std::string wav = audio::encode_recording_wav(samples(320, '\x06'));
  const std::string sha = quorvane_lib::sha256_hex(wav);
  const std::string url = "blobs/" + sha + ".wav";
  n.place(n.vault1(), url, wav);
  // Lives until the end of the test, so both imports run within one scope. Having seen the file in
  // the first vault must not count as having seen it in the second.
  anchors::RecordingPresenceScope pass;
  ASSERT_EQ(message(anchors::import_recording_into_page_vault(n.conn, "p1", {url})), "ok");
  // The file was already in the vault of p1, so nothing is copied and no asset row is added.
  EXPECT_EQ(n.count("SELECT count(*) FROM assets"), 0);
  ASSERT_EQ(message(anchors::import_recording_into_page_vault(n.conn, "p2", {url})), "ok");
  EXPECT_EQ(quorvane_lib::read_whole_file(n.vault2() / url), wav);
  EXPECT_EQ(n.count("SELECT count(*) FROM assets WHERE page_id = 'p2' AND content_hash = '" + sha + "'"), 1);
}

TEST(StrokeAnchors, EveryAnchoredStrokeIsWrittenBackPdfPagesIncluded) {
  Notebook n;
  const std::string url = "blobs/" + std::string(64, 'd') + ".wav";
  // Entered directly, so the refresh needs neither an audio block nor a file to know the url and
  // the duration of 60000.
  anchors::RecordingRegistry::instance().store("strk-1", {url, 60000});
  // An id known nowhere. Its keys are not in alphabetical order, so the comparison below would
  // also notice an anchor that was merely serialised anew.
  const std::string kept = "{\"recordingId\":\"strk-none\",\"offsetMs\":7}";
  n.stroke("t1", "pdf", 0, "{\"recordingId\":\"strk-1\",\"offsetMs\":90000}");
  n.stroke("t2", "p1", std::nullopt, kept);
  // The trigger fires for each row whose audio_anchor is set, even to the value it already had.
  // That makes writes without a visible change countable.
  ASSERT_TRUE(db::execute_batch(n.conn,
                                "CREATE TABLE writes (n INTEGER); INSERT INTO writes VALUES (0); "
                                "CREATE TEMP TRIGGER count_writes AFTER UPDATE OF audio_anchor ON ink_strokes "
                                "BEGIN UPDATE writes SET n = n + 1; END;"));
  // Without a page id the strokes of all pages are refreshed, including those on the layer of a
  // PDF page.
  ASSERT_EQ(message(anchors::refresh_stroke_audio_anchors(n.conn, std::nullopt)), "ok");
  EXPECT_EQ(n.text("SELECT audio_anchor FROM ink_strokes WHERE id = 't1'"),
            "{\"offsetMs\":60000,\"recordingId\":\"strk-1\",\"url\":\"" + url + "\"}");
  EXPECT_EQ(n.text("SELECT audio_anchor FROM ink_strokes WHERE id = 't2'"), kept);
  // One write for t1, whose anchor changed, and one for t2, whose text stayed the same.
  EXPECT_EQ(n.count("SELECT n FROM writes"), 2);
  ASSERT_EQ(message(anchors::refresh_stroke_audio_anchors(n.conn, "p1")), "ok");
  // Limited to p1, the refresh writes t2 alone and the count goes from 2 to 3.
  EXPECT_EQ(n.count("SELECT n FROM writes"), 3);
}

TEST(StrokeAnchors, AddedStrokesStoreTheirEmbeddedRecordingInThePageVault) {
  Notebook n;
  // 64000 bytes at 32 bytes per millisecond are 2000 ms, the value to which the offset of 5000 is
  // cut below.
  const std::string wav = audio::encode_recording_wav(samples(64000, '\x03'));
  const std::string sha = quorvane_lib::sha256_hex(wav);
  vault::PageInk ink;
  ink.paperStyle = "blank";
  vault::PageInkStroke stroke;
  stroke.tool = "pen";
  stroke.width = 1;
  stroke.points = std::string(20, '\0');
  stroke.audioAnchor = vault::AudioAnchor{"ink-1", 5000, std::string(anchors::kEmbeddedRecordingPrefix) +
                                                             quorvane_lib::json::base64_encode(wav)};
  ink.strokes = {stroke};
  // The resolver is handed in as a function, and the anchor has to be resolved by it before the
  // stroke is stored: the loaded stroke shows a blobs url in place of the embedded data.
  ASSERT_EQ(message(vault::add_ink_strokes(n.conn, "p2", ink, content::resolve_audio_anchor)), "ok");
  EXPECT_EQ(quorvane_lib::read_whole_file(n.vault2() / "blobs" / (sha + ".wav")), wav);
  auto stored = vault::load_page_ink(n.conn, "p2").value();
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->strokes.at(0).audioAnchor, (vault::AudioAnchor{"ink-1", 2000, "blobs/" + sha + ".wav"}));
}

TEST(DocumentAnchors, RecordingsAreEmbeddedAtAnyDepthAndInAttributeTexts) {
  Notebook n;
  const std::string wav = audio::encode_recording_wav(samples(64, '\x09'));
  const std::string url = "blobs/" + quorvane_lib::sha256_hex(wav) + ".wav";
  // Placed in the second vault on purpose. The document call names no page, so the recording has
  // to be found without knowing whose vault holds it.
  n.place(n.vault2(), url, wav);
  anchors::RecordingRegistry::instance().store("doc-1", {url, 2});
  const std::string data = std::string(anchors::kEmbeddedRecordingPrefix) + quorvane_lib::json::base64_encode(wav);
  // The anchor expected in the attributes text: 900 is cut to the duration of 2, and the url
  // carries the whole file as base64, so the document can do without the vault.
  const std::string embedded = "{\"offsetMs\":2,\"recordingId\":\"doc-1\",\"url\":\"" + data + "\"}";
  // An object under `attributes` is not visited.
  const std::string in =
      "{ \"pages\": [{\"blocks\": [{\"attributes\": \"{\\\"audioAnchor\\\":{\\\"recordingId\\\":\\\"doc-1\\\","
      "\\\"offsetMs\\\":900}}\"}, {\"attributes\": {\"audioAnchor\": {\"recordingId\": \"doc-1\", \"offsetMs\": 900}}}]}],"
      " \"z\": {\"audioAnchor\": {\"recordingId\": \"doc-1\", \"offsetMs\": 1}}}";
  // The input holds three anchors: one inside an attributes text, one inside an attributes object
  // and one directly under "z". The first and the last get the embedded recording; the middle one
  // keeps its 900 and gains no url.
  auto out = anchors::resolve_audio_anchors_in_document(n.conn, in);
  ASSERT_TRUE(out) << out.error().message();
  // The first anchor sits in JSON that is itself a JSON string, so its quotes appear escaped in
  // the output. Base64 has neither quotes nor backslashes, so nothing else in that part needs
  // escaping.
  std::string escaped;
  for (char c : embedded) {
    if (c == '"') escaped += "\\\"";
    else escaped += c;
  }
  // Once one anchor changes, the whole document is written anew: spaces disappear and keys are
  // sorted, even in the attributes object that was not visited.
  EXPECT_EQ(*out, "{\"pages\":[{\"blocks\":[{\"attributes\":\"{\\\"audioAnchor\\\":" + escaped +
                      "}\"},{\"attributes\":{\"audioAnchor\":{\"offsetMs\":900,\"recordingId\":\"doc-1\"}}}]}],"
                      "\"z\":{\"audioAnchor\":{\"offsetMs\":1,\"recordingId\":\"doc-1\",\"url\":\"" + data + "\"}}}");

  // Nothing to change: the text comes back as it was, layout included.
  for (const std::string& same : {std::string("{ \"a\" : [1, 2] }"),
                                 std::string("{\"audioAnchor\": {\"url\": \"blobs/nowhere.wav\", \"offsetMs\": 3, "
                                             "\"recordingId\": \"doc-none\"}}")}) {
    // The second text does hold an anchor, but its id is unknown and its url is not a recording
    // url, so it resolves to itself and counts as unchanged.
    auto kept = anchors::resolve_audio_anchors_in_document(n.conn, same);
    ASSERT_TRUE(kept) << kept.error().message();
    EXPECT_EQ(*kept, same);
  }
  // An audioAnchor that is null is an error, not the same as having none.
  auto bad = anchors::resolve_audio_anchors_in_document(n.conn, "{\"audioAnchor\": null}");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind, quorvane_lib::CommandError::Kind::Invalid);
}

// A page counts as changed through the strokes of its own layer alone: one
// whose only anchor is such a stroke is rewritten, one whose anchor sits on
// a PDF page layer keeps its blocks and gets no file, though that stroke is
// resolved too.
TEST(Propagation, OnlyOwnLayerStrokesMakeAPageChange) {
  Notebook n;
  const std::string url = "blobs/" + std::string(64, 'e') + ".wav";
  ASSERT_TRUE(db::execute_batch(n.conn,
                                "INSERT INTO blocks (id, page_id, block_type, content, attributes, sort_order, "
                                "created_at, updated_at) VALUES ('b1', 'p1', 'paragraph', 'x', '{}', 0, 0, 0), "
                                "('b2', 'p2', 'paragraph', 'y', '{}', 0, 0, 0)"));
  // This stroke lies on the page's own layer, the next one on the layer of PDF page 0.
  n.stroke("own", "p1", std::nullopt, "{\"recordingId\":\"prop-1\",\"offsetMs\":90000}");
  n.stroke("on-pdf", "p2", 0, "{\"recordingId\":\"prop-1\",\"offsetMs\":5}");
  ASSERT_EQ(message(anchors::propagate_recording_url(n.conn, "prop-1", url, 60000)), "ok");
  EXPECT_EQ(n.text("SELECT audio_anchor FROM ink_strokes WHERE id = 'own'"),
            "{\"offsetMs\":60000,\"recordingId\":\"prop-1\",\"url\":\"" + url + "\"}");
  EXPECT_EQ(n.text("SELECT audio_anchor FROM ink_strokes WHERE id = 'on-pdf'"),
            "{\"offsetMs\":5,\"recordingId\":\"prop-1\",\"url\":\"" + url + "\"}");
  // The rows start with updated_at 0, so any later time proves a rewrite without the test knowing
  // the clock. For b2 the 0 has to remain.
  EXPECT_GT(n.count("SELECT updated_at FROM blocks WHERE id = 'b1'"), 0);
  EXPECT_TRUE(fs::exists(n.vault1() / "a.quorvane"));
  EXPECT_EQ(n.count("SELECT updated_at FROM blocks WHERE id = 'b2'"), 0);
  EXPECT_FALSE(fs::exists(n.vault2() / "b.quorvane"));
}

// A page that lives only in its file (its blocks and ink not yet in the
// database) keeps its strokes when the recording rewrites it, whether a
// stroke's anchor or only a block's changed.
TEST(Propagation, AFileOnlyPageKeepsItsInk) {
  const std::string url = "blobs/" + std::string(64, 'e') + ".wav";
  const std::string anchored = "{\"recordingId\":\"prop-2\",\"offsetMs\":90000}";
  // In the first case only the block carries the anchor, in the second only the first stroke.
  struct Case {
    std::string name;
    std::string block_attributes;
    std::optional<std::string> stroke_anchor;
  } cases[] = {
      {"block anchor", "{\"audioAnchor\":" + anchored + "}", std::nullopt},
      {"stroke anchor", "{}", anchored},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new database and new vaults for each case, so no page file is left over from the previous
    // one.
    Notebook n;
    db::SqlParams b{c.block_attributes};
    ASSERT_TRUE(db::execute_sql(n.conn,
                                "INSERT INTO blocks (id, page_id, block_type, content, attributes, sort_order, "
                                "created_at, updated_at) VALUES ('b1', 'p1', 'paragraph', 'x', ?1, 0, 0, 0)",
                                db::ParamList{b}));
    // An empty optional is bound as NULL, which gives s1 no anchor in the first case. The z_index
    // values fix the order in which the strokes are checked below.
    db::SqlParams s{c.stroke_anchor};
    ASSERT_TRUE(db::execute_batch(n.conn,
                                  "INSERT INTO ink_layers (id, page_id, created_at, updated_at) "
                                  "VALUES ('layer-p1', 'p1', 0, 0)"));
    ASSERT_TRUE(db::execute_sql(n.conn,
                                "INSERT INTO ink_strokes (id, layer_id, points, point_count, created_at, z_index, "
                                "audio_anchor) VALUES ('s1', 'layer-p1', zeroblob(20), 1, 0, 0, ?1), "
                                "('s2', 'layer-p1', zeroblob(20), 1, 0, 1, NULL)",
                                db::ParamList{s}));
    auto blocks = vault::load_page_blocks(n.conn, "p1");
    ASSERT_TRUE(blocks);
    // Only the blocks are passed in; the ink goes into the file from the database rows, so they
    // must still exist at this point.
    ASSERT_TRUE(vault::write_page_file(n.conn, "p1", *blocks));
    // From here on the file is the only copy of the blocks and the ink. Strokes are deleted before
    // the layers they refer to.
    ASSERT_TRUE(db::execute_batch(n.conn, "DELETE FROM blocks; DELETE FROM ink_strokes; DELETE FROM ink_layers;"));

    ASSERT_EQ(message(anchors::propagate_recording_url(n.conn, "prop-2", url, 60000)), "ok");
    auto file = vault::read_page_file(n.conn, "p1");
    // Three things are checked in turn: the read succeeded, a file exists, and it holds ink. The
    // last fails if the rewrite took the empty ink tables for the truth.
    ASSERT_TRUE(file && *file && (*file)->ink);
    const auto& strokes = (*file)->ink->strokes;
    ASSERT_EQ(strokes.size(), 2u);
    // The second stroke never had an anchor and must not receive one from its neighbour.
    EXPECT_FALSE(strokes[1].audioAnchor);
    if (c.stroke_anchor) {
      ASSERT_TRUE(strokes[0].audioAnchor);
      EXPECT_EQ(strokes[0].audioAnchor->offsetMs, 60000);
      EXPECT_EQ(strokes[0].audioAnchor->url, url);
    }
    ASSERT_EQ((*file)->blocks.size(), 1u);
    // Compares two truth values: the url must be in the block's attributes in the first case and
    // must be absent in the second.
    EXPECT_EQ((*file)->blocks[0].attributes.find(url) != std::string::npos, !c.stroke_anchor);
  }
}
