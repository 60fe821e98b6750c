// Storing a finished transcript into its audio block, and the records'
// two JSON forms, over a notebook made by the real content and recording
// operations.
#include "commands/transcription/store.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "commands/audio/recording.h"
#include "commands/content/content_save.h"
#include "commands/transcription/errors.h"
#include "core/i18n.h"
#include "db/open.h"
#include "db/statement.h"
#include "test_support/temp_dir.h"
#include "vault/package.h"

namespace tr = quorvane_lib::commands::transcription;
namespace audio = quorvane_lib::commands::audio;
namespace content = quorvane_lib::commands::content;
namespace db = quorvane_lib::db;
namespace vault = quorvane_lib::vault;

namespace {

// The second segment has no words and the first lists fewer words than its text holds, so neither
// is required to match the other.
tr::Transcript sample_transcript() {
  tr::Transcript t;
  t.model = "ggml-small-q5_1.bin";
  t.modelSha256 = std::string(64, 'c');
  t.language = "fr";
  t.segments = {{0, 900, "Bonjour, tout le monde.", {{"Bonjour,", 0, 400}, {"tout", 400, 600}}},
                {1000, 1500, "Silence.", {}}};
  return t;
}

// One workspace with one page, holding an audio block whose recording is really in the vault. It
// is built afresh for each test, since several of them damage the rows or the file.
struct Notebook {
  qvtest::TempDir dir;
  db::OpenedDatabase opened;
  sqlite3* conn = nullptr;
  std::string block_id;
  std::string url;

  Notebook() {
    // The folder has to exist before the recording is stored, as the workspace row names it as its
    // vault.
    std::filesystem::create_directories(dir.path() / "vault");
    opened = std::move(db::open_database(dir.path() / "quorvane.db")).value();
    conn = opened.connection.get();
    EXPECT_TRUE(db::execute_batch(
        conn, "INSERT INTO workspaces (id, name, vault_path, created_at, updated_at) VALUES ('w', 'W', '" +
                  (dir.path() / "vault").string() +
                  "', 0, 0); INSERT INTO pages (id, workspace_id, title, page_type, file_path, created_at, "
                  "updated_at) VALUES ('p', 'w', 'Lecture', 'markdown', 'p.quorvane', 0, 77);"));
    const std::string samples(3200, '\x01');
    auto prepared = audio::prepare_recording_samples(samples);
    url = audio::store_recording_asset(conn, "p", prepared.value()).value();
    // The keys are deliberately out of order, also inside "zz" and "audioAnchor", so that the
    // sorting done when a transcript is stored can be seen at each level.
    auto block = content::append_block_to_page(
        conn, "p", "audio", "",
        "{\"zz\":[1,{\"b\":2,\"a\":1}],\"url\":\"" + url +
            "\",\"recordingId\":\"r\",\"durationMs\":100,\"audioAnchor\":{\"recordingId\":\"r\",\"offsetMs\":5}}");
    block_id = block.value().id;
  }

  std::string query(const std::string& sql) {
    auto stmt = db::prepare(conn, sql);
    return db::db_query_one<db::TextColumn>(stmt.value(), db::NoParams{}).value();
  }
  std::string attributes() { return query("SELECT attributes FROM blocks WHERE id = '" + block_id + "'"); }
  // Gives 'none' when the block's row is gone, so the case that deletes the block still has a
  // value to compare before and after.
  std::string attributes_or_none() {
    return query("SELECT coalesce((SELECT attributes FROM blocks WHERE id = '" + block_id + "'), 'none')");
  }
  // Joins the page's revision and time with the times of its blocks, so one comparison shows
  // whether storing counted as an edit.
  std::string page_state() {
    return query("SELECT revision || '/' || updated_at || '/' || (SELECT group_concat(updated_at) FROM blocks "
                 "WHERE page_id = 'p') FROM pages WHERE id = 'p'");
  }
  // The url begins with "blobs/", which is 6 characters, and the next 64 are the hash of the
  // recording.
  std::string sha() const { return url.substr(6, 64); }
  std::filesystem::path file() const { return dir.path() / "vault" / url; }

