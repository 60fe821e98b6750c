// The transcript rows of the search index. The audio side owns them: the
// bodies are in commands/audio_search, declared here so that content's
// saves and search reach them without including that folder.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/content/search.h"
#include "core/result.h"

struct sqlite3;

namespace quorvane_lib::commands::content {

// Brings the "audio_segment" rows up to date (every page when none).
Result<void> reindex_audio_segments(sqlite3* handle, const std::optional<std::string>& page_id);
// Transcript hits for the query as received, each with its destination.
Result<std::vector<SearchHit>> search_audio_segments(sqlite3* handle, std::string_view query,
                                                     const std::optional<std::string>& workspace_id);

}  // namespace quorvane_lib::commands::content
