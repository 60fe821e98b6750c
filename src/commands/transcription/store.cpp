/*
 * Ties a finished transcript to the audio block it was made from and keeps it when a page is saved
 * again. Loading a block gives its url and file path; storing loads the block again and compares
 * it, the recording's hash and the file stamp with what the job started from, and answers "stale"
 * on a difference. Only then is the transcript written into the block's JSON attributes, in one
 * transaction with the page's link index. A separate pass copies stored transcripts into incoming
 * blocks that still point at the same recording.
 */
#include "commands/transcription/store.h"

#include <sys/stat.h>

#include <cerrno>

#include "commands/audio/recording.h"
#include "commands/content/page_links.h"
#include "commands/transcription/attributes.h"
#include "commands/transcription/errors.h"
#include "db/statement.h"
#include "db/transaction.h"
#include "vault/page_io.h"
#include "vault/records_json.h"

namespace quorvane_lib::commands::transcription {

namespace fs = std::filesystem;

namespace {

CommandError stale() { return transcription_error("stale"); }

// Attributes are read as bytes, so that a damaged text is "not JSON" here
// instead of a failed read.
constexpr std::string_view kLiveAudioBlock =
    "SELECT CAST(b.attributes AS BLOB) FROM blocks b JOIN pages p ON p.id = b.page_id "
    "WHERE b.id = ?1 AND b.page_id = ?2 AND b.block_type = 'audio' AND p.deleted_at IS NULL";

// The column as bytes; none for NULL.
db::DbResult<std::optional<std::string>> bytes_column(const db::Row& row, int index) {
  // NULL is settled by storage class before the bytes are asked for, so it stays distinct from an
  // empty text.
  if (db::row_storage(row, index) == db::StorageClass::Null) return std::optional<std::string>();
  auto bytes = db::row_blob_view(row, index);
  if (!bytes) return std::move(bytes).error();
  // The view points into the current row, so the bytes are copied before the statement moves on.
  return std::optional<std::string>(std::string(bytes.value()));
}

// The attributes of the first row, or none when there is no row.
Result<std::optional<std::optional<std::string>>> query_attributes(sqlite3* conn, std::string_view sql,
                                                                    const db::SqlParams& params) {
  // The result has two levels: the outer optional is empty when no row matched, the inner one when
  // the row holds NULL.
  auto stmt = db::prepare(conn, sql);
  if (!stmt) return db::to_command_error(stmt.error());
  auto row = db::db_query_row(stmt.value(), db::ParamList{params}, [](const db::Row& r) { return bytes_column(r, 0); });
  if (!row) {
    if (db::is_no_row(row.error())) return std::optional<std::optional<std::string>>();
    return db::to_command_error(row.error());
  }
  return std::optional<std::optional<std::string>>(std::move(row).value());
}

}  // namespace

// A deleted page, another block type, NULL or damaged attributes and a url that is no string all
// answer "stale"; only database and path errors come back as themselves.
Result<AudioBlockRecording> load_audio_block_recording(sqlite3* conn, std::string_view page_id,
                                                       std::string_view block_id) {
  auto found = query_attributes(conn, kLiveAudioBlock, {std::string(block_id), std::string(page_id)});
  if (!found) return std::move(found).error();
  if (!found.value() || !*found.value()) return stale();
  auto attributes = parse_attributes(**found.value());
  if (!attributes) return stale();
  const json::Value* url = attribute(*attributes, "url");
  if (!url || !url->is_string()) return stale();
  auto path = audio::resolve_vault_audio_path(conn, page_id, url->string());
  if (!path) return std::move(path).error();
  return AudioBlockRecording{std::string(page_id), std::string(block_id), url->string(), std::move(path).value()};
}

// Size and modification time to the nanosecond show a changed file without hashing it again. It
// follows symbolic links.
Result<RecordingStamp> read_recording_stamp(const fs::path& path) {
  struct stat seen {};
  if (::stat(path.c_str(), &seen) != 0) return CommandError::io_errno(errno);
  return RecordingStamp{static_cast<std::uint64_t>(seen.st_size), static_cast<std::int64_t>(seen.st_mtim.tv_sec),
                        static_cast<std::uint32_t>(seen.st_mtim.tv_nsec)};
}

Result<TranscriptionResult> store_transcription(sqlite3* conn, const AudioBlockRecording& started,
                                                const Transcript& transcript, std::string_view recording_sha256,
                                                const RecordingStamp& stamp, const JobHandle& job) {
  if (job.cancelled()) return transcription_error("cancelled");
  // Transcribing can take long, so the block is loaded afresh: it may have been deleted or given
  // another recording meanwhile.
  auto now = load_audio_block_recording(conn, started.pageId, started.blockId);
  if (!now) return std::move(now).error();
  // The last comparison ties the url to the hash of the recording, so a transcript of other bytes
  // is refused even if the block is unchanged.
  if (now->url != started.url || now->path != started.path ||
      now->url != audio::recording_path(recording_sha256))
    return stale();
  auto seen = read_recording_stamp(now->path);
  if (!seen) return std::move(seen).error();
  if (seen.value() != stamp) return stale();

  auto stored = db::in_transaction(conn, [&]() -> Result<void> {
    // Read again inside the transaction, so the transcript is added to the attributes as they are
    // now and other keys are kept. A missing row is a database error here, not "stale".
    auto found = query_attributes(conn, "SELECT CAST(attributes AS BLOB) FROM blocks WHERE id = ?1",
                                  {started.blockId});
    if (!found) return std::move(found).error();
    if (!found.value()) return CommandError::database(db::DbError::no_row().text());
    if (!*found.value()) return stale();
    auto attributes = parse_attributes(**found.value());
    if (!attributes || !attributes->is_object()) return stale();
    auto value = serialize_transcript(transcript);
    if (!value) return std::move(value).error();
    set_attribute(*attributes, "transcription", std::move(value).value());
    // Only the attributes change: the block's and the page's times stay.
    QV_TRY_DB(db::execute_sql(conn, "UPDATE blocks SET attributes = ?2 WHERE id = ?1",
                              db::TwoTexts{started.blockId, vault::json_value_to_string(*attributes)}));
    // Loaded after the UPDATE on the same connection, so the links are indexed from the new
    // attributes.
    auto blocks = vault::load_page_blocks(conn, started.pageId);
    if (!blocks) return std::move(blocks).error();
    return content::index_page_links(conn, started.pageId, blocks.value());
  });
  if (!stored) return std::move(stored).error();
  return TranscriptionResult{started.pageId, started.blockId, started.url, transcript};
}

}  // namespace quorvane_lib::commands::transcription

