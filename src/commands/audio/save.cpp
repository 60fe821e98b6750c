/*
 * Saves a prepared WAV into a text page: write_recording_blob stores the file, an asset row
 * records it, and an audio block pointing at it is appended to the page. When the caller gives a
 * recording id, save_recording first looks for a block already holding that id and reuses it if
 * the URL matches. New or reused, the block then goes through tie_block_to_recording, which stamps
 * the id on it, re-indexes the page and passes the path on to the anchors. Failures come back as
 * CommandError, and the first one ends the save.
 */
#include "commands/audio/save.h"

#include "commands/audio/anchors/propagate.h"
#include "commands/content/content_save.h"
#include "commands/content/page_links.h"
#include "commands/image/image.h"
#include "core/i18n.h"
#include "db/statement.h"
#include "json/parse.h"
#include "vault/page_io.h"

namespace quorvane_lib::commands::audio {

namespace {

// Replaces the value where the key already stands, so the member order stays as it was; an absent
// key goes to the end. The caller must pass an object, since only `members` is touched.
void set_member(json::Value& object, std::string_view key, json::Value value) {
  for (auto& member : object.members)
    if (member.key == key) {
      member.value = std::move(value);
      return;
    }
  object.members.push_back(json::Member{std::string(key), std::move(value)});
}

Result<json::Value> parse_attributes(std::string_view text) {
  auto parsed = json::parse(text);
  if (!parsed) return CommandError::invalid(parsed.error().text());
  return std::move(parsed).value();
}

// The workspace of a text page that is not in the trash.
db::DbResult<std::string> live_text_page_workspace(sqlite3* conn, std::string_view page_id) {
  return db::query_one_sql<db::TextColumn>(
      conn, "SELECT workspace_id FROM pages WHERE id = ?1 AND page_type = 'markdown' AND deleted_at IS NULL",
      db::OneText{page_id});
}

// Writes `recordingId` and the block's own anchor, then refreshes the page
// file and index and the anchors naming the id.
Result<void> tie_block_to_recording(sqlite3* conn, std::string_view page_id, vault::ContentBlock& block,
                                    std::string_view recording_id, std::string_view path, std::uint64_t duration) {
  auto attributes = parse_attributes(block.attributes);
  if (!attributes) return std::move(attributes).error();
  // Valid JSON that is not an object, such as `null` or a list, has no members to set, so it is
  // replaced by an empty object here.
  if (!attributes->is_object()) *attributes = json::Value::object();
  set_member(*attributes, "recordingId", json::Value::from_string(std::string(recording_id)));
  set_member(*attributes, "audioAnchor",
             vault::audio_anchor_to_json(vault::AudioAnchor{std::string(recording_id), 0, std::string(path)}));
  // The caller's block is changed along with the row, so the SavedRecording handed back carries
  // the same attributes as the database.
  block.attributes = vault::json_value_to_string(*attributes);
  auto updated = db::execute_sql(conn, "UPDATE blocks SET attributes = ?2 WHERE id = ?1",
                                 db::TwoTexts{block.id, block.attributes});
  if (!updated) return db::to_command_error(updated.error());
  // Loaded after the UPDATE on purpose: the index must be built from blocks that already carry the
  // new recordingId and audioAnchor.
  auto blocks = vault::load_page_blocks(conn, page_id);
  if (!blocks) return std::move(blocks).error();
  QV_TRY(content::index_page_links(conn, page_id, *blocks));
  return anchors::propagate_recording_url(conn, recording_id, path, duration);
}

}  // namespace

CommandError invalid_recording_id_error() { return CommandError::invalid("invalid recordingId"); }

// Returns a copy, so the result outlives `blocks`. A block whose attributes do not parse is passed
// over instead of failing the search, and a recordingId that is not a string never matches.
std::optional<vault::ContentBlock> find_audio_block_by_recording_id(const std::vector<vault::ContentBlock>& blocks,
                                                                    std::string_view recording_id) {
  for (const auto& block : blocks) {
    if (block.blockType != "audio") continue;
    auto parsed = json::parse(block.attributes);
    if (!parsed) continue;
    const json::Value* id = parsed->find("recordingId");
    if (id && id->is_string() && id->string() == recording_id) return block;
  }
  return std::nullopt;
}

Result<SavedRecording> save_recording(sqlite3* conn, std::string_view page_id, std::int64_t recorded_at,
                                      const PreparedRecording& prepared,
                                      const std::optional<std::string>& recording_id) {
  SavedRecording saved;
  saved.durationMs = prepared.durationMs;
  // The path comes from the hash of the samples, so the same WAV gives the same path on a retry.
  // The check against the stored URL below depends on that.
  const std::string own_path = recording_path(prepared.sha256);
  bool found = false;
  if (recording_id) {
    // Only a page that can take the recording is seeded: a refused save
    // writes nothing.
    auto live = live_text_page_workspace(conn, page_id);
    // A missing row is not an error yet: the page may be in the trash or of another type and still
    // hold the block of an earlier save. Its blocks are then loaded without seeding, and if none
    // matches, the `!found` branch refuses the page.
    if (!live && !db::is_no_row(live.error())) return db::to_command_error(live.error());
    auto blocks = live ? content::load_or_seed_page_blocks(conn, page_id, std::nullopt)
                       : vault::load_page_blocks(conn, page_id);
    if (!blocks) return std::move(blocks).error();
    if (auto block = find_audio_block_by_recording_id(*blocks, *recording_id)) {
      auto attributes = parse_attributes(block->attributes);
      if (!attributes) return std::move(attributes).error();
      const json::Value* url = attributes->find("url");
      if (!url || !url->is_string()) return CommandError::invalid("recording has no URL");
      // One id stands for one WAV. Accepting other samples here would leave the block's URL and
      // the anchors of that id naming different files.
      if (url->string() != own_path) return CommandError::invalid("recordingId already belongs to another WAV");
      auto asset = find_asset_by_hash(conn, page_id, prepared.sha256);
      if (!asset) return std::move(asset).error();
      saved.assetId = std::move(asset).value();
      saved.path = url->string();
      saved.block = std::move(*block);
      found = true;
    }
  }
  if (!found) {
    // Asked again because the first lookup runs only with a recording id, and its missing row was
    // let through there.
    auto workspace = live_text_page_workspace(conn, page_id);
    if (!workspace) {
      if (db::is_no_row(workspace.error())) return CommandError::invalid(translate("error.audio.not_a_text_page"));
      return db::to_command_error(workspace.error());
    }
    auto vault_path = db::query_one_sql<db::TextColumn>(conn, "SELECT vault_path FROM workspaces WHERE id = ?1",
                                                        db::OneText{*workspace});
    if (!vault_path) return db::to_command_error(vault_path.error());
    // The file is written before the asset row and the block, so a failed write returns before
    // either of them is added.
    auto path = write_recording_blob(*vault_path, prepared);
    if (!path) return std::move(path).error();
    auto asset = image::insert_asset_row(conn, *workspace, page_id, prepared.sha256, "audio/wav",
                                         prepared.file_size(), std::nullopt);
    if (!asset) return std::move(asset).error();
    // recordingId and audioAnchor are left out here; tie_block_to_recording adds them when there
    // is an id.
    json::Value attributes = json::Value::object();
    set_member(attributes, "url", json::Value::from_string(*path));
    set_member(attributes, "durationMs", json::Value::from_uint(prepared.durationMs));
    set_member(attributes, "recordedAt", json::Value::from_int(recorded_at));
    auto block = content::append_block_to_page(conn, page_id, "audio", "", vault::json_value_to_string(attributes));
    if (!block) return std::move(block).error();
    saved.assetId = std::move(asset).value();
    saved.path = std::move(path).value();
    saved.block = std::move(block).value();
    // Without an id there is nothing to tie or to spread to anchors, so the block stays with url,
    // durationMs and recordedAt.
    if (!recording_id) return saved;
  }
  // Runs for a reused block too, so a retry repeats the index refresh and the propagation that an
  // earlier attempt may not have reached.
  QV_TRY(tie_block_to_recording(conn, page_id, saved.block, *recording_id, saved.path, prepared.durationMs));
  return saved;
}

}  // namespace quorvane_lib::commands::audio
