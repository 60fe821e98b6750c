// Audio anchors inside stored JSON documents (user templates, library
// elements), which carry their recordings embedded so that they work in
// any workspace.
#pragma once

#include <sqlite3.h>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace quorvane_lib::commands::audio::anchors {

// Embeds the recording of every `audioAnchor` object of the document, at
// any depth and inside block attributes held as JSON text, as a data url
// once some vault holds it. A document in which nothing changes comes back
// byte for byte; a changed one as compact text with sorted keys.
Result<std::string> resolve_audio_anchors_in_document(sqlite3* conn, std::string_view text);
// The same, handing an unchanged text back without a copy of it.
Result<std::string> resolve_audio_anchors_in_owned_document(sqlite3* conn, std::string text);

// What a pass over many documents has looked up: the workspaces, and the
// data url of each recording by its path url (none when no vault holds
// it). The pass runs under the database lock and stores no recording, so
// each is read and encoded once.
struct EmbeddedRecordings {
  std::optional<std::vector<std::string>> workspaces;
  std::map<std::string, std::optional<std::string>, std::less<>> data_urls;
};
Result<std::string> resolve_audio_anchors_in_document(sqlite3* conn, std::string_view text, EmbeddedRecordings& seen);

}  // namespace quorvane_lib::commands::audio::anchors