namespace quorvane_lib::commands::content {

using transcription::attribute;
using transcription::parse_attributes;

// Compares with the rows still in the database, so it has to run before the incoming blocks
// replace them. Blocks are changed in place, and one that cannot be matched or parsed is left
// alone rather than failing the save.
Result<void> carry_over_audio_transcriptions(sqlite3* conn, std::string_view, std::vector<vault::ContentBlock>& blocks) {
  // Prepared once and run again for each audio block.
  auto stmt = db::prepare(conn,
                          "SELECT CAST(attributes AS BLOB) FROM blocks "
                          "WHERE id = ?1 AND page_id = ?2 AND block_type = 'audio'");
  if (!stmt) return db::to_command_error(stmt.error());
  for (auto& block : blocks) {
    if (block.blockType != "audio") continue;
    auto row = db::db_query_row(stmt.value(), db::TwoTexts{block.id, block.pageId},
                                [](const db::Row& r) { return transcription::bytes_column(r, 0); });
    if (!row) {
      // No stored audio block with this id on this page, such as a new one: nothing to carry over.
      if (db::is_no_row(row.error())) continue;
      return db::to_command_error(row.error());
    }
    if (!row.value()) continue;
    auto stored = parse_attributes(*row.value());
    auto incoming = parse_attributes(block.attributes);
    if (!stored || !incoming) continue;
    // A transcript belongs to its recording. If the stored url is "a" and the incoming one "b",
    // the old transcript is dropped.
    if (!transcription::same_json(attribute(*stored, "url"), attribute(*incoming, "url"))) continue;
    const json::Value* kept = attribute(*stored, "transcription");
    if (!kept) continue;
    // A JSON null cannot hold a key, so it becomes an empty object first; arrays and plain values
    // are skipped.
    if (incoming->is_null()) *incoming = json::Value::object();
    if (!incoming->is_object()) continue;
    // The stored transcript replaces one that the incoming block may bring itself.
    transcription::set_attribute(*incoming, "transcription", *kept);
    // Written back only here, so blocks that were skipped keep their attribute text byte for byte.
    block.attributes = vault::json_value_to_string(*incoming);
  }
  return ok();
}

}  // namespace quorvane_lib::commands::content
