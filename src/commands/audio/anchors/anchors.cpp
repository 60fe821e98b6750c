/*
 * Fills in audio anchors from recordings kept as WAV files in workspace vaults. A recording
 * embedded in an anchor is checked and stored for the page; otherwise the id is looked up in the
 * registry, the audio blocks and the other anchors. The url found then goes to
 * import_recording_into_page_vault, which searches the page's own vault first and copies from
 * another one when the file is missing. While a RecordingPresenceScope is alive on the thread, it
 * remembers what earlier calls settled, so a long pass repeats fewer disk lookups. A recording
 * known nowhere is not an error.
 */
#include "commands/audio/anchors/anchors.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <set>

#include "commands/audio/anchors/registry.h"
#include "commands/audio/recording.h"
#include "commands/image/image.h"
#include "core/read_file.h"
#include "db/statement.h"
#include "json/base64.h"
#include "json/json.h"
#include "vault/paths.h"
#include "vault/records_json.h"

namespace quorvane_lib::commands::audio::anchors {

namespace fs = std::filesystem;

namespace {

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Builds the value from the highest byte down, so the hex bytes 10 27 00 00 give 0x2710, or 10000.
// The cast keeps a byte of 0x80 or more from being sign extended. The caller must make sure that
// four bytes exist from `at` on.
std::uint32_t read_u32_le(std::string_view bytes, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
  return v;
}

// The duration of a candidate file when its header is the canonical one
// (its RIFF length aside) and its size matches the data length; the samples
// are never read. Opening, reading or measuring failures are io errors.
Result<std::optional<std::uint64_t>> candidate_recording_duration(const fs::path& file) {
  // O_NONBLOCK keeps the open from hanging when the path turns out to be a FIFO with no writer.
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return CommandError::io_errno(errno);
  std::string header(kWavHeaderSize, '\0');
  std::size_t got = 0;
  int err = 0;
  while (got < header.size()) {
    const ssize_t n = ::read(fd, header.data() + got, header.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      break;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  struct stat st {};
  const bool measured = err == 0 && got == header.size() && ::fstat(fd, &st) == 0;
  // The errno of fstat is saved here because close may overwrite it.
  if (err == 0 && got == header.size() && !measured) err = errno;
  ::close(fd);
  if (err) return CommandError::io_errno(err);
  if (got < header.size()) return CommandError::io(file.string() + " is shorter than a recording header");
  const std::uint32_t data = read_u32_le(header, 40);
  const std::string canonical = recording_wav_header(data);
  // Bytes 0 to 3 and 8 to 39 must match a header built for the same data length. Bytes 4 to 7, the
  // RIFF length, are left out, and bytes 40 to 43 are the data length itself, checked against the
  // file size next.
  if (header.compare(0, 4, canonical, 0, 4) != 0 || header.compare(8, 32, canonical, 8, 32) != 0)
    return std::optional<std::uint64_t>();
  // The sum is done in 64 bits because a data length close to 4 GiB plus the header would wrap in
  // 32. A file cut short, or with more bytes after the data, gives none and not an error.
  if (static_cast<std::uint64_t>(st.st_size) != std::uint64_t{data} + kWavHeaderSize)
    return std::optional<std::uint64_t>();
  // 32 bytes of samples make one millisecond, so 64000 bytes last 2000 ms; a remainder is dropped.
  return std::optional<std::uint64_t>(data / 32);
}

// The url is replaced whatever it was, and the offset can only shrink: 9000 ms in a 5000 ms
// recording becomes 5000, while 3000 stays.
void apply_recording(vault::AudioAnchor& anchor, std::string url, std::uint64_t duration_ms) {
  anchor.url = std::move(url);
  anchor.offsetMs = std::min(anchor.offsetMs, duration_ms);
}

// The url and duration of the audio block holding the id: none for no
// block or a block without a text url.
Result<std::optional<KnownRecording>> recording_from_audio_block(sqlite3* conn, std::string_view recording_id) {
  auto stmt = db::prepare(conn,
                          "SELECT json_extract(attributes, '$.url'), json_extract(attributes, '$.durationMs') "
                          "FROM blocks WHERE block_type = 'audio' AND json_valid(attributes) "
                          "AND json_extract(attributes, '$.recordingId') = ?1 LIMIT 1");
  if (!stmt) return db::to_command_error(stmt.error());
  auto row = db::db_query_tuple<db::OptTextColumn, db::OptIntColumn>(stmt.value(), db::OneText{recording_id});
  if (!row) {
    if (db::is_no_row(row.error())) return std::optional<KnownRecording>();
    return db::to_command_error(row.error());
  }
  auto& [url, duration] = row.value();
  if (!url) return std::optional<KnownRecording>();
  // A block with a url but a null or negative duration is an error and not a miss: there would be
  // nothing to cap offsets by, and a negative value would turn huge in the unsigned cast below.
  if (!duration || *duration < 0)
    return CommandError::database("the audio block of recording " + std::string(recording_id) +
                                  " has no valid durationMs");
  return std::optional<KnownRecording>(KnownRecording{std::move(*url), static_cast<std::uint64_t>(*duration)});
}

struct AnchorCandidate {
  std::string url;
  std::string page_id;
};

// Pairs each url stored for this id with the page it sits on, because a path url has to be looked
// up in that page's vault. The json_type tests leave out anchors without a text url. UNION ALL
// keeps duplicates, which do no harm as the caller stops at the first usable candidate.
Result<std::vector<AnchorCandidate>> other_anchors_of(sqlite3* conn, std::string_view recording_id) {
  auto stmt = db::prepare(
      conn,
      "SELECT json_extract(attributes, '$.audioAnchor.url'), page_id FROM blocks "
      "WHERE json_valid(attributes) AND json_extract(attributes, '$.audioAnchor.recordingId') = ?1 "
      "AND json_type(attributes, '$.audioAnchor.url') = 'text' "
      "UNION ALL "
      "SELECT json_extract(s.audio_anchor, '$.url'), l.page_id FROM ink_strokes s JOIN ink_layers l ON l.id = s.layer_id "
      "WHERE json_valid(s.audio_anchor) AND json_extract(s.audio_anchor, '$.recordingId') = ?1 "
      "AND json_type(s.audio_anchor, '$.url') = 'text'");
  if (!stmt) return db::to_command_error(stmt.error());
  auto rows = db::db_query_rows(stmt.value(), db::OneText{recording_id});
  if (!rows) return db::to_command_error(rows.error());
  auto all = db::collect_rows(rows.value(), [](const db::Row& r) -> db::DbResult<AnchorCandidate> {
    auto url = db::row_text(r, 0);
    if (!url) return std::move(url).error();
    auto page = db::row_text(r, 1);
    if (!page) return std::move(page).error();
    return AnchorCandidate{std::move(url).value(), std::move(page).value()};
  });
  if (!all) return db::to_command_error(all.error());
  return std::move(all).value();
}

// Takes the first candidate whose file exists in its own page's vault and has the expected header
// and size. A missing file, an embedded url or an odd header leads on to the next candidate, but
// an io error ends the search.
Result<std::optional<KnownRecording>> recording_from_other_anchors(sqlite3* conn, std::string_view recording_id) {
  auto candidates = other_anchors_of(conn, recording_id);
  if (!candidates) return std::move(candidates).error();
  for (auto& candidate : *candidates) {
    auto place = image::page_workspace_vault(conn, candidate.page_id);
    if (!place) return std::move(place).error();
    auto file = find_anchor_recording(place->second, candidate.url);
    if (!file) continue;
    auto duration = candidate_recording_duration(*file);
    if (!duration) return std::move(duration).error();
    if (!*duration) continue;
    return std::optional<KnownRecording>(KnownRecording{std::move(candidate.url), **duration});
  }
  return std::optional<KnownRecording>();
}

// Copies the recording from the first other vault that holds it; a copy
// whose content does not hash to its name is refused.
Result<void> copy_recording_from_other_vaults(sqlite3* conn, std::string_view page_id,
                                              const std::vector<std::string>& workspaces, std::string_view url) {
  auto bytes = read_recording_from_vaults(conn, workspaces, url);
  if (!bytes) return std::move(bytes).error();
  if (!*bytes) return ok();
  auto prepared = check_recording_wav(std::move(**bytes));
  if (!prepared) return std::move(prepared).error();
  // Characters 6 to 69 of the url are the hash. This relies on the url having passed
  // is_recording_url, as it has in import_recording_into_page_vault; substr would throw on a url
  // shorter than 6.
  if (prepared->sha256 != url.substr(6, 64)) return partial_sample_error();
  auto stored = store_recording_asset(conn, page_id, *prepared);
  if (!stored) return std::move(stored).error();
  return ok();
}

// The stored attributes of the block, read as bytes so that a damaged text
// counts as no anchor rather than a failure.
Result<std::optional<json::Value>> stored_block_anchor(sqlite3* conn, const vault::ContentBlock& block) {
  auto stmt = db::prepare(conn, "SELECT CAST(attributes AS BLOB) FROM blocks WHERE id = ?1 AND page_id = ?2");
  if (!stmt) return db::to_command_error(stmt.error());
  auto read = db::db_query_row(stmt.value(), db::TwoTexts{block.id, block.pageId},
                               [](const db::Row& r) -> db::DbResult<std::optional<json::Value>> {
                                 // A NULL column stays NULL through the cast, so it ends here as
                                 // no anchor.
                                 if (db::row_storage(r, 0) != db::StorageClass::Blob) return std::optional<json::Value>();
                                 auto bytes = db::row_blob_view(r, 0);
                                 if (!bytes) return std::move(bytes).error();
                                 auto parsed = json::parse(*bytes, {json::Input::Bytes});
                                 if (!parsed || !parsed->is_object()) return std::optional<json::Value>();
                                 const json::Value* anchor = parsed->find("audioAnchor");
                                 if (!anchor) return std::optional<json::Value>();
                                 return std::optional<json::Value>(*anchor);
                               });
  if (!read) {
    if (db::is_no_row(read.error())) return std::optional<json::Value>();
    return db::to_command_error(read.error());
  }
  return std::move(read).value();
}

// The first member wins when a key is repeated. The pointer leads into the object's member vector,
// so adding a member may leave it dangling.
json::Value* find_member(json::Value& object, std::string_view key) {
  for (auto& member : object.members)
    if (member.key == key) return &member.value;
  return nullptr;
}

thread_local RecordingPresenceScope* presence_scope = nullptr;

}  // namespace

// Scopes nest like a stack: each keeps the one it replaced, and its destructor puts that one back.
// They must end in reverse order of creation, on the thread that made them, as local variables do.
RecordingPresenceScope::RecordingPresenceScope() : outer_(presence_scope) { presence_scope = this; }
RecordingPresenceScope::~RecordingPresenceScope() { presence_scope = outer_; }
RecordingPresenceScope* RecordingPresenceScope::current() { return presence_scope; }

namespace {
// The NUL keeps the two parts apart; without it "ab" with "c" and "a" with "bc" would share one
// key.
std::string presence_key(std::string_view page_id, std::string_view url) {
  std::string key(page_id);
  key.push_back('\0');
  key.append(url);
  return key;
}
}  // namespace

// The key must have the same layout as in presence_key, or nothing added would be found. Though
// const, the call writes key_, so two threads must not ask one scope at once.
bool RecordingPresenceScope::holds(std::string_view page_id, std::string_view url) const {
  // Asked for every anchor of a pass: the key is built in one kept buffer.
  key_.assign(page_id);
  key_.push_back('\0');
  key_.append(url);
  return present_.count(key_) != 0;
}
void RecordingPresenceScope::add(std::string_view page_id, std::string_view url) {
  present_.insert(presence_key(page_id, url));
}
bool RecordingPresenceScope::vault_holds(std::string_view vault, std::string_view url) const {
  return in_vault_.count(presence_key(vault, url)) != 0;
}
void RecordingPresenceScope::add_to_vault(std::string_view vault, std::string_view url) {
  in_vault_.insert(presence_key(vault, url));
}

Result<std::vector<std::string>> list_workspace_ids(sqlite3* conn, std::optional<std::string_view> except) {
  auto stmt = db::prepare(conn, except ? "SELECT id FROM workspaces WHERE id != ?1" : "SELECT id FROM workspaces");
  if (!stmt) return db::to_command_error(stmt.error());
  db::SqlParams params;
  if (except) params.emplace_back(*except);
  auto rows = db::db_query_rows(stmt.value(), db::ParamList{params});
  if (!rows) return db::to_command_error(rows.error());
  auto ids = db::collect_rows(rows.value(), [](const db::Row& r) { return db::row_text(r, 0); });
  if (!ids) return db::to_command_error(ids.error());
  return std::move(ids).value();
}

Result<std::optional<std::string>> read_recording_from_vaults(sqlite3* conn, const std::vector<std::string>& workspaces,
                                                              std::string_view url) {
  for (const auto& workspace : workspaces) {
    auto vault_path = vault::load_workspace_vault_path(conn, workspace);
    if (!vault_path) return std::move(vault_path).error();
    auto file = find_anchor_recording(*vault_path, url);
    if (!file) continue;
    auto bytes = read_whole_file(*file);
    // A file that was found but cannot be read ends the search with an error; later vaults are not
    // tried in its place.
    if (!bytes) return CommandError::io("cannot read the recording " + file->string());
    return bytes;
  }
  return std::optional<std::string>();
}

bool is_recording_url(std::string_view url) {
  // 74 is 6 for "blobs/", 64 for the digits and 4 for ".wav", which puts the digits at positions 6
  // to 69.
  if (url.size() != 74 || !url.starts_with("blobs/") || !url.ends_with(".wav")) return false;
  return std::all_of(url.begin() + 6, url.begin() + 70, is_hex_digit);
}

std::optional<fs::path> find_anchor_recording(const fs::path& vault, std::string_view url) {
  // The shape test comes before the file lookup, so a url such as "../x.wav" or an embedded
  // recording is never tried as a path.
  if (!is_recording_url(url)) return std::nullopt;
  return resolve_recording_file(vault, url);
}

// Asks the registry first, then the audio blocks, and last the other anchors, which may mean
// opening files. What the database gives is stored in the registry, so the next anchor of the same
// id can stop at the first step. A miss is not stored, so an unknown id is searched for again each
// time.
Result<void> fill_anchor_from_recording(sqlite3* conn, vault::AudioAnchor& anchor) {
  auto known = RecordingRegistry::instance().find(anchor.recordingId);
  if (!known) {
    auto from_block = recording_from_audio_block(conn, anchor.recordingId);
    if (!from_block) return std::move(from_block).error();
    known = std::move(*from_block);
    if (!known) {
      auto from_anchor = recording_from_other_anchors(conn, anchor.recordingId);
      if (!from_anchor) return std::move(from_anchor).error();
      known = std::move(*from_anchor);
      if (!known) return ok();
    }
    RecordingRegistry::instance().store(anchor.recordingId, *known);
  }
  apply_recording(anchor, std::move(known->url), known->durationMs);
  return ok();
}

Result<void> import_recording_into_page_vault(sqlite3* conn, std::string_view page_id,
                                              const std::vector<std::string>& urls) {
  RecordingPresenceScope* scope = RecordingPresenceScope::current();
  std::vector<std::string_view> wanted;
  std::set<std::string_view> handled;
  for (const auto& url : urls) {
    if (!handled.insert(url).second || !is_recording_url(url)) continue;
    if (scope && scope->holds(page_id, url)) continue;
    wanted.push_back(url);
  }
  if (wanted.empty()) return ok();
  auto place = image::page_workspace_vault(conn, page_id);
  if (!place) return std::move(place).error();
  // Listed when the first missing recording needs it and then reused for the rest. The page's own
  // workspace is left out, as its vault has just been searched.
  std::optional<std::vector<std::string>> others;
  for (std::string_view url : wanted) {
    bool present = scope && scope->vault_holds(place->second, url);
    if (!present && find_anchor_recording(place->second, url)) {
      present = true;
      if (scope) scope->add_to_vault(place->second, url);
    }
    if (!present) {
      if (!others) {
        auto ids = list_workspace_ids(conn, place->first);
        if (!ids) return std::move(ids).error();
        others = std::move(ids).value();
      }
      QV_TRY(copy_recording_from_other_vaults(conn, page_id, *others, url));
    }
    // Also reached for a url found in no vault, so within one scope the other vaults are searched
    // for it once per page.
    if (scope) scope->add(page_id, url);
  }
  return ok();
}

Result<void> resolve_audio_anchor(sqlite3* conn, std::string_view page_id, vault::AudioAnchor& anchor) {
  // An embedded recording needs no lookup by id: the stored path replaces the data url, and the
  // offset is capped by the duration measured from the embedded file itself.
  if (anchor.url && anchor.url->starts_with(kEmbeddedRecordingPrefix)) {
    auto decoded = json::base64_decode(std::string_view(*anchor.url).substr(kEmbeddedRecordingPrefix.size()));
    if (!decoded) return CommandError::invalid(decoded.error());
    auto prepared = check_recording_wav(std::string(decoded->begin(), decoded->end()));
    if (!prepared) return std::move(prepared).error();
    auto path = store_recording_asset(conn, page_id, *prepared);
    if (!path) return std::move(path).error();
    apply_recording(anchor, std::move(path).value(), prepared->durationMs);
    return ok();
  }
  QV_TRY(fill_anchor_from_recording(conn, anchor));
  if (!anchor.url) return ok();
  // Every stroke of a page names the same few recordings: once one is known
  // to be there, the others need no list built.
  if (RecordingPresenceScope* scope = RecordingPresenceScope::current(); scope && scope->holds(page_id, *anchor.url))
    return ok();
  return import_recording_into_page_vault(conn, page_id, {*anchor.url});
}

Result<void> resolve_block_audio_anchor(sqlite3* conn, std::vector<vault::ContentBlock>& blocks,
                                        StoredAnchors stored_anchors) {
  for (auto& block : blocks) {
    // Read from the store: without the key, there is nothing to resolve.
    if (stored_anchors == StoredAnchors::AlreadyRead && block.attributes.find("audioAnchor") == std::string::npos)
      continue;
    auto parsed = json::parse(block.attributes);
    if (!parsed) continue;
    json::Value& attributes = *parsed;
    bool taken_over = false;
    if (stored_anchors == StoredAnchors::TakeOver && attributes.is_object() && !find_member(attributes, "audioAnchor")) {
      auto stored = stored_block_anchor(conn, block);
      if (!stored) return std::move(stored).error();
      if (*stored) {
        // The member has to be added before find_member runs below, since push_back may move the
        // members and leave an earlier pointer dangling.
        attributes.members.push_back(json::Member{"audioAnchor", std::move(**stored)});
        // Forces the rewrite below: the block's own text lacks the anchor even when resolving
        // changes nothing in it.
        taken_over = true;
      }
    }
    json::Value* value = attributes.is_object() ? find_member(attributes, "audioAnchor") : nullptr;
    if (!value) continue;
    // An anchor that cannot be read fails the whole call, while blocks handled before it keep
    // their new text in the vector.
    auto read = json::read<vault::AudioAnchor>(*value, json::document_options());
    if (!read) return CommandError::invalid(read.error().text());
    vault::AudioAnchor anchor = *read;
    QV_TRY(resolve_audio_anchor(conn, block.pageId, anchor));
    // An anchor that reads the same keeps its text, key order and all.
    if (!taken_over && anchor == *read) continue;
    *value = vault::audio_anchor_to_json(anchor);
    block.attributes = vault::json_value_to_string(attributes);
  }
  return ok();
}

}  // namespace quorvane_lib::commands::audio::anchors