  // Runs the steps in their proper order: load the block's recording, take the stamp of its file,
  // then store. The stamp is taken just before storing, so nothing has changed in between and a
  // refusal must have another cause.
  quorvane_lib::Result<tr::TranscriptionResult> store(const tr::JobHandle& job) {
    auto started = tr::load_audio_block_recording(conn, "p", block_id);
    if (!started) return std::move(started).error();
    auto stamp = tr::read_recording_stamp(started->path);
    if (!stamp) return std::move(stamp).error();
    return tr::store_transcription(conn, *started, sample_transcript(), sha(), *stamp, job);
  }
};

// Lets a result be compared as text whether it succeeded or failed.
std::string message(const quorvane_lib::Result<tr::TranscriptionResult>& r) {
  return r ? "ok" : r.error().message();
}

// The English wording, so tests that compare with it need the interface language to be English.
constexpr const char* kStale = "The recording changed or was deleted. No transcription was saved.";

}  // namespace

TEST(TranscriptForms, StoredFormSortsKeysAndRecordFormKeepsTheirOrder) {
  const auto t = sample_transcript();
  const std::string stored = tr::transcript_stored_text(t);
  // Sorting puts language before model, and model before modelSha256.
  const std::string head = "{\"language\":\"fr\",\"model\":\"ggml-small-q5_1.bin\",\"modelSha256\":\"cccc";
  EXPECT_EQ(stored.substr(0, head.size()), head);
  EXPECT_NE(stored.find("\"segments\":[{\"endMs\":900,\"startMs\":0,\"text\":\"Bonjour, tout le monde.\",\"words\":"
                        "[{\"endMs\":400,\"startMs\":0,\"text\":\"Bonjour,\"}"),
            std::string::npos);
  // The last 12 characters are exactly this member and the closing brace: "version" sorts after
  // "segments", so it ends the text.
  EXPECT_EQ(stored.substr(stored.size() - 12), "\"version\":1}");

  tr::TranscriptionResult result{"p", "b", "blobs/x.wav", t};
  // The record sent out keeps the declared order instead: version comes first, and startMs stands
  // before endMs.
  const std::string record = quorvane_lib::json::to_compact_string(result);
  const std::string record_head =
      "{\"pageId\":\"p\",\"blockId\":\"b\",\"url\":\"blobs/x.wav\",\"transcription\":{\"version\":1,"
      "\"model\":\"ggml-small-q5_1.bin\",\"modelSha256\"";
  EXPECT_EQ(record.substr(0, record_head.size()), record_head);
  EXPECT_NE(record.find("{\"startMs\":0,\"endMs\":900,\"text\":\"Bonjour, tout le monde.\",\"words\":[{\"text\":"
                        "\"Bonjour,\",\"startMs\":0,\"endMs\":400}"),
            std::string::npos);

  // The reader must accept either order of keys and give back the same transcript.
  for (const std::string& text : {stored, quorvane_lib::json::to_compact_string(t)}) {
    auto back = tr::read_transcript(text);
    ASSERT_TRUE(back) << back.error().text();
    EXPECT_EQ(back.value(), t);
  }
  EXPECT_FALSE(tr::read_transcript("{\"version\":256,\"model\":\"\",\"modelSha256\":\"\",\"language\":\"fr\","
                                   "\"segments\":[]}"));
}

