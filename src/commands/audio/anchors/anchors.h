// Audio anchors: the moment of a recording that a block or stroke written
// during it points at. Resolving one fills in the recording's path, caps
// the offset at its length and makes the recording present in the page's
// vault. Every operation runs under the caller's database lock.
#pragma once

#include <sqlite3.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "vault/records.h"

namespace quorvane_lib::commands::audio::anchors {

// The prefix of a recording embedded in an anchor as its whole WAV file.
inline constexpr std::string_view kEmbeddedRecordingPrefix = "data:audio/wav;base64,";

// "blobs/", 64 hexadecimal digits of either case and ".wav": the only urls
// an anchor's recording is looked up by. Any other url finds nothing.
bool is_recording_url(std::string_view url);

// The recording file a url names in a vault, inside it once links are
// followed; none for a url of another shape or a missing file.
std::optional<std::filesystem::path> find_anchor_recording(const std::filesystem::path& vault, std::string_view url);

// The ids of every workspace, or of every other one, in the order the
// database gives them.
Result<std::vector<std::string>> list_workspace_ids(sqlite3* conn, std::optional<std::string_view> except);

// The bytes of the recording the url names in the first of these
// workspaces' vaults that holds it; none when no vault holds it.
Result<std::optional<std::string>> read_recording_from_vaults(sqlite3* conn, const std::vector<std::string>& workspaces,
                                                              std::string_view url);

// Updates the anchor for use in the page: an embedded recording becomes a
// stored asset of the page; otherwise the url comes from what is known of
// the recording id, and a recording that lives in another workspace's
// vault is copied into the page's.
Result<void> resolve_audio_anchor(sqlite3* conn, std::string_view page_id, vault::AudioAnchor& anchor);

// Sets the url and caps the offset from the recording registry, the audio
// block holding the id, or a valid recording another anchor of the id names.
// An id known nowhere leaves the anchor as it is.
Result<void> fill_anchor_from_recording(sqlite3* conn, vault::AudioAnchor& anchor);

// Makes the recordings the urls name present in the page's vault, copied
// from another workspace's vault after checking their content against the
// hash they are named by. Urls found nowhere are passed over.
Result<void> import_recording_into_page_vault(sqlite3* conn, std::string_view page_id,
                                              const std::vector<std::string>& urls);

// While one lives on this thread, a recording a page's vault was found to
// hold, or was given, is not looked for again for that page: a pass over
// the whole notebook resolves many anchors naming the same recording.
class RecordingPresenceScope {
 public:
  RecordingPresenceScope();
  ~RecordingPresenceScope();
  RecordingPresenceScope(const RecordingPresenceScope&) = delete;
  RecordingPresenceScope& operator=(const RecordingPresenceScope&) = delete;
  bool holds(std::string_view page_id, std::string_view url) const;
  void add(std::string_view page_id, std::string_view url);
  // Recordings found in a vault folder: nothing removes one during the pass,
  // so many pages of one vault look for it on disk once.
  bool vault_holds(std::string_view vault, std::string_view url) const;
  void add_to_vault(std::string_view vault, std::string_view url);
  static RecordingPresenceScope* current();

 private:
  std::set<std::string, std::less<>> present_;  // page id, NUL, url
  std::set<std::string, std::less<>> in_vault_;  // vault folder, NUL, url
  mutable std::string key_;
  RecordingPresenceScope* outer_;
};

// Whether the blocks handed over may differ from the stored ones (a save),
// or were just read from the store, so that a block without an anchor has
// none stored either, or belong to a page made in this transaction, which
// has no stored blocks to take an anchor from.
enum class StoredAnchors { TakeOver, AlreadyRead, NoneStored };

// Resolves the `audioAnchor` of each block's attributes for the block's
// page. A block sent without one takes over its stored block's anchor.
// Attributes that are not JSON, and anchors that resolve to what they were,
// keep their text byte for byte.
Result<void> resolve_block_audio_anchor(sqlite3* conn, std::vector<vault::ContentBlock>& blocks,
                                        StoredAnchors stored = StoredAnchors::TakeOver);

}  // namespace quorvane_lib::commands::audio::anchors