TEST(StoreTranscription, WritesOnlyTheTranscriptAndRefreshesThePageFile) {
  Notebook book;
  // Taken before storing, to show below that adding a transcript moves neither the page's revision
  // nor any of the times.
  const std::string before_state = book.page_state();
  const std::string before = book.attributes();
  tr::JobHandle job;
  auto result = book.store(job);
  ASSERT_TRUE(result) << message(result);
  EXPECT_EQ(result->url, book.url);
  EXPECT_EQ(result->transcription, sample_transcript());

  // Every other key as it was, all keys in ascending order at every level.
  EXPECT_EQ(book.attributes(),
            "{\"audioAnchor\":{\"offsetMs\":5,\"recordingId\":\"r\"},\"durationMs\":100,\"recordingId\":\"r\","
            "\"transcription\":" + tr::transcript_stored_text(sample_transcript()) + ",\"url\":\"" + book.url +
                "\",\"zz\":[1,{\"a\":1,\"b\":2}]}");
  EXPECT_NE(before, book.attributes());
  EXPECT_EQ(book.page_state(), before_state);

  // The page file is read back from disk, because the row and the file have to agree once the
  // transcript is stored.
  std::ifstream in(book.dir.path() / "vault" / "p.quorvane", std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  auto archive = vault::read_page_archive(bytes.str());
  ASSERT_TRUE(archive);
  // Without this flag the test would pass if the block were missing from the archive, as the
  // comparison would not run.
  bool found = false;
  for (const auto& b : archive->blocks)
    if (b.id == book.block_id) {
      found = true;
      EXPECT_EQ(b.attributes, book.attributes());
    }
  EXPECT_TRUE(found);

  // A transcript of silence replaces the earlier one.
  auto started = tr::load_audio_block_recording(book.conn, "p", book.block_id).value();
  // No segments is a valid result and not a failure, so it has to overwrite the transcript stored
  // above.
  tr::Transcript silence = sample_transcript();
  silence.segments.clear();
  ASSERT_TRUE(tr::store_transcription(book.conn, started, silence, book.sha(),
                                      tr::read_recording_stamp(started.path).value(), job));
  EXPECT_NE(book.attributes().find("\"segments\":[]"), std::string::npos);
}

TEST(StoreTranscription, ChangesWhileTheEngineRanAreStale) {
  // Each case changes one thing between the start of the work and the storing of its result. The
  // lambdas capture nothing, which lets them be kept as plain function pointers. An ASSERT that
  // fails inside one leaves only the lambda.
  struct Case {
    const char* what;
    void (*change)(Notebook&);
    const char* want;
  } cases[] = {
      {"block deleted", [](Notebook& b) { ASSERT_TRUE(db::execute_batch(b.conn, "DELETE FROM blocks")); }, kStale},
      {"page trashed",
       [](Notebook& b) { ASSERT_TRUE(db::execute_batch(b.conn, "UPDATE pages SET deleted_at = 1")); }, kStale},
      {"url changed",
       [](Notebook& b) {
         // Other samples give another file with its own url. Both recordings are then present in
         // the vault, so the refusal comes from the block no longer naming the one that was
         // transcribed.
         const std::string samples(64, '\x02');
         auto other = audio::prepare_recording_samples(samples);
         std::string url = audio::store_recording_asset(b.conn, "p", other.value()).value();
         ASSERT_TRUE(db::execute_batch(b.conn, "UPDATE blocks SET attributes = '{\"url\":\"" + url +
                                                   "\"}' WHERE block_type = 'audio'"));
       },
       kStale},
      {"rewritten with the same bytes",
       [](Notebook& b) {
         // touch: the same content, a new modification time.
         struct timespec times[2] = {{0, UTIME_OMIT}, {1'000'000'000, 123}};
         ASSERT_EQ(::utimensat(AT_FDCWD, b.file().c_str(), times, 0), 0);
       },
       kStale},
      {"file gone",
       [](Notebook& b) { std::filesystem::remove(b.file()); },
       nullptr},
  };
  for (const auto& c : cases) {
    Notebook book;
    // The recording and its stamp are taken before the change, as they are before the engine
    // starts, and handed on unchanged afterwards.
    auto started = tr::load_audio_block_recording(book.conn, "p", book.block_id).value();
    auto stamp = tr::read_recording_stamp(started.path).value();
    c.change(book);
    // Read after the change, so that the comparison at the end shows what storing did and not what
    // the case did.
    const std::string before = book.attributes_or_none();
    tr::JobHandle job;
    auto result = tr::store_transcription(book.conn, started, sample_transcript(), book.sha(), stamp, job);
    ASSERT_FALSE(result) << c.what;
    // A null want means the message contains the url, which is known only once the notebook is
    // built.
    if (c.want) EXPECT_EQ(result.error().message(), c.want) << c.what;
    else EXPECT_EQ(result.error().message(), "not a recording of the vault: " + book.url) << c.what;
    EXPECT_EQ(book.attributes_or_none(), before) << c.what;
  }
}

TEST(StoreTranscription, CancelledOrAnotherHashWritesNothing) {
  Notebook book;
  const std::string before = book.attributes();
  auto started = tr::load_audio_block_recording(book.conn, "p", book.block_id).value();
  auto stamp = tr::read_recording_stamp(started.path).value();
  tr::JobHandle job;
  // The cancel request comes after the recording was loaded but before the store call, which must
  // still notice it and write nothing.
  job.request_cancel();
  auto cancelled = tr::store_transcription(book.conn, started, sample_transcript(), book.sha(), stamp, job);
  EXPECT_EQ(message(cancelled), "Cancelled. The last successful transcription was kept.");
  tr::JobHandle fresh;
  // Block, url and stamp still match here; only the hash handed over differs from the recording's.
  // A new job is used because the first one stays cancelled.
  auto other = tr::store_transcription(book.conn, started, sample_transcript(), std::string(64, '0'), stamp, fresh);
  EXPECT_EQ(message(other), kStale);
  EXPECT_EQ(book.attributes(), before);
}

TEST(LoadAudioBlockRecording, RefusesWhatNamesNoRecording) {
  Notebook book;
  // The loaded path has links resolved, so the expected one is made canonical too; a temporary
  // folder may itself be reached through a link.
  EXPECT_EQ(tr::load_audio_block_recording(book.conn, "p", book.block_id).value().path,
            std::filesystem::canonical(book.file()));
  struct Case {
    const char* attributes;
    const char* want;
  } cases[] = {
      {"not json", kStale},
      {"[1]", kStale},
      {"{\"url\":5}", kStale},
      {"{}", kStale},
      {"{\"url\":\"blobs/missing.wav\"}", "not a recording of the vault: blobs/missing.wav"},
  };
  for (const auto& c : cases) {
    // Bound as a parameter, so the text needs no quoting and can be broken JSON.
    ASSERT_TRUE(db::execute_sql(book.conn, "UPDATE blocks SET attributes = ?1 WHERE block_type = 'audio'",
                                db::OneText{c.attributes}));
    auto loaded = tr::load_audio_block_recording(book.conn, "p", book.block_id);
    ASSERT_FALSE(loaded) << c.attributes;
    EXPECT_EQ(loaded.error().message(), c.want) << c.attributes;
  }
  // The block still holds the missing url of the last case, yet the answer is the stale one: the
  // block is looked up together with its page, before its url is examined.
  EXPECT_EQ(tr::load_audio_block_recording(book.conn, "other", book.block_id).error().message(), kStale);
}

TEST(CarryOver, DamagedStoredTextIsSkipped) {
  Notebook book;
  // {"transcription":1,"x":"<FF>"}: no url, like the block sent.
  ASSERT_TRUE(db::execute_batch(book.conn,
                                "UPDATE blocks SET attributes = CAST(X'7B227472616E736372697074696F6E223A312C2278223A22"
                                "FF227D' AS TEXT) WHERE block_type = 'audio'"));
  // Same id, page and type as the stored block, so the two are matched and the damaged text is
  // really examined.
  vault::ContentBlock incoming;
  incoming.id = book.block_id;
  incoming.pageId = "p";
  incoming.blockType = "audio";
  incoming.attributes = "{}";
  std::vector<vault::ContentBlock> list{incoming};
  // Damaged attributes must not make the whole call fail, since that would keep the page from
  // being saved; the block sent stays as it came.
  ASSERT_TRUE(tr::carry_over_audio_transcriptions(book.conn, "p", list));
  EXPECT_EQ(list[0].attributes, "{}");
}

TEST(RecordingStamp, HoldsSizeAndNanoseconds) {
  qvtest::TempDir dir;
  auto file = dir.path() / "f";
  // The stream is a temporary that is closed at the end of this statement. Were it still open, a
  // later flush could overwrite the modification time set below.
  std::ofstream(file) << "12345";
  struct timespec times[2] = {{0, UTIME_OMIT}, {1'700'000'000, 987'654'321}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  auto stamp = tr::read_recording_stamp(file);
  ASSERT_TRUE(stamp);
  // Size, seconds and nanoseconds are kept apart, so two writes within the same second can still
  // be told from each other.
  EXPECT_EQ(stamp.value(), (tr::RecordingStamp{5, 1'700'000'000, 987'654'321}));
  EXPECT_FALSE(tr::read_recording_stamp(dir.path() / "none"));
}

TEST(TranscriptionErrors, EnglishAndFrench) {
  using quorvane_lib::UiLanguage;
  struct Case {
    UiLanguage language;
    const char* stale;
    const char* engine;
  } cases[] = {
      {UiLanguage::English, kStale, "Local transcription failed: no memory"},
      {UiLanguage::French, "L’enregistrement a changé ou a été supprimé. Aucune transcription n’a été enregistrée.",
       "La transcription locale a échoué\u00a0: no memory"},
  };
  for (const auto& c : cases) {
    // The language is shared by the whole process, so each message is built after the switch and
    // not before it.
    quorvane_lib::set_ui_language(c.language);
    EXPECT_EQ(tr::transcription_error("stale").message(), c.stale);
    EXPECT_EQ(tr::transcription_failure("transcribe", "no memory").message(), c.engine);
    // Only the last character is compared: the detail "x" has to end the message in both
    // languages, whatever wording comes before it.
    EXPECT_EQ(tr::transcription_failure("download", "x").message().back(), 'x');
  }
  // Set back to English for the tests that run later in the same process and compare English
  // messages. The checks above are EXPECTs, which do not leave the test early, so this line is
  // reached after a mismatch too.
  quorvane_lib::set_ui_language(UiLanguage::English);
}
